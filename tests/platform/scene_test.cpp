/*
 * Drives a scene manager through switches, reloads, purges and overlays, and checks the exact
 * order of the events its scenes receive. The fixture registers scenes whose listeners append to
 * one shared log, and the tests compare that log with the expected sequence. The clock is virtual,
 * so events due at the end of a fade or in a later reload step appear after rt.advance, not during
 * the call that started them. Many tests first call enter() to start from a settled scene and an
 * empty log.
 */
#include "platform/scene.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class SceneTest : public ::testing::Test {
protected:
    // Declaration order matters here: tr is built from rt, and sm from rt, display and tr. Members
    // are constructed top down and destroyed bottom up, so sm goes before the objects it was
    // given.
    pf::Runtime rt{pf::Runtime::Clock::Virtual};
    pf::Display display;
    pf::Transitions tr{rt};
    pf::SceneManager sm{rt, display, tr};
    Log log;
    // Counts factory runs per scene, which tells a fresh load of the module from a mere
    // createScene on one already loaded.
    std::map<std::string, int> loads;
    // Extra handlers per "path:event", run after the logging listener.
    std::map<std::string, std::function<void(pf::SceneEvent&)>> on;

    // Registers a scene that logs "path:event", with "+k" when the event
    // carries params {"k": ...} and "@name" for an overlay's sceneName.
    void reg(const std::string& path) {
        // Both lambdas copy path, because they run after reg() has returned and its reference
        // parameter may be gone.
        sm.registerScene(path, [this, path](pf::SceneManager& m) {
            loads[path]++;
            auto scene = m.newScene();
            for (const char* ev : {"createScene", "willEnterScene", "enterScene", "exitScene",
                                   "didExitScene", "destroyScene", "overlayBegan", "overlayEnded"}) {
                scene->addEventListener(ev, [this, path](pf::SceneEvent& e) {
                    std::string line = path + ":" + e.name;
                    // Params {"k": 1} turn "Controller.home:createScene" into
                    // "Controller.home:createScene+1"; null params add nothing.
                    if (e.params.is_object() && e.params.contains("k"))
                        line += "+" + e.params["k"].dump();
                    if (!e.sceneName.empty()) line += "@" + e.sceneName;
                    log.push_back(line);
                    // The line is logged before the handler runs, so events from a switch made
                    // inside the handler follow it. Using find rather than operator[] avoids
                    // adding an empty std::function, which would throw when called.
                    if (auto it = on.find(path + ":" + e.name); it != on.end()) it->second(e);
                });
            }
            return scene;
        });
    }

    static pf::SceneOptions fade(double time = 230, pf::json params = nullptr) {
        pf::SceneOptions o;
        o.effect = "crossFade";
        o.time = time;
        o.params = std::move(params);
        return o;
    }

    // Switches and lets the transition end, then clears the log.
    void enter(const std::string& path) {
        // The 300 ms outlast the 230 ms fade, so enterScene has been sent by the time the log is
        // cleared. Handlers put in `on` before this call also run during it.
        sm.gotoScene(path, fade());
        rt.advance(300);
        log.clear();
    }

    void SetUp() override {
        // Controller.present is left out on purpose: the unknown-scene test needs a path with no
        // registration.
        for (const char* p : {"Controller.start", "Controller.home", "Controller.dice",
                              "Controller.gacha", "Controller.shop"})
            reg(p);
    }
};

TEST_F(SceneTest, FirstSwitchSendsCreateWillEnterThenEnterAfterTheFade) {
    sm.gotoScene("Controller.home", fade(230, {{"k", 1}}));
    EXPECT_EQ(log, (Log{"Controller.home:createScene+1", "Controller.home:willEnterScene+1"}));
    EXPECT_EQ(sm.getCurrentSceneName(), "Controller.home");
    EXPECT_TRUE(sm.loaded("Controller.home"));
    auto view = sm.scene("Controller.home")->view;
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parent(), sm.scenesGroup().get());
    // One millisecond short of the 230 ms fade, so enterScene must still be pending; the next
    // advance takes the total to 239.
    rt.advance(229);
    EXPECT_EQ(log.size(), 2u);
    rt.advance(10);
    EXPECT_EQ(log.back(), "Controller.home:enterScene+1");
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(SceneTest, SwitchRunsAllButEnterInsideTheCallAndCrossFades) {
    enter("Controller.home");
    std::string currentDuringExit;
    // Records the current name while the old scene is leaving: the manager already reports the new
    // one at that point.
    on["Controller.home:exitScene"] = [&](pf::SceneEvent&) {
        currentDuringExit = sm.getCurrentSceneName();
    };
    auto homeView = sm.scene("Controller.home")->view;
    sm.gotoScene("Controller.dice", fade(230, {{"k", 2}}));
    // The new scene is created between the old one's exitScene and didExitScene, and the params
    // reach the incoming scene alone.
    EXPECT_EQ(log, (Log{"Controller.home:exitScene", "Controller.dice:createScene+2",
                        "Controller.home:didExitScene", "Controller.dice:willEnterScene+2"}));
    EXPECT_EQ(currentDuringExit, "Controller.dice");
    auto diceView = sm.scene("Controller.dice")->view;

    rt.advance(116);  // half way through the fade
    // 116 of 230 ms is about 0.504 of the fade. The tolerance is loose for the single alpha, but
    // the two alphas must add up to 1 almost exactly.
    EXPECT_NEAR(diceView->alpha, 0.5, 0.1);
    EXPECT_NEAR(homeView->alpha + diceView->alpha, 1, 1e-9);
    rt.advance(229 - 116);
    EXPECT_EQ(log.size(), 4u);
    rt.advance(10);
    EXPECT_EQ(log.back(), "Controller.dice:enterScene+2");
    EXPECT_EQ(homeView->alpha, 0);
    EXPECT_EQ(diceView->alpha, 1);

    // Back to a scene that kept its view: no create event, no new load.
    log.clear();
    sm.gotoScene("Controller.home", fade());
    EXPECT_EQ(log, (Log{"Controller.dice:exitScene", "Controller.dice:didExitScene",
                        "Controller.home:willEnterScene"}));
    EXPECT_EQ(loads["Controller.home"], 1);
}

