#include "transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace gameserver {

// --- The head of a request ---

namespace {

// httplib reads a request line or a field line of at most this many bytes
// the way we do; a longer one is refused before it gets there.
constexpr std::size_t kLongestLine = 8192;

bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isToken(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Calls `each` with every element of a comma-separated list, trimmed.
template <typename Fn>
void forEachElement(std::string_view list, Fn each) {
    for (;;) {
        std::size_t comma = list.find(',');
        each(trimmed(list.substr(0, comma)));
        if (comma == std::string_view::npos) return;
        list.remove_prefix(comma + 1);
    }
}

RequestHead refused(int status, std::string reason) {
    RequestHead head;
    head.verdict = RequestHead::Verdict::Refused;
    head.status = status;
    head.reason = std::move(reason);
    return head;
}

}  // namespace

std::size_t findHeadEnd(std::string_view bytes, std::size_t& from) {
    std::size_t i = from;
    while (i < bytes.size()) {
        const void* hit = std::memchr(bytes.data() + i, '\n', bytes.size() - i);
        if (!hit) break;
        const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
        if (lf == 0 || bytes[lf - 1] != '\r') return kHeadBareLineFeed;
        if (lf >= 3 && bytes[lf - 2] == '\n' && bytes[lf - 3] == '\r') return lf + 1;
        i = lf + 1;
    }
    from = i;
    return kHeadIncomplete;
}

RequestHead checkRequestHead(std::string_view head) {
    // The lines, each without its CRLF; the last one is the empty line.
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < head.size();) {
        std::size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) return refused(400, "the head does not end with an empty line");
        lines.push_back(head.substr(start, end - start));
        start = end + 2;
    }
    if (lines.size() < 2 || !lines.back().empty()) return refused(400, "the head does not end with an empty line");
    lines.pop_back();

    // METHOD SP request-target SP HTTP-version, single spaces.
    const std::string_view line = lines.front();
    if (line.size() > kLongestLine) return refused(414, "request line too long");
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        return refused(400, "malformed request line");
    }
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (!isToken(method)) return refused(400, "malformed request line");
    if (target.empty() || !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f; })) {
        return refused(400, "malformed request line");
    }
    const bool http10 = version == "HTTP/1.0";
    if (!http10 && version != "HTTP/1.1") {
        const bool looksLikeVersion = version.size() == 8 && version.substr(0, 5) == "HTTP/" &&
                                      std::isdigit(static_cast<unsigned char>(version[5])) && version[6] == '.' &&
                                      std::isdigit(static_cast<unsigned char>(version[7]));
        return looksLikeVersion ? refused(505, "HTTP version not supported") : refused(400, "malformed request line");
    }

    int hosts = 0;
    int encodingFields = 0;
    std::string_view encodingField;
    std::vector<std::string_view> encodings;
    bool hasLength = false;
    std::string_view length;  // digits, leading zeros removed
    RequestHead out;
    out.verdict = RequestHead::Verdict::Valid;
    out.status = 0;

    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view field = lines[i];
        if (field.size() > kLongestLine) return refused(431, "header field too long");
        if (field.front() == ' ' || field.front() == '\t') return refused(400, "folded header line");
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos) return refused(400, "header line without a colon");
        const std::string_view name = field.substr(0, colon);
        if (!isToken(name)) return refused(400, "malformed header name");
        const std::string_view value = trimmed(field.substr(colon + 1));
        for (char ch : value) {
            const auto c = static_cast<unsigned char>(ch);
            if ((c < 0x20 && c != '\t') || c == 0x7f) return refused(400, "control character in a header value");
        }
        if (sameLetters(name, "host")) {
            ++hosts;
        } else if (sameLetters(name, "content-length")) {
            hasLength = true;
            bool ok = true;
            forEachElement(value, [&](std::string_view n) {
                if (n.empty() || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                    ok = false;
                    return;
                }
                while (n.size() > 1 && n.front() == '0') n.remove_prefix(1);
                if (length.empty()) {
                    length = n;
                } else if (n != length) {
                    ok = false;
                }
            });
            if (!ok) return refused(400, "invalid or conflicting Content-Length");
        } else if (sameLetters(name, "transfer-encoding")) {
            ++encodingFields;
            encodingField = value;
            forEachElement(value, [&](std::string_view coding) {
                if (!coding.empty()) encodings.push_back(coding);
            });
        } else if (sameLetters(name, "expect")) {
            forEachElement(value, [&](std::string_view e) {
                if (sameLetters(e, "100-continue")) out.expectsContinue = true;
            });
        }
    }

    if (hosts > 1 || (hosts == 0 && !http10)) return refused(400, "a request needs exactly one Host");
    if (encodingFields > 0) {
        if (hasLength) return refused(400, "both Content-Length and Transfer-Encoding");
        if (http10) return refused(400, "Transfer-Encoding in an HTTP/1.0 request");
        if (encodings.empty() || !sameLetters(encodings.back(), "chunked")) {
            return refused(400, "the last transfer coding is not chunked");
        }
        for (std::size_t i = 0; i + 1 < encodings.size(); ++i) {
            if (sameLetters(encodings[i], "chunked")) return refused(400, "chunked more than once");
        }
        if (encodings.size() > 1) return refused(501, "transfer coding not implemented");
        // httplib takes a body as chunked only when the one field says just that.
        if (encodingFields != 1 || !sameLetters(encodingField, "chunked")) {
            return refused(400, "malformed Transfer-Encoding");
        }
        out.chunked = true;
    } else if (hasLength) {
        if (length.size() > 19) {
            out.length = UINT64_MAX;
        } else {
            out.length = std::stoull(std::string(length));
        }
    }
    if ((method == "GET" || method == "HEAD") && (out.chunked || out.length > 0)) {
        return refused(400, "a GET or HEAD request with a body");
    }
    return out;
}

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

