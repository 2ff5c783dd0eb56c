// The start scene: the splash, the player record, then a registration under
// the loading overlay (first start) or a login that replays the stored
// profile and goes home at once (later starts); what it settles once the
// account is ready; and a return to it after a forced log-out.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "Controller/start.h"
#include "game_road.h"
#include "road_support.h"
#include "Controller/point.h"
#include "Model/user_model.h"
#include "Module/lib/Lib.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Controller/home.h"

using json = nlohmann::json;
using roadtest::Answer;
using roadtest::Received;
using roadtest::ScriptedServer;

namespace {

json profile(json more = json::object()) {
    json p = {{"uid", "41"}, {"token", "tok41"}, {"item", 2}};
    p.update(more);
    return p;
}

Answer accountAnswer(const std::string& type, const json& p = profile()) {
    return Answer{200, json{{"result", "success"}, {"type", type}, {"profile", p}}.dump()};
}

std::vector<std::string> paths(const ScriptedServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.received()) out.push_back(r.path);
    return out;
}

// The request the server received for path (the first one); requests sent
// at once arrive in any order.
Received request(const ScriptedServer& server, const std::string& path) {
    for (const auto& r : server.received())
        if (r.path == path) return r;
    ADD_FAILURE() << "nothing posted to " << path;
    return {};
}

bool posted(const ScriptedServer& server, const std::string& path) {
    auto p = paths(server);
    return std::find(p.begin(), p.end(), path) != p.end();
}

std::shared_ptr<game::StartScene> startScene(game::App& app) {
    return std::dynamic_pointer_cast<game::StartScene>(app.scenes.scene(game::StartScene::kPath));
}

// The account events of a run, as "name:type".
struct AccountEvents {
    std::vector<std::string> types;
    std::vector<std::size_t> postsAtEvent;
    game::Listener listener;
    explicit AccountEvents(game::App& app) {
        listener = game::makeListener([this, &app](json& e) {
            if (e["name"] != "user_model-initListener") return;
            types.push_back(e["type"].is_string() ? e["type"].get<std::string>() : "");
            postsAtEvent.push_back(app.http.history().size());
        });
        app.user_model.addEventListener(listener);
    }
};

}  // namespace

TEST(StartScene, FirstStartRegistersUnderTheOverlayOnTheSplashThenGoesHome) {
    ScriptedServer server([](const Received& r, int) {
        if (r.path == "user/register.php") {
            Answer a = accountAnswer("register");
            a.hold = true;  // the account is on its way
            return a;
        }
        return Answer{};
    });
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host());
    game::App& app = d.app();
    auto start = startScene(app);
    ASSERT_TRUE(start);
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::StartScene::kPath);
    ASSERT_TRUE(start->view.group);
    EXPECT_NE(start->view.picture->imagePath.find("Default-568h@2x.png"), std::string::npos);
    EXPECT_NE(app.lib.loadingModalGroup(), nullptr);
    EXPECT_TRUE(app.lib.existsDirectory(std::string("deal")));
    EXPECT_TRUE(app.lib.existsDirectory(std::string("receipt")));
    EXPECT_TRUE(phone.exists("playerInfo.txt"));  // loaded (made) before the account starts

    // The splash and the overlay wait for the answer.
    ASSERT_TRUE(app.runtime.waitFor([&] { return server.count() >= 2; }));
    app.runtime.advance(400);
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::StartScene::kPath);
    gameroad::Screen shot(d, phone.shot("start_first.png"));
    ASSERT_TRUE(shot.ok());
    // Launch picture from (0, SH = 45) on Android; the black layer above it.
    EXPECT_TRUE(shot.at(30, 80).near(gameroad::resourceColour("Default-568h@2x.png", 30, 35))) << shot.at(30, 80);
    EXPECT_TRUE(shot.at(320, 20).near({0, 0, 0})) << shot.at(320, 20);
    // The overlay's dark box (350 x 250 about (W/2, H/2)), left of its
    // spinner, darkens the launch picture beneath it to under a third.
    const gameroad::Rgb centre = shot.at(app.W / 2 - 160, app.H / 2 - 100);
    const gameroad::Rgb bare = gameroad::resourceColour("Default-568h@2x.png", app.W / 2 - 160, app.H / 2 - 100 - 45);
    EXPECT_LT(3 * (centre.r + centre.g + centre.b), bare.r + bare.g + bare.b) << centre << " over " << bare;

    const auto registration = request(server, "user/register.php");
    EXPECT_EQ(registration.fields.count("uid"), 0u);
    EXPECT_EQ(registration.fields.count("token"), 0u);
    EXPECT_EQ(registration.fields.at("__device_id"), "road-device-1");
    EXPECT_EQ(registration.fields.at("platform"), "Android");

    server.release();
    d.wait(16);
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
    EXPECT_TRUE(phone.exists("userInfo.txt"));
    EXPECT_EQ(app.userInfoData["id"], "41");
    d.wait(250);  // overlay and splash fade out (200 ms)
    EXPECT_EQ(app.lib.loadingModalGroup(), nullptr);
    EXPECT_EQ(start->view.group, nullptr);
    // The scene's account listener went with its exit.
    EXPECT_EQ(app.user_model.listnersTable().size(), 0u);
}

