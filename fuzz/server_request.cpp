// Fuzzes the game server's whole request path: the input is the raw bytes a
// client sends on one connection. They go over loopback into the real
// server (its transport, httplib's parser, the multipart reader, the API
// and SQLite on a database in a temporary folder), which answers and
// closes; the harness reads until it does.
//
// One account is registered at start and given a known token (kToken, its
// uid is 1 in the fresh database), so the seeds' signed calls reach the API
// behind the sign-in.
// With FUZZ_ECHO set, what the server answers is written to stderr (to see
// what an input does when it is run alone).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include "config.h"
#include "crypto_util.h"
#include "game_server.h"
#include "multipart.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0";

struct Rig {
    testsupport::TempDir dir;
    std::unique_ptr<gameserver::GameServer> server;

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
        if (answer["profile"]["uid"] != "1") throw std::runtime_error("fuzz: the account is not uid 1");
        // The server keeps only the token's hash: put the known one's there.
        sqlite3* db = nullptr;
        if (sqlite3_open(options.databasePath.c_str(), &db) != SQLITE_OK) throw std::runtime_error("fuzz: no database");
        sqlite3_busy_timeout(db, 5000);
        const std::string sql =
            "UPDATE players SET token_hash = '" + gameserver::crypto::sha256Hex(kToken) + "' WHERE uid = 1";
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (rc != SQLITE_OK) throw std::runtime_error("fuzz: cannot set the token");
    }
};

Rig* rig = nullptr;
bool echo = false;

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
            if (echo) fwrite(buffer, 1, static_cast<std::size_t>(n), stderr);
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
    echo = std::getenv("FUZZ_ECHO") != nullptr;
    rig = new Rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    exchange(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