// The answer to a request refused before httplib saw it.
std::string refusal(int status, const std::string& reason) {
    const char* text = status == 414   ? "URI Too Long"
                       : status == 431 ? "Request Header Fields Too Large"
                       : status == 501 ? "Not Implemented"
                       : status == 505 ? "HTTP Version Not Supported"
                                       : "Bad Request";
    const std::string body = reason + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + text +
           "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

}  // namespace

// One connection: the bytes read from it and not yet used (a request's head
// is gathered whole before httplib reads it), the current request's deadline
// and byte bounds, and the answer being written. Without a socket it reads
// from and writes to memory.
class Connection : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Idle, Head, Body, Draining };

    Connection(std::uint64_t id, socket_t sock, const TransportLimits& limits)
        : id(id), sock_(sock), limits_(limits) {
        sockaddr_storage a{};
        socklen_t size = sizeof(a);
        if (getpeername(sock, reinterpret_cast<sockaddr*>(&a), &size) == 0) addressOf(a, remoteIp_, remotePort_);
        size = sizeof(a);
        if (getsockname(sock, reinterpret_cast<sockaddr*>(&a), &size) == 0) addressOf(a, localIp_, localPort_);
        int yes = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    }
    Connection(std::string_view input, std::string& output, const TransportLimits& limits)
        : id(0), sock_(INVALID_SOCKET), limits_(limits), memoryIn_(input), memoryOut_(&output),
          remoteIp_("127.0.0.1"), localIp_("127.0.0.1"), remotePort_(1), localPort_(1) {}

    const std::uint64_t id;
    Phase phase = Phase::Idle;
    Clock::time_point waitUntil{};  // when the poller gives up waiting for bytes
    bool inPoller = false;
    bool timedOut = false;          // the poller gave up waiting
    bool closeAfter = false;
    bool dropped = false;
    bool routed = false;
    bool justAnswered = false;  // the last thing done was answering a request
    std::size_t served = 0;

    bool onSocket() const { return memoryOut_ == nullptr; }

    // Reads what has arrived, without waiting, until `room` bytes are kept.
    // False at the end of the stream or on an error.
    bool readAvailable(std::size_t room) {
        if (pos_ > 0) {
            in_.erase(0, pos_);
            pos_ = 0;
        }
        while (in_.size() < room) {
            const std::size_t old = in_.size();
            const std::size_t ask = std::min(room - old, kReadChunk);
            in_.resize(old + ask);
            const ssize_t got = receive(in_.data() + old, ask);
            in_.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            if (got > 0) {
                lastByte_ = Clock::now();
                if (static_cast<std::size_t>(got) < ask) return true;
                continue;
            }
            if (got == 0) return false;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        return true;
    }
    // Reads and throws away what has arrived; false at the end of the stream.
    bool discardAvailable() {
        in_.clear();
        pos_ = 0;
        char scratch[16 * 1024];
        for (;;) {
            const ssize_t got = receive(scratch, sizeof(scratch));
            if (got > 0) continue;
            if (got == 0) return false;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }

    std::string_view pending() const { return std::string_view(in_).substr(pos_); }
    void consume(std::size_t n) {
        pos_ += n;
        headScanned_ = 0;
    }
    // Where the pending request's head ends (see findHeadEnd).
    std::size_t headEnd() { return findHeadEnd(pending(), headScanned_); }

    // Idle: the bytes kept are given back while nothing is pending.
    void release() {
        if (pos_ == in_.size()) {
            std::string().swap(in_);
            pos_ = 0;
        }
        if (out_.capacity() > kFlushBytes) std::string().swap(out_);
    }

    void startRequest() {
        phase = Phase::Head;
        requestDeadline_ = Clock::now() + limits_.requestTimeout;
        headScanned_ = 0;
        inBody_ = false;
        overBound_ = false;
        headerUsed_ = bodyUsed_ = 0;
        closeAfter = false;
        routed = false;
        timedOut = false;
    }
    void finishRequest() {
        phase = Phase::Idle;
        timedOut = false;
        justAnswered = true;
    }
    // Waits up to `wait` for bytes to read.
    bool awaitBytes(std::chrono::milliseconds wait) const {
        if (!onSocket()) return false;
        pollfd p{sock_, POLLIN, 0};
        return poll(&p, 1, static_cast<int>(wait.count())) > 0;
    }
    // How long to wait for the rest of the pending request.
    Clock::time_point restOfRequestBy() const {
        return std::min(requestDeadline_, lastByte_ + limits_.ioTimeout);
    }
    void enterBody() {
        inBody_ = true;
        routed = true;
    }
    bool bodyOverBound() const { return inBody_ && overBound_; }
    void drop() {
        dropped = true;
        if (onSocket()) ::shutdown(sock_, SHUT_RDWR);
    }
    // Stops sending and reads what the peer still sends for a while, since
    // closing with unread data would reset the connection and could lose
    // the answer.
    void startDraining() {
        if (onSocket()) ::shutdown(sock_, SHUT_WR);
        phase = Phase::Draining;
        timedOut = false;
        waitUntil = Clock::now() + limits_.lingerTimeout;
    }

    // httplib::Stream
    bool is_readable() const override {
        if (pos_ < in_.size() || !onSocket()) return true;
        pollfd p{sock_, POLLIN, 0};
        return poll(&p, 1, waitMillis()) > 0;
    }
    bool is_writable() const override {
        if (!onSocket()) return true;
        pollfd p{sock_, POLLOUT, 0};
        return poll(&p, 1, ioMillis()) > 0;
    }
    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == in_.size() && !fill()) return -1;
        std::size_t& used = inBody_ ? bodyUsed_ : headerUsed_;
        const std::size_t bound = inBody_ ? limits_.bodyBytes : limits_.headerBytes;
        if (used >= bound) {
            overBound_ = true;
            return -1;
        }
        std::size_t n = std::min({size, in_.size() - pos_, bound - used});
        std::memcpy(ptr, in_.data() + pos_, n);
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
        if (!onSocket()) {
            memoryOut_->append(out_);
            out_.clear();
            return true;
        }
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
    // How long a read within the request may wait: never past its
    // deadline, and not at all once the poller has given up on it.
    int waitMillis() const { return timedOut ? 0 : std::min(millisUntil(requestDeadline_), ioMillis()); }

    ssize_t receive(char* ptr, std::size_t size) {
        if (!onSocket()) {
            const std::size_t n = std::min(size, memoryIn_.size());
            std::memcpy(ptr, memoryIn_.data(), n);
            memoryIn_.remove_prefix(n);
            return static_cast<ssize_t>(n);
        }
        return recv(sock_, ptr, size, MSG_DONTWAIT);
    }

    // Refills the buffer for httplib: false at the end of the stream, on an
    // error, or when the request's deadline or the longest silence has passed.
    bool fill() {
        if (!out_.empty() && !flush()) return false;
        in_.resize(kReadChunk);
        pos_ = 0;
        for (;;) {
            ssize_t got = receive(in_.data(), in_.size());
            if (got > 0) {
                in_.resize(static_cast<std::size_t>(got));
                return true;
            }
            if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
            if (errno == EINTR) continue;
            const int wait = waitMillis();
            if (wait <= 0) break;
            pollfd p{sock_, POLLIN, 0};
            int r = poll(&p, 1, wait);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
        }
        in_.clear();
        return false;
    }

    static constexpr std::size_t kFlushBytes = 64 * 1024;
    static constexpr std::size_t kReadChunk = 16 * 1024;

    socket_t sock_;
    const TransportLimits& limits_;
    std::string_view memoryIn_;
    std::string* memoryOut_ = nullptr;
    std::string out_;
    bool failedWrite_ = false;
    std::string remoteIp_, localIp_;
    int remotePort_ = -1, localPort_ = -1;
    std::string in_;
    std::size_t pos_ = 0;
    std::size_t headScanned_ = 0;
    Clock::time_point requestDeadline_{};
    Clock::time_point lastByte_{};
    bool inBody_ = false;
    bool overBound_ = false;
    std::size_t headerUsed_ = 0, bodyUsed_ = 0;
};

