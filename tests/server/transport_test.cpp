// The game server's transport under hostile or heavy traffic on loopback:
// thousands of open and slow connections, requests of unsound framing,
// bodies too large in every form, a database kept locked by another
// program, and the address links are built from.
#include "server_fixture.h"

#include "game_app.h"
#include "Module/qnetwork/qnetwork.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace servertest {
namespace {

// A raw TCP connection to the server, for what httplib's client would not send.
class RawConnection {
public:
    // Does not report a failure itself; tests ask connected() or see send() fail. The timeouts are
    // set after connecting and so limit only the later sends and reads.
    explicit RawConnection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        timeval wait{5, 0};  // no read waits longer than this
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    }
    ~RawConnection() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    bool send(const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool readable() const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    // Everything the server sends until it closes (or 5 s pass without a byte).
    std::string readToEnd() {
        std::string out;
        char buffer[4096];
        for (;;) {
            ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
            if (n <= 0) return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // True when the server closes the connection before 5 s pass without
    // a byte; what it sent before goes to `received`.
    bool closedByServer(std::string* received = nullptr) {
        char buffer[4096];
        for (;;) {
            ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
            if (received) received->append(buffer, static_cast<std::size_t>(n));
        }
    }
    // One answer with a Content-Length (headers and body); empty when none comes.
    std::string readAnswer() {
        std::string out;
        char buffer[4096];
        for (;;) {
            auto split = out.find("\r\n\r\n");
            if (split != std::string::npos) {
                auto at = out.find("Content-Length: ");
                std::size_t length = at < split ? std::stoul(out.substr(at + 16)) : 0;
                if (out.size() >= split + 4 + length) return out;
            }
            ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
            if (n <= 0) return std::string();
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The most memory this process has held so far, in bytes.
std::size_t peakMemory() {
    // The kernel gives the figure in kB, and stoull skips the blanks and stops at the unit:
    // "VmHWM: 20480 kB" gives 20971520. The peak never falls, so tests compare two readings.
    // Server and client share this process, so both are counted. Without such a line the result is
    // 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

constexpr std::size_t kMiB = 1024 * 1024;

class Transport : public ServerFixture {
protected:
    // Takes the full options, where startServer() offers only a few of them. The database path is
    // overwritten, so that dbPath() is always the file in use.
    void start(gameserver::ServerOptions options = {}) {
        options.databasePath = dbPath();
        server_ = std::make_unique<gameserver::GameServer>(gameserver::Config::defaults(), options);
        server_->start();
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        client_->set_keep_alive(true);
        client_->set_tcp_nodelay(true);
    }
    // Each extra header must bring its own CRLF, because the last CRLF here is the blank line that
    // ends the head. With an empty string the head simply ends after Content-Type.
    std::string requestHead(const std::string& path, const std::string& extraHeaders) const {
        return "POST " + basePath() + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
               clientContentType() + "\r\n" + extraHeaders + "\r\n";
    }
    // The JSON body of a raw HTTP answer.
    static json bodyOf(const std::string& answer) {
        // Splits at the first blank line and skips its four characters. Without one the result is
        // null, and looking up "reason" in it gives null, so the comparison in the test fails
        // instead of throwing.
        auto split = answer.find("\r\n\r\n");
        if (split == std::string::npos) return json();
        return json::parse(answer.substr(split + 4), nullptr, false);
    }
};

TEST_F(Transport, ThousandsOfIdleConnectionsAndSlowSendersDoNotKeepAFreshRequestFromBeingAnswered) {
    start();
    // Client and server ends of every connection are in this process.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4000) GTEST_SKIP() << "only " << files.rlim_cur << " descriptors";
    Account account = registerPlayer();
    const std::string body = clientBody(signed_(account, {{"product_id", "2"}}));
    const std::string request = requestHead("item/get_item.php", "Content-Length: " + std::to_string(body.size()) +
                                                                     "\r\n") + body;

    // 1,000 idle connections: half answered once and kept open, half that never sent a byte.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server_->port()));
        ASSERT_TRUE(idle.back()->connected()) << "connection " << i;
        if (i % 2 == 0) {
            ASSERT_TRUE(idle.back()->send(request));
            ASSERT_NE(idle.back()->readAnswer().find("deal_token"), std::string::npos) << "connection " << i;
        }
    }
    // 600 senders that stop: in the middle of their headers, or of a small body.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 600; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server_->port()));
        ASSERT_TRUE(slow.back()->connected()) << "sender " << i;
        ASSERT_TRUE(slow.back()->send(i % 2 ? request.substr(0, 40) : request.substr(0, request.size() - 10)));
    }

    httplib::Client fresh("127.0.0.1", server_->port());
    fresh.set_read_timeout(10, 0);
    const auto began = std::chrono::steady_clock::now();
    auto res = fresh.Post(basePath() + "user/register.php", clientBody({{"platform", "Android"}}),
                          clientContentType());
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_NE(res->body.find("\"register\""), std::string::npos) << res->body;
    EXPECT_LT(took, std::chrono::seconds(1));
    // The open connections are still served too.
    ASSERT_TRUE(idle.front()->send(request));
    EXPECT_NE(idle.front()->readAnswer().find("deal_token"), std::string::npos);
    ASSERT_TRUE(idle.back()->send(request));
    EXPECT_NE(idle.back()->readAnswer().find("deal_token"), std::string::npos);
}

TEST_F(Transport, AtTheConnectionLimitTheLongestIdleConnectionMakesRoom) {
    gameserver::ServerOptions options;
    options.limits.maxConnections = 16;
    start(options);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 16; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server_->port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    // Each is answered before the next asks. The server counts a connection's
    // wait from when it hands it back to its poller, a few milliseconds after
    // the answer, and on a loaded machine those hand-overs can swap places; so
    // the first is answered well before the rest and has surely waited longest.
    for (auto& c : idle) {
        ASSERT_TRUE(c->send(requestHead("user/register.php", "")));
        ASSERT_NE(c->readAnswer().find("malformed body"), std::string::npos);
        if (&c == &idle.front()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    httplib::Client fresh("127.0.0.1", server_->port());
    fresh.set_read_timeout(3, 0);
    auto res = fresh.Post(basePath() + "user/register.php", clientBody({{"platform", "Android"}}),
                          clientContentType());
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_NE(res->body.find("\"register\""), std::string::npos) << res->body;
    EXPECT_TRUE(idle.front()->closedByServer());
    ASSERT_TRUE(idle.back()->send(requestHead("user/register.php", "")));
    EXPECT_NE(idle.back()->readAnswer().find("malformed body"), std::string::npos);
}

TEST_F(Transport, ARequestOfUnsoundFramingGetsOneAnswerAndNothingAfterItIsRead) {
    start();
    const std::string path = basePath() + "item/get_item.php";
    const std::string hidden =
        "GET " + basePath() + "scheme.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const std::string post = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string hiddenLength = std::to_string(hidden.size());
    struct Case {
        const char* what;
        std::string bytes;  // `hidden` follows
        int status;
    };
    const std::vector<Case> cases = {
        {"garbage request line", "GARBAGE\r\n", 400},
        {"request line with two spaces", "GET  / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
        {"unknown version", "GET / HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", 505},
        {"unknown method with a body", "FROB " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                           hiddenLength + "\r\n\r\n", 400},
        {"GET with a body", "GET " + basePath() + "scheme.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                hiddenLength + "\r\n\r\n", 400},
        {"Content-Length and Transfer-Encoding",
         post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"two different Content-Length values", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello", 400},
        {"two Content-Length values in one field", post + "Content-Length: 5, 6\r\n\r\nhello", 400},
        {"hexadecimal Content-Length", post + "Content-Length: 0x10\r\n\r\n", 400},
        {"signed Content-Length", post + "Content-Length: +5\r\n\r\nhello", 400},
        {"empty Content-Length", post + "Content-Length:\r\n\r\n", 400},
        {"a coding that is not chunked", post + "Transfer-Encoding: gzip\r\n\r\n", 400},
        {"a coding before chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
        {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"chunked in HTTP/1.0", "POST " + path + " HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"header line without a colon", post + "Content-Length 5\r\n\r\nhello", 400},
        {"space before the colon", post + "Content-Length : 5\r\n\r\nhello", 400},
        {"NUL in a header value", post + std::string("X-Note: a\0b\r\n\r\n", 14), 400},
        {"bare CR in a header value", post + "X-Note: a\rb\r\n\r\n", 400},
        {"folded header line", post + "X-Note: a\r\n b\r\n\r\n", 400},
        {"line ending in LF alone", post + "Content-Length: 0\n\r\n", 400},
        {"no Host", "POST " + path + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 400},
        {"two Hosts", post + "Host: other.example\r\nContent-Length: 0\r\n\r\n", 400},
        {"head over the bound", post + "X-Pad: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
        // Sound framing: both requests are answered.
        {"a sound request", post + "Content-Length: 5\r\n\r\nhello", 200},
        {"chunks, the coding named in capitals",
         post + "Transfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200},
        {"the same length twice", post + "Content-Length: 5, 5\r\ncontent-length: 005\r\n\r\nhello", 200},
        {"empty lines before the request line", "\r\n\r\n" + post + "Content-Length: 5\r\n\r\nhello", 200},
    };
    // The status of each answer in turn (-1 for bytes that are not one).
    auto statusLines = [](const std::string& answers) {
        std::vector<int> statuses;
        for (std::size_t at = 0; at < answers.size();) {
            const std::size_t split = answers.find("\r\n\r\n", at);
            if (answers.compare(at, 9, "HTTP/1.1 ") != 0 || split == std::string::npos) {
                statuses.push_back(-1);
                break;
            }
            statuses.push_back(std::atoi(answers.c_str() + at + 9));
            const std::size_t length = answers.find("Content-Length: ", at);
            at = split + 4 + (length < split ? std::stoul(answers.substr(length + 16)) : 0);
        }
        return statuses;
    };
    for (const Case& c : cases) {
        const std::vector<int> expected =
            c.status == 200 ? std::vector<int>{200, 200} : std::vector<int>{c.status};
        RawConnection raw(server_->port());
        ASSERT_TRUE(raw.send(c.bytes + hidden)) << c.what;
        std::string answers;
        EXPECT_TRUE(raw.closedByServer(&answers)) << c.what;
        EXPECT_EQ(statusLines(answers), expected) << c.what << "\n" << answers.substr(0, 300);
        // The same without a socket.
        EXPECT_EQ(statusLines(server_->serveBytes(c.bytes + hidden)), expected) << c.what;
    }
}

TEST_F(Transport, AClientThatWaitsForContinueGetsItWithoutDelay) {
    start();
    RawConnection c(server_->port());
    timeval wait{2, 0};
    setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    const std::string body = clientBody({{"platform", "Android"}});
    ASSERT_TRUE(c.send(requestHead("user/register.php", "Expect: 100-continue\r\nContent-Length: " +
                                                            std::to_string(body.size()) + "\r\n")));
    char buffer[256];
    ssize_t n = recv(c.fd(), buffer, sizeof(buffer), 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)).rfind("HTTP/1.1 100", 0), 0u);
    ASSERT_TRUE(c.send(body));
    EXPECT_NE(c.readAnswer().find("\"register\""), std::string::npos);
}

TEST_F(Transport, IdleConnectionsAndRequestsThatNeverEndAreClosed) {
    gameserver::ServerOptions options;
    // Both limits are far below the 5 s that RawConnection waits, so a close by the server cannot
    // be confused with the test's own timeout.
    options.limits.idleTimeout = std::chrono::milliseconds(200);
    options.limits.requestTimeout = std::chrono::milliseconds(300);
    start(options);

    // Sends nothing at all, so only the server's limit can end it.
    RawConnection idle(server_->port());
    ASSERT_TRUE(idle.connected());
    EXPECT_TRUE(idle.closedByServer());

    // A request cut off in its headers, and one whose body never comes.
    RawConnection headers(server_->port());
    ASSERT_TRUE(headers.send("POST " + basePath() + "item/get_item.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    EXPECT_TRUE(headers.closedByServer());
    RawConnection body(server_->port());
    // Two of the 100 declared bytes arrive and 98 never do. Unlike the request cut off in its
    // headers, this one must get an answer before the connection closes.
    ASSERT_TRUE(body.send(requestHead("item/get_item.php", "Content-Length: 100\r\n") + "--"));
    std::string answer = body.readToEnd();
    EXPECT_EQ(bodyOf(answer)["reason"], "malformed body") << answer;
}

TEST_F(Transport, AnOversizedChunkedBodyIsRefusedWhileItIsSentWithMemoryBounded) {
    start();
    // Read after start(), so that the memory the server needs to come up is not counted.
    const std::size_t peakBefore = peakMemory();
    RawConnection c(server_->port());
    ASSERT_TRUE(c.send(requestHead("item/get_item.php", "Transfer-Encoding: chunked\r\n")));
    // Up to 256 MiB in 64 KiB chunks; the answer must come long before.
    const std::string chunk = "10000\r\n" + std::string(64 * 1024, 'x') + "\r\n";
    // Chunk sizes are hexadecimal: 10000 is 65536, the 64 KiB of x that follow. Left alone the
    // loop would send 4096 chunks; it ends as soon as an answer can be read or a send fails.
    std::size_t sent = 0;
    while (sent < 256 * kMiB && !c.readable() && c.send(chunk)) sent += 64 * 1024;
    // Less than 256 chunks. The count includes what waits in the socket buffers, so it may be well
    // above what the server has read.
    EXPECT_LT(sent, 16 * kMiB);
    std::string answer = c.readToEnd();
    // The refusal of a POST is still HTTP 200; the reason is in the JSON.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_EQ(bodyOf(answer)["reason"], "body too large");
    // The sender uses one 64 KiB chunk over and over, so holding the body on the server's side
    // would be what drives the peak up.
    EXPECT_LT(peakMemory() - peakBefore, 32 * kMiB);

    // A declared length over the limit is refused before its body is read.
    RawConnection declared(server_->port());
    // Declares 1 GiB and sends none of it, so the answer can rest on the header alone.
    ASSERT_TRUE(declared.send(requestHead("item/get_item.php", "Content-Length: 1073741824\r\n")));
    EXPECT_EQ(bodyOf(declared.readToEnd())["reason"], "body too large");
}

TEST_F(Transport, ACompressedBodyIsRefusedOncePastTheLimitInflatedWithMemoryBounded) {
    start();
    Account account = registerPlayer();
    // Makes one gzip stream of the text and then zeros, in 1 MiB blocks. The third argument of
    // compress() marks the last piece and must be true exactly once, or the stream is left
    // unfinished. Without zeros that is the text itself; with 2 MiB it is the second block, where
    // 1 MiB done plus 1 MiB reaches the total. Other amounts are rounded up to whole blocks.
    auto gzip = [](const std::string& text, std::size_t zeros) {
        httplib::detail::gzip_compressor compressor;
        std::string out;
        auto append = [&](const char* data, std::size_t size) {
            out.append(data, size);
            return true;
        };
        const std::string block(kMiB, '\0');
        compressor.compress(text.data(), text.size(), zeros == 0, append);
        for (std::size_t done = 0; done < zeros; done += block.size()) {
            compressor.compress(block.data(), block.size(), done + block.size() >= zeros, append);
        }
        return out;
    };
    // A small compressed body is read as usual.
    httplib::Headers gzipped = {{"Content-Encoding", "gzip"}};
    // The control for the refusal below: with the same header and the same fields, only the zeros
    // make the difference.
    auto small = client_->Post(basePath() + "item/get_item.php", gzipped,
                               gzip(clientBody(signed_(account, {{"product_id", "2"}})), 0), clientContentType());
    ASSERT_TRUE(small);
    EXPECT_NE(small->body.find("deal_token"), std::string::npos) << small->body;

    // 128 MiB of zeros after the fields, about 128 kB compressed.
    const std::string bomb = gzip(clientBody(signed_(account, {{"product_id", "2"}})), 128 * kMiB);
    // Makes sure the body is small on the wire, so that the refusal has to come from its inflated
    // size.
    ASSERT_LT(bomb.size(), kMiB);
    // Taken after the compressed body is built, so that building it does not count towards the
    // growth.
    const std::size_t peakBefore = peakMemory();
    auto res = client_->Post(basePath() + "item/get_item.php", gzipped, bomb, clientContentType());
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(json::parse(res->body, nullptr, false)["reason"], "body too large") << res->body;
    // Inflating all 128 MiB into memory before checking the size would go far past this.
    EXPECT_LT(peakMemory() - peakBefore, 32 * kMiB);
}

TEST_F(Transport, OtherMethodsAreRefusedWithoutReadingTheirBody) {
    start();
    RawConnection c(server_->port());
    // Announces a chunk of 1 MiB (hexadecimal 100000) and sends none of it, so a server that read
    // the body first would be left waiting.
    ASSERT_TRUE(c.send("PUT " + basePath() + "item/get_item.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n100000\r\n"));
    std::string answer = c.readToEnd();
    // Here the HTTP status itself carries the refusal, unlike the POST cases, which answer 200
    // with a reason.
    EXPECT_EQ(answer.rfind("HTTP/1.1 405", 0), 0u) << answer.substr(0, 200);
}

TEST_F(Transport, APostWithoutLengthOrChunksHasAnEmptyBodyAndIsAnsweredAtOnce) {
    start();
    RawConnection c(server_->port());
    // Kept open after the headers: the answer must not wait for the peer to
    // close, nor for the server's 5 s silence limit.
    timeval wait{2, 0};
    // Replaces the 5 s set by the constructor. An answer that came only when the server's own
    // limit ran out would now be too late.
    setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    ASSERT_TRUE(c.send(requestHead("item/get_item.php", "")));
    std::string answer;
    char buffer[4096];
    // A single read, because readToEnd() would wait for a close or for silence. If nothing comes,
    // the answer stays empty, bodyOf() gives null and the check below fails.
    ssize_t n = recv(c.fd(), buffer, sizeof(buffer), 0);
    if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(bodyOf(answer)["reason"], "malformed body") << answer;
}

// Holds the database's write lock from another connection, as another
// program would.
class DatabaseLock {
public:
    // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. The table must
    // already exist, so the server has to have been started on this file before. If any step
    // fails, locked() is false.
    explicit DatabaseLock(const std::string& path) {
        sqlite3_open(path.c_str(), &db_);
        locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE; INSERT INTO push_registrations (id, created_at, "
                                    "updated_at) VALUES ('lock', 0, 0)", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Rolls back before closing, so the inserted row never stays in the database.
    ~DatabaseLock() {
        release();
        sqlite3_close(db_);
    }
    bool locked() const { return locked_; }
    void release() {
        if (locked_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        // Makes a second call harmless: the destructor calls release() again after a test has done
        // so itself.
        locked_ = false;
    }

private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

TEST_F(Transport, ADatabaseLockedByAnotherProgramIsAnswered500AfterABriefWait) {
    gameserver::ServerOptions options;
    // Bounds how long a call waits for the lock, which keeps the two refused calls below short.
    options.busyWait = std::chrono::milliseconds(200);
    start(options);
    Account account = registerPlayer();
    // Taken only after the account is registered, since registering needs to write as well.
    DatabaseLock lock(dbPath());
    ASSERT_TRUE(lock.locked());

    for (const char* path : {"user/register.php", "item/get_item.php"}) {
        // Uses postRaw() because post() reports any status other than 200 as a failure.
        auto res = postRaw(basePath() + path, clientBody(signed_(account, {{"product_id", "2"}})),
                           clientContentType());
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 500) << path;
        json answer = json::parse(res->body, nullptr, false);
        EXPECT_EQ(answer["result"], "failure") << path;
        EXPECT_EQ(answer["reason"], "server error") << path;
    }
    // Once the other program lets go, the same call succeeds.
    lock.release();
    // value() gives an empty string when the token is missing, so a refusal shows as a failed
    // check and not as an exception.
    EXPECT_NE(post("item/get_item.php", signed_(account, {{"product_id", "2"}})).value("deal_token", ""), "");
}

TEST_F(Transport, TheClientRetriesARegistrationAnsweredWhileTheDatabaseWasLocked) {
    gameserver::ServerOptions options;
    options.busyWait = std::chrono::milliseconds(100);
    start(options);
    testsupport::TestAppOptions appOptions;
    // Points the client app at this test's server, so its real request layer talks to the real
    // transport.
    appOptions.apiHost = "127.0.0.1:" + std::to_string(server_->port());
    testsupport::TestApp app(appOptions);
    // Held by pointer so that it can be dropped in the middle of the test; its destructor then
    // rolls back.
    auto lock = std::make_unique<DatabaseLock>(dbPath());
    ASSERT_TRUE(lock->locked());

    const std::string url = app->settings.urlBase + "user/register.php";
    json answer;
    int heard = 0;
    // Counts the events handed to the caller. The 500 must not be among them, only the answer of
    // the later attempt.
    app->qnetwork.request(url, "POST",
                          [&](const pf::HttpEvent& e) {
                              answer = json::parse(e.response, nullptr, false);
                              ++heard;
                          },
                          json{{"platform", "Android"}});
    // Waits until the request layer has counted the failed attempt. Without this, heard could be 0
    // below merely because no answer had arrived yet.
    ASSERT_TRUE(app->runtime.waitFor([&] { return app->qnetwork.state(url)->count2 == 1; }));
    EXPECT_EQ(heard, 0);

    // The lock has to go before the clock moves on, or the next attempt would meet it again.
    lock.reset();
    app->runtime.advance(6000);  // the request layer's wait after a bad status
    ASSERT_TRUE(app->runtime.waitFor([&] { return heard == 1; }));
    EXPECT_EQ(answer["result"], "success");
    EXPECT_EQ(answer["type"], "register");
}

TEST_F(Transport, LinksComeFromTheListeningAddressOrThePublicBaseNeverFromTheHostHeader) {
    const httplib::Headers forged = {{"Host", "attacker.example:80"}};
    // Asks for an ad slot with the given headers and returns the link in the answer, or an empty
    // string when no answer came.
    auto slotUrl = [&](const httplib::Headers& headers) {
        auto res = client_->Post(basePath() + "ads/get.php", headers, clientBody({{"type", "footer"}}),
                                 clientContentType());
        return res ? json::parse(res->body, nullptr, false).value("url", "") : "";
    };
    start();
    // The forged Host must leave no trace: the link is the server's own base followed by the page
    // path.
    EXPECT_EQ(slotUrl(forged), server_->baseUrl() + "ads/page/footer");
    EXPECT_EQ(server_->baseUrl(), "http://127.0.0.1:" + std::to_string(server_->port()) + basePath());
    // Stopped before start() below replaces server_, so that two running servers do not share the
    // database file.
    server_->stop();

    gameserver::ServerOptions options;
    // Ends in a slash, because the page path is appended directly and baseUrl() returns this text
    // unchanged.
    options.publicBase = "https://games.example/side/pimloria/";
    start(options);
    EXPECT_EQ(slotUrl(forged), "https://games.example/side/pimloria/ads/page/footer");
    EXPECT_EQ(server_->baseUrl(), options.publicBase);
}

}  // namespace
}  // namespace servertest
