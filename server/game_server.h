// The local game server: HTTP on a loopback port, every client path under
// "/side/pimloria/", answers from GameApi, storage in Database. Usable
// in-process (tests start it on port 0) and from main.cpp.
#pragma once

#include "config.h"
#include "transport.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gameserver {

class StartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;               // 0: any free port
    std::string databasePath;   // SQLite file, created when missing
    std::string assetsDir;      // served under /assets/; empty for none
    bool testControl = false;   // enables the /__control/ endpoints
    // Links in answers start with this ("https://games.example/side/pimloria/");
    // empty: the address the server listens on.
    std::string publicBase;
    TransportLimits limits;     // time-outs and byte bounds of connections
    // How long a call waits for a database another program keeps locked
    // before it is answered HTTP 500.
    std::chrono::milliseconds busyWait{1000};
};

class GameServer {
public:
    static constexpr const char* kBasePath = "/side/pimloria/";
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

    // Opens the database; throws DatabaseError when it cannot.
    GameServer(Config config, ServerOptions options);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Binds the port and serves on a background thread; returns once
    // connections are accepted. Throws StartError when the port is taken.
    void start();
    // Stops serving and waits for the background thread. Safe to repeat.
    void stop();

    // Answers one connection's bytes as if a client had sent them and then
    // closed its side, without a socket (the server need not be started);
    // returns everything the server would have sent.
    std::string serveBytes(std::string_view input);

    int port() const;
    // "http://127.0.0.1:<port>/side/pimloria/", or the public base when one is set.
    std::string baseUrl() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gameserver
