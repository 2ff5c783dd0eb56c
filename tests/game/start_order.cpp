// The entry point's start order, and its listener for the server's
// "hidden_wall" switch.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "Entry.h"
#include "game_road.h"
#include "game_app.h"
#include "road_support.h"
#include "Controller/home.h"

using json = nlohmann::json;
using roadtest::Answer;
using roadtest::Received;
using roadtest::ScriptedServer;

namespace {

const json kProfile = {{"uid", "41"}, {"token", "tok41"}, {"item", 2}};

// The type is a parameter because registration and login share one profile and differ only in this
// field of the answer.
Answer profileAnswer(const std::string& type) {
    return Answer{200, json{{"result", "success"}, {"type", type}, {"profile", kProfile}}.dump()};
}

// Answers the account calls with kProfile and everything else with success.
ScriptedServer::Script accountScript() {
    return [](const Received& r, int) {
        if (r.path == "user/register.php") return profileAnswer("register");
        if (r.path == "user/init.php") return profileAnswer("login");
        return Answer{};
    };
}

}  // namespace

// Checks the state right after the launch first, before any waiting, then lets the requests run
// and looks at their order and fields.
TEST(StartOrder, SwitchesStartOffAndTheServicesWithoutAnAccountStartBeforeTheAccount) {
    ScriptedServer server(accountScript());
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host());
    game::App& app = d.app();
    // Nothing the launch did turned a switch on, and print stays silent.
    EXPECT_FALSE(app.switches.isDebug);
    EXPECT_FALSE(app.switches.isDeveloped);
    EXPECT_FALSE(app.switches.isTested);
    EXPECT_EQ(app.switches.HitTestAlha, 0);
    EXPECT_TRUE(app.switches.share_data.is_null());
    EXPECT_TRUE(phone.log.empty());
    EXPECT_TRUE(app.systemUI.statusBarHidden());
    EXPECT_TRUE(app.launchArguments.is_null());
    // The entry point listens on ads for the server switch.
    const auto& listeners = app.ads.listnersTable();
    // The table must hold the very listener the app keeps in hiddenWallListener, not just some
    // listener.
    EXPECT_NE(std::find(listeners.begin(), listeners.end(), app.hiddenWallListener), listeners.end());

    d.wait(10);
    // The push registration goes first, without an account; then the registration.
    std::vector<std::string> sent;
    // The history keeps the order of sending. Cutting off the base address leaves the bare path,
    // which does not depend on the port of the test server.
    for (const auto& r : app.http.history()) sent.push_back(r.url.substr(app.settings.urlBase.size()));
    ASSERT_EQ(sent, (std::vector<std::string>{"notification/init.php", "user/register.php"}));
    // An ASSERT, since the next lines index the first two requests and must not run with fewer.
    ASSERT_EQ(server.count(), 2u);
    auto received = server.received();
    // Requests sent together can arrive in either order, so the push registration is picked by its
    // path and not by its position.
    const auto push = received[0].path == "notification/init.php" ? received[0] : received[1];
    EXPECT_EQ(push.fields.count("uid"), 0u);
    EXPECT_EQ(push.fields.count("token"), 0u);
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
}

// Both launches use the same phone, so the profile stored by the first registration is there for
// the second. The counter ends at 2 either way, but only the first launch needs waiting to get
// there.
TEST(StartOrder, TwoSceneChangesAfterStartUpEitherWay) {
    gameroad::LocalServer server;
    gameroad::Phone phone;
    {
        // The inner block keeps the first driver's reference from being used once the phone has
        // launched again.
        game::HeadlessDriver& first = phone.launch(server.host());
        EXPECT_EQ(first.app().sceneNavigator.page_num, 1);  // the start scene, waiting for the registration
        first.wait(300);
        EXPECT_EQ(first.app().sceneNavigator.currentSceneName(), game::HomeScene::kPath);
        EXPECT_EQ(first.app().sceneNavigator.page_num, 2);
    }
    // With a stored profile the game is home inside the launch itself.
    game::HeadlessDriver& second = phone.launch(server.host());
    EXPECT_EQ(second.app().sceneNavigator.currentSceneName(), game::HomeScene::kPath);
    EXPECT_EQ(second.app().sceneNavigator.page_num, 2);
    // The wait gives the login's answer time to arrive; it must not cause a third scene change.
    second.wait(300);
    EXPECT_EQ(second.app().sceneNavigator.page_num, 2);
}

