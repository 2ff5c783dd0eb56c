// Ending a run in the middle of a scene's work: the scenes, and everything
// their scopes hold (an overlay, a request waiting to be tried again, a
// scene switch, a video), go before the modules they call. Run under the
// sanitizers, a clean-up that reached a module already gone would be
// reported here.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "Controller/gacha.h"
#include "Controller/home.h"
#include "Controller/start.h"
#include "Controller/zukan.h"
#include "Module/lib/Lib.h"
#include "Module/qnetwork/qnetwork.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "View/reward_banner.h"
#include "game_road.h"
#include "road_support.h"

using json = nlohmann::json;
using roadtest::Answer;
using roadtest::Received;
using roadtest::ScriptedServer;

namespace {

const json kProfile = {{"uid", "41"}, {"token", "tok41"}, {"item", 2}};

// The account's calls succeed; with failing set, every call is answered 500.
ScriptedServer::Script script(bool failing) {
    return [failing](const Received& r, int) {
        if (failing) return Answer{500, "{}"};
        if (r.path == "user/register.php" || r.path == "user/init.php")
            return Answer{200, json{{"result", "success"}, {"type", "register"}, {"profile", kProfile}}.dump()};
        return Answer{};
    };
}

json record(double money) {
    json cards = json::array();
    for (int i = 0; i < 100; ++i) cards.push_back(i % 3 == 0 ? 1 : 0);
    return {{"money", money}, {"gacha_data", cards}};
}

// One launched run; the App goes with it.
struct LiveRun {
    ScriptedServer server;
    gameroad::Phone phone;
    game::HeadlessDriver* d = nullptr;

    LiveRun(bool failing, bool account, double money) : server(script(failing)) {
        if (account) testsupport::writeFile(phone.document("userInfo.txt"), kProfile.dump());
        phone.writePlayerRecord(record(money));
        d = &phone.launch(server.host());
        d->wait(16);
    }
    game::App& app() { return d->app(); }
    // The scene's controller, not kept: the App must be the only holder
    // when it goes.
    template <class Controller>
    Controller& scene() {
        auto s = std::dynamic_pointer_cast<Controller>(app().scenes.scene(Controller::kPath));
        EXPECT_TRUE(s) << Controller::kPath;
        return *s;
    }
};

struct Case {
    std::string name;
    bool failing = false;
    bool account = true;
    double money = 7000;
    std::function<void(LiveRun&)> start;  // starts the work and checks it is pending
};

}  // namespace

TEST(AppTeardown, EndingARunInTheMiddleOfEachScenesWorkIsClean) {
    const std::vector<Case> cases = {
        {"the book's ticket overlay up", false, true, 7000,
         [](LiveRun& r) {
             game::App& app = r.app();
             app.sceneNavigator.changeScene(game::ZukanScene::kPath);
             r.d->wait(600);
             auto& zukan = r.scene<game::ZukanScene>();
             for (int ms = 0; ms < 121000 && zukan.view.reward->x != game::RewardBanner::kShownX; ms += 100)
                 r.d->wait(100);
             ASSERT_EQ(zukan.view.reward->x, game::RewardBanner::kShownX);
             r.d->tap(game::RewardBanner::kShownX + 60, app.H - 400 + 110);
             ASSERT_EQ(zukan.video.pending, "ticket");
             ASSERT_TRUE(app.lib.loadingModalGroup()) << "the overlay is up";
             r.d->wait(100);  // the banner is sliding out
         }},
        {"the start scene's request waiting to be tried again", true, false, 7000,
         [](LiveRun& r) {
             game::App& app = r.app();
             ASSERT_EQ(app.sceneNavigator.currentSceneName(), game::StartScene::kPath);
             r.d->settle();
             ASSERT_FALSE(r.server.received().empty());
             const auto* state = app.qnetwork.state(app.settings.urlBase + r.server.received().back().path);
             ASSERT_TRUE(state);
             ASSERT_GE(state->count2, 1) << "answered 500, tried again after 6 s";
             r.d->wait(1000);
         }},
        {"a scene switch fading", false, true, 7000,
         [](LiveRun& r) {
             game::App& app = r.app();
             ASSERT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
             app.sceneNavigator.changeScene(game::GachaScene::kPath, {{"effect", "crossFade"}, {"time", 800}});
             r.d->wait(200);
             auto gacha = app.scenes.scene(game::GachaScene::kPath);
             ASSERT_TRUE(gacha && gacha->view);
             EXPECT_GT(gacha->view->alpha, 0);
             EXPECT_LT(gacha->view->alpha, 1) << "half-way through the fade";
         }},
        {"the home scene's money video showing", false, true, 0,
         [](LiveRun& r) {
             game::App& app = r.app();
             ASSERT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
             r.d->tap(app.W / 2 + 152, app.H / 2 + 13);  // the machine, without the money
             ASSERT_TRUE(r.d->alert(1));                 // 動画を見る
             ASSERT_EQ(r.scene<game::HomeScene>().video.pending, "money");
             ASSERT_FALSE(gameroad::adAsked(app, "rewardedVideo").is_null());
             r.d->wait(500);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = std::make_unique<LiveRun>(c.failing, c.account, c.money);
        c.start(*run);
        run.reset();  // the App ends here, with the work pending
    }
}
