// The pimloria_server program itself: its start-up errors and its ready line.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "receipt.h"
#include "server_fixture.h"
#include "test_support.h"

// POSIX leaves the declaration of this variable to the program. It is the default environment in
// spawnServer, and the store key test walks it to build its own.
extern char** environ;

namespace {

const std::string kBinary = std::string(PIMLORIA_BINARY_DIR) + "/pimloria_server";

// An exitCode of -1 covers a failed spawn, an end by signal and a run that had to be killed. None
// of these can be mistaken for the exit code 1 that the start-up test expects.
struct Outcome {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Returns the child's pid, or -1 when it could not be started. The caller owns the child: it has
// to wait for it, or a zombie stays behind.
pid_t spawnServer(const std::vector<std::string>& args, const std::string& outputFile,
                  char* const* environment = environ) {
    std::vector<std::string> all = {kBinary};
    all.insert(all.end(), args.begin(), args.end());
    // posix_spawn wants writable char pointers, so these point into the strings of `all`, which is
    // complete by now and outlives the spawn call. Adding to `all` after this point could leave
    // them dangling.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    // The argument array has no length of its own, so a null pointer must end it.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added. Descriptor 1 is opened on the file
    // first and then copied to 2, so both streams share one file offset and do not overwrite each
    // other. O_TRUNC removes the output of an earlier run, which matters because runToEnd uses the
    // same file name for each case.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and on failure the value of
    // pid is not to be relied on, hence the explicit -1 below.
    int rc = posix_spawn(&pid, kBinary.c_str(), &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Runs the program to its end (it must end by itself within 10 s).
Outcome runToEnd(const std::vector<std::string>& args, const testsupport::TempDir& dir) {
    const std::string out = dir.file("output.txt");
    pid_t pid = spawnServer(args, out);
    Outcome run;
    if (pid < 0) return run;
    int status = 0;
    // 1000 rounds of 10 ms make the 10 s limit. With WNOHANG, waitpid returns 0 while the child
    // still runs, so only a result equal to pid means that it ended and that status is filled in.
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // WEXITSTATUS means something only after a normal exit; a crash by signal is reported
            // as -1.
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            run.output = testsupport::readFile(out);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The time is up. SIGKILL cannot be caught, so the blocking wait that follows will end, and
    // the output so far is kept for the failure message while exitCode stays -1.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    run.output = testsupport::readFile(out);
    return run;
}

// A listening socket on a free loopback port, held for the test.
class HeldPort {
public:
    HeldPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // The port is left at zero, which makes the kernel choose a free one in bind. getsockname
        // then reads back the choice, and ntohs turns it from network to host byte order.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(fd_, 1);
        socklen_t size = sizeof(address);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(Binary, StartUpErrorsAreOneClearLineAndExitCode1) {
    testsupport::TempDir dir;
    HeldPort held;
    std::filesystem::create_directory(dir.file("a-folder"));
    testsupport::writeFile(dir.file("bad.json"), "{ not json");
    testsupport::writeFile(dir.file("wrong.json"), "{\"start_item\": \"many\"}");
    testsupport::writeFile(dir.file("code.json"), "{\"bonus_codes\": {\"SPRING-24\": 3}}");
    // An SQLite file starts with a fixed header, so 4096 bytes of 'x' give a file that exists and
    // can be read but is refused as a database.
    testsupport::writeFile(dir.file("garbage.sqlite"), std::string(4096, 'x'));
    const std::string db = dir.file("game.sqlite");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string expected;  // part of the message
    };
    // Each case has one thing wrong. Where the port is not the subject it is 0, so a port in use
    // cannot be the reason for the exit. 70000 lies above 65535, the highest TCP port, and the
    // assets case points at a file that does exist but is not a folder.
    const std::vector<Case> cases = {
        {"busy port", {"--port", std::to_string(held.port()), "--db", db}, "cannot listen on 127.0.0.1:"},
        {"database in a missing folder", {"--port", "0", "--db", dir.file("no/such/dir/game.sqlite")},
         "cannot open database"},
        {"database path is a folder", {"--port", "0", "--db", dir.file("a-folder")}, "database"},
        {"database file of another kind", {"--port", "0", "--db", dir.file("garbage.sqlite")}, "not a database"},
        {"config not JSON", {"--port", "0", "--db", db, "--config", dir.file("bad.json")}, "not valid JSON"},
        {"config with a wrong value", {"--port", "0", "--db", db, "--config", dir.file("wrong.json")},
         "'start_item' must be a whole number"},
        {"bonus code the client cannot send", {"--port", "0", "--db", db, "--config", dir.file("code.json")},
         "bonus code \"SPRING-24\""},
        {"no port", {"--db", db}, "--port is required"},
        {"no database", {"--port", "0"}, "--db is required"},
        {"port out of range", {"--port", "70000", "--db", db}, "--port must be"},
        {"unknown flag", {"--port", "0", "--db", db, "--verbose"}, "unknown argument '--verbose'"},
        {"flag without value", {"--port", "0", "--db"}, "--db needs a value"},
        {"public base not a web address", {"--port", "0", "--db", db, "--public-base", "games.example/x"},
         "--public-base must be an http:// or https:// address"},
        {"assets not a folder", {"--port", "0", "--db", db, "--assets", dir.file("bad.json")}, "is not a folder"},
    };
    for (const auto& c : cases) {
        Outcome run = runToEnd(c.args, dir);
        EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.output;
        // rfind with start position 0 can match only at the very beginning, so this is a "starts
        // with" check. Anything printed ahead of the program name would fail it.
        EXPECT_EQ(run.output.rfind("pimloria_server: ", 0), 0u) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.what << ": " << run.output;
    }
}

TEST(Binary, PrintsWhereItListensAndStopsOnSigterm) {
    testsupport::TempDir dir;
    const std::string out = dir.file("output.txt");
    pid_t pid = spawnServer({"--port", "0", "--db", dir.file("game.sqlite")}, out);
    ASSERT_GT(pid, 0);
    std::string line;
    // Waits up to 5 s (500 rounds of 10 ms) for a newline, not just for some output, so a line
    // that is only partly written is never parsed.
    for (int i = 0; i < 500 && line.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        line = testsupport::readFile(out);
    }
    const std::string prefix = "listening on http://127.0.0.1:";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    const std::string rest = line.substr(prefix.size());
    // atoi stops at the first character that is no digit: "41873/side/pimloria/" gives 41873. Port
    // 0 was asked for, so a positive number shows that the port really bound is printed.
    const int port = std::atoi(rest.c_str());
    EXPECT_GT(port, 0);
    // The comparison runs to the end of the output, newline included, so it also shows that
    // nothing was printed after the ready line.
    EXPECT_EQ(rest.substr(rest.find('/')), "/side/pimloria/\n");

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // SIGTERM by default ends a process by signal, which would make WIFEXITED false. A true value
    // with status 0 shows that the server handled the signal and left by itself.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("game.sqlite")));
}

TEST(Binary, TakesTheStoreKeyFromTheEnvironmentAndNotFromTheCommandLine) {
    // How the play script starts it: no key among the arguments, which any
    // user of the machine can read in the process list.
    const std::string key = "key-only-in-the-environment";
    testsupport::TempDir dir;
    std::vector<std::string> variables = {"PIMLORIA_STORE_KEY=" + key};
    // An entry for the same variable that the test inherited is left out, so the child sees
    // exactly one value for it.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("PIMLORIA_STORE_KEY=", 0) != 0) variables.push_back(*e);
    // The pointers are taken only once `variables` is complete, because a later push_back could
    // move the strings.
    std::vector<char*> environment;
    for (auto& v : variables) environment.push_back(v.data());
    environment.push_back(nullptr);
    const std::string out = dir.file("output.txt");
    pid_t pid = spawnServer({"--port", "0", "--db", dir.file("game.sqlite")}, out, environment.data());
    ASSERT_GT(pid, 0);
    std::string line;
    for (int i = 0; i < 500 && line.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        line = testsupport::readFile(out);
    }
    const int port = std::atoi(line.substr(line.find("127.0.0.1:") + 10).c_str());
    ASSERT_GT(port, 0) << line;
    // Linux shows a process's arguments here, and only while it lives, so this comes before the
    // SIGTERM. The check for non-empty text matters: an empty string would also pass the search
    // for the key.
    const std::string commandLine = testsupport::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    EXPECT_FALSE(commandLine.empty());
    EXPECT_EQ(commandLine.find(key), std::string::npos);

    httplib::Client client("127.0.0.1", port);
    // Gives a null json when there was no answer and a discarded one when the body is not JSON.
    // `contains` is false for both, so the assertion on "profile" catches either before the fields
    // are read.
    auto post = [&](const std::string& path, const servertest::Fields& fields) {
        auto res = client.Post("/side/pimloria/" + path, servertest::clientBody(fields), servertest::clientContentType());
        return res ? gameserver::json::parse(res->body, nullptr, false) : gameserver::json();
    };
    const auto registered = post("user/register.php", {{"platform", "Android"}, {"app_ver", "1"}});
    ASSERT_TRUE(registered.contains("profile")) << registered.dump();
    const std::string uid = registered["profile"].value("uid", "");
    const std::string token = registered["profile"].value("token", "");
    // The test signs the receipt with the key that it put only into the child's environment. The
    // purchase below is the proof that the server picked up that key.
    const std::string receipt = gameserver::signReceipt(
        {{"product_id", "pimloria.ticket10"}, {"transaction_id", "env-1"}, {"platform", "Android"}}, key);
    const auto bought = post("store/purchase.php",
                             {{"uid", uid}, {"token", token}, {"receipt", receipt}, {"platform", "Android"}});
    EXPECT_EQ(bought.value("result", ""), "success") << bought.dump();

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace
