// The pimloria_server program killed (SIGKILL) in the middle of a load of
// deals and spends: everything it answered is in its database afterwards,
// and tickets agree with the ledger.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crypto_util.h"
#include "database.h"
#include "multipart.h"
#include "test_support.h"
#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using json = nlohmann::json;
const std::string kBinary = std::string(PIMLORIA_BINARY_DIR) + "/pimloria_server";
// The same boundary has to appear in the Content-Type header and in each body, or the server could
// not find the parts; both are built from this constant.
const std::string kBoundary = "MPFD-0123456789abcdef0123456789abcdef01234567";
const std::string kType = "multipart/form-data; boundary=" + kBoundary;

// Returns the first column of the first row, or -1 when the statement does not compile or yields
// no row. A count is never negative, so a failed query cannot pass for an expected count.
// Finalizing a null statement, as after a failed prepare, does nothing.
std::int64_t queryNumber(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        value = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return value;
}

TEST(Durability, EverythingAnsweredBeforeAKillIsKeptAndTicketsAgreeWithTheLedger) {
    testsupport::TempDir dir;
    const std::string db = dir.file("game.sqlite");
    const std::string out = dir.file("output.txt");
    // 16 clients with up to 2000 rounds can spend at most 32000 tickets, so the player never runs
    // out and a refused spend is not part of the normal load.
    testsupport::writeFile(dir.file("config.json"), R"({"start_item": 100000})");
    std::vector<std::string> args = {kBinary, "--port", "0", "--db", db, "--config", dir.file("config.json")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, kBinary.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::string line;
    // Allows up to 5 s for the complete ready line; the port is known only from there, as port 0
    // was asked for.
    for (int i = 0; i < 500 && line.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        line = testsupport::readFile(out);
    }
    const std::string prefix = "listening on http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::atoi(line.c_str() + prefix.size());

    httplib::Client setup("127.0.0.1", port);
    auto reg = setup.Post("/side/pimloria/user/register.php", gameserver::Multipart::build(kBoundary, {}), kType);
    ASSERT_TRUE(reg && reg->status == 200);
    const json profile = json::parse(reg->body)["profile"];
    const std::string uid = profile["uid"], token = profile["token"];

    // 16 connections hand out deals and spend each one, until the kill.
    std::mutex mutex;
    // The client threads change both sets under the mutex. The main thread reads them without it,
    // which is fine only because it has joined all clients by then.
    std::set<std::string> handedOut, spent;
    std::atomic<int> answers{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 16; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs.
        // Everything else is captured by reference, so the threads must be joined before those
        // variables go away.
        clients.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            // Sends small requests at once instead of letting TCP hold them back to collect more
            // data, which keeps the load high.
            c.set_tcp_nodelay(true);
            c.set_read_timeout(5, 0);
            for (int n = 0; n < 2000; ++n) {
                auto deal = c.Post("/side/pimloria/item/get_item.php",
                                   gameserver::Multipart::build(kBoundary, {{"token", token}, {"uid", uid}}), kType);
                // The kill reaches a client as a failed request, so leaving quietly is the
                // expected end of the thread. A token is recorded only after its answer has
                // arrived, so the sets hold nothing but what the server confirmed.
                if (!deal || deal->status != 200) return;
                const std::string dealToken = json::parse(deal->body).value("deal_token", "");
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    handedOut.insert(dealToken);
                }
                // Thread and round number together make the transaction id unique, for example
                // "3-17", so no spend can be taken for a repeat of another.
                auto spend = c.Post("/side/pimloria/item/consume_unmanaged.php",
                                    gameserver::Multipart::build(
                                        kBoundary, {{"token", token}, {"uid", uid}, {"product_id", "-1"},
                                                    {"transaction_id", std::to_string(t) + "-" + std::to_string(n)},
                                                    {"deal_token", dealToken}}),
                                    kType);
                if (!spend || spend->status != 200) return;
                if (json::parse(spend->body).value("result", "") == "success") {
                    std::lock_guard<std::mutex> lock(mutex);
                    spent.insert(dealToken);
                }
                // Counts the deal and the spend of a finished round; a round cut short by the kill
                // adds nothing.
                answers += 2;
            }
        });
    }
    // Ends at 3000 answers or after about 10 s. The full load would be 64000 answers, so at 3000
    // the clients are still in the middle of it when the kill comes.
    for (int i = 0; i < 1000 && answers < 3000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // SIGKILL cannot be handled, so no shutdown code of the server gets to run. What is found
    // later had to be written by the normal handling of requests.
    kill(pid, SIGKILL);
    int status = 0;
    // Once the wait returns the process is gone, and the database is no longer in use when the
    // test opens it.
    waitpid(pid, &status, 0);
    for (auto& c : clients) c.join();
    // Checked only after the join: a failed assertion leaves the function, and destroying threads
    // that are still joinable would end the whole test program.
    ASSERT_GE(answers.load(), 3000);

    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
    // Exactly one row per token means that the deal was neither lost nor stored twice.
    for (const auto& t : handedOut) {
        ASSERT_EQ(queryNumber(conn, "SELECT count(*) FROM deals WHERE deal_token = '" + t + "'"), 1) << t;
    }
    for (const auto& t : spent) {
        ASSERT_EQ(queryNumber(conn, "SELECT count(*) FROM deals WHERE state = 'spent' AND deal_token = '" + t + "'"), 1)
            << t;
    }
    const std::int64_t item = queryNumber(conn, "SELECT item FROM players WHERE uid = " + uid);
    // The balance began at 100000, so the sum can match only if the ledger has an entry for the
    // starting tickets as well as one for each change.
    EXPECT_EQ(item, queryNumber(conn, "SELECT SUM(delta) FROM ledger WHERE uid = " + uid));
    // One ticket per spent deal, counted over the whole table; with 1510 spent deals the balance
    // must be 98490.
    EXPECT_EQ(100000 - item, queryNumber(conn, "SELECT count(*) FROM deals WHERE state = 'spent'"));
    // The server may have stored a spend whose answer was cut off by the kill. The database can
    // therefore hold more spends than the clients know of, but never fewer.
    EXPECT_GE(100000 - item, static_cast<std::int64_t>(spent.size()));
    sqlite3_close(conn);
}

