/*
 * Checks pf::Http over real loopback sockets: what goes out, what comes back, and how transfers
 * fail, are cancelled or are cut off. The HttpTest fixture gives each test its own TestServer,
 * temporary folder, runtime and client. A test starts a transfer and pumps the runtime until the
 * listener gets its one event; listeners run only inside that pumping, on the test's thread. The
 * servers run on threads of their own, so what they record is read through a mutex or atomics.
 * RawListener stands beside them to show that certain addresses cause no traffic at all.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/http.h"
#include "platform/runtime.h"

namespace fs = std::filesystem;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Time-out and size limit keep their defaults here; tests that need others set timeoutMs or
// maxBytes on the result.
pf::HttpRequest req(const std::string& url, const std::string& method = "GET", const Headers& headers = {},
                    const std::string& body = "") {
    pf::HttpRequest r;
    r.url = url;
    r.method = method;
    r.headers = headers;
    r.body = body;
    return r;
}

// Opened in binary so that contents compare byte for byte. A file that cannot be opened reads as
// an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A real HTTP server on loopback that records what it received.
class TestServer {
public:
    // The handlers are registered first, then the port is bound, then the thread starts, so url()
    // is valid as soon as the constructor returns. The handlers capture this and use the members
    // below, which must outlive the thread.
    TestServer() {
        server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello world", "text/plain");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        server_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/hello");
        });
        // Promises 1000 bytes, sends 7 and closes the connection.
        server_.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("partial", 7);
                // Returning false makes httplib give up the response, leaving the client 993 bytes
                // short of the announced length.
                return false;
            });
        });
        // Answers only once released (or after five seconds).
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate covers a release that came before this wait began as well as spurious
            // wake-ups. The wait gives up the mutex, so release() can take it meanwhile.
            released_.wait_for(lock, std::chrono::seconds(5), [this] { return release_; });
            res.set_content("late", "text/plain");
        });
        // A body without end (stopped only at 256 MiB), chunked, and one that
        // announces 256 MiB; each counts what it got sent.
        server_.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                static const std::string block(64 * 1024, 'x');
                // The total is shared by all requests to this server and is never reset, so the
                // stop at 256 MiB, 4096 blocks, counts earlier transfers too. A failed write means
                // the client has hung up; that block is not counted.
                if (sent_ >= (256ull << 20) || !sink.write(block.data(), block.size())) return false;
                sent_ += block.size();
                return true;
            });
        });
        server_.Get("/declared", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(256ull << 20, "application/octet-stream",
                                     [this](size_t, size_t, httplib::DataSink& sink) {
                                         static const std::string block(64 * 1024, 'x');
                                         // Offset and length can be ignored because 256 MiB is a
                                         // whole number of 64 KiB blocks, so the last write ends
                                         // exactly at the announced size.
                                         if (!sink.write(block.data(), block.size())) return false;
                                         sent_ += block.size();
                                         return true;
                                     });
        });
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Stored before the answer is sent: a test that has its answer finds that very
                // request in seen().
                seen_ = req;
            }
            // Method and body come back together, so one comparison in a test covers both.
            res.set_content(req.method + ":" + req.body, "application/octet-stream");
        };
        server_.Get("/echo", echo);
        server_.Post("/echo", echo);
        server_.Put("/echo", echo);
        server_.Delete("/echo", echo);
        server_.Patch("/echo", echo);
        // Binding here rather than on the thread lets the system pick a free port and makes it
        // known before any request is built.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the thread starts listening would be lost.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The slow handlers are let go first, otherwise shutting down could wait for up to five
    // seconds. The flag is set under the mutex so that a handler between its check and its sleep
    // cannot miss it. The join has to come before the members go, since destroying a running
    // std::thread ends the program.
    ~TestServer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Hands out a copy made under the lock, so the caller can read it while another request is
    // being recorded.
    httplib::Request seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::uint64_t sent() const { return sent_; }
    // Lasting, not a pulse: once called, later requests to /slow are answered at once.
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    // Guarded by mutex_; it goes from false to true once and is not set back.
    bool release_ = false;
    // The last request to /echo only, guarded by mutex_; the other paths leave it as it was.
    httplib::Request seen_;
    // Body bytes handed over by /endless and /declared together, added to by the handlers while a
    // test may read it.
    std::atomic<std::uint64_t> sent_{0};
};

// The peak resident memory of this process so far, in bytes.
// What a transfer cut at its limit may make this process grow by. Under
// AddressSanitizer freed buffers wait in its quarantine (256 MiB at most by
// default) before they are reused, so the peak grows by that much more; an
// uncut body (hundreds of MiB) still goes past either bound.
#if defined(__SANITIZE_ADDRESS__)
#define PIMLORIA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIMLORIA_UNDER_ASAN 1
#endif
#endif
#ifdef PIMLORIA_UNDER_ASAN
// The 64 MiB of the ordinary bound plus the 256 MiB the quarantine may hold.
constexpr std::uint64_t kMemoryGrowthBound = 320ull << 20;
#else
constexpr std::uint64_t kMemoryGrowthBound = 64ull << 20;
#endif

// Linux reports the high-water mark in kB after the six characters "VmHWM:"; stoull skips the
// blanks and stops at the unit, so "VmHWM:  5120 kB" gives 5120 * 1024 = 5242880. The mark never
// falls, so callers compare two readings. The result is 0 if there is no such line.
std::uint64_t peakMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// A plain TCP listener on loopback that counts the connections it accepts
// and the bytes that arrive on them: what any protocol would send there.
class RawListener {
public:
    // The port in addr stays 0, which asks the system for a free one. The thread starts last, when
    // the descriptor and the port are in place; a failure before that throws with no thread to
    // join.
    RawListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0)
            throw std::runtime_error("cannot listen on loopback");
        socklen_t len = sizeof addr;
        // Reads back the port that was chosen; it is in network byte order, hence ntohs below.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The thread sees the flag after at most one poll of 20 ms. The listening socket is closed
    // only after the join, so run() never polls a descriptor that is already closed.
    ~RawListener() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }
    std::size_t bytes() const { return bytes_; }

private:
    // Rebuilds the poll list in every round, with the listening socket at index 0 and the open
    // connections behind it. Nothing is ever written back, so a client waiting for an answer gets
    // none.
    void run() {
        std::vector<int> open;
        while (!stop_) {
            std::vector<pollfd> fds{{fd_, POLLIN, 0}};
            for (int c : open) fds.push_back({c, POLLIN, 0});
            // A time-out and an error both lead back to the check of stop_.
            if (poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int c = accept(fd_, nullptr, nullptr);
                if (c >= 0) {
                    ++connections_;
                    open.push_back(c);
                }
            }
            // Goes through the list as it was before this round's accept, so a new connection is
            // first read in the next round. Erasing from open is fine here because the loop walks
            // fds. As the accept comes before the closes, a new connection cannot take the number
            // of one still in the list.
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    bytes_ += static_cast<std::size_t>(n);
                } else {  // the other end has gone
                    close(fds[i].fd);
                    open.erase(std::find(open.begin(), open.end(), fds[i].fd));
                }
            }
        }
        // Connections whose clients have not hung up by the stop are closed here.
        for (int c : open) close(c);
    }
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Atomic, like the two counters after it, because one thread writes while the other reads
    // without a lock.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<std::size_t> bytes_{0};
};

// The client is built in SetUp and destroyed in TearDown, between which a test may replace its
// limits or destroy it early. The helpers return an empty optional when no event came in time, so
// callers assert on the result before they use it.
class HttpTest : public ::testing::Test {
protected:
    // libcurl takes proxies from the environment; this keeps requests to loopback direct on a
    // machine that has one set.
    static void SetUpTestSuite() { setenv("no_proxy", "127.0.0.1", 1); }

    void SetUp() override {
        // mkdtemp replaces the six X in place, so the pattern has to be a string that can be
        // written to.
        std::string pattern = (fs::temp_directory_path() / "http-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Documents gets a folder of its own below root, so docsOnDisk() lists only what downloads
        // and the tests put there.
        fs::create_directory(root / "docs");
        folders.documents = (root / "docs").string();
        folders.temporary = folders.resource = root.string();
        http.emplace(rt, folders);
    }
    void TearDown() override {
        // The client goes before the folder, so no transfer is still writing when the files are
        // removed.
        http.reset();
        fs::remove_all(root);
    }

    // Starts a request and pumps until its event arrives.
    std::optional<pf::HttpEvent> fetch(const pf::HttpRequest& request) {
        std::optional<pf::HttpEvent> got;
        http->request(request, [&](const pf::HttpEvent& e) { got = e; });
        rt.waitFor([&] { return got.has_value(); }, 5000);
        return got;
    }
    // Fetches a path of the test server into Documents. The event of a finished download carries
    // the full path of the file as its response, not the body.
    std::optional<pf::HttpEvent> fetchDownload(const std::string& path, const std::string& relative) {
        std::optional<pf::HttpEvent> got;
        http->download(req(server.url(path)), relative, pf::BaseDir::Documents,
                       [&](const pf::HttpEvent& e) { got = e; });
        rt.waitFor([&] { return got.has_value(); }, 5000);
        return got;
    }
    // Sorted because a directory is listed in no particular order. Temporary files would show up
    // here too, which is how the tests notice leftovers.
    std::vector<std::string> docsOnDisk() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root / "docs")) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TestServer server;
    fs::path root;
    pf::Folders folders;
    // On the virtual clock, waiting for the network leaves now() where it was, while sockets and
    // curl's timers run on real time. The client is built on this runtime, so it must be destroyed
    // first.
    pf::Runtime rt{pf::Runtime::Clock::Virtual};
    // Optional so that TearDown, and the test of early destruction, can end the client at a moment
    // of their choosing.
    std::optional<pf::Http> http;
};

TEST_F(HttpTest, AnswerCarriesStatusAndBodyForAnyStatus) {
    struct Case { std::string path; int status; std::string body; };
    const Case cases[] = {
        {"/hello", 200, "hello world"},
        {"/missing", 404, "not here"},
        {"/redirect", 302, ""},  // redirects are not followed
    };
    for (const auto& k : cases) {
        auto e = fetch(req(server.url(k.path)));
        ASSERT_TRUE(e) << k.path;
        EXPECT_FALSE(e->isError) << k.path;
        EXPECT_EQ(e->status, k.status) << k.path;
        // httplib may put a body of its own on a redirect, so only the status is compared there.
        if (k.status != 302) {
            EXPECT_EQ(e->response, k.body) << k.path;
        }
    }
    EXPECT_EQ(http->pending(), 0u);
    EXPECT_EQ(rt.now(), 0);  // I/O does not move virtual time
}

TEST_F(HttpTest, EventCarriesItsRequestId) {
    std::optional<pf::HttpEvent> got;
    pf::RequestId id = http->request(req(server.url("/hello")), [&](const pf::HttpEvent& e) { got = e; });
    // Still pending however fast the server is, because the answer is handed over only when the
    // runtime is pumped. For the same reason id is set before the listener can run.
    EXPECT_EQ(http->pending(), 1u);
    ASSERT_TRUE(rt.waitFor([&] { return got.has_value(); }));
    EXPECT_EQ(got->requestId, id);
}

TEST_F(HttpTest, PostBodyArrivesByteForByte) {
    // All 256 byte values, then three zero bytes and "end", 262 bytes in all. The very first byte
    // is zero, so treating the body as a C string anywhere on the way would lose all of it.
    std::string body;
    for (int i = 0; i < 256; ++i) body.push_back(static_cast<char>(i));
    body += std::string(3, '\0') + "end";
    auto e = fetch(req(server.url("/echo"), "POST", {{"Content-Type", "application/octet-stream"}}, body));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, 200);
    EXPECT_EQ(e->response, "POST:" + body);
    EXPECT_EQ(server.seen().body, body);
}

TEST_F(HttpTest, SendsOnlyTheCallersHeadersBesideCurlDefaults) {
    const std::pair<std::string, Headers> cases[] = {
        {"GET", {{"X-Token", "abc 123"}, {"X-Os", "Android"}}},
        {"POST", {{"X-Token", "abc 123"}, {"Content-Type", "application/json"}}},
    };
    for (const auto& [method, headers] : cases) {
        auto e = fetch(req(server.url("/echo"), method, headers, method == "POST" ? "{}" : ""));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->status, 200);
        httplib::Request seen = server.seen();
        // The whole set of names is compared, so a header the client adds by itself, such as
        // User-Agent, fails the test just as a lost one does.
        std::set<std::string> names{"Accept", "Host"};
        if (method == "POST") names.insert("Content-Length");
        for (const auto& [name, value] : headers) {
            names.insert(name);
            EXPECT_EQ(seen.get_header_value(name), value) << name;
        }
        std::set<std::string> sent;
        for (const auto& [name, value] : seen.headers)
            if (name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0)  // the server's own notes
                sent.insert(name);
        EXPECT_EQ(sent, names) << method;
    }
}

TEST_F(HttpTest, LargePostSendsNoExpectHeader) {
    // libcurl may by itself send "Expect: 100-continue" ahead of a large post and then wait for
    // the server's go-ahead; 2 MiB is well into that range.
    const std::string body(2 * 1024 * 1024, 'x');
    auto e = fetch(req(server.url("/echo"), "POST", {{"Content-Type", "text/plain"}}, body));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, 200);
    httplib::Request seen = server.seen();
    EXPECT_FALSE(seen.has_header("Expect"));
    EXPECT_EQ(seen.get_header_value("Content-Type"), "text/plain");
    EXPECT_EQ(seen.body.size(), body.size());
}

TEST_F(HttpTest, MethodIsSentAsGiven) {
    // The method must not be derived from the body: POST and DELETE go out without one, PUT and
    // PATCH with one.
    const std::pair<std::string, std::string> cases[] = {
        {"GET", ""}, {"POST", ""}, {"PUT", "put body"}, {"DELETE", ""}, {"PATCH", "p"},
    };
    for (const auto& [method, body] : cases) {
        auto e = fetch(req(server.url("/echo"), method, {}, body));
        ASSERT_TRUE(e) << method;
        EXPECT_EQ(e->status, 200) << method;
        EXPECT_EQ(e->response, method + ":" + body);
    }
}

TEST_F(HttpTest, HistoryRecordsEveryRequestStarted) {
    http->request(req(server.url("/echo"), "POST", {}, "a=1"), nullptr);
    // No listener is needed for a request to count. The entry is made at the start, so it is there
    // before any pumping and stays after the cancel.
    pf::RequestId id = http->request(req(server.url("/hello")), nullptr);
    http->cancel(id);
    ASSERT_EQ(http->history().size(), 2u);
    EXPECT_EQ(http->history()[0].url, server.url("/echo"));
    EXPECT_EQ(http->history()[0].method, "POST");
    EXPECT_EQ(http->history()[0].body, "a=1");
    EXPECT_EQ(http->history()[1].method, "GET");
    // Lets the first request finish before the test ends.
    rt.waitFor([&] { return http->pending() == 0; });
}

TEST_F(HttpTest, TransportFailuresReportErrorWithoutStatus) {
    // A bound socket that does not listen refuses connections.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Holding the port without listening keeps other programs from taking it, so the refusal is
    // certain for as long as fd stays open; that is why it is closed only after the loop.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

    pf::HttpRequest slow = req(server.url("/slow"));
    slow.timeoutMs = 100;  // curl's own timer runs on real time
    // One failure for each stage: no connection, a body that breaks off, and no answer in time. A
    // negative status tells them from an HTTP error such as 404, which is not an error event.
    for (const pf::HttpRequest& request : {req(refused), req(server.url("/drop")), slow}) {
        auto e = fetch(request);
        ASSERT_TRUE(e) << request.url;
        EXPECT_TRUE(e->isError) << request.url;
        EXPECT_LT(e->status, 0) << request.url;
        EXPECT_FALSE(e->errorMessage.empty()) << request.url;
    }
    close(fd);
}

TEST_F(HttpTest, CancelledListenerIsNeverCalled) {
    int cancelledCalls = 0;
    pf::RequestId id =
        http->request(req(server.url("/hello")), [&](const pf::HttpEvent&) { ++cancelledCalls; });
    EXPECT_TRUE(http->cancel(id));
    // Cancel returns true only for the call that takes out a pending request; a repeated, unknown
    // or finished id gives false.
    EXPECT_FALSE(http->cancel(id));
    EXPECT_FALSE(http->cancel(9999));
    auto e = fetch(req(server.url("/hello")));  // pumps well past the first one's answer
    ASSERT_TRUE(e);
    EXPECT_EQ(cancelledCalls, 0);
    EXPECT_FALSE(http->cancel(e->requestId));  // finished
    EXPECT_EQ(http->pending(), 0u);
}

TEST_F(HttpTest, ListenerMayCancelAndStartRequests) {
    // Whichever of the two answers first cancels the other, which may be in
    // flight or already answered, and starts a third.
    int calls = 0;
    std::optional<pf::HttpEvent> third;
    pf::RequestId ids[2] = {};
    for (int i = 0; i < 2; ++i) {
        // The index is copied because the loop variable is gone when the listener runs. The array
        // is taken by reference, since ids[1] is filled in only after the first listener is made;
        // both are set before pumping starts.
        ids[i] = http->request(req(server.url("/hello")), [&, i](const pf::HttpEvent&) {
            ++calls;
            // Index 1 - i is the other request. True is expected even if its answer is already in,
            // as long as its listener has not been called.
            EXPECT_TRUE(http->cancel(ids[1 - i]));
            http->request(req(server.url("/missing")), [&](const pf::HttpEvent& e) { third = e; });
        });
    }
    ASSERT_TRUE(rt.waitFor([&] { return third.has_value(); }));
    EXPECT_EQ(third->status, 404);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(http->pending(), 0u);
}

TEST_F(HttpTest, ThrowingListenerLeavesStateWhole) {
    std::vector<std::string> lines;
    rt.errors().setSink([&](const std::string& line) { lines.push_back(line); });
    http->request(req(server.url("/hello")), [](const pf::HttpEvent&) { throw std::runtime_error("boom"); });
    // The loop's boundary takes the exception; the loop goes on.
    EXPECT_TRUE(rt.waitFor([&] { return !lines.empty(); }, 5000));
    // Exactly one line: the exception is reported once and not thrown again out of waitFor.
    EXPECT_EQ(lines, std::vector<std::string>{"uncaught exception in network completion: boom"});
    // The request left the books although its listener threw, so the next fetch starts from a
    // clean count.
    EXPECT_EQ(http->pending(), 0u);
    auto e = fetch(req(server.url("/hello")));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, 200);
}

TEST_F(HttpTest, DestroyingWithRequestsInFlightCallsNoListener) {
    int calls = 0;
    http->request(req(server.url("/slow")), [&](const pf::HttpEvent&) { ++calls; });
    http->download(req(server.url("/slow")), "late.txt", pf::BaseDir::Documents,
                   [&](const pf::HttpEvent&) { ++calls; });
    // Gives both transfers a chance to get going before the client is destroyed; /slow holds its
    // answers, so neither can finish here.
    rt.pump();
    http.reset();
    // Runs whatever the destroyed client might have left queued in the runtime, which would
    // otherwise go unnoticed.
    rt.pump();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(docsOnDisk().empty());  // no half download left behind
}

TEST_F(HttpTest, DownloadWritesBodyAtTargetForAnyStatus) {
    struct Case { std::string path; int status; std::string body; };
    const Case cases[] = {{"/hello", 200, "hello world"}, {"/missing", 404, "not here"}};
    for (const auto& k : cases) {
        // Drops the leading slash, so "/hello" is stored as hello.txt.
        const std::string name = k.path.substr(1) + ".txt";
        auto e = fetchDownload(k.path, name);
        ASSERT_TRUE(e) << k.path;
        EXPECT_FALSE(e->isError) << k.path;
        EXPECT_EQ(e->status, k.status) << k.path;
        EXPECT_EQ(e->response, (root / "docs" / name).string());
        EXPECT_EQ(readFile(root / "docs" / name), k.body);
    }
    EXPECT_EQ(docsOnDisk(), (std::vector<std::string>{"hello.txt", "missing.txt"}));
}

TEST_F(HttpTest, FailedDownloadLeavesTargetUntouched) {
    { std::ofstream(root / "docs" / "card.png") << "old"; }
    auto e = fetchDownload("/drop", "card.png");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isError);
    EXPECT_LT(e->status, 0);
    // Seven bytes of the new body had arrived before the connection closed; the old content shows
    // that they were not written over the target.
    EXPECT_EQ(readFile(root / "docs" / "card.png"), "old");

    // The same failure with no earlier file: nothing may appear under the new name either.
    auto fresh = fetchDownload("/drop", "fresh.png");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isError);
    EXPECT_EQ(docsOnDisk(), std::vector<std::string>{"card.png"});  // no temporary left
}

// The folder is not made on demand. The failure arrives through the listener like any transport
// error, so callers have a single path to handle.
TEST_F(HttpTest, DownloadIntoMissingFolderFailsOnTheEventThread) {
    bool called = false;
    pf::HttpEvent got;
    http->download(req(server.url("/hello")), "no/such/file.txt", pf::BaseDir::Documents,
                   [&](const pf::HttpEvent& e) { called = true; got = e; });
    EXPECT_FALSE(called);  // never from inside download()
    ASSERT_TRUE(rt.waitFor([&] { return called; }));
    EXPECT_TRUE(got.isError);
    EXPECT_LT(got.status, 0);
}

// Only http and https are fetched: an address of any other scheme fails
// with an error the caller sees and reaches nothing, neither a port (raw
// bytes of gopher, dict, telnet, ftp) nor a file.
TEST_F(HttpTest, OnlyHttpAndHttpsAddressesAreFetched) {
    RawListener raw;
    const std::string at = "127.0.0.1:" + std::to_string(raw.port());
    // The last two entries use capitals, as schemes are compared without regard to case. /dev/zero
    // would never end if it were opened.
    const std::vector<std::string> refused = {
        "gopher://" + at + "/_POST%20/x%20HTTP/1.1%0D%0A%0D%0A",
        "ftp://" + at + "/x.png",
        "dict://" + at + "/d:word",
        "telnet://" + at + "/",
        "file:///dev/zero",
        "FILE:///etc/passwd",
        "Gopher://" + at + "/_x",
    };
    for (const std::string& url : refused) {
        auto e = fetch(req(url));
        ASSERT_TRUE(e) << url;
        EXPECT_TRUE(e->isError) << url;
        EXPECT_LT(e->status, 0) << url;
        EXPECT_TRUE(e->response.empty()) << url;
        // The text shows that the scheme was the reason; a failed connection would also give a
        // negative status.
        EXPECT_NE(e->errorMessage.find("only http and https"), std::string::npos) << url << ": " << e->errorMessage;

        // Downloads have to refuse the same addresses, and must leave no file behind.
        std::optional<pf::HttpEvent> d;
        http->download(req(url), "got.bin", pf::BaseDir::Documents, [&](const pf::HttpEvent& ev) { d = ev; });
        ASSERT_TRUE(rt.waitFor([&] { return d.has_value(); }, 5000)) << url;
        EXPECT_TRUE(d->isError) << url;
        EXPECT_TRUE(docsOnDisk().empty()) << url;
    }
    // Whatever a refused transfer might have sent would have arrived by now.
    auto plain = fetch(req(server.url("/hello")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
    // The listener counts on its own thread in polls of up to 20 ms, so 100 ms of real time covers
    // several rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(raw.connections(), 0);
    EXPECT_EQ(raw.bytes(), 0u);

    // The listener does count what reaches it.
    pf::HttpRequest quick = req("http://" + at + "/");
    // The listener accepts but never answers, so this request can end only by its time-out.
    quick.timeoutMs = 300;
    auto answered = fetch(quick);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->isError);
    EXPECT_GE(raw.connections(), 1);
    EXPECT_GT(raw.bytes(), 0u);
}

// Answers and downloads end at their size limit: an endless body, or one
// that announces 256 MiB, is cut off and fails as a transport error, and the
// memory it takes stays near the limit.
TEST_F(HttpTest, AnswersAndDownloadsAreCutOffAtTheirLimit) {
    const std::uint64_t before = peakMemory();
    for (const std::string path : {"/endless", "/declared"}) {
        const auto started = std::chrono::steady_clock::now();
        auto e = fetch(req(server.url(path)));
        ASSERT_TRUE(e) << path;
        EXPECT_TRUE(e->isError) << path;
        EXPECT_LT(e->status, 0) << path;
        EXPECT_TRUE(e->response.empty()) << path;
        // The message names the limit in bytes, which tells this cut from a time-out or a lost
        // connection. Answers and downloads have separate limits, each checked by its own number.
        EXPECT_NE(e->errorMessage.find("larger than " + std::to_string(http->limits().answerBytes)),
                  std::string::npos) << e->errorMessage;

        std::optional<pf::HttpEvent> d;
        http->download(req(server.url(path)), "big.bin", pf::BaseDir::Documents,
                       [&](const pf::HttpEvent& ev) { d = ev; });
        ASSERT_TRUE(rt.waitFor([&] { return d.has_value(); }, 5000)) << path;
        EXPECT_TRUE(d->isError) << path;
        EXPECT_NE(d->errorMessage.find("larger than " + std::to_string(http->limits().downloadBytes)),
                  std::string::npos) << d->errorMessage;
        EXPECT_TRUE(docsOnDisk().empty()) << path;  // nothing kept of it
        // Covers the answer and the download of one path together.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << path;
    }
    // What the server got out before the cut (socket buffers included), and
    // what this process grew by, stay within a few limits' worth.
    EXPECT_LT(server.sent(), 4 * (http->limits().answerBytes + http->limits().downloadBytes));
    EXPECT_LT(peakMemory() - before, kMemoryGrowthBound);

    // A request may ask for a limit of its own.
    pf::HttpRequest small = req(server.url("/hello"));
    // The body has 11 bytes: a limit of 5 cuts it and one of exactly 11 lets it through, so the
    // limit itself is still allowed.
    small.maxBytes = 5;
    auto cut = fetch(small);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->isError);
    small.maxBytes = 11;
    auto whole = fetch(small);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->response, "hello world");
}

// Every transfer has a time-out, also one whose request names none.
TEST_F(HttpTest, EveryTransferEndsWithinTheClientsTimeOut) {
    EXPECT_GT(http->limits().timeoutMs, 0);
    // The limits are read, changed and set as a whole, so the size limits stay as they were. The
    // requests below name no time-out of their own and fall under this one.
    pf::HttpLimits limits = http->limits();
    limits.timeoutMs = 200;
    http->setLimits(limits);
    const auto started = std::chrono::steady_clock::now();
    auto e = fetch(req(server.url("/slow")));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isError);
    EXPECT_LT(e->status, 0);
    std::optional<pf::HttpEvent> d;
    http->download(req(server.url("/slow")), "late.txt", pf::BaseDir::Documents,
                   [&](const pf::HttpEvent& ev) { d = ev; });
    ASSERT_TRUE(rt.waitFor([&] { return d.has_value(); }, 4000));
    EXPECT_TRUE(d->isError);
    // Two transfers in under four seconds, while /slow alone holds an answer for five, so neither
    // can have ended by being answered.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    // Frees the handlers still waiting for the two abandoned requests.
    server.release();
}

}  // namespace
