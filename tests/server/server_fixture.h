// A game server on a loopback port with its own database file, and a client
// that posts bodies laid out the way the game client writes them.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "game_server.h"
#include "multipart.h"
#include "test_support.h"

namespace servertest {

using gameserver::json;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A boundary of the client's form: "MPFD-" and 40 hex digits.
inline const std::string kBoundary = "MPFD-0123456789abcdef0123456789abcdef01234567";

// Uses the server's own builder. The Multipart tests compare that builder with a layout written
// out by hand, so a mistake shared by builder and parser would show there.
inline std::string clientBody(const Fields& fields) { return gameserver::Multipart::build(kBoundary, fields); }
inline std::string clientContentType() { return "multipart/form-data; boundary=" + kBoundary; }

struct Account {
    std::string uid;
    std::string token;
};

// Nothing runs until a test calls startServer(), so each test can choose its options and prepare
// files first. Until then server_ and client_ are null, and the posting helpers must not be used.
class ServerFixture : public ::testing::Test {
protected:
    void TearDown() override {
        if (server_) server_->stop();
    }

    void startServer(gameserver::Config config = gameserver::Config::defaults(), bool testControl = false,
                     std::string assetsDir = "") {
        gameserver::ServerOptions options;
        options.databasePath = dbPath();
        options.testControl = testControl;
        options.assetsDir = std::move(assetsDir);
        server_ = std::make_unique<gameserver::GameServer>(std::move(config), options);
        server_->start();
        // The options name no port, so the client asks the server for it, after start().
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        client_->set_keep_alive(true);
        client_->set_tcp_nodelay(true);
    }

    std::string dbPath() const { return dir_.file("game.sqlite"); }
    std::string basePath() const { return gameserver::GameServer::kBasePath; }

    // Hands back the answer as it came, for tests that expect another status or send a body that
    // is not a proper form.
    httplib::Result postRaw(const std::string& path, const std::string& body, const std::string& contentType) {
        return client_->Post(path, body, contentType);
    }

    // Posts `fields` to a path under the base and decodes the answer,
    // which must be HTTP 200 with a JSON object.
    json post(const std::string& path, const Fields& fields) {
        auto res = postRaw(basePath() + path, clientBody(fields), clientContentType());
        return decode(res);
    }

    // Reports failures without ASSERT, which cannot be used in a function that returns a value.
    // Without an answer the caller gets an empty object. Text that is not JSON yields a discarded
    // value instead of an exception, and the is_object() check then fails and prints the body.
    static json decode(const httplib::Result& res) {
        if (!res) {
            ADD_FAILURE() << "no answer: " << httplib::to_string(res.error());
            return json::object();
        }
        EXPECT_EQ(res->status, 200);
        json answer = json::parse(res->body, nullptr, false);
        EXPECT_TRUE(answer.is_object()) << res->body;
        return answer;
    }

    Account registerPlayer() {
        json answer = post("user/register.php", {{"app_ver", "1"}, {"platform", "Android"}, {"model", "Pixel"},
                                                 {"platform_ver", "13"}, {"__device_id", "dev-1"}});
        EXPECT_EQ(answer["result"], "success");
        // get() throws when a field is missing or not a string, so a refused registration ends the
        // test here instead of going on with an empty account.
        return Account{answer["profile"]["uid"].get<std::string>(), answer["profile"]["token"].get<std::string>()};
    }

    // Fields signed by `account`, followed by `more`.
    static Fields signed_(const Account& account, Fields more = {}) {
        // A uid or token in `more` comes later in the body, and the parser keeps the last of a
        // repeated name, so a test can override either one.
        Fields fields = {{"token", account.token}, {"uid", account.uid}};
        fields.insert(fields.end(), more.begin(), more.end());
        return fields;
    }

    // Every row of every table, to show that a refused call changed nothing.
    std::string dbSnapshot() const {
        sqlite3* db = nullptr;
        std::string out;
        if (sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails, and it has to be closed
            // all the same.
            sqlite3_close(db);
            ADD_FAILURE() << "cannot open " << dbPath();
            return out;
        }
        // Sorted by name, so that two snapshots list the tables in the same order and can be
        // compared as text.
        std::vector<std::string> tables;
        sqlite3_exec(
            db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
            [](void* list, int, char** values, char**) {
                // SQLite's callback is a plain C function, so the lambda cannot capture and the
                // list comes in through the void pointer. Returning 0 asks for the next row.
                static_cast<std::vector<std::string>*>(list)->push_back(values[0]);
                return 0;
            },
            &tables, nullptr);
        for (const auto& table : tables) {
            out += "[" + table + "]\n";
            std::string sql = "SELECT * FROM \"" + table + "\"";
            sqlite3_exec(
                db, sql.c_str(),
                [](void* text, int count, char** values, char**) {
                    auto& s = *static_cast<std::string*>(text);
                    // SQL NULL comes as a null pointer, which std::string must not be given. A row
                    // of 1 and NULL becomes "1|NULL|".
                    for (int i = 0; i < count; ++i) s += std::string(values[i] ? values[i] : "NULL") + "|";
                    s += "\n";
                    return 0;
                },
                &out, nullptr);
        }
        sqlite3_close(db);
        return out;
    }

    // Declared first and so destroyed last: the client and the server go before the folder that
    // holds their database.
    testsupport::TempDir dir_;
    std::unique_ptr<gameserver::GameServer> server_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace servertest
