/*
 * Follows a deal record through its life: an id is made, the record is written as a JSON file in
 * the documents folder, sent to the server again, and deleted when an answer allows it. Tests
 * mostly place deal files by hand, so names and contents that save() would never write can be met
 * too. check() and restore() only start their requests, so settle() has to run before the server's
 * record or the folder is compared. Signing in comes before restoring, because the user's id and
 * token travel with each deal.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "billing_support.h"
#include "game_app.h"
#include "platform/crypto.h"
#include "road_support.h"
#include "Module/lib/Lib.h"
#include "Plugin/inAppBilling/transaction.h"

using game::Transaction;
using pf::BaseDir;
using roadtest::Answer;
using roadtest::Received;
using roadtest::ScriptedServer;
using roadtest::settle;
using testsupport::TestApp;
using testsupport::TestAppOptions;
using json = nlohmann::json;

namespace {

// The app talks to the given scripted server; the one caller that asks for debug options reads the
// app's log afterwards.
TestAppOptions at(const ScriptedServer& server, bool debug = false) {
    TestAppOptions o = debug ? TestAppOptions::debug() : TestAppOptions();
    o.apiHost = server.host();
    return o;
}

// These two values come back in the restore requests as the form fields "uid" and "token".
void signIn(TestApp& t) { t->userInfoData = {{"id", "12"}, {"token", "secret"}}; }

// The listing counts subfolders and dot files too, not just deals.
std::vector<std::string> dealFiles(TestApp& t) { return t->files.list("deal", BaseDir::Documents); }

// Bypasses save(), so the file's name need not match the token inside it.
void writeDeal(TestApp& t, const std::string& name, const std::string& text) {
    testsupport::writeFile(t.path("deal/" + name, BaseDir::Documents), text);
}

// Has the same two keys as the file that save() writes.
std::string deal(const std::string& id, const std::string& token) {
    return json{{"transaction_id", id}, {"deal_token", token}}.dump();
}

}  // namespace

TEST(Transaction, TheIdIsTheDigestOfTimeCountUserAndAChance) {
    // uidText and countText are the forms expected inside the digest. The count is padded with
    // zeros to nine digits, so 3 gives "000000003", while the ten digits of 1234567890 stay as
    // they are.
    struct Case {
        json uid, count;
        std::string uidText, countText;
    };
    const std::vector<Case> cases = {
        {"12", 3, "12", "000000003"},
        {12, 0, "12", "000000000"},
        {"u7", 1234567890, "u7", "1234567890"},
        {"12", 999999999, "12", "999999999"},
    };
    for (const auto& c : cases) {
        TestApp t;
        t->userInfoData = {{"id", c.uid}};
        // The half second must be dropped: the digest below starts with "1700000000".
        t->runtime.setEpoch(1700000000.5);
        t->runtime.seed(7);
        // Draws the number that new_ is going to draw, then seeds again so that it comes up a
        // second time. This holds only while new_ makes the same draw, from 0 to 1000000, before
        // any other.
        const int chance = t->runtime.randomInt(0, 1000000);
        t->runtime.seed(7);
        const json id = t->transaction.new_(c.count);
        // The order of the parts matters: seconds, padded count, user id, chance. For the first
        // row the text is "1700000000", "000000003", "12" and the drawn number, joined without
        // separators.
        EXPECT_EQ(id, pf::crypto::sha256Hex("1700000000" + c.countText + c.uidText + std::to_string(chance)))
            << c.count;
    }
    TestApp t;
    EXPECT_EQ(t->transaction.new_(3), -1);  // no user id
    signIn(t);
    EXPECT_EQ(t->transaction.new_(nullptr), -1);  // no count from the server yet
    EXPECT_EQ(t->transaction.new_("many"), -1);
    // A count sent as text is read as its number; one out of any sensible
    // range is still made into an id.
    EXPECT_TRUE(t->transaction.new_("3").is_string());
    // 1e30 fits no 64-bit integer, so only the kind of the result is checked here, not its digits.
    EXPECT_TRUE(t->transaction.new_(1e30).is_string());
    const json a = t->transaction.new_(3);
    // A SHA-256 digest is 32 bytes, hence 64 hex digits.
    EXPECT_TRUE(a.is_string() && a.get<std::string>().size() == 64);
}

TEST(Transaction, SaveWritesOneDealFilePerToken) {
    TestApp t;
    EXPECT_EQ(t->transaction.save("tx1", "tokA"), 0);
    EXPECT_EQ(json::parse(testsupport::readFile(t.path("deal/tokA.json", BaseDir::Documents))),
              (json{{"transaction_id", "tx1"}, {"deal_token", "tokA"}}));
    // A token already on disk is refused and its first record stays, so tx1 is not lost to tx2.
    // Only destroy() frees the name again.
    EXPECT_EQ(t->transaction.save("tx2", "tokA"), -1);
    EXPECT_EQ(json::parse(testsupport::readFile(t.path("deal/tokA.json", BaseDir::Documents)))["transaction_id"],
              "tx1");
    t->transaction.destroy("tokA");
    EXPECT_TRUE(dealFiles(t).empty());
    EXPECT_EQ(t->transaction.save("tx3", "tokA"), 0);

    // A missing argument raises an assertion instead of returning a code.
    EXPECT_EQ(testsupport::assertionMessage([&] { t->transaction.save(nullptr, "tokB"); }),
              "ERROR : not found transaction_id!");
    EXPECT_EQ(testsupport::assertionMessage([&] { t->transaction.save("tx", nullptr); }), "ERROR : not found deal_token!");
    // The one file is from the tx3 save; neither failed call left anything behind.
    EXPECT_EQ(dealFiles(t), std::vector<std::string>{"tokA.json"});
}

TEST(Transaction, OnlyPlainTokensNameADealFile) {
    // Letters of both cases, digits, "-" and "_" pass, at lengths from 1 to 128.
    const std::vector<json> good = {"a", "A-b_9", "Zt4kQv0aR2mN8xY1wE6uI3oP5sD7fG9h", std::string(128, 'x')};
    // The empty text and 129 characters lie just outside the allowed lengths. A number is refused
    // as well, not turned into text.
    const std::vector<json> bad = {"", "../victim", "a/b", "a.b", "a b", "tok\n", "日本", std::string(129, 'x'),
                                   12345, json::array({"a"}), true};
    for (const auto& token : good) {
        TestApp t;
        EXPECT_TRUE(Transaction::isValidDealToken(token)) << token;
        EXPECT_EQ(t->transaction.save("tx", token), 0) << token;
        EXPECT_EQ(dealFiles(t).size(), 1u) << token;
    }
    for (const auto& token : bad) {
        TestApp t;
        // Sits one level above the deal folder, exactly where "../victim" with ".json" added would
        // lead.
        testsupport::writeFile(t.path("victim.json", BaseDir::Documents), "keep");
        t->lib.createDirectory(std::string("deal"));
        EXPECT_FALSE(Transaction::isValidDealToken(token)) << token;
        EXPECT_EQ(t->transaction.save("tx", token), Transaction::kInvalidToken) << token;
        EXPECT_TRUE(dealFiles(t).empty()) << token;
        // destroy() gets the same bad token, since a path built from it could delete a file
        // outside the folder.
        t->transaction.destroy(token);
        EXPECT_EQ(testsupport::readFile(t.path("victim.json", BaseDir::Documents)), "keep") << token;
        EXPECT_EQ(testsupport::readFile(t.path("victim.json", BaseDir::Documents)).size(), 4u);
    }
}

TEST(Transaction, CheckCreatesTheFolderOrSendsEveryDealFile) {
    ScriptedServer server([](const Received&, int) { return Answer{200, R"({"result":"success"})"}; });
    {
        TestApp t(at(server));
        signIn(t);
        t->transaction.check();  // no folder: made, nothing sent
        EXPECT_TRUE(t->lib.existsDirectory(std::string("deal")));
        t->transaction.check();  // empty folder: nothing sent
        EXPECT_TRUE(t->http.history().empty());
    }
    TestApp t(at(server, true));
    signIn(t);
    writeDeal(t, "tokA.json", deal("txA", "tokA"));
    // The token sent is the one inside the file, so this odd name must not matter.
    writeDeal(t, "any name.txt", deal("txB", "tokB"));
    // Holds a complete deal, so its absence from the requests shows that it is skipped by name and
    // not for its content.
    writeDeal(t, ".DS_Store", deal("txC", "tokC"));
    writeDeal(t, "broken.json", "not json");
    // Parses as JSON but is an array, so it has no keys to read.
    writeDeal(t, "list.json", "[1,2]");
    t->lib.createDirectory(std::string("deal/sub"));
    t->transaction.check();
    EXPECT_EQ(t->http.history().size(), 2u);  // one after another, without waiting
    ASSERT_TRUE(settle(*t));
    std::vector<gameserver::FormFields> sent;
    for (const auto& r : server.received()) {
        EXPECT_EQ(r.path, "deal/restore.php");
        sent.push_back(r.fields);
    }
    // Sorted so that the comparison does not depend on the order in which the folder is listed.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<gameserver::FormFields>{
                        {{"token", "secret"}, {"uid", "12"}, {"transaction_id", "txA"}, {"deal_token", "tokA"}},
                        {{"token", "secret"}, {"uid", "12"}, {"transaction_id", "txB"}, {"deal_token", "tokB"}},
                    }));
    std::size_t found = 0;
    for (const auto& line : t.log) found += line.find("\tFound file: ") != std::string::npos;
    // Two deals, the broken file, the list and the subfolder make five.
    EXPECT_EQ(found, 5u);  // every entry but .DS_Store, the unreadable ones included
    // The five found entries and .DS_Store.
    EXPECT_EQ(dealFiles(t).size(), 6u);  // none of those answers settles a deal
}

// The file to delete is picked by the token in the answer, not by the one in the request:
// restore() sends tokA each time, yet an answer naming tokB removes tokB.json. "deletable" has to
// be the JSON value true; the text "true" and the number 1 delete nothing.
TEST(Transaction, OnlyADeletableTrueAnswerDeletesTheFileItNames) {
    struct Case {
        std::string answer;
        std::vector<std::string> left;
    };
    const std::vector<std::string> both = {"tokA.json", "tokB.json"};
    const std::vector<Case> cases = {
        {R"({"deletable":true,"deal_token":"tokA"})", {"tokB.json"}},
        {R"({"deletable":"true","deal_token":"tokA"})", both},
        {R"({"deletable":1,"deal_token":"tokA"})", both},
        {R"({"deletable":false,"deal_token":"tokA"})", both},
        {R"({"deal_token":"tokA"})", both},
        {R"({"deletable":true,"deal_token":"tokB"})", {"tokA.json"}},
        {R"({"deletable":true})", both},
        {R"({"deletable":true,"deal_token":"../victim"})", both},
        {R"({"deletable":true,"deal_token":7})", both},
        {"deletable", both},
    };
    // The server's handler holds a reference to this text, so it is declared before the server and
    // filled before each request.
    std::string body;
    ScriptedServer server([&body](const Received&, int) { return Answer{200, body}; });
    for (const auto& c : cases) {
        body = c.answer;
        TestApp t(at(server));
        signIn(t);
        writeDeal(t, "tokA.json", deal("txA", "tokA"));
        writeDeal(t, "tokB.json", deal("txB", "tokB"));
        testsupport::writeFile(t.path("victim.json", BaseDir::Documents), "keep");
        t->transaction.restore("txA", "tokA");
        ASSERT_TRUE(settle(*t));
        EXPECT_EQ(dealFiles(t), c.left) << c.answer;
        EXPECT_TRUE(t->files.exists("victim.json", BaseDir::Documents)) << c.answer;
    }
}

namespace {

// Sets a file's modification time to now + seconds.
void age(const std::string& path, double seconds) {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The first entry is the access time and the second the modification time; only the second is
    // moved. Negative seconds lead into the past, so -3600 means an hour ago.
    timespec times[2] = {now, now};
    times[1].tv_sec += static_cast<time_t>(seconds);
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

}  // namespace

TEST(Transaction, TheLeftoversOfInterruptedWritesAreNeitherSentNorKept) {
    // A kill between writing a deal file's temporary and renaming it leaves
    // the temporary behind, holding a whole deal.
    ScriptedServer server([](const Received&, int) { return Answer{200, R"({"result":"success"})"}; });
    billingtest::Phone phone;
    billingtest::RunOptions o;
    o.host = server.host();
    // This first launch comes before the files are placed, so that the second one is the start
    // that finds them.
    phone.launch(o);
    const std::string earlier = phone.path("deal/.tokB.json.tmp-0123456789ab");  // an earlier version's name
    const std::string older = phone.path("deal/.tmp-abcdefghijkl");
    const std::string running = phone.path("deal/.tmp-zzzzzzzzzzzz");  // a write of the run going on
    testsupport::writeFile(phone.path("deal/tokA.json"), deal("txA", "tokA"));
    testsupport::writeFile(earlier, deal("txB", "tokB"));
    testsupport::writeFile(older, deal("txC", "tokC"));
    testsupport::writeFile(running, deal("txD", "tokD"));
    age(earlier, -3600);
    age(older, -3600);
    // An hour ahead of the clock, so the file is newer than the coming start, as a write during
    // that run would be.
    age(running, 3600);

    game::App& app = phone.launch(o);  // the next start
    EXPECT_FALSE(testsupport::fileExists(earlier));
    EXPECT_FALSE(testsupport::fileExists(older));
    EXPECT_TRUE(testsupport::fileExists(running));
    billingtest::signIn(app);
    app.transaction.check();
    ASSERT_TRUE(settle(app));
    // The running temporary is still on disk with a whole deal in it, yet only tokA is sent:
    // check() has to pass over such names itself.
    ASSERT_EQ(server.count(), 1u);
    EXPECT_EQ(server.received()[0].fields.at("deal_token"), "tokA");
}

TEST(Transaction, SaveFailsWhenTheDealFileCannotBeWritten) {
    // With a file where the "deal" folder should be, nothing can be written:
    // a spend posted now would have nothing to be restored from.
    TestApp t;
    testsupport::writeFile(t.path("deal", BaseDir::Documents), "in the way");
    const int result = t->transaction.save("tx1", "tokA");
    // The failure has its own code, and it must differ from 0, which means saved.
    EXPECT_EQ(result, Transaction::kNotWritten);
    EXPECT_NE(result, 0);
    EXPECT_EQ(testsupport::readFile(t.path("deal", BaseDir::Documents)), "in the way");
}

TEST(Transaction, ADealFileNestedTooDeeplyIsSkipped) {
    ScriptedServer server([](const Received&, int) { return Answer{200, R"({"result":"success"})"}; });
    TestApp t(at(server));
    signIn(t);
    // The brackets are balanced and both keys are there, so it is the depth of 100000 levels that
    // rules the file out, not a syntax error.
    writeDeal(t, "deep.json",
              "{\"deal_token\":\"tokZ\",\"transaction_id\":" + std::string(100000, '[') +
                  std::string(100000, ']') + "}");
    // A good deal beside the bad one shows that check() carries on after skipping.
    writeDeal(t, "tokA.json", deal("txA", "tokA"));
    t->transaction.check();
    ASSERT_TRUE(settle(*t));
    ASSERT_EQ(server.count(), 1u);
    EXPECT_EQ(server.received()[0].fields.at("deal_token"), "tokA");
    EXPECT_TRUE(testsupport::fileExists(t.path("deal/deep.json", BaseDir::Documents)));
}