// --- HttpServer ---

namespace {

thread_local Connection* tCurrent = nullptr;

// Raises the process's limit of open descriptors to the most it may have
// (once); returns the limit then in force.
std::size_t descriptorLimit() {
    static const std::size_t limit = [] {
        rlimit r{};
        if (getrlimit(RLIMIT_NOFILE, &r) != 0) return std::size_t{1024};
        if (r.rlim_cur < r.rlim_max) {
            rlimit raised = r;
            raised.rlim_cur = r.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(r.rlim_cur, 1 << 20) : r.rlim_max;
            if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
        }
        return static_cast<std::size_t>(std::min<rlim_t>(r.rlim_cur, 1 << 30));
    }();
    return limit;
}

// How long a thread that has answered a request waits for the next one
// before it hands the connection back to the poller.
constexpr std::chrono::milliseconds kNextRequestGrace{5};

// Descriptors kept back from connections: the database, files, the
// client side of tests in the same process.
constexpr std::size_t kOtherDescriptors = 128;

// The job httplib's accept loop hands each new socket to runs at once: it
// only registers the socket with the poller.
class RunAtOnce : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> job) override { job(); }
    void shutdown() override {}
};

}  // namespace

HttpServer::HttpServer(TransportLimits limits) : limits_(limits) {
    const std::size_t descriptors = descriptorLimit();
    connectionLimit_ = std::max<std::size_t>(
        1, std::min(limits_.maxConnections, descriptors > 2 * kOtherDescriptors ? descriptors - kOtherDescriptors
                                                                                 : descriptors / 2));
    new_task_queue = [] { return new RunAtOnce; };
    set_keep_alive_max_count(limits_.keepAliveRequests);
    // Only named in the Keep-Alive header of answers; the wait itself is ours.
    set_keep_alive_timeout(
        std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits_.idleTimeout).count()));
}

