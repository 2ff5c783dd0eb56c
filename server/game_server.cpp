#include "game_server.h"

#include "database.h"
#include "game_api.h"
#include "multipart.h"
#include "pages.h"
#include "test_control.h"
#include "transport.h"

#include <httplib.h>

#include <arpa/inet.h>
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

bool isWildcard(const std::string& host) { return host.empty() || host == "0.0.0.0" || host == "::"; }

// An address as it stands in a URL: IPv6 in brackets.
std::string urlHost(const std::string& host) {
    return host.find(':') != std::string::npos && host[0] != '[' ? "[" + host + "]" : host;
}

// How a request's body was read.
enum class BodyRead { Whole, TooLarge, Broken };

// Reads the body through httplib (which undoes chunking and compression)
// into `body`, refusing it as soon as it passes `limit` bytes.
BodyRead readBody(const httplib::Request& req, const httplib::ContentReader& reader, std::size_t limit,
                  std::string& body) {
    // A request with neither a length nor chunks has no body (HTTP/1.1):
    // waiting for the peer to close would only hold the connection.
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) return BodyRead::Whole;
    if (req.has_header("Content-Length")) {
        const std::string declared = req.get_header_value("Content-Length");
        if (declared.size() > 18 || std::strtoull(declared.c_str(), nullptr, 10) > limit) return BodyRead::TooLarge;
    }
    bool tooLarge = false;
    bool whole = reader([&](const char* data, std::size_t size) {
        if (body.size() + size > limit) {
            tooLarge = true;
            return false;
        }
        body.append(data, size);
        return true;
    });
    if (whole) return BodyRead::Whole;
    return tooLarge || HttpServer::bodyOverBound() ? BodyRead::TooLarge : BodyRead::Broken;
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
        : config(std::move(c)), options(std::move(o)), database(options.databasePath, options.busyWait),
          api(config, database), http(options.limits) {
        setUp();
    }

    // The address links in answers start with: the configured public base,
    // or the address the server listens on. A server listening on every
    // interface names the one the connection came in on. Never the
    // request's Host header, which the client chooses.
    std::string base(const httplib::Request& req) const {
        if (!options.publicBase.empty()) return options.publicBase;
        const std::string host = isWildcard(options.host) ? req.local_addr : options.host;
        return "http://" + urlHost(host) + ":" + std::to_string(port) + kBasePath;
    }

    // The path as the rules and GameApi name it: "item/get_item.php".
    static std::string relativePath(const std::string& path) {
        const std::string basePath = kBasePath;
        if (startsWith(path, basePath)) return path.substr(basePath.size());
        return path.empty() ? path : path.substr(1);
    }

    // Applies the test rules of `key`; true when the request is finished.
    // Fields the rules add to the answer go to `extra`.
    bool applyControl(const std::string& key, httplib::Response& res, json& extra) {
        if (!options.testControl) return false;
        TestControl::Effects effects = control.take(key);
        if (effects.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(effects.delayMs));
        if (effects.drop) {
            HttpServer::dropConnection();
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

    void handleControl(const std::string& path, const httplib::Request& req, const std::string& body,
                       httplib::Response& res) {
        json params = json::object();
        if (!body.empty()) {
            params = json::parse(body, nullptr, false);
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

    void onPost(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        std::string body;
        const BodyRead read = readBody(req, reader, kMaxBodyBytes, body);
        // The rest of a refused body is never read: the connection closes
        // after the answer.
        if (read != BodyRead::Whole) {
            HttpServer::closeAfterAnswer();
            res.set_header("Connection", "close");
        }

        const std::string path = collapseSlashes(req.path);
        if (startsWith(path, "/__control/")) {
            if (!options.testControl) {
                res.status = 404;
                res.set_content("not found\n", "text/plain");
            } else if (read != BodyRead::Whole) {
                sendJson(res, GameApi::failure(read == BodyRead::TooLarge ? "body too large" : "malformed body"), 400);
            } else {
                handleControl(path, req, body, res);
            }
            return;
        }
        // The popup request goes to the site root as well as under the base.
        std::string key = path == "/ads/get_popup.php" ? "ads/get_popup.php" : relativePath(path);
        json extra = json::object();
        if (applyControl(key, res, extra)) return;

        int status = 200;
        json answer = answerPost(key, req, read, body, status);
        if (answer.is_object()) answer.update(extra);
        sendJson(res, answer, status);
    }

    json answerPost(const std::string& key, const httplib::Request& req, BodyRead read, const std::string& body,
                    int& status) {
        if (!startsWith(collapseSlashes(req.path), kBasePath) && key != "ads/get_popup.php") {
            return GameApi::failure("unknown path");
        }
        if (!api.knows(key)) return GameApi::failure("unknown path");
        if (read == BodyRead::TooLarge) return GameApi::failure("body too large");
        if (read == BodyRead::Broken) {
            json answer = GameApi::failure("malformed body");
            answer["detail"] = "the body could not be read (cut short, or an unknown or damaged encoding)";
            return answer;
        }
        auto boundary = Multipart::boundaryOf(req.get_header_value(kStashedContentType));
        if (!boundary) {
            json answer = GameApi::failure("malformed body");
            answer["detail"] = "the body is not multipart/form-data with a boundary";
            return answer;
        }
        MultipartResult parsed = Multipart::parse(body, *boundary);
        if (!parsed.ok) {
            json answer = GameApi::failure("malformed body");
            answer["detail"] = parsed.error;
            return answer;
        }
        try {
            return api.post(key, parsed.fields, base(req));
        } catch (const std::exception& e) {
            // A database that stays busy or fails: HTTP 500, which the
            // client's request layer tries again later (it never retries a 200).
            std::cerr << "pimloria_server: " << key << ": " << e.what() << "\n";
            status = 500;
            return GameApi::failure("server error");
        }
    }

    void onGet(const httplib::Request& req, httplib::Response& res) {
        const std::string path = collapseSlashes(req.path);
        if (startsWith(path, "/__control/") && options.testControl) {
            handleControl(path, req, std::string(), res);
            return;
        }
        const std::string key = relativePath(path);
        json unusedExtra;
        if (!startsWith(path, "/__control/") && applyControl(key, res, unusedExtra)) return;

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
        // Headers and body go out in separate writes; without this each
        // answer waits for the peer's delayed ACK.
        http.set_tcp_nodelay(true);
        http.set_payload_max_length(kMaxBodyBytes);
        http.set_pre_routing_handler([](const httplib::Request& constReq, httplib::Response& res) {
            HttpServer::bodyFollows();
            // Only GET, HEAD and POST are answered; any other method's body
            // is never read.
            if (constReq.method != "GET" && constReq.method != "HEAD" && constReq.method != "POST") {
                HttpServer::closeAfterAnswer();
                res.status = 405;
                res.set_content("method not allowed\n", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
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
        // Errors httplib raises itself (a request it cannot parse) come with
        // an empty body; a posted path still gets its 200 JSON answer.
        http.set_error_handler(httplib::Server::HandlerWithResponse(
            [](const httplib::Request& req, httplib::Response& res) {
            if (req.method != "POST" || !res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            const char* reason = res.status == 413 ? "body too large" : "malformed body";
            sendJson(res, GameApi::failure(reason));
            return httplib::Server::HandlerResponse::Handled;
        }));
        // Anything a handler throws is answered 500 without its text.
        http.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            try {
                if (ep) std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                std::cerr << "pimloria_server: " << req.path << ": " << e.what() << "\n";
            } catch (...) {
                std::cerr << "pimloria_server: " << req.path << ": unknown error\n";
            }
            sendJson(res, GameApi::failure("server error"), 500);
        });
        http.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) { onPost(req, res, reader); });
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
    // Open connections close now, without waiting for their time-outs.
    impl_->http.shutDownConnections();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->started = false;
}

std::string GameServer::serveBytes(std::string_view input) { return impl_->http.serveBytes(input); }

int GameServer::port() const { return impl_->port; }

std::string GameServer::baseUrl() const {
    if (!impl_->options.publicBase.empty()) return impl_->options.publicBase;
    return "http://" + urlHost(impl_->options.host) + ":" + std::to_string(impl_->port) + kBasePath;
}

}  // namespace gameserver