// A switch is a new screen to a renderer, which draws it whole; the fade's
// frames and an overlay are not.
TEST_F(SceneTest, ASwitchChangesTheScreenKeyAndItsFadeDoesNot) {
    enter("Controller.home");
    auto key = display.drawState().screenKey;
    sm.showOverlay("Controller.shop");
    rt.advance(300);
    EXPECT_EQ(display.drawState().screenKey, key);
    sm.gotoScene("Controller.dice", fade());
    EXPECT_NE(display.drawState().screenKey, key);
    // Takes the new screen's key, so the last check compares two moments of the same fade.
    key = display.drawState().screenKey;
    rt.advance(116);
    EXPECT_EQ(display.drawState().screenKey, key);
}

TEST_F(SceneTest, SwitchAskedForInsideWillEnterIsAFullSwitchOfItsOwn) {
    on["Controller.start:willEnterScene"] = [&](pf::SceneEvent&) {
        sm.gotoScene("Controller.home", fade());
    };
    sm.gotoScene("Controller.start", fade());
    EXPECT_EQ(log, (Log{"Controller.start:createScene", "Controller.start:willEnterScene",
                        "Controller.start:exitScene", "Controller.home:createScene",
                        "Controller.start:didExitScene", "Controller.home:willEnterScene"}));
    EXPECT_EQ(sm.getCurrentSceneName(), "Controller.home");
    // Long enough for both 230 ms fades, so a late enterScene from the abandoned switch would show
    // up in the count below.
    rt.advance(500);
    EXPECT_EQ(log.back(), "Controller.home:enterScene");
    EXPECT_EQ(std::count(log.begin(), log.end(), "Controller.start:enterScene"), 0);
}

TEST_F(SceneTest, SwitchToTheCurrentSceneReloadsAtOneMillisecondSteps) {
    enter("Controller.dice");
    int hookCalls = 0;
    // The hook counts the call and leaves the work to baseReloadScene, passing its result back.
    sm.hooks.reloadScene = [&] {
        hookCalls++;
        return sm.baseReloadScene();
    };
    sm.gotoScene("Controller.dice", fade(230, {{"k", 3}}));
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(log, (Log{"Controller.dice:exitScene"}));
    const Log steps{"Controller.dice:didExitScene", "Controller.dice:willEnterScene",
                    "Controller.dice:enterScene"};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        rt.advance(1);
        // exitScene is already logged, so after step i the size is i + 2: 2, 3, then 4.
        ASSERT_EQ(log.size(), i + 2);
        EXPECT_EQ(log.back(), steps[i]);  // no params, no create
    }
    rt.advance(100);
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(SceneTest, ReloadWithNoCurrentSceneDoesNothing) {
    EXPECT_FALSE(sm.reloadScene());
    rt.advance(10);
    EXPECT_TRUE(log.empty());
}