TEST(StartScene, ACachedProfileGoesHomeAtOnceThenLogsIn) {
    ScriptedServer server([](const Received& r, int) {
        if (r.path == "user/init.php") return accountAnswer("login", profile({{"item", 5}}));
        return Answer{};
    });
    gameroad::Phone phone;
    testsupport::writeFile(phone.document("userInfo.txt"), profile().dump());
    game::HeadlessDriver& d = phone.launch(server.host());
    game::App& app = d.app();
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
    EXPECT_EQ(app.lib.loadingModalGroup(), nullptr);  // no overlay with a stored profile
    EXPECT_EQ(app.userInfoData["item"], 2);           // the replayed profile
    // The login was posted after the replay took the game home: it is the
    // last request the launch made, and no registration was made.
    ASSERT_FALSE(app.http.history().empty());
    EXPECT_NE(app.http.history().back().url.find("user/init.php"), std::string::npos);
    AccountEvents events(app);

    d.wait(16);
    EXPECT_FALSE(posted(server, "user/register.php"));
    const auto login = request(server, "user/init.php");
    EXPECT_EQ(login.fields.at("uid"), "41");
    EXPECT_EQ(login.fields.at("token"), "tok41");
    EXPECT_EQ(login.fields.at("device_id"), "road-device-1");
    EXPECT_EQ(login.fields.count("__device_id"), 0u);
    // The server's answer rewrites the profile; nothing of the start scene hears it.
    EXPECT_EQ(app.userInfoData["item"], 5);
    EXPECT_EQ(events.types, std::vector<std::string>{"login"});
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
}

TEST(StartScene, AStoredProfileWithoutATokenRegistersANewPlayer) {
    for (const std::string& stored : {std::string("not json"), json{{"uid", "9"}}.dump()}) {
        SCOPED_TRACE(stored);
        ScriptedServer server([](const Received& r, int) {
            return r.path == "user/register.php" ? accountAnswer("register") : Answer{};
        });
        gameroad::Phone phone;
        testsupport::writeFile(phone.document("userInfo.txt"), stored);
        game::HeadlessDriver& d = phone.launch(server.host());
        EXPECT_NE(d.app().lib.loadingModalGroup(), nullptr);
        d.wait(16);
        EXPECT_TRUE(posted(server, "user/register.php"));
        EXPECT_FALSE(posted(server, "user/init.php"));
        EXPECT_EQ(json::parse(testsupport::readFile(phone.document("userInfo.txt")))["uid"], "41");
        EXPECT_EQ(d.app().sceneNavigator.currentSceneName(), game::HomeScene::kPath);
    }
}

TEST(StartScene, TheReadyAccountSettlesLeftoversRedeemsTheLinksCodeAndSetsUpTheCounter) {
    ScriptedServer server([](const Received& r, int) {
        if (r.path == "user/register.php") return accountAnswer("register", profile({{"is_tested", 0}}));
        return Answer{};
    });
    gameroad::Phone phone;
    testsupport::writeFile(phone.document("deal/abc123.json"),
                           json{{"transaction_id", "t1"}, {"deal_token", "abc123"}}.dump());
    testsupport::writeFile(phone.document("receipt/1700000000.txt"), "a receipt");
    game::HeadlessDriver& d = phone.launch(server.host(), json{{"url", "pimloria://open?qcode=GIFT1"}});
    d.wait(16);
    game::App& app = d.app();
    EXPECT_TRUE(posted(server, "deal/restore.php"));
    EXPECT_TRUE(posted(server, "store/purchase.php"));
    EXPECT_TRUE(posted(server, "incentive/scheme.php"));
    // is_tested 0 is on: the director's test mode.
    EXPECT_TRUE(app.switches.isTested);
    EXPECT_EQ(app.switches.HitTestAlha, 0.3);
    ASSERT_FALSE(app.systemUI.alerts().empty());
    EXPECT_EQ(app.systemUI.alerts().front().message, "Debug Mode");
    // The counter: limited by the story time of stage 1.
    EXPECT_TRUE(app.strength.is_limited);
    EXPECT_EQ(app.strength.limit, 10);
    EXPECT_EQ(app.strength.count, 1000);
    EXPECT_TRUE(app.strength.point.has_value());
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
}

TEST(StartScene, ANormalLaunchRedeemsNothingAndTestModeStaysOff) {
    ScriptedServer server([](const Received& r, int) {
        return r.path == "user/register.php" ? accountAnswer("register", profile({{"is_tested", false}})) : Answer{};
    });
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host());
    d.wait(16);
    EXPECT_FALSE(posted(server, "incentive/scheme.php"));
    EXPECT_FALSE(d.app().switches.isTested);
    EXPECT_EQ(d.app().switches.HitTestAlha, 0);
    EXPECT_TRUE(d.app().systemUI.alerts().empty());
}

TEST(StartScene, AForcedLogOutReturnsToTheStartSceneWhichRegistersAgain) {
    ScriptedServer server([](const Received& r, int) {
        if (r.path == "user/init.php") return Answer{200, R"({"forced_logout":true})"};
        if (r.path == "user/register.php") return accountAnswer("register", profile({{"uid", "77"}, {"token", "new"}}));
        return Answer{};
    });
    gameroad::Phone phone;
    testsupport::writeFile(phone.document("userInfo.txt"), profile().dump());
    game::HeadlessDriver& d = phone.launch(server.host());
    game::App& app = d.app();
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);  // the replay took it home
    const int changes = app.sceneNavigator.page_num;
    d.wait(16);  // the login answers with a forced log-out: back to the start, which registers
    EXPECT_TRUE(posted(server, "user/register.php"));
    // The way back is a scene change like any other (counted by the
    // navigator), and so is the way home once registered.
    EXPECT_EQ(app.sceneNavigator.page_num, changes + 2);
    d.wait(16);
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
    EXPECT_EQ(app.userInfoData["id"], "77");
    EXPECT_EQ(json::parse(testsupport::readFile(phone.document("userInfo.txt")))["token"], "new");
    d.wait(300);
    EXPECT_EQ(app.lib.loadingModalGroup(), nullptr);
    EXPECT_EQ(startScene(app)->view.group, nullptr);
}
