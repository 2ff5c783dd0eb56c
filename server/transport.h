// The server's HTTP transport: httplib parses requests and writes answers,
// while this layer owns the connections.
//
// One poller thread waits (epoll) for every open connection to become
// readable; a connection holds a thread of the worker pool only while a
// request is being read or answered. The head of a request (request line and
// header fields), and a small body with it, are gathered without holding a
// thread, so neither idle keep-alive connections nor slow senders keep
// anybody else from an answer. Each connection waits at most `idleTimeout`
// for its next request, a request must arrive whole within `requestTimeout`,
// and the bytes a request may deliver are bounded (head and body
// separately), so a connection's memory stays bounded whatever a client
// sends.
//
// Before httplib sees a request, its head is checked against HTTP/1.1's
// framing rules (checkRequestHead): a request whose end cannot be told for
// certain is refused with one answer and the connection closes, so nothing
// a client sends after it is ever read as another request.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace gameserver {

struct TransportLimits {
    std::chrono::milliseconds idleTimeout{5000};     // keep-alive: wait for the next request
    std::chrono::milliseconds requestTimeout{10000}; // first byte to last byte of one request
    std::chrono::milliseconds ioTimeout{5000};       // longest silence within a request or a write
    std::chrono::milliseconds lingerTimeout{2000};   // reading the rest of a refused request before closing
    std::size_t headerBytes = 64 * 1024;             // request line and headers
    std::size_t bodyBytes = 1024 * 1024 + 64 * 1024; // the body as sent (chunk framing, compressed)
    std::size_t gatheredBodyBytes = 64 * 1024;       // a body up to this long is read before a thread takes it
    std::size_t keepAliveRequests = 100000;          // requests on one connection
    std::size_t maxConnections = 10000;              // open at once (fewer when descriptors are short)
    std::size_t maxThreads = 1024;                   // requests read or answered at once; more wait
};

// What the head of a request says about where the request ends.
struct RequestHead {
    enum class Verdict { Valid, Refused };
    Verdict verdict = Verdict::Refused;
    int status = 400;            // when refused: 400, 414, 431, 501 or 505
    std::string reason;          // when refused: what is wrong, for the answer's body
    bool chunked = false;        // the body comes in chunks
    std::uint64_t length = 0;    // otherwise its length (0: no body; saturates)
    bool expectsContinue = false;  // the client waits for "100 Continue" before the body
};

// Where the head at the start of `bytes` ends (just past its empty line),
// looking for it from `from` on (what an earlier call had already seen);
// `kHeadIncomplete` when it has not ended yet, `kHeadBareLineFeed` when a
// line ends in LF without CR (refused: HTTP/1.1 ends lines with CRLF, and
// httplib would not read such a line as we do). `from` becomes the offset to
// pass next time.
constexpr std::size_t kHeadIncomplete = static_cast<std::size_t>(-1);
constexpr std::size_t kHeadBareLineFeed = static_cast<std::size_t>(-2);
std::size_t findHeadEnd(std::string_view bytes, std::size_t& from);

// Checks a whole head (from the request line to its empty line, CRLF line
// ends) by HTTP/1.1's framing rules: one request line `METHOD SP target SP
// HTTP/1.x`; field lines `name: value` with a token name right before the
// colon and no control characters (no NUL, no bare CR, no folded lines);
// exactly one Host in HTTP/1.1; Content-Length only as digits, every one the
// same; Transfer-Encoding only `chunked` (never with Content-Length, never
// in HTTP/1.0); no body on GET and HEAD, whose bodies httplib never reads.
RequestHead checkRequestHead(std::string_view head);

// Threads for requests: a waiting job gets an idle thread, or a new one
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
    ~HttpServer() override;

    socket_t listeningSocket() const { return svr_sock_; }
    const TransportLimits& limits() const { return limits_; }
    // How many connections may be open at once: `maxConnections`, or fewer
    // when the process may not open that many descriptors.
    std::size_t connectionLimit() const { return connectionLimit_; }

    // Closes every open connection and waits for the requests being
    // answered (when stopping, after httplib's stop()).
    void shutDownConnections();

    // Runs one connection's bytes through the transport and the handlers
    // as if a client had sent them and then closed its side; returns what
    // the server would have sent. For tests and fuzzing, without a socket.
    std::string serveBytes(std::string_view input);

    // For handlers, about the connection of the request they are answering.
    // The pre-routing handler calls bodyFollows() first: the request's
    // headers are read and its body comes next. A request that never
    // reaches it (httplib refused its head) closes the connection after the
    // answer.
    static void bodyFollows();
    // The connection is closed after this answer (its body was not read to the end).
    static void closeAfterAnswer();
    // The connection is closed now, without an answer.
    static void dropConnection();
    // True when the current request's body hit the byte bound.
    static bool bodyOverBound();

private:
    enum class Next { Wait, Close };
    using Clock = std::chrono::steady_clock;

    bool process_and_close_socket(socket_t sock) override;

    void startPolling();
    void pollLoop();
    void run(std::uint64_t id);
    Next advance(Connection& c);
    void watch(Connection& c, bool added);
    void close(Connection& c);
    void wakePoller();

    TransportLimits limits_;
    std::size_t connectionLimit_;

    std::mutex mutex_;
    bool polling_ = false;
    bool stopping_ = false;
    int epoll_ = -1;
    int wakeFd_ = -1;
    std::thread poller_;
    std::unique_ptr<ConnectionPool> workers_;
    std::uint64_t nextId_ = 1;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> open_;
    // Connections the poller waits for, by the time it gives up on them.
    std::set<std::pair<Clock::time_point, std::uint64_t>> waiting_;
    Clock::time_point pollerWakes_ = Clock::time_point::max();
};

}  // namespace gameserver