HttpServer::~HttpServer() { shutDownConnections(); }

void HttpServer::startPolling() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = 0;  // connection ids start at 1
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &e);
    const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
    workers_ = std::make_unique<ConnectionPool>(limits_.maxThreads, cores);
    polling_ = true;
    poller_ = std::thread([this] { pollLoop(); });
}

void HttpServer::wakePoller() {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd_, &one, sizeof(one));
    (void)ignored;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    std::unique_ptr<Connection> evicted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (svr_sock_ == INVALID_SOCKET || stopping_) {
            ::close(sock);
            return false;
        }
        if (!polling_) startPolling();
        if (open_.size() >= connectionLimit_) {
            // Full: the connection that has waited longest for a next
            // request (or a closing one) makes room; with none of those,
            // the new one is turned away.
            auto idle = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& w) {
                const Connection::Phase phase = open_.at(w.second)->phase;
                return phase == Connection::Phase::Idle || phase == Connection::Phase::Draining;
            });
            if (idle == waiting_.end()) {
                ::close(sock);
                return false;
            }
            auto it = open_.find(idle->second);
            waiting_.erase(idle);
            evicted = std::move(it->second);
            open_.erase(it);
        }
        const std::uint64_t id = nextId_++;
        auto& c = open_[id] = std::make_unique<Connection>(id, sock, limits_);
        c->waitUntil = Clock::now() + limits_.idleTimeout;
        watch(*c, true);
    }
    if (evicted) {
        ::shutdown(evicted->socket(), SHUT_RDWR);
        ::close(evicted->socket());
    }
    return true;
}

