// The ticket ledger's six server calls through the real HTTP client against
// a scripted server on loopback.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "billing_support.h"
#include "game_app.h"
#include "road_support.h"

using billingtest::Heard;
using billingtest::Phone;
using json = nlohmann::json;
using roadtest::Answer;
using roadtest::ScriptedServer;
using roadtest::settle;

namespace {

// Takes the scripted server's host for the app's calls, so the server has to exist before the
// launch.
game::App& launch(Phone& phone, const ScriptedServer& server) {
    billingtest::RunOptions o;
    o.host = server.host();
    return phone.launch(o);
}

}  // namespace

TEST(ShopModel, EachCallPostsItsFieldsAndAnnouncesTheAnswer) {
    struct Case {
        const char* call;
        std::function<void(game::ShopModel&)> run;
        std::string path;
        gameserver::FormFields fields;  // besides token and uid
    };
    // An omitted argument leaves its field out instead of sending it empty: `consumeManaged(3)`
    // has no status and `share()` no type. `consumeInit` is the exception and falls back to
    // product 2. Numbers travel as text, so -1 arrives as "-1".
    const std::vector<Case> cases = {
        {"consumeInit", [](auto& m) { m.consumeInit(); }, "item/get_item.php", {{"product_id", "2"}}},
        {"consumeInit", [](auto& m) { m.consumeInit(5); }, "item/get_item.php", {{"product_id", "5"}}},
        {"consumeUnmanaged", [](auto& m) { m.consumeUnmanaged(-1, "tx9", "dealA"); },
         "item/consume_unmanaged.php", {{"product_id", "-1"}, {"transaction_id", "tx9"}, {"deal_token", "dealA"}}},
        {"consumeManaged", [](auto& m) { m.consumeManaged(3); }, "item/consume_managed.php", {{"product_id", "3"}}},
        {"consumeManaged", [](auto& m) { m.consumeManaged(3, "sale"); }, "item/consume_managed.php",
         {{"product_id", "3"}, {"status", "sale"}}},
        {"share", [](auto& m) { m.share(); }, "incentive/share.php", {}},
        {"share", [](auto& m) { m.share("rewarded_video-20240102030405"); }, "incentive/share.php",
         {{"type", "rewarded_video-20240102030405"}}},
        {"reward", [](auto& m) { m.reward(101); }, "incentive/reward.php", {{"product_id", "101"}}},
        {"review", [](auto& m) { m.review(); }, "incentive/review.php", {}},
    };
    // Echoing the path makes each answer differ by endpoint, so the event's `data` can be tied to
    // the request that caused it.
    ScriptedServer server([](const roadtest::Received& r, int) {
        return Answer{200, json{{"result", "success"}, {"my_item", 4}, {"path", r.path}}.dump()};
    });
    Phone phone;
    game::App& app = launch(phone, server);
    billingtest::signIn(app);
    Heard heard;
    app.shop_model.addEventListener(heard.listener);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        c.run(app.shop_model);
        // Each call is finished before the next starts. That keeps index `i` pointing at the same
        // case in the requests, the events and the table.
        ASSERT_TRUE(settle(app));
        ASSERT_EQ(server.count(), i + 1);
        const roadtest::Received r = server.received()[i];
        EXPECT_EQ(r.path, c.path);
        gameserver::FormFields expected = c.fields;
        // These two values come from the sign-in and are added to each form. The whole map is
        // compared, so an unexpected extra field fails too.
        expected["token"] = "secret";
        expected["uid"] = "12";
        EXPECT_EQ(r.fields, expected) << c.call;
        ASSERT_EQ(heard.events.size(), i + 1);
        // The event name is "shop_model-" plus the call's name, the phase is a copy of the
        // answer's `result`, and the whole answer travels along as `data`.
        EXPECT_EQ(heard.events[i],
                  (json{{"name", std::string("shop_model-") + c.call},
                        {"phase", "success"},
                        {"data", {{"result", "success"}, {"my_item", 4}, {"path", c.path}}}}));
    }
}

TEST(ShopModel, APositiveMyItemBecomesTheTicketCountAndNothingElseChangesIt) {
    struct Case {
        json answer;  // what the server sends
        json before, after;
    };
    // Only a value above zero is stored: 3 replaces 1, while 0 and -3 leave the old count. The
    // text "5" is stored as the number 5, and "many" is no number and changes nothing.
    const std::vector<Case> cases = {
        {{{"result", "success"}, {"my_item", 3}}, 1, 3},
        {{{"result", "success"}, {"my_item", 0}}, 1, 1},
        {{{"result", "success"}, {"my_item", "5"}}, 1, 5},
        {{{"result", "success"}}, 2, 2},
        {{{"result", "failure"}, {"my_item", -3}}, 2, 2},
        {{{"result", "success"}, {"my_item", "many"}}, 2, 2},
        {{{"result", "success"}, {"my_item", 7}}, nullptr, 7},
    };
    for (const auto& c : cases) {
        ScriptedServer server([&](const roadtest::Received&, int) { return Answer{200, c.answer.dump()}; });
        Phone phone;
        game::App& app = launch(phone, server);
        billingtest::signIn(app);
        // The null row writes no count beforehand, so it shows that the first answer can supply
        // one.
        if (!c.before.is_null()) app.userInfoData["item"] = c.before;
        Heard heard;
        app.shop_model.addEventListener(heard.listener);
        app.shop_model.consumeInit();
        ASSERT_TRUE(settle(app));
        // `value` with a null default reads the count without creating the key, as `operator[]`
        // would on a mutable object.
        EXPECT_EQ(app.userInfoData.value("item", json()), c.after) << c.answer.dump();
        ASSERT_EQ(heard.events.size(), 1u);
        EXPECT_EQ(heard.events[0]["phase"], c.answer["result"]);  // "failure" goes out like any answer
        EXPECT_EQ(heard.events[0]["data"], c.answer);
    }
}