// Salt-1 of a WAL file's header (bytes 16 to 19, big-endian): SQLite
// changes it each time the WAL starts over. 0 when there is no header.
std::uint32_t walSalt(const std::string& wal) {
    std::ifstream in(wal, std::ios::binary);
    unsigned char header[32] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
    return std::uint32_t(header[16]) << 24 | std::uint32_t(header[17]) << 16 | std::uint32_t(header[18]) << 8 |
           std::uint32_t(header[19]);
}

// Checkpoints run beside steady writing, and the WAL still starts over:
// its file stays bounded while every change reaches the database file.
//
// How far the WAL runs past the restart point is what the eight writers
// append during one checkpoint round, and a round is mostly the syncs to
// disk, whose time other programs on the machine decide (writers never
// sync). Measured with six runs side by side on a loaded machine: rounds of
// up to 0.4 s, the WAL at most 48 MiB, 13 or 14 restarts; without the
// restart under the writers' lock it keeps everything, 350 to 363 MiB, and
// never starts over. The bound below leaves a round about five times the
// longest seen.
TEST(Durability, UnderSteadyWritesTheWalIsCheckpointedAndStaysBounded) {
    testsupport::TempDir dir;
    const std::string path = dir.file("game.sqlite");
    std::int64_t uid = 0;
    std::uintmax_t largestWal = 0;
    int restarts = 0;
    {
        gameserver::Database db(path, std::chrono::milliseconds(1000), 4096);  // 16 MiB
        uid = db.createPlayer("hash", 0, {}).uid;
        std::atomic<int> next{0};
        std::atomic<bool> writing{true};
        std::vector<std::thread> writers;
        for (int t = 0; t < 8; ++t) {
            writers.emplace_back([&] {
                while (next.fetch_add(1) < 40000) db.addDeal(uid, gameserver::crypto::randomAlnum(32));
            });
        }
        std::thread watcher([&] {
            std::error_code ec;
            std::uint32_t seen = 0;
            while (writing) {
                largestWal = std::max(largestWal, std::filesystem::file_size(path + "-wal", ec));
                if (const std::uint32_t salt = walSalt(path + "-wal")) {
                    if (seen && salt != seen) ++restarts;
                    seen = salt;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        for (auto& w : writers) w.join();
        writing = false;
        watcher.join();
        // The database file holds most of what was written before the end.
        EXPECT_GT(std::filesystem::file_size(path), 2u * 1024 * 1024);
    }
    // 40,000 deals are some 360 MiB of WAL frames; the WAL starts over again
    // and again and its file is never cut back, so its size is the longest
    // run between two restarts.
    EXPECT_GE(restarts, 2);
    EXPECT_LT(largestWal, 200u * 1024 * 1024);
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
    EXPECT_EQ(queryNumber(conn, "SELECT count(*) FROM deals"), 40000);
    sqlite3_close(conn);
}

}  // namespace
