// Fuzzes the game server's whole request path: the input is the raw bytes a
// client sends on one connection. They go over loopback into the real
// server (its transport, httplib's parser, the multipart reader, the API
// and SQLite on a database in a temporary folder), which answers and
// closes; the harness reads until it does.
//
// One account is registered at start; "{uid}" and "{token}" in an input
// stand for its credentials, so signed calls reach the API behind them.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "config.h"
#include "game_server.h"
#include "multipart.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

struct Rig {
    testsupport::TempDir dir;
    std::unique_ptr<gameserver::GameServer> server;
    std::string uid, token;

    Rig() {
        gameserver::ServerOptions options;
        options.databasePath = dir.file("server.db");
        // Short time-outs: an input that stops mid-request is over as soon
        // as the harness stops sending.
        options.limits.idleTimeout = 300ms;
        options.limits.requestTimeout = 1000ms;
        options.limits.ioTimeout = 300ms;
        options.limits.lingerTimeout = 100ms;
        gameserver::Config config = gameserver::Config::defaults();
        config.storeKey = "fuzz-store-key";
        server = std::make_unique<gameserver::GameServer>(config, options);
        server->start();

        const std::string boundary = "MPFD-0123456789abcdef0123456789abcdef01234567";
        httplib::Client client("127.0.0.1", server->port());
        auto res = client.Post("/side/pimloria/user/register.php",
                               gameserver::Multipart::build(boundary, {{"app_ver", "1"}, {"platform", "Android"},
                                                                       {"model", "Pixel"}, {"platform_ver", "13"},
                                                                       {"__device_id", "fuzz"}}),
                               "multipart/form-data; boundary=" + boundary);
        if (!res || res->status != 200) throw std::runtime_error("fuzz: cannot register the account");
        auto answer = nlohmann::json::parse(res->body);
        uid = answer["profile"]["uid"].get<std::string>();
        token = answer["profile"]["token"].get<std::string>();
    }
};

Rig* rig = nullptr;

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Sends bytes on a fresh connection, says it is done sending, and reads
// until the server closes (or 5 s pass: the server must never hold a
// connection whose client has stopped).
void exchange(const std::string& bytes) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(rig->server->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::size_t sent = 0;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    bool writing = !bytes.empty();
    if (!writing) shutdown(fd, SHUT_WR);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // The server kept a finished client's connection: a finding.
            __builtin_trap();
        }
        pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (poll(&p, 1, static_cast<int>(left.count())) < 0) break;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
        }
        if (writing && (p.revents & POLLOUT)) {
            ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                writing = false;
            } else {
                sent += static_cast<std::size_t>(n);
                if (sent == bytes.size()) writing = false;
            }
            if (!writing) shutdown(fd, SHUT_WR);
        }
    }
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rig = new Rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    replaceAll(bytes, "{uid}", rig->uid);
    replaceAll(bytes, "{token}", rig->token);
    exchange(bytes);
    return 0;
}
