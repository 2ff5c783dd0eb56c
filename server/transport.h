// The server's HTTP transport: httplib parses requests and writes answers,
// while this layer owns the connections. Every accepted connection gets a
// thread of its own from a pool that grows with the number of open
// connections (up to a cap), so neither idle keep-alive connections nor
// slow senders can keep another connection from being served. Each
// connection waits at most `idleTimeout` for its next request, a request
// must arrive whole within `requestTimeout`, and the bytes a request may
// deliver are bounded (headers and body separately), so a connection's
// memory stays bounded whatever a client sends.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace gameserver {

struct TransportLimits {
    std::chrono::milliseconds idleTimeout{5000};     // keep-alive: wait for the next request
    std::chrono::milliseconds requestTimeout{10000}; // first byte to last byte of one request
    std::chrono::milliseconds ioTimeout{5000};       // longest silence within a request or a write
    std::chrono::milliseconds lingerTimeout{2000};   // reading the rest of a refused body before closing
    std::size_t headerBytes = 64 * 1024;             // request line and headers
    std::size_t bodyBytes = 1024 * 1024 + 64 * 1024; // the body as sent (chunk framing, compressed)
    std::size_t keepAliveRequests = 100000;          // requests on one connection
    std::size_t maxConnections = 512;                // served at once; more wait for a thread
};

// Threads for connections: a waiting job gets an idle thread, or a new one
// while fewer than `maxThreads` run. Threads above `keepThreads` leave after
// a while without work.
class ConnectionPool : public httplib::TaskQueue {
public:
    ConnectionPool(std::size_t maxThreads, std::size_t keepThreads);
    ~ConnectionPool() override;
    void enqueue(std::function<void()> job) override;
    void shutdown() override;

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable allGone_;
    std::deque<std::function<void()>> jobs_;
    std::size_t maxThreads_;
    std::size_t keepThreads_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

class Connection;

class HttpServer : public httplib::Server {
public:
    explicit HttpServer(TransportLimits limits);

    socket_t listeningSocket() const { return svr_sock_; }
    const TransportLimits& limits() const { return limits_; }

    // Shuts every open connection down (when stopping).
    void shutDownConnections();

    // For handlers, about the connection of the request they are answering:
    // the request's headers are read and its body comes next.
    static void bodyFollows();
    // The connection is closed after this answer (its body was not read to the end).
    static void closeAfterAnswer();
    // The connection is closed now, without an answer.
    static void dropConnection();
    // True when the current request's body hit the byte bound.
    static bool bodyOverBound();

private:
    bool process_and_close_socket(socket_t sock) override;

    TransportLimits limits_;
    std::mutex connectionsMutex_;
    std::set<socket_t> connections_;
};

}  // namespace gameserver