TEST_F(SceneTest, PurgeTakesOnlyScenesThatHaveEntered) {
    enter("Controller.home");
    sm.gotoScene("Controller.dice", fade());
    // No time passes between the two switches, so dice's fade cannot end. Gacha does enter during
    // the advance, but it is the current scene and keeps its view, which leaves home as the one to
    // purge.
    sm.gotoScene("Controller.gacha", fade());  // dice never got enter
    rt.advance(300);
    log.clear();
    sm.purgeAll();
    EXPECT_EQ(log, (Log{"Controller.home:destroyScene"}));
    EXPECT_FALSE(sm.scene("Controller.home")->view);
    EXPECT_TRUE(sm.scene("Controller.dice")->view);
    EXPECT_TRUE(sm.scene("Controller.gacha")->view);
    EXPECT_TRUE(sm.loaded("Controller.home"));

    // A purged scene is created again on its next visit; its module stays.
    log.clear();
    sm.gotoScene("Controller.home", fade());
    // Entry 0 is the exitScene of gacha, the scene being left.
    EXPECT_EQ(log[1], "Controller.home:createScene");
    EXPECT_EQ(loads["Controller.home"], 1);
}

TEST_F(SceneTest, RemoveAllDestroysAndUnloadsEveryOtherScene) {
    enter("Controller.home");
    enter("Controller.dice");
    sm.removeAll();
    EXPECT_EQ(log, (Log{"Controller.home:destroyScene"}));
    EXPECT_FALSE(sm.loaded("Controller.home"));
    EXPECT_TRUE(sm.loaded("Controller.dice"));
    sm.gotoScene("Controller.home", fade());
    EXPECT_EQ(loads["Controller.home"], 2);
}

TEST_F(SceneTest, OverlayShowAndHideOrder) {
    enter("Controller.dice");
    sm.showOverlay("Controller.shop", {});
    EXPECT_EQ(log, (Log{"Controller.shop:createScene", "Controller.shop:willEnterScene",
                        "Controller.shop:enterScene",
                        "Controller.dice:overlayBegan@Controller.shop"}));
    EXPECT_EQ(sm.getCurrentSceneName(), "Controller.dice");
    // Holding the view here lets the test check that it was removed after the scene is unloaded.
    auto overlayView = sm.scene("Controller.shop")->view;
    EXPECT_EQ(sm.scenesGroup()->children().back(), overlayView);

    log.clear();
    sm.hideOverlay();
    // Unlike a scene left by a switch, a hidden overlay is destroyed and unloaded at once, before
    // the scene beneath hears overlayEnded.
    EXPECT_EQ(log, (Log{"Controller.shop:exitScene", "Controller.shop:didExitScene",
                        "Controller.shop:destroyScene",
                        "Controller.dice:overlayEnded@Controller.shop"}));
    EXPECT_TRUE(overlayView->removed());
    EXPECT_FALSE(sm.loaded("Controller.shop"));
    EXPECT_EQ(sm.getCurrentSceneName(), "Controller.dice");

    log.clear();
    sm.hideOverlay();  // none open
    EXPECT_TRUE(log.empty());

    // The next show runs the module afresh.
    sm.showOverlay("Controller.shop", {});
    EXPECT_EQ(loads["Controller.shop"], 2);
    EXPECT_EQ(log.front(), "Controller.shop:createScene");
}

TEST_F(SceneTest, SwitchAndReloadHideTheOverlayThroughTheHook) {
    enter("Controller.dice");
    int hides = 0;
    sm.hooks.hideOverlay = [&] {
        hides++;
        sm.baseHideOverlay();
    };
    sm.showOverlay("Controller.shop", {});
    sm.reloadScene();
    EXPECT_EQ(hides, 1);
    // Lets the reload's later 1 ms steps finish, so their events do not mix with the next
    // overlay's.
    rt.advance(10);
    sm.showOverlay("Controller.shop", {});
    log.clear();
    sm.gotoScene("Controller.home", fade());
    EXPECT_EQ(hides, 2);
    // Entries 0 to 2 are the overlay's own exitScene, didExitScene and destroyScene, so it is
    // fully closed before dice starts to leave.
    EXPECT_EQ(log[3], "Controller.dice:overlayEnded@Controller.shop");
    EXPECT_EQ(log[4], "Controller.dice:exitScene");
}

TEST_F(SceneTest, UnknownSceneThrowsAndChangesNothing) {
    enter("Controller.home");
    EXPECT_THROW(sm.gotoScene("Controller.present", fade()), std::invalid_argument);
    EXPECT_EQ(sm.getCurrentSceneName(), "Controller.home");
    // The throw comes before any event is sent, so home does not even get exitScene.
    EXPECT_TRUE(log.empty());
}

TEST(SceneOptions, FromRecord) {
    auto o = pf::SceneOptions::fromJson({{"effect", "crossFade"}, {"time", 230}, {"params", {{"a", 1}}}});
    EXPECT_EQ(o.effect, "crossFade");
    EXPECT_EQ(o.time, 230);
    EXPECT_EQ(o.params, (pf::json{{"a", 1}}));
    // A null record is accepted and gives an empty effect and null params instead of an exception.
    auto none = pf::SceneOptions::fromJson(nullptr);
    EXPECT_EQ(none.effect, "");
    EXPECT_TRUE(none.params.is_null());
}

}  // namespace
