#include "transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace gameserver {

// --- ConnectionPool ---

ConnectionPool::ConnectionPool(std::size_t maxThreads, std::size_t keepThreads)
    : maxThreads_(std::max<std::size_t>(1, maxThreads)), keepThreads_(keepThreads) {}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    // Idle threads wake for queued jobs one each; a job none of them will
    // take gets a new thread while there is room.
    if (jobs_.size() > idle_ && threads_ < maxThreads_) {
        ++threads_;
        std::thread([this] { work(); }).detach();
    } else {
        wake_.notify_one();
    }
}

void ConnectionPool::shutdown() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    allGone_.wait(lock, [this] { return threads_ == 0; });
}

void ConnectionPool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!jobs_.empty()) {
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            continue;
        }
        if (stopping_) break;
        ++idle_;
        bool woken = wake_.wait_for(lock, std::chrono::seconds(10), [this] { return !jobs_.empty() || stopping_; });
        --idle_;
        if (!woken && threads_ > keepThreads_) break;
    }
    --threads_;
    allGone_.notify_all();
}

// --- Connection ---

namespace {

void addressOf(const sockaddr_storage& a, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text));
        port = ntohs(v6.sin6_port);
    } else {
        port = -1;
    }
    ip = text;
}

int millisUntil(std::chrono::steady_clock::time_point t) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

// One accepted socket: a read buffer in front of it (httplib reads headers
// a byte at a time), the current request's deadline and byte bounds.
class Connection : public httplib::Stream {
public:
    Connection(socket_t sock, const TransportLimits& limits) : sock_(sock), limits_(limits) {
        sockaddr_storage a{};
        socklen_t size = sizeof(a);
        if (getpeername(sock, reinterpret_cast<sockaddr*>(&a), &size) == 0) addressOf(a, remoteIp_, remotePort_);
        size = sizeof(a);
        if (getsockname(sock, reinterpret_cast<sockaddr*>(&a), &size) == 0) addressOf(a, localIp_, localPort_);
        int yes = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    }

    // Waits up to the idle time-out for the first byte of the next request.
    bool waitForRequest() {
        if (pos_ < len_) return true;
        auto until = std::chrono::steady_clock::now() + limits_.idleTimeout;
        for (;;) {
            pollfd p{sock_, POLLIN, 0};
            int r = poll(&p, 1, millisUntil(until));
            if (r < 0 && errno == EINTR) continue;
            return r > 0;
        }
    }

    void startRequest() {
        deadline_ = std::chrono::steady_clock::now() + limits_.requestTimeout;
        inBody_ = false;
        overBound_ = false;
        headerUsed_ = bodyUsed_ = 0;
        closeAfter = false;
    }
    void enterBody() { inBody_ = true; }
    bool bodyOverBound() const { return inBody_ && overBound_; }
    void drop() {
        dropped = true;
        ::shutdown(sock_, SHUT_RDWR);
    }

    void drainBeforeClose() {
        ::shutdown(sock_, SHUT_WR);
        deadline_ = std::chrono::steady_clock::now() + limits_.lingerTimeout;
        while (fill()) {
        }
    }

    bool closeAfter = false;
    bool dropped = false;

    // httplib::Stream
    bool is_readable() const override {
        if (pos_ < len_) return true;
        pollfd p{sock_, POLLIN, 0};
        return poll(&p, 1, std::min(millisUntil(deadline_), ioMillis())) > 0;
    }
    bool is_writable() const override {
        pollfd p{sock_, POLLOUT, 0};
        return poll(&p, 1, ioMillis()) > 0;
    }
    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == len_ && !fill()) return -1;
        std::size_t& used = inBody_ ? bodyUsed_ : headerUsed_;
        const std::size_t bound = inBody_ ? limits_.bodyBytes : limits_.headerBytes;
        if (used >= bound) {
            overBound_ = true;
            return -1;
        }
        std::size_t n = std::min({size, len_ - pos_, bound - used});
        std::memcpy(ptr, buffer_ + pos_, n);
        pos_ += n;
        used += n;
        return static_cast<ssize_t>(n);
    }
    // Answers are gathered and sent in one piece when the request is
    // done (or before waiting for more of it, for "100 Continue"): httplib
    // writes headers and body separately, and each send costs a segment.
    ssize_t write(const char* ptr, size_t size) override {
        if (failedWrite_) return -1;
        out_.append(ptr, size);
        if (out_.size() >= kFlushBytes && !flush()) return -1;
        return static_cast<ssize_t>(size);
    }
    // Sends what was written; false when the peer does not take it.
    bool flush() {
        std::size_t done = 0;
        while (done < out_.size() && !failedWrite_) {
            ssize_t n = send(sock_, out_.data() + done, out_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                done += static_cast<std::size_t>(n);
            } else if (errno == EINTR) {
                continue;
            } else if ((errno != EAGAIN && errno != EWOULDBLOCK) || !is_writable()) {
                failedWrite_ = true;
            }
        }
        out_.clear();
        if (out_.capacity() > 4 * kFlushBytes) out_.shrink_to_fit();
        return !failedWrite_;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = remoteIp_;
        port = remotePort_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = localIp_;
        port = localPort_;
    }
    socket_t socket() const override { return sock_; }

