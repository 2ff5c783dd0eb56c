#include "game_server.h"

#include "database.h"
#include "game_api.h"
#include "multipart.h"
#include "pages.h"
#include "test_control.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <thread>

namespace gameserver {
namespace {

// httplib parses multipart bodies on its own before a handler runs and
// refuses some on its own terms; the server reads them with its own parser,
// so the content type is moved aside before httplib looks at it.
constexpr const char* kStashedContentType = "X-Pimloria-Original-Content-Type";

class HttpServer : public httplib::Server {
public:
    socket_t listeningSocket() const { return svr_sock_; }
};

std::string collapseSlashes(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

void sendJson(httplib::Response& res, const json& answer, int status = 200) {
    res.status = status;
    res.set_content(answer.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

int portOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// Shuts down every connected socket of this process whose local port is
// `localPort` and, unless `remotePort` is -1, whose peer port is `remotePort`.
// httplib keeps each connection's socket to itself; after a shutdown its
// next read or write fails and it closes the connection as after any
// network error.
void shutDownConnections(int localPort, int remotePort) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        if (fd <= 2) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof(local), peerSize = sizeof(peer);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
        if (portOf(local) == localPort && (remotePort == -1 || portOf(peer) == remotePort)) {
            shutdown(fd, SHUT_RDWR);
        }
    }
    closedir(dir);
}

// Closes the connection a request came on without answering it.
void dropConnection(const httplib::Request& req) { shutDownConnections(req.local_port, req.remote_port); }

// The Host header when it looks like one, so links in answers use the
// address the client used.
std::string hostOf(const httplib::Request& req, const std::string& fallback) {
    std::string host = req.get_header_value("Host");
    if (host.empty() || host.size() > 255) return fallback;
    for (unsigned char c : host) {
        if (!std::isalnum(c) && c != '.' && c != ':' && c != '-' && c != '[' && c != ']') return fallback;
    }
    return host;
}

}  // namespace

struct GameServer::Impl {
    Config config;
    ServerOptions options;
    Database database;
    GameApi api;
    TestControl control;
    HttpServer http;
    std::thread thread;
    std::atomic<bool> loopEnded{false};
    int port = 0;
    bool started = false;

    Impl(Config c, ServerOptions o)
        : config(std::move(c)), options(std::move(o)), database(options.databasePath), api(config, database) {
        setUp();
    }

    std::string base(const httplib::Request& req) const {
        return "http://" + hostOf(req, options.host + ":" + std::to_string(port)) + kBasePath;
    }

    // The path as the rules and GameApi name it: "item/get_item.php".
    static std::string relativePath(const std::string& path) {
        const std::string basePath = kBasePath;
        if (startsWith(path, basePath)) return path.substr(basePath.size());
        return path.empty() ? path : path.substr(1);
    }

    // Applies the test rules of `key`; true when the request is finished.
    // Fields the rules add to the answer go to `extra`.
    bool applyControl(const std::string& key, const httplib::Request& req, httplib::Response& res,
                      json& extra) {
        if (!options.testControl) return false;
        TestControl::Effects effects = control.take(key);
        if (effects.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(effects.delayMs));
        if (effects.drop) {
            dropConnection(req);
            return true;
        }
        if (effects.status) {
            sendJson(res, GameApi::failure("status " + std::to_string(*effects.status) + " set by test control"),
                     *effects.status);
            return true;
        }
        extra = std::move(effects.extraFields);
        return false;
    }

    void handleControl(const std::string& path, const httplib::Request& req, httplib::Response& res) {
        json params = json::object();
        if (!req.body.empty()) {
            params = json::parse(req.body, nullptr, false);
            if (!params.is_object()) {
                sendJson(res, GameApi::failure("control body must be a JSON object"), 400);
                return;
            }
        }
        for (const auto& [key, value] : req.params) params[key] = value;
        try {
            sendJson(res, control.handle(path.substr(std::strlen("/__control/")), params));
        } catch (const ControlError& e) {
            sendJson(res, GameApi::failure(e.what()), 400);
        }
    }

    void onPost(const httplib::Request& req, httplib::Response& res) {
        const std::string path = collapseSlashes(req.path);
        if (startsWith(path, "/__control/")) {
            if (options.testControl) {
                handleControl(path, req, res);
            } else {
                res.status = 404;
                res.set_content("not found\n", "text/plain");
            }
            return;
        }
        // The popup request goes to the site root as well as under the base.
        std::string key = path == "/ads/get_popup.php" ? "ads/get_popup.php" : relativePath(path);
        json extra = json::object();
        if (applyControl(key, req, res, extra)) return;

        json answer = answerPost(key, req);
        if (answer.is_object()) answer.update(extra);
        sendJson(res, answer);
    }

    json answerPost(const std::string& key, const httplib::Request& req) {
        if (!startsWith(collapseSlashes(req.path), kBasePath) && key != "ads/get_popup.php") {
            return GameApi::failure("unknown path");
        }
        if (!api.knows(key)) return GameApi::failure("unknown path");
        if (req.body.size() > kMaxBodyBytes) return GameApi::failure("body too large");
        auto boundary = Multipart::boundaryOf(req.get_header_value(kStashedContentType));
        if (!boundary) {
            json answer = GameApi::failure("malformed body");
            answer["detail"] = "the body is not multipart/form-data with a boundary";
            return answer;
        }
        MultipartResult parsed = Multipart::parse(req.body, *boundary);
        if (!parsed.ok) {
            json answer = GameApi::failure("malformed body");
            answer["detail"] = parsed.error;
            return answer;
        }
        try {
            return api.post(key, parsed.fields, base(req));
        } catch (const std::exception& e) {
            std::cerr << "pimloria_server: " << key << ": " << e.what() << "\n";
            return GameApi::failure("server error");
        }
    }

