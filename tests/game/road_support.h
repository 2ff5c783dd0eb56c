// Helpers for the tests of the server road: a scripted HTTP server on
// loopback that records what the game posts and answers as a test says,
// and the fields of a posted multipart body.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <gtest/gtest.h>

#include "App.h"
#include "Module/AssertionError.h"
#include "config.h"
#include "game_app.h"
#include "game_server.h"
#include "multipart.h"
#include "test_support.h"
#include "Controller/status.h"

namespace roadtest {

using json = nlohmann::json;

// The local game server on a free loopback port, with its own database.
class LocalServer {
public:
    explicit LocalServer(gameserver::Config config = gameserver::Config::defaults(), bool testControl = false) {
        start(std::move(config), testControl);
    }
    // One the test starts itself, with start().
    struct Later {};
    explicit LocalServer(Later) {}
    ~LocalServer() { stop(); }
    void start(gameserver::Config config = gameserver::Config::defaults(), bool testControl = false) {
        stop();
        gameserver::ServerOptions options;
        options.databasePath = databasePath();
        options.testControl = testControl;
        server_ = std::make_unique<gameserver::GameServer>(std::move(config), options);
        server_->start();
    }
    void stop() {
        if (server_) server_->stop();
        server_.reset();
    }
    int port() const { return server_->port(); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
    std::string baseUrl() const { return server_->baseUrl(); }
    // The same file at every start, so a restart keeps what was stored.
    std::string databasePath() const { return dir_.file("game.sqlite"); }

private:
    testsupport::TempDir dir_;
    std::unique_ptr<gameserver::GameServer> server_;
};

struct Received {
    std::string path;  // under "/side/pimloria/", e.g. "user/init.php"
    std::string body;
    httplib::Headers headers;
    gameserver::FormFields fields;  // the multipart fields, when they parse
    bool parsed = false;
};

struct Answer {
    int status = 200;
    std::string body = "{\"result\":\"success\"}";
    bool hold = false;  // keep the answer back until release()
};

// An HTTP server on a loopback port answering every POST with the answer
// the script gives for the n-th request (0-based).
class ScriptedServer {
public:
    using Script = std::function<Answer(const Received&, int n)>;

    // port 0: any free port.
    explicit ScriptedServer(Script script = {}, int port = 0) : script_(std::move(script)) {
        // httplib would read multipart bodies itself and leave the body
        // empty: the content type is moved aside before it looks.
        server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
            auto& r = const_cast<httplib::Request&>(req);
            auto it = r.headers.find("Content-Type");
            if (it != r.headers.end()) {
                const std::string value = it->second;
                r.headers.erase("Content-Type");
                r.headers.emplace(kStash, value);
                r.headers.emplace("Content-Type", "application/octet-stream");
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // One request per connection, so stopping never waits on an idle
        // keep-alive connection of a client that is still alive.
        server_.set_keep_alive_max_count(1);
        server_.Post(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
        if (port == 0) {
            port_ = server_.bind_to_any_port("127.0.0.1");
        } else if (server_.bind_to_port("127.0.0.1", port)) {
            port_ = port;
        }
        if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the thread starts listening would be lost and the
        // join would wait for ever.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ScriptedServer() {
        release();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    void setScript(Script script) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_ = std::move(script);
    }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    std::vector<Received> received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_.size();
    }
    // Lets every held answer go.
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    void handle(const httplib::Request& req, httplib::Response& res) {
        Received r;
        const std::string base = "/side/pimloria/";
        r.path = req.path.rfind(base, 0) == 0 ? req.path.substr(base.size()) : req.path;
        r.body = req.body;
        r.headers = req.headers;
        r.headers.erase("Content-Type");
        if (auto it = r.headers.find(kStash); it != r.headers.end()) {
            r.headers.emplace("Content-Type", it->second);
            r.headers.erase(it);
        }
        if (auto b = gameserver::Multipart::boundaryOf(req.get_header_value(kStash))) {
            auto parsed = gameserver::Multipart::parse(req.body, *b);
            r.parsed = parsed.ok;
            r.fields = parsed.fields;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        const int n = static_cast<int>(received_.size());
        received_.push_back(r);
        Answer a = script_ ? script_(r, n) : Answer{};
        if (a.hold) cv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        res.status = a.status;
        res.set_content(a.body, "application/json");
    }

    static constexpr const char* kStash = "X-Test-Original-Content-Type";
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    Script script_;
    std::vector<Received> received_;
};

// Pumps the event loop until no HTTP request is in flight or waiting to be
// reported (virtual time does not move).
inline bool settle(game::App& app) {
    return app.runtime.waitFor([&app] { return app.http.pending() == 0; });
}


// The titles and messages of the open alerts, oldest first.
inline std::vector<std::pair<std::string, std::string>> alerts(const game::App& app) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& a : app.systemUI.alerts()) out.emplace_back(a.title, a.message);
    return out;
}

}  // namespace roadtest
