/*
 * Runs game::Yoyaku from the link address that opens the app to what the player sees. Each test
 * builds a TestApp, mostly pointed at a ScriptedServer, fills in the sign-in data and calls init
 * with an address and a callback. Addresses without a usable link or a signed-in user end there;
 * the others become a form post whose JSON answer turns into an alert, an item count, an event and
 * then the callback. Answers are handled only while the app's runtime is pumped, so the tests
 * settle or wait before they check.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_app.h"
#include "loopback_server.h"
#include "road_support.h"
#include "Module/lib/Lib.h"
#include "Module/yoyaku/yoyaku.h"

using roadtest::Answer;
using roadtest::Received;
using roadtest::ScriptedServer;
using roadtest::settle;
using testsupport::TestApp;
using testsupport::TestAppOptions;
using json = nlohmann::json;
using Alerts = std::vector<std::pair<std::string, std::string>>;

namespace {

const std::string kErrorTitle = "※ 特典エラー";
const std::string kSuccessMessage = "予約特典のアイテムを取得しました。\n\n※ 特典の配布は1ユーザーにつき1度です。";

// The host is read here, so the server has to be built before the app that uses these options.
TestAppOptions at(const ScriptedServer& server) {
    TestAppOptions o;
    o.apiHost = server.host();
    return o;
}

// The id and token come back as uid and token in the post. The 3 is the starting count: a later
// case that expects 3 says the answer left it alone.
void signIn(TestApp& t) { t->userInfoData = {{"id", "12"}, {"token", "secret"}, {"item", 3}}; }

}  // namespace

TEST(Yoyaku, TheCodeIsTheRunOfLettersAndDigitsAfterQcode) {
    // The code stops at the first character that is no letter or digit, so AB12-CD gives AB12. An
    // empty qcode is passed over for a later one, as in the zz9 row, and %41B is not decoded: the
    // percent sign ends the run before it starts.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"pimloria://open?qcode=AB12-CD", "AB12"},
        {"pimloria://open?qcode=abc123XYZ", "abc123XYZ"},
        {"pimloria://open?x=1&qcode=zz9&y=2", "zz9"},
        {"pimloria://open?qcode=&qcode=zz9", "zz9"},
        {"pimloria://open?qcode=", std::nullopt},
        {"pimloria://open?qcode=-AB", std::nullopt},
        {"pimloria://open?qcode=%41B", std::nullopt},
        {"pimloria://open?QCODE=AB12", std::nullopt},
        {"pimloria://open?qcode", std::nullopt},
        {"pimloria://open?qcode=日本", std::nullopt},
    };
    for (const auto& [url, code] : cases) EXPECT_EQ(game::Yoyaku::codeOf(url), code) << url;
}

TEST(Yoyaku, RefusedLinksAlertWithoutPosting) {
    struct Case {
        std::optional<std::string> url;
        bool signedIn;
        Alerts alerts;
    };
    // The address is judged before the sign-in: the fourth row fails both and gets the alert about
    // the code. No address and an empty one are dropped silently.
    const std::vector<Case> cases = {
        {std::nullopt, true, {}},
        {"", true, {}},
        {"pimloria://open?QCODE=AB12", true, {{kErrorTitle, "特典コードが正しくないようです。再度お試しください。"}}},
        {"pimloria://open", false, {{kErrorTitle, "特典コードが正しくないようです。再度お試しください。"}}},
        {"pimloria://open?qcode=AB12", false, {{kErrorTitle, "チュートリアル完了後に再度お試しください。"}}},
    };
    for (const auto& c : cases) {
        TestApp t;
        if (c.signedIn) signIn(t);
        int heard = 0;
        t->yoyaku.init({c.url, [&heard] { ++heard; }});
        EXPECT_EQ(roadtest::alerts(*t), c.alerts) << c.url.value_or("(none)");
        // The history takes in a request as soon as it is started, so empty means none was even
        // attempted.
        EXPECT_TRUE(t->http.history().empty());
        EXPECT_EQ(t->lib.loadingModalGroup(), nullptr);
        EXPECT_EQ(heard, 0);
    }
    // An id without a token is not signed in either.
    TestApp t;
    t->userInfoData = {{"id", "12"}};
    t->yoyaku.init({"pimloria://open?qcode=AB12", {}});
    EXPECT_EQ(roadtest::alerts(*t), (Alerts{{kErrorTitle, "チュートリアル完了後に再度お試しください。"}}));
}

TEST(Yoyaku, PostsTheCodeUnderTheLoadingOverlay) {
    struct Case {
        std::string url;
        // No value means the field is absent from the post, not sent empty. An address with an
        // empty qcode is still posted, unlike one without the parameter.
        std::optional<std::string> qcode;
        Alerts alertsBeforeAnswer;
    };
    const std::vector<Case> cases = {
        {"pimloria://open?qcode=AB12-CD", "AB12", {}},
        {"pimloria://open?qcode=&x=1", std::nullopt, {}},
        {"pimloria://open?qcode=pim2test", "pim2test", {{"※ 特典テスト", "予約特典の組み込み成功"}}},
    };
    ScriptedServer server([](const Received&, int) {
        Answer a{200, R"({"result":"success","my_item":4})"};
        // The answer is held back until release, so the overlay and the alerts below are those of
        // a request still under way.
        a.hold = true;
        return a;
    });
    for (const auto& c : cases) {
        TestApp t(at(server));
        signIn(t);
        // One server serves all the cases and its count runs on, so each case counts from where
        // the last one ended.
        const std::size_t before = server.count();
        t->yoyaku.init({c.url, {}});
        EXPECT_NE(t->lib.loadingModalGroup(), nullptr);
        EXPECT_EQ(roadtest::alerts(*t), c.alertsBeforeAnswer);  // the request does not wait for the alert
        ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == before + 1; }));
        const Received r = server.received().back();
        EXPECT_EQ(r.path, "incentive/scheme.php");
        gameserver::FormFields expected = {{"token", "secret"}, {"uid", "12"}};
        // The key is added only for a case with a code; the comparison of the whole map then fails
        // on a stray empty qcode too.
        if (c.qcode) expected["qcode"] = *c.qcode;
        EXPECT_EQ(r.fields, expected) << c.url;
    }
    // The apps are gone by now, each destroyed at the end of its round, so no case sees an answer.
    server.release();
}

TEST(Yoyaku, TheAnswerIsToldInAnAlert) {
    struct Case {
        std::string answer;
        json item;  // the ticket count afterwards
        Alerts alerts;
    };
    const std::string unexpected = "予期せぬエラーが発生しました。エラーコードを控えてお問い合わせください。\n\nエラーコード：";
    // The count follows my_item only on success and only as a number: 0 is taken, the string "8"
    // leaves 3, and so does the 9 of a failure. The result is compared by case, so "Success" is
    // handled as a failure without a reason.
    const std::vector<Case> cases = {
        {R"({"result":"success","my_item":5})", 5, {{"☆予約特典☆", kSuccessMessage}}},
        {R"({"result":"success","my_item":0})", 0, {{"☆予約特典☆", kSuccessMessage}}},
        {R"({"result":"success","my_item":"8"})", 3, {{"☆予約特典☆", kSuccessMessage}}},
        {R"({"result":"success"})", 3, {{"☆予約特典☆", kSuccessMessage}}},
        {R"({"result":"failure","reason":"already published","my_item":9})", 3, {{kErrorTitle, "既に習得済みです。"}}},
        {R"({"result":"failure","reason":"invalid code"})", 3, {{kErrorTitle, "不正なコードです。"}}},
        {R"({"result":"failure","reason":"db down"})", 3, {{kErrorTitle, unexpected + "db down"}}},
        {R"({"result":"failure"})", 3, {{kErrorTitle, unexpected + "Unknown Error"}}},
        {R"({"result":"Success","my_item":5})", 3, {{kErrorTitle, unexpected + "Unknown Error"}}},
        {"not json", 3, {{kErrorTitle, unexpected + "Unknown Error"}}},
    };
    std::string body;
    // The handler reads body by reference, so each case sets it before its app posts.
    ScriptedServer server([&body](const Received&, int) { return Answer{200, body}; });
    for (const auto& c : cases) {
        body = c.answer;
        TestApp t(at(server));
        signIn(t);
        std::vector<std::string> order;
        json event;
        auto listener = game::makeListener([&](json& e) {
            event = e;
            order.push_back("event");
        });
        t->yoyaku.addEventListener(listener);
        t->yoyaku.init({"pimloria://open?qcode=AB12", [&order] { order.push_back("listener"); }});
        ASSERT_TRUE(settle(*t));
        EXPECT_EQ(t->userInfoData["item"], c.item) << c.answer;
        EXPECT_EQ(roadtest::alerts(*t), c.alerts) << c.answer;
        // The event comes first, then the callback, each once, for failures and unreadable answers
        // as well.
        EXPECT_EQ(order, (std::vector<std::string>{"event", "listener"})) << c.answer;
        EXPECT_EQ(event["name"], "scheme-call");
        // With exceptions off, "not json" parses to a discarded value and skips the block below.
        // The const lookup there needs the key to exist, so every object in the table must carry a
        // result.
        const json answer = json::parse(c.answer, nullptr, false);
        if (answer.is_object()) {
            EXPECT_EQ(event["phase"], answer["result"]);
            EXPECT_EQ(event["data"], answer);
        }
        t->runtime.advance(300);
        EXPECT_EQ(t->lib.loadingModalGroup(), nullptr) << c.answer;
    }
}

TEST(Yoyaku, NoAnswerLeavesTheOverlayAndTheCount) {
    TestAppOptions o;
    o.apiHost = "127.0.0.1:" + std::to_string(testsupport::closedPort());
    TestApp t(o);
    signIn(t);
    int events = 0;
    auto listener = game::makeListener([&](json&) { ++events; });
    t->yoyaku.addEventListener(listener);
    t->yoyaku.init({"pimloria://open?qcode=AB12", {}});
    // The rounds add up to 100 times 50, or 5000 ms of app time; the single alert expected below
    // therefore also shows that it is not repeated.
    for (int n = 0; n < 100; ++n) {
        ASSERT_TRUE(settle(*t));
        t->runtime.advance(50);
    }
    EXPECT_EQ(roadtest::alerts(*t), (Alerts{{"通信エラー", "電波のいい環境で再度お試し下さい。"}}));
    // An unreadable answer still closes the overlay and sends the event; a request that gets no
    // answer does neither.
    EXPECT_NE(t->lib.loadingModalGroup(), nullptr);
    EXPECT_EQ(t->userInfoData["item"], 3);
    EXPECT_EQ(events, 0);
}