    void onGet(const httplib::Request& req, httplib::Response& res) {
        const std::string path = collapseSlashes(req.path);
        if (startsWith(path, "/__control/") && options.testControl) {
            handleControl(path, req, res);
            return;
        }
        const std::string key = relativePath(path);
        json unusedExtra;
        if (!startsWith(path, "/__control/") && applyControl(key, req, res, unusedExtra)) return;

        const std::string adPrefix = "ads/page/";
        if (key == "scheme.php") {
            res.set_content(pages::schemePage(), "text/html; charset=utf-8");
        } else if (key == "line.php") {
            res.set_content(pages::linePage(req.get_param_value("line_message")), "text/html; charset=utf-8");
        } else if (startsWith(key, adPrefix) && pages::validSlotName(key.substr(adPrefix.size()))) {
            res.set_content(pages::adPage(key.substr(adPrefix.size())), "text/html; charset=utf-8");
        } else if (startsWith(key, "assets/")) {
            serveAsset(key.substr(std::strlen("assets/")), res);
        } else {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
        }
    }

    void serveAsset(const std::string& relative, httplib::Response& res) {
        if (!options.assetsDir.empty()) {
            if (auto file = pages::resolveAsset(options.assetsDir, relative)) {
                std::ifstream in(*file, std::ios::binary);
                std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (in.good() || in.eof()) {
                    res.set_content(data, pages::contentTypeFor(*file));
                    return;
                }
            }
        }
        if (relative == "reward.png") {
            std::string_view png = pages::builtinRewardPng();
            res.set_content(std::string(png), "image/png");
            return;
        }
        res.status = 404;
        res.set_content("not found\n", "text/plain");
    }

    void setUp() {
        // Only SO_REUSEADDR: httplib's default also sets SO_REUSEPORT, which
        // would let a second server start on a port that is in use.
        http.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        // A keep-alive connection holds a worker while it is open; the pool
        // is large enough for a client's connections plus a benchmark's.
        http.new_task_queue = [] { return new httplib::ThreadPool(32); };
        http.set_keep_alive_max_count(10000);
        // Headers and body go out in separate writes; without this each
        // answer waits for the peer's delayed ACK.
        http.set_tcp_nodelay(true);
        http.set_payload_max_length(kMaxBodyBytes);
        http.set_pre_routing_handler([](const httplib::Request& constReq, httplib::Response&) {
            // The request object itself is not const; httplib only hands it out as const.
            auto& req = const_cast<httplib::Request&>(constReq);
            auto it = req.headers.find("Content-Type");
            if (it != req.headers.end()) {
                std::string value = it->second;
                req.headers.erase("Content-Type");
                req.headers.emplace(kStashedContentType, value);
                req.headers.emplace("Content-Type", "application/octet-stream");
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // Errors httplib raises itself (a body over the size limit, a body
        // shorter than its Content-Length) come with an empty body; a posted
        // path still gets its 200 JSON answer.
        http.set_error_handler(httplib::Server::HandlerWithResponse(
            [](const httplib::Request& req, httplib::Response& res) {
            if (req.method != "POST" || !res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            const char* reason = res.status == 413 ? "body too large" : "malformed body";
            sendJson(res, GameApi::failure(reason));
            return httplib::Server::HandlerResponse::Handled;
        }));
        http.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { onPost(req, res); });
        http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { onGet(req, res); });
    }
};

GameServer::GameServer(Config config, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(options))) {}

GameServer::~GameServer() { stop(); }

void GameServer::start() {
    if (impl_->started) return;
    const auto& o = impl_->options;
    int port = -1;
    errno = 0;
    if (o.port == 0) {
        port = impl_->http.bind_to_any_port(o.host);
    } else if (impl_->http.bind_to_port(o.host, o.port)) {
        port = o.port;
    }
    if (port <= 0) {
        int error = errno;
        std::string why = error ? std::strerror(error) : "address in use or not available";
        throw StartError("cannot listen on " + o.host + ":" + std::to_string(o.port) + ": " + why);
    }
    impl_->port = port;
    // httplib listens with a backlog of 5; a burst of new connections
    // (a benchmark, a client opening several at once) needs more.
    ::listen(impl_->http.listeningSocket(), SOMAXCONN);
    impl_->loopEnded = false;
    impl_->thread = std::thread([this] {
        impl_->http.listen_after_bind();
        impl_->loopEnded = true;
    });
    impl_->started = true;
    // Until the loop runs, httplib's stop() would not reach it.
    while (!impl_->http.is_running() && !impl_->loopEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void GameServer::stop() {
    if (!impl_ || !impl_->started) return;
    impl_->http.stop();
    // Idle keep-alive connections would hold their workers for the
    // keep-alive timeout; close them so stopping is prompt.
    shutDownConnections(impl_->port, -1);
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->started = false;
}

int GameServer::port() const { return impl_->port; }

std::string GameServer::baseUrl() const {
    return "http://" + impl_->options.host + ":" + std::to_string(impl_->port) + kBasePath;
}

}  // namespace gameserver
