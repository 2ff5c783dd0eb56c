// The scene base: the lifecycle events as hooks, the scope that ends on
// exit before the exit hook, the view's taps, and registration by kPath.
#include "Controller/scene_controller.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Controller/charge.h"
#include "Controller/gacha.h"
#include "Controller/home.h"
#include "Controller/scenes.h"
#include "Controller/start.h"
#include "Controller/story.h"
#include "Controller/zukan.h"
#include "game_app.h"
#include "Module/sceneNavigator/sceneNavigator.h"

namespace {

using game::json;
using Log = std::vector<std::string>;

// Stands in for a view: tap() sends the value under kTapEvent, with a type field that only the
// two-argument handler in willEnter reads.
struct ProbeView : game::EventEmitter {
    static constexpr const char* kTapEvent = "probe_view-tapEventListener";
    void tap(const json& value) { dispatchEvent(json{{"name", kTapEvent}, {"value", value}, {"type", "t"}}); }
};

// A scene that logs its hooks ("hook+k" for params {k}) and what reaches it.
class ProbeScene : public game::SceneController {
public:
    static constexpr const char* kPath = "Controller.probe";
    explicit ProbeScene(game::App& app) : SceneController(app) {}

    // A member of the scene rather than of a visit, so a test can still tap it after the scene was
    // left.
    ProbeView view;
    Log log;
    bool timerRan = false;
    // Empty until the first willEnter, where calling it would throw std::bad_function_call; each
    // later visit replaces it with a guard of its own.
    std::function<void()> visitGuard;  // a callback guarded by the visit's scope

protected:
    void create(const json& p) override { log.push_back("create" + k(p)); }
    // Everything here belongs to one visit: the scope drops it on exit, so it has to be set up
    // again on each entry and not once in create.
    void willEnter(const json& p) override {
        log.push_back("willEnter" + k(p));
        // Both forms of handler are used, value alone and value with event. One tap runs both, in
        // the order they were added.
        listenTaps(view, [this](const json& value) { log.push_back("tap:" + value.dump()); });
        listenTaps(view, [this](const json& value, const json& event) {
            log.push_back("tap2:" + value.dump() + event.value("type", ""));
        });
        // Longer than the 300 ms that go() advances, so the timer is still pending when a test
        // leaves the scene straight after entering it.
        scope_.performWithDelay(1000, [this](const pf::TimerEvent&) { timerRan = true; });
        visitGuard = scope_.guard([this] { log.push_back("guarded"); });
    }
    void didEnter(const json& p) override { log.push_back("didEnter" + k(p)); }
    void exit() override {
        log.push_back("exit");
        visitGuard();  // the scope has ended: nothing
    }
    void didExit() override { log.push_back("didExit"); }
    void destroy() override { log.push_back("destroy"); }
    void overlayBegan(const std::string& name, const json& p) override { log.push_back("overlayBegan@" + name + k(p)); }
    void overlayEnded(const std::string& name) override { log.push_back("overlayEnded@" + name); }

private:
    // Params {"k": 1} give "+1". Null params, or an object without k, give an empty suffix.
    static std::string k(const json& p) { return p.is_object() && p.contains("k") ? "+" + p["k"].dump() : ""; }
};

// nav refers into app, so app must stay declared before it.
struct SceneBase : ::testing::Test {
    testsupport::TestApp app;
    game::SceneNavigator& nav = app->sceneNavigator;

    void SetUp() override {
        nav.registerScene<ProbeScene>();
        for (const char* path : {"Controller.other", "Controller.overlay"})
            nav.registerScene(path, [](pf::SceneManager& m) { return m.newScene(); });
    }
    // The scene has to have been entered first: the cast gives null for a path with no ProbeScene
    // made, and it is dereferenced here.
    ProbeScene& probe() { return *std::dynamic_pointer_cast<ProbeScene>(app->scenes.scene(ProbeScene::kPath)); }
    void go(const std::string& path, const json& options = nullptr) {
        nav.changeScene(path, options);
        // Past the 230 ms cross-fade, so didEnter of the new scene and didExit of the old one have
        // run on return.
        app->runtime.advance(300);
    }
};

}  // namespace

