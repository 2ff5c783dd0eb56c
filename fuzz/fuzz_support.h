// What the fuzz targets share: a closed network for the client's own
// requests, a loopback server that answers every request with the bytes of
// the current input, and a way to let the event loop settle.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/http.h"
#include "platform/runtime.h"

namespace fuzzsupport {

// An input names addresses of its own (pictures, server calls, web pages).
// Every request the client makes to anything but the loopback answer server
// goes to a proxy address on loopback where nothing listens, so it fails at
// once and no byte leaves the machine, nor does a name get looked up.
// tools/fuzz.sh also runs each target in a network namespace of its own.
inline void closeTheNetwork() {
    const char* dead = "http://127.0.0.1:9";
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        setenv(name, dead, 1);
    for (const char* name : {"no_proxy", "NO_PROXY"}) setenv(name, "127.0.0.1", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
}

// An HTTP server on a loopback port answering every request with status
// 200 and the body last set.
class AnswerServer {
public:
    AnswerServer() {
        server_.set_keep_alive_max_count(1);
        auto handler = [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            res.status = 200;
            res.set_content(body_, "application/json");
        };
        server_.Post(R"(.*)", handler);
        server_.Get(R"(.*)", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~AnswerServer() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    void answer(std::string body) {
        std::lock_guard<std::mutex> lock(mutex_);
        body_ = std::move(body);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::string body_;
};

// What a target keeps for its whole run (servers, folders, an app), made
// once, at the first input, after the network is closed.
template <class Rig>
Rig& theRig() {
    static Rig* rig = [] {
        closeTheNetwork();
        return new Rig();
    }();
    return *rig;
}

// Pumps the event loop until no request is in flight (virtual time does
// not move).
inline void settle(pf::Runtime& runtime, pf::Http& http) {
    runtime.waitFor([&http] { return http.pending() == 0; }, 5000);
}

}  // namespace fuzzsupport
