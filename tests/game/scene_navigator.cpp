#include "Module/sceneNavigator/sceneNavigator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ads_support.h"
#include "game_app.h"
#include "road_support.h"
#include "Plugin/ads/ads.h"

namespace {

using game::json;

class SceneNavigatorTest : public ::testing::Test {
protected:
    // Must stay declared before nav, which binds to a member of this app while the fixture is
    // being constructed.
    testsupport::TestApp app;
    game::SceneNavigator& nav = app->sceneNavigator;
    std::vector<std::string> log;
    // How often each scene's loader ran, which tells a fresh load from a scene that was kept.
    std::map<std::string, int> loads;
    // Extra handlers per "path:event", run after the logging listener.
    std::map<std::string, std::function<void(pf::SceneEvent&)>> on;

    // A scene that logs "path:event", "+k" when the event's params carry k,
    // and "@name" for an overlay's sceneName.
    void reg(const std::string& path) {
        // The path is captured by value because the loader and its listeners run long after reg()
        // has returned.
        nav.registerScene(path, [this, path](pf::SceneManager&) {
            loads[path]++;
            auto scene = nav.makeScene();
            for (const char* ev : {"createScene", "willEnterScene", "enterScene", "exitScene",
                                   "didExitScene", "destroyScene", "overlayBegan", "overlayEnded"}) {
                scene->addEventListener(ev, [this, path](pf::SceneEvent& e) {
                    std::string line = path + ":" + e.name;
                    // The value is written as JSON text, so k = 7 gives "+7" and a string would
                    // keep its quotes.
                    if (e.params.is_object() && e.params.contains("k")) line += "+" + e.params["k"].dump();
                    if (!e.sceneName.empty()) line += "@" + e.sceneName;
                    log.push_back(line);
                    // The handler is looked up when the event fires, so a test may fill the map
                    // after SetUp. The line is logged first, so events caused by a change made
                    // inside the handler come after it.
                    if (auto it = on.find(path + ":" + e.name); it != on.end()) it->second(e);
                });
            }
            return scene;
        });
    }

    void SetUp() override {
        for (const char* p : {"Controller.start", "Controller.home", "Controller.gacha",
                              "Controller.shop"})
            reg(p);
    }

    // Changes scene and lets the cross-fade end, then clears the log.
    void enter(const std::string& path) {
        // 300 ms covers the 230 ms fade and the frame that ends it. Only the log is cleared: the
        // change still counts in page_num and in the analytics file.
        nav.changeScene(path);
        app->runtime.advance(300);
        log.clear();
    }