private:
    int ioMillis() const { return static_cast<int>(limits_.ioTimeout.count()); }

    // Refills the buffer: false at the end of the stream, on an error, or
    // when the request's deadline or the longest silence has passed.
    bool fill() {
        if (!out_.empty() && !flush()) return false;
        for (;;) {
            ssize_t got = recv(sock_, buffer_, sizeof(buffer_), MSG_DONTWAIT);
            if (got > 0) {
                pos_ = 0;
                len_ = static_cast<std::size_t>(got);
                return true;
            }
            if (got == 0) return false;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            int wait = std::min(millisUntil(deadline_), ioMillis());
            if (wait <= 0) return false;
            pollfd p{sock_, POLLIN, 0};
            int r = poll(&p, 1, wait);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
        }
    }

    static constexpr std::size_t kFlushBytes = 64 * 1024;

    socket_t sock_;
    const TransportLimits& limits_;
    std::string out_;
    bool failedWrite_ = false;
    std::string remoteIp_, localIp_;
    int remotePort_ = -1, localPort_ = -1;
    char buffer_[16 * 1024];
    std::size_t pos_ = 0, len_ = 0;
    std::chrono::steady_clock::time_point deadline_{};
    bool inBody_ = false;
    bool overBound_ = false;
    std::size_t headerUsed_ = 0, bodyUsed_ = 0;
};

// --- HttpServer ---

namespace {
thread_local Connection* tCurrent = nullptr;
}

HttpServer::HttpServer(TransportLimits limits) : limits_(limits) {
    const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
    new_task_queue = [this, cores] { return new ConnectionPool(limits_.maxConnections, cores); };
    set_keep_alive_max_count(limits_.keepAliveRequests);
    // Only named in the Keep-Alive header of answers; the wait itself is ours.
    set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits_.idleTimeout).count()));
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        if (svr_sock_ == INVALID_SOCKET) {
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
            return false;
        }
        connections_.insert(sock);
    }
    bool ok = true;
    {
        Connection connection(sock, limits_);
        tCurrent = &connection;
        for (std::size_t served = 0; served < limits_.keepAliveRequests; ++served) {
            if (svr_sock_ == INVALID_SOCKET || !connection.waitForRequest()) break;
            connection.startRequest();
            bool closed = false;
            const bool last = served + 1 == limits_.keepAliveRequests;
            const bool handled = process_request(connection, last, closed, {});
            ok = connection.flush() && handled;
            if (!ok || closed || connection.closeAfter || connection.dropped) break;
        }
        tCurrent = nullptr;
        // A client still sending a refused body reads the answer only once
        // it has sent it all: the rest is read and thrown away for a while
        // before closing, as closing with unread data would reset the
        // connection and lose the answer.
        if (connection.closeAfter && !connection.dropped) connection.drainBeforeClose();
    }
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        connections_.erase(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

void HttpServer::shutDownConnections() {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (socket_t sock : connections_) ::shutdown(sock, SHUT_RDWR);
}

void HttpServer::bodyFollows() {
    if (tCurrent) tCurrent->enterBody();
}
void HttpServer::closeAfterAnswer() {
    if (tCurrent) tCurrent->closeAfter = true;
}
void HttpServer::dropConnection() {
    if (tCurrent) tCurrent->drop();
}
bool HttpServer::bodyOverBound() { return tCurrent && tCurrent->bodyOverBound(); }

}  // namespace gameserver