TEST(ShopModel, AnAnswerWithoutResultHasNoPhaseAndOneThatIsNoObjectIsIgnored) {
    ScriptedServer server([](const roadtest::Received&, int n) {
        // `n` counts requests from 0: first an object without `result`, then valid JSON that is an
        // array, then text that does not parse.
        return Answer{200, n == 0 ? R"({"my_item": 2})" : (n == 1 ? "[1,2]" : "not json")};
    });
    Phone phone;
    game::App& app = launch(phone, server);
    billingtest::signIn(app);
    Heard heard;
    app.shop_model.addEventListener(heard.listener);
    for (int i = 0; i < 3; ++i) {
        app.shop_model.review();
        ASSERT_TRUE(settle(app));
    }
    // Three calls but one event: the array and the broken text are dropped without telling the
    // listener, so a caller cannot count on an event for each call.
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_FALSE(heard.events[0].contains("phase"));
    // The count is taken from `my_item` even when the answer carries no `result`.
    EXPECT_EQ(app.userInfoData["item"], 2);
}

TEST(ShopModel, BeforeAnyProfileTheFormsCarryNoTokenOrUid) {
    ScriptedServer server;
    Phone phone;
    game::App& app = launch(phone, server);
    // No sign-in comes before this call. The missing values must be left out of the form, not sent
    // as empty fields.
    app.shop_model.consumeInit();
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(server.count(), 1u);
    EXPECT_EQ(server.received()[0].fields, (gameserver::FormFields{{"product_id", "2"}}));
}

TEST(ShopModel, RewardWithoutAProductIdStopsAndPostsNothing) {
    ScriptedServer server;
    Phone phone;
    game::App& app = launch(phone, server);
    billingtest::signIn(app);
    EXPECT_EQ(testsupport::assertionMessage([&] { app.shop_model.reward(); }), "Fatal error : not found product_id");
    // The empty history shows that the check on the id runs before a request is made.
    EXPECT_TRUE(app.http.history().empty());
}

TEST(ShopModel, ShareWithATypeLogsItemGetWithTheStage) {
    ScriptedServer server;
    pf::ScriptedAnalytics* service = nullptr;
    testsupport::TestAppOptions o;
    o.apiHost = server.host();
    o.adjust = [&service](game::AppOptions& a) {
        auto analytics = std::make_unique<pf::ScriptedAnalytics>();
        service = analytics.get();
        a.analytics = std::move(analytics);
    };
    testsupport::TestApp t(std::move(o));
    game::App& app = *t;
    billingtest::signIn(app);
    app.playerInfoData["storyPhase"] = 4;

    app.shop_model.share();
    EXPECT_TRUE(service->events.empty());
    app.shop_model.share("roulette-20240102030405");
    ASSERT_EQ(service->events.size(), 1u);
    EXPECT_EQ(service->events[0].name, "item-get");
    // level is not in the player record, so it is left out.
    EXPECT_EQ(service->events[0].params, (json{{"type", "roulette-20240102030405"}, {"stage", 4}}));
    ASSERT_TRUE(settle(app));
}

TEST(ShopModel, IsTheBillingModelSoItsListenersHearBothKindsOfEvent) {
    ScriptedServer server;
    Phone phone;
    game::App& app = launch(phone, server);
    billingtest::signIn(app);
    // Both names must refer to one object. With two separate objects, a listener added through
    // `store_model` would miss what `shop_model` announces.
    EXPECT_EQ(&app.store_model, static_cast<game::StoreModel*>(&app.shop_model));
    Heard heard;
    app.store_model.addEventListener(heard.listener);
    app.shop_model.review();
    ASSERT_TRUE(settle(app));
    // Connects billing events to the model by hand; the dispatch below reaches the listener
    // through this link.
    app.inAppBilling.addEventListener(app.store_model.inAppBillingTransactionListener);
    app.inAppBilling.dispatchEvent(json{{"name", "inAppBilling-purchase-transaction-finish"}, {"phase", "cancelled"}});
    EXPECT_EQ(heard.names(), (std::vector<std::string>{"shop_model-review", "store_model-cancelledEventListener"}));
}