// Hands the connection to the poller until its next bytes come or
// `waitUntil` passes. Called with the lock held.
void HttpServer::watch(Connection& c, bool added) {
    c.inPoller = true;
    waiting_.emplace(c.waitUntil, c.id);
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    e.data.u64 = c.id;
    epoll_ctl(epoll_, added ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.socket(), &e);
    if (c.waitUntil < pollerWakes_) wakePoller();
}

void HttpServer::pollLoop() {
    std::vector<epoll_event> events(256);
    std::vector<std::uint64_t> ready;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        pollerWakes_ = waiting_.empty() ? Clock::time_point::max() : waiting_.begin()->first;
        const int timeout = waiting_.empty() ? -1 : millisUntil(pollerWakes_) + 1;
        lock.unlock();
        const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
        lock.lock();
        ready.clear();
        for (int i = 0; i < n; ++i) {
            const std::uint64_t id = events[i].data.u64;
            if (id == 0) {
                std::uint64_t count;
                ssize_t ignored = ::read(wakeFd_, &count, sizeof(count));
                (void)ignored;
                continue;
            }
            auto it = open_.find(id);
            if (it == open_.end() || !it->second->inPoller) continue;
            Connection& c = *it->second;
            waiting_.erase({c.waitUntil, id});
            c.inPoller = false;
            ready.push_back(id);
        }
        const auto now = Clock::now();
        while (!waiting_.empty() && waiting_.begin()->first <= now) {
            const std::uint64_t id = waiting_.begin()->second;
            waiting_.erase(waiting_.begin());
            Connection& c = *open_.at(id);
            c.inPoller = false;
            c.timedOut = true;
            ready.push_back(id);
        }
        if (ready.empty()) continue;
        lock.unlock();
        for (std::uint64_t id : ready) workers_->enqueue([this, id] { run(id); });
        lock.lock();
    }
}

void HttpServer::run(std::uint64_t id) {
    Connection* c;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = open_.find(id);
        if (it == open_.end()) return;
        c = it->second.get();
    }
    tCurrent = c;
    const Next next = advance(*c);
    tCurrent = nullptr;
    if (next == Next::Close) {
        close(*c);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stopping_) {
        watch(*c, false);
        return;
    }
    lock.unlock();
    close(*c);
}

void HttpServer::close(Connection& c) {
    std::unique_ptr<Connection> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = open_.find(c.id);
        if (it == open_.end()) return;
        gone = std::move(it->second);
        open_.erase(it);
    }
    ::shutdown(gone->socket(), SHUT_RDWR);
    ::close(gone->socket());
}