    // Reads one JSON object per line, in the order written. A file that cannot be opened gives an
    // empty list, while a malformed line throws and fails the test.
    std::vector<std::string> analyticsEvents() {
        std::ifstream in(app.path("analytics.log", pf::BaseDir::Documents));
        std::vector<std::string> names;
        for (std::string line; std::getline(in, line);) names.push_back(json::parse(line)["event"]);
        return names;
    }
};

using Log = std::vector<std::string>;

TEST_F(SceneNavigatorTest, OptionsWithOnlyParamsCrossFadeFor230msAndHandOnTheParams) {
    nav.changeScene("Controller.start", {{"params", {{"k", 7}}}});
    // Both events are logged inside changeScene itself, before the clock has moved.
    EXPECT_EQ(log, (Log{"Controller.start:createScene+7", "Controller.start:willEnterScene+7"}));
    app->runtime.advance(229);
    EXPECT_EQ(log.size(), 2u);
    // 229 + 18 = 247 ms in total, which leaves 17 ms after the 230th for that frame to arrive.
    app->runtime.advance(18);  // the fade ends on the next frame
    EXPECT_EQ(log.back(), "Controller.start:enterScene+7");
}

TEST_F(SceneNavigatorTest, ATimeWithoutAnEffectStillFadesFor230ms) {
    enter("Controller.start");
    nav.changeScene("Controller.home", {{"time", 1000}});
    // The old scene's didExitScene comes only after the new scene has been created.
    EXPECT_EQ(log, (Log{"Controller.start:exitScene", "Controller.home:createScene",
                        "Controller.start:didExitScene", "Controller.home:willEnterScene"}));
    app->runtime.advance(229);
    EXPECT_EQ(log.back(), "Controller.home:willEnterScene");
    // With the requested 1000 ms honoured, the scene could not have entered at 247 ms.
    app->runtime.advance(18);
    EXPECT_EQ(log.back(), "Controller.home:enterScene");
    EXPECT_EQ(nav.currentSceneName(), "Controller.home");
}

TEST_F(SceneNavigatorTest, EveryChangeIsAnAnalyticsEventAndPurgesTheSceneLeft) {
    enter("Controller.start");
    nav.changeScene("Controller.home");
    app->runtime.advance(300);
    nav.changeScene("Controller.gacha");
    // The start scene had entered: the change to gacha purged it.
    EXPECT_NE(std::find(log.begin(), log.end(), "Controller.start:destroyScene"), log.end());
    // The change made by enter() is in the file too, hence three names.
    EXPECT_EQ(analyticsEvents(),
              (std::vector<std::string>{"Controller.start", "Controller.home", "Controller.gacha"}));
}

TEST_F(SceneNavigatorTest, AChangeToTheCurrentSceneReloadsItInMillisecondSteps) {
    enter("Controller.home");
    app->ads.show("footer", {{"x", 0}});
    nav.changeScene("Controller.home", {{"params", {{"k", 1}}}});
    // Only the exit happens in the call; each later step needs its own millisecond. No createScene
    // or destroyScene appears in the sequence, as the scene is kept and entered again.
    EXPECT_EQ(log, Log{"Controller.home:exitScene"});
    EXPECT_TRUE(app->ads.showing_ads.empty());
    app->runtime.advance(1);
    EXPECT_EQ(log.back(), "Controller.home:didExitScene");
    app->runtime.advance(1);
    EXPECT_EQ(log.back(), "Controller.home:willEnterScene");
    app->runtime.advance(1);
    EXPECT_EQ(log, (Log{"Controller.home:exitScene", "Controller.home:didExitScene",
                        "Controller.home:willEnterScene", "Controller.home:enterScene"}));
    EXPECT_EQ(nav.page_num, 2);  // counted like any change
}

TEST_F(SceneNavigatorTest, AnOverlayOpensOverTheCurrentSceneAndLoadsAfreshEachTime) {
    enter("Controller.home");
    nav.openOverlayScene("Controller.shop");
    // An overlay has no fade here: it has entered before the call returns, and the scene beneath
    // is told last.
    EXPECT_EQ(log, (Log{"Controller.shop:createScene", "Controller.shop:willEnterScene",
                        "Controller.shop:enterScene", "Controller.home:overlayBegan@Controller.shop"}));
    EXPECT_EQ(nav.currentSceneName(), "Controller.home");
    log.clear();
    nav.closeOverlayScene();
    EXPECT_EQ(log.back(), "Controller.home:overlayEnded@Controller.shop");
    nav.openOverlayScene("Controller.shop");
    // Closing dropped the first overlay, so the second opening ran the loader again.
    EXPECT_EQ(loads["Controller.shop"], 2);
    EXPECT_EQ(analyticsEvents().back(), "Controller.shop");
}

TEST_F(SceneNavigatorTest, ShowingAdsAreRemovedByEveryChangeReloadAndPurge) {
    enter("Controller.start");
    // Called again before each step, because the step before has already removed the ads.
    auto showAll = [&] {
        app->ads.show("footer", {{"x", 0}, {"y", 1036}});
        app->ads.show("icon_home");
    };
    showAll();
    nav.changeScene("Controller.home");
    EXPECT_FALSE(app->ads.showing_ads.contains("footer"));
    EXPECT_FALSE(app->ads.showing_ads.contains("icon_home"));
    app->runtime.advance(300);
    showAll();
    nav.reloadCurrentScene();
    EXPECT_FALSE(app->ads.showing_ads.contains("footer"));
    showAll();
    nav.purgeScenes();
    EXPECT_FALSE(app->ads.showing_ads.contains("icon_home"));
}

// A tap on a way to a scene the game does not have leaves the screen as it
// was: the scene left before is not purged (nor are the ads showing), and
// no analytics event is sent.
TEST_F(SceneNavigatorTest, AChangeToASceneThatDoesNotExistChangesNothing) {
    enter("Controller.start");
    // Leaves an earlier scene behind that a successful change would purge; the empty log at the
    // end shows it was left alone.
    enter("Controller.home");
    const auto events = analyticsEvents().size();
    EXPECT_THROW(nav.changeScene("Controller.nowhere"), std::invalid_argument);
    EXPECT_THROW(nav.openOverlayScene("Controller.nowhere"), std::invalid_argument);
    EXPECT_EQ(app->scenes.getCurrentSceneName(), "Controller.home");
    EXPECT_EQ(analyticsEvents().size(), events);
    EXPECT_TRUE(log.empty());
}

// What each of the first nine changes does about the interstitial, for
// page_interval values as the profile may hold them: P its purge prepares
// one, S it shows one, . neither. A fraction counts as the next whole number
// of changes, so an interstitial never comes more often than the server set.
// Every change also empties the hidden set of ads (ads.destroy).
TEST_F(SceneNavigatorTest, InterstitialPacingFollowsThePageInterval) {
    struct Case {
        json interval;  // null: not in the profile
        std::string paces;
    };
    const Case cases[] = {
        {nullptr, "PPSPPSPPS"}, {3, "PPSPPSPPS"},    {1, "SSSSSSSSS"},          {0, "........."},
        {"2", "PSPSPSPSP"},     {-4, "PPSPPSPPS"},   {"abc", "PPSPPSPPS"},      {json::array(), "PPSPPSPPS"},
        {4294967296.0, "PPPPPPPPP"}, {2.5, "PPSPPSPPS"}, {"2.5", "PPSPPSPPS"}, {0.5, "SSSSSSSSS"},
        {1.0000001, "PSPSPSPSP"}, {3.0, "PPSPPSPPS"},
    };
    // The interstitial is the recording wrapper's, so its prepares and
    // shows are seen.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval.dump());
        adstest::AdsRig rig(json{{"result", "success"}, {"ads", {{{"type", "interstitial"}, {"service", "admob"}}}}});
        rig.install("admob");
        rig.configure();
        game::App& a = rig.app();
        game::SceneNavigator& n = a.sceneNavigator;
        for (const char* p : {"Controller.start", "Controller.home"})
            n.registerScene(p, [&n](pf::SceneManager&) { return n.makeScene(); });
        if (!c.interval.is_null()) a.userInfoData["page_interval"] = c.interval;
        std::string paces;
        for (int i = 0; i < 9; i++) {
            // A slot without a service, showing and then hidden: the change
            // must forget it.
            a.ads.show("sideBanner");
            a.ads.hide();
            ASSERT_FALSE(a.ads.hiddenSet().empty());
            rig.log->clear();
            n.changeScene(i % 2 ? "Controller.home" : "Controller.start");
            EXPECT_TRUE(a.ads.hiddenSet().empty()) << "change " << i + 1;
            const auto& calls = *rig.log;
            const bool prepared =
                std::find(calls.begin(), calls.end(), "admob.prepare interstitial") != calls.end();
            const bool shown = std::find(calls.begin(), calls.end(), "admob.show interstitial") != calls.end();
            paces += shown ? (prepared ? '!' : 'S') : (prepared ? 'P' : '.');
            a.runtime.advance(300);
        }
        EXPECT_EQ(paces, c.paces);
    }
}