TEST_F(SceneBase, EachSceneEventRunsItsHookWithTheParams) {
    go(ProbeScene::kPath, {{"params", {{"k", 1}}}});
    ASSERT_TRUE(std::dynamic_pointer_cast<ProbeScene>(app->scenes.scene(ProbeScene::kPath)));  // made by its class
    ProbeScene& p = probe();
    EXPECT_EQ(p.log, (Log{"create+1", "willEnter+1", "didEnter+1"}));
    p.log.clear();

    nav.openOverlayScene("Controller.overlay", {{"params", {{"k", 2}}}});
    // Closed with no time passing since it opened; both overlay hooks must still arrive, in order,
    // and the ended one carries no params.
    nav.closeOverlayScene();
    app->runtime.advance(600);
    EXPECT_EQ(p.log, (Log{"overlayBegan@Controller.overlay+2", "overlayEnded@Controller.overlay"}));
    p.log.clear();

    go("Controller.other");
    EXPECT_EQ(p.log, (Log{"exit", "didExit"}));  // the guarded callback did not run
    p.log.clear();
    go(ProbeScene::kPath);
    go("Controller.other");
    p.log.clear();
    // The probe is already off screen, so the purge brings destroy alone, with no second exit
    // before it.
    nav.purgeScenes();
    EXPECT_EQ(p.log, (Log{"destroy"}));
}

TEST_F(SceneBase, TheVisitsWorkEndsWhenTheSceneIsLeft) {
    go(ProbeScene::kPath);
    ProbeScene& p = probe();
    p.visitGuard();
    EXPECT_EQ(p.log.back(), "guarded");
    go("Controller.other");
    // The timer had about 700 ms left when the scene was left, so 2000 ms would have fired it had
    // it survived.
    app->runtime.advance(2000);
    EXPECT_FALSE(p.timerRan);

    // A fresh visit starts its own round.
    go(ProbeScene::kPath);
    app->runtime.advance(1000);
    EXPECT_TRUE(p.timerRan);
}

TEST_F(SceneBase, TheViewsTapsReachTheSceneWhileItIsOnScreen) {
    go(ProbeScene::kPath);
    ProbeScene& p = probe();
    p.log.clear();
    p.view.tap("gacha");
    // Two near misses, another prefix and one extra letter at the end: neither may be logged, so
    // the event name has to match as a whole.
    p.view.dispatchEvent(json{{"name", "other_view-tapEventListener"}, {"value", "x"}});
    p.view.dispatchEvent(json{{"name", "probe_view-tapEventListenerX"}, {"value", "x"}});
    // A number stays a number on the way: it dumps as 3, while the string above keeps its quotes.
    p.view.tap(3);
    EXPECT_EQ(p.log, (Log{"tap:\"gacha\"", "tap2:\"gacha\"t", "tap:3", "tap2:3t"}));
    go("Controller.other");
    p.log.clear();
    // The view still dispatches, but the listeners went with the visit's scope.
    p.view.tap("gacha");
    EXPECT_TRUE(p.log.empty());
}

TEST_F(SceneBase, TheGamesScenesAreRegisteredByTheirPaths) {
    EXPECT_STREQ(game::StartScene::kPath, "Controller.start");
    EXPECT_STREQ(game::HomeScene::kPath, "Controller.home");
    EXPECT_STREQ(game::GachaScene::kPath, "Controller.gacha");
    EXPECT_STREQ(game::ZukanScene::kPath, "Controller.zukan");
    EXPECT_STREQ(game::ChargeScene::kPath, "Controller.charge");
    EXPECT_STREQ(game::StoryScene::kPath, "Controller.story");
    // SetUp registers only the probe, other and overlay scenes, so these six must come from the
    // app's own setup.
    for (const char* path : {game::StartScene::kPath, game::HomeScene::kPath, game::GachaScene::kPath,
                             game::ZukanScene::kPath, game::ChargeScene::kPath, game::StoryScene::kPath})
        EXPECT_TRUE(app->scenes.registered(path)) << path;
}