// Does what the connection's bytes allow without waiting for more: gathers
// a request's head (and a small body), refuses a head whose framing is
// unsound, runs whole requests through httplib. Wait: the poller is to wait
// for more bytes until `waitUntil`; Close: the connection is done.
HttpServer::Next HttpServer::advance(Connection& c) {
    for (;;) {
        if (c.phase == Connection::Phase::Draining) {
            if (c.timedOut || !c.discardAvailable()) return Next::Close;
            return Next::Wait;
        }
        const bool open = c.readAvailable(limits_.headerBytes + limits_.gatheredBodyBytes);
        if (c.phase == Connection::Phase::Idle) {
            // Empty lines before a request line are passed over.
            std::string_view bytes = c.pending();
            std::size_t blank = 0;
            while (bytes.substr(blank, 2) == "\r\n") blank += 2;
            c.consume(blank);
            if (c.pending().empty()) {
                if (!open || c.timedOut) return Next::Close;
                // A client that is busy sends its next request right after
                // the answer: waiting a moment for it here saves handing the
                // connection to the poller and back for every request.
                if (c.justAnswered) {
                    c.justAnswered = false;
                    if (c.awaitBytes(kNextRequestGrace)) continue;
                }
                c.release();
                c.waitUntil = Clock::now() + limits_.idleTimeout;
                return Next::Wait;
            }
            if (c.pending() != "\r") c.startRequest();
        }
        const std::size_t headEnd = c.headEnd();
        RequestHead head;
        if (headEnd == kHeadIncomplete) {
            if (c.pending().size() > limits_.headerBytes) {
                head = RequestHead{};
                head.status = 431;
                head.reason = "request head too large";
            } else {
                if (!open || c.timedOut) return Next::Close;
                c.waitUntil = c.phase == Connection::Phase::Idle ? Clock::now() + limits_.idleTimeout
                                                                 : c.restOfRequestBy();
                return Next::Wait;
            }
        } else if (headEnd == kHeadBareLineFeed) {
            head.reason = "a line ends without CR";
        } else if (headEnd > limits_.headerBytes) {
            head.status = 431;
            head.reason = "request head too large";
        } else {
            head = checkRequestHead(c.pending().substr(0, headEnd));
        }
        if (head.verdict == RequestHead::Verdict::Refused) {
            const std::string answer = refusal(head.status, head.reason);
            c.write(answer.data(), answer.size());
            if (!c.flush()) return Next::Close;
            c.startDraining();
            continue;
        }
        // A small body is gathered before the request is run, unless the
        // client waits for "100 Continue" first.
        const std::size_t have = c.pending().size() - headEnd;
        if (!c.timedOut && open && !head.chunked && !head.expectsContinue && head.length > have &&
            head.length <= limits_.gatheredBodyBytes) {
            c.phase = Connection::Phase::Body;
            c.waitUntil = c.restOfRequestBy();
            return Next::Wait;
        }

        bool closed = false;
        const bool last = ++c.served >= limits_.keepAliveRequests;
        const bool handled = process_request(c, last, closed, {});
        const bool sent = c.flush();
        if (!handled || !sent || c.dropped) return Next::Close;
        // A request httplib refused before routing may have left its body
        // unread, as may a handler that refused it: nothing after it is read
        // as a request.
        // The same when the connection ends here: what the client sent
        // after the request is read and dropped until it closes its side.
        if (c.closeAfter || !c.routed || closed || last) {
            c.startDraining();
            continue;
        }
        c.finishRequest();
    }
}

std::string HttpServer::serveBytes(std::string_view input) {
    std::string output;
    Connection c(input, output, limits_);
    Connection* outer = tCurrent;
    tCurrent = &c;
    while (advance(c) == Next::Wait) {
    }
    tCurrent = outer;
    return output;
}

void HttpServer::shutDownConnections() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!polling_) return;
    stopping_ = true;
    for (auto& [id, c] : open_) ::shutdown(c->socket(), SHUT_RDWR);
    wakePoller();
    lock.unlock();
    poller_.join();
    lock.lock();
    // What the poller was waiting for closes now; the requests being
    // answered end on their own, their sockets shut down.
    std::vector<std::unique_ptr<Connection>> waiting;
    for (const auto& [until, id] : waiting_) {
        auto it = open_.find(id);
        waiting.push_back(std::move(it->second));
        open_.erase(it);
    }
    waiting_.clear();
    lock.unlock();
    for (auto& c : waiting) ::close(c->socket());
    waiting.clear();
    workers_->shutdown();
    lock.lock();
    workers_.reset();
    for (auto& [id, c] : open_) ::close(c->socket());  // none are left by now
    open_.clear();
    ::close(epoll_);
    ::close(wakeFd_);
    epoll_ = wakeFd_ = -1;
    polling_ = false;
    stopping_ = false;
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