TEST_F(SceneNavigatorTest, AChangeMadeInsideAWillEnterIsCountedAndLeavesOnePairOfCovers) {
    // Keyed to the start scene alone, so the home scene's own willEnterScene does not start
    // another change.
    on["Controller.start:willEnterScene"] = [&](pf::SceneEvent&) { nav.changeScene("Controller.home"); };
    std::size_t before = app->screen.stage().numChildren();
    nav.changeScene("Controller.start");
    app->runtime.advance(300);
    EXPECT_EQ(nav.page_num, 2);
    EXPECT_EQ(nav.currentSceneName(), "Controller.home");
    // Two changes ran, yet the stage gained only two children, one left and one right cover.
    EXPECT_EQ(app->screen.stage().numChildren(), before + 2);
    ASSERT_TRUE(nav.left_cover && nav.right_cover);
    EXPECT_EQ(nav.left_cover->parent(), &app->screen.stage());
}

TEST_F(SceneNavigatorTest, TheCoversAreBlackHalfWidthsBesideTheContent) {
    nav.changeScene("Controller.start");
    ASSERT_TRUE(nav.left_cover && nav.right_cover);
    pf::Bounds l = nav.left_cover->contentBounds();
    pf::Bounds r = nav.right_cover->contentBounds();
    // For a width of 640 the left cover would span -320 to 0 and the right one 640 to 960, so
    // neither overlaps the content.
    EXPECT_DOUBLE_EQ(l.xMin, -app->W / 2);
    EXPECT_DOUBLE_EQ(l.xMax, 0);
    EXPECT_DOUBLE_EQ(r.xMin, app->W);
    EXPECT_DOUBLE_EQ(r.xMax, app->W * 1.5);
    EXPECT_DOUBLE_EQ(l.yMin, 0);
    EXPECT_DOUBLE_EQ(l.yMax, app->H);
    EXPECT_EQ(nav.left_cover->fill.r, 0);
    // Purging the scenes must also clear both cover handles, not just take the covers off the
    // stage.
    nav.purgeScenes();
    EXPECT_FALSE(nav.left_cover);
    EXPECT_FALSE(nav.right_cover);
}

}  // namespace