// The switch works in opposite directions: on, it asks for the interstitial and leaves review and
// shop_view unready; off, it makes both ready and asks for no interstitial. A result of 0
// therefore gives isDeveloped true and review.ready() false.
TEST(StartOrder, TheHiddenWallSwitch) {
    struct Case {
        json result;
        bool on;
    };
    // Any value but false and null counts as on, 0 and "" included.
    const std::vector<Case> cases = {{true, true}, {0, true}, {"", true}, {1, true},
                                     {false, false}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.dump());
        ScriptedServer server(accountScript());
        gameroad::Phone phone;
        game::App& app = phone.launch(server.host()).app();
        app.ads.remove("interstitial");
        // The event is dispatched by hand, so the listener is tested apart from the server's ad
        // configuration, and its effects are checked at once without a wait.
        app.ads.dispatchEvent(json{{"name", "hidden_wall"}, {"result", c.result}, {"share", {{"std", "texts"}}}});
        EXPECT_EQ(app.switches.isDeveloped, c.on);
        EXPECT_EQ(!gameroad::adAsked(app, "interstitial").is_null(), c.on);
        EXPECT_EQ(app.review.ready(), !c.on);
        EXPECT_EQ(app.shop_view.ready(), !c.on);
        // The share texts are stored whichever way the switch goes.
        EXPECT_EQ(app.switches.share_data, (json{{"std", "texts"}}));
    }
}

TEST(StartOrder, HiddenWallWithoutShareTextsLeavesThemUnsetAndOtherEventsAreIgnored) {
    ScriptedServer server(accountScript());
    gameroad::Phone phone;
    game::App& app = phone.launch(server.host()).app();
    // A known old value makes both outcomes visible: an ignored event leaves it alone, a
    // hidden_wall event without texts replaces it with null.
    app.switches.share_data = {{"old", 1}};
    // The result is true on purpose: a listener that did not look at the name would turn the
    // switch on here.
    app.ads.dispatchEvent(json{{"name", "ads-hide"}, {"result", true}});
    EXPECT_FALSE(app.switches.isDeveloped);
    EXPECT_EQ(app.switches.share_data, (json{{"old", 1}}));
    app.ads.dispatchEvent(json{{"name", "hidden_wall"}, {"result", false}});
    EXPECT_TRUE(app.switches.share_data.is_null());
    app.ads.dispatchEvent(json{{"name", "hidden_wall"}});  // a missing result is off
    EXPECT_FALSE(app.switches.isDeveloped);
}

TEST(StartOrder, TheDebugPerformanceLineOnlyInADebugBuild) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        ScriptedServer server(accountScript());
        testsupport::TestAppOptions o;
        o.apiHost = server.host();
        o.isDebug = debug;
        // Declared after the server, so the app is destroyed first, while the host it talks to
        // still exists.
        testsupport::TestApp t(std::move(o));
        game::App& app = *t;
        game::start(app);
        EXPECT_EQ(app.performance != nullptr, debug);
        // Lets the requests made by the start finish before the app and the server go out of
        // scope.
        app.runtime.waitFor([&] { return app.http.pending() == 0; });
    }
}

TEST(StartOrder, TheLocalServersAdConfigurationReachesTheSwitch) {
    for (bool wall : {false, true}) {
        SCOPED_TRACE(wall);
        gameserver::Config config = gameserver::Config::defaults();
        // This setting is the only difference between the two runs, so a change in the switch must
        // have come through the server's answer.
        config.hiddenWall = wall;
        gameroad::LocalServer server(config);
        gameroad::Phone phone;
        game::HeadlessDriver& d = phone.launch(server.host());
        d.wait(1000);  // the account, then "ads/init.php" once the id is there
        game::App& app = d.app();
        // Without this check the run with the wall off could pass with no configuration at all,
        // because isDeveloped starts out false.
        ASSERT_TRUE(app.ads.configured());
        EXPECT_EQ(app.switches.isDeveloped, wall);
        EXPECT_EQ(app.review.ready(), !wall);
        EXPECT_EQ(app.shop_view.ready(), !wall);
        // The server's share texts, with its own address filled in.
        EXPECT_EQ(app.switches.share_data["default"]["url"], app.settings.urlBase + "scheme.php");
    }
}
