// The prize wheel: the sector rule and the prize effects, and the wheel on
// the physics world stepped by the runtime's frames on the virtual clock,
// against a scripted server on loopback for the ticket's request.
#include <cmath>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "billing_support.h"
#include "Controller/playerInfo.h"
#include "Controller/point.h"
#include "Module/convert/convert.h"
#include "Module/display/DisplayHelpers.h"
#include "game_app.h"
#include "Module/roulette/roulette.h"
#include "Module/roulette/roulette_model.h"
#include "road_support.h"

using billingtest::Heard;
using game::RouletteModel;
using game::RouletteWheel;
using json = nlohmann::json;
using roadtest::Answer;
using roadtest::ScriptedServer;

namespace {

// One frame at 60 frames a second, in milliseconds (about 16.67). Advancing the clock by this much
// lets the physics world take one step.
constexpr double kFrame = 1000.0 / 60.0;

// The server is returned straight from the return expression, so it is built in the caller's
// place. It can be neither copied nor moved, and its listening thread holds its address, so a
// named local would not compile here.
ScriptedServer answeringServer() {
    return ScriptedServer([](const roadtest::Received&, int) {
        return Answer{200, json{{"result", "success"}, {"my_item", 4}}.dump()};
    });
}

// Takes a server that is already built, because its port is known only once its constructor has
// bound it.
testsupport::TestAppOptions optionsFor(const ScriptedServer& server) {
    testsupport::TestAppOptions o = testsupport::TestAppOptions::screens();
    o.apiHost = server.host();
    return o;
}

// What a prize changed: the counter, the two record counts, the ticket
// requests that reached the server, the alerts shown.
struct Effects {
    // The field order matters: the case table below fills this struct by position, so {0, 2, 0, 0,
    // 1} means two on exp and one alert.
    double counter = 0, exp = 0, rarity = 0;
    std::size_t shares = 0, alerts = 0;
};

// Adds one for each path that matches, as the comparison counts as 0 or 1. The paths are already
// stripped of the server's base path.
std::size_t shareRequests(const ScriptedServer& server) {
    std::size_t n = 0;
    for (const auto& r : server.received()) n += r.path == "incentive/share.php";
    return n;
}

// Settles first, since a ticket's request may still be in flight and would be missing from shares.
// The values are running totals, with an unset counter or record field read as 0, so a test that
// reuses an app has to subtract an earlier reading.
Effects effects(game::App& app, const ScriptedServer& server) {
    roadtest::settle(app);
    Effects e;
    e.counter = app.strength.point.value_or(0);
    e.exp = game::convert::memberNumber(app.playerInfoData, "exp_num", 0);
    e.rarity = game::convert::memberNumber(app.playerInfoData, "rarity", 0);
    e.shares = shareRequests(server);
    e.alerts = app.systemUI.alerts().size();
    return e;
}

// A wheel shown on a fresh app, grown to its full size, with the model's
// "get" events heard.
struct Rig {
    // Seeds the app's runtime before the wheel exists, so that the wheel's brake delays can be
    // foretold from the same seed. A random draw added between the seeding and the stop would
    // shift them and break the seeded spin test.
    explicit Rig(std::uint32_t seed = 7) : t(optionsFor(server)), roulette(*t) {
        t->runtime.seed(seed);
        billingtest::signIn(*t);
        roulette.model().addEventListener(gets.listener);
        wheel = roulette.new_();
        wheel->show();
        // The growing ends at about 300 ms, so 400 ms leaves the wheel at its full size.
        t->runtime.advance(400);
    }
    game::App& app() { return *t; }
    // In degrees per second, the unit the spin test converts its expected speeds to.
    double omega() { return t->physics.angularVelocity(wheel->body()); }

    // Members are built in this order: the server must be listening before the app takes its host,
    // and the app must exist before the module that refers to it. Destruction runs the other way.
    ScriptedServer server = answeringServer();
    testsupport::TestApp t;
    game::Roulette roulette;
    Heard gets;
    std::shared_ptr<RouletteWheel> wheel;  // last: it goes first
};

}  // namespace

TEST(RouletteModel, SectorRuleDropsTheSignAndTheFraction) {
    // Sectors are 30 degrees wide and numbered from 1. For -725 the sign goes, 725 leaves 5 after
    // two full turns, and 5 lies in sector 1; 3695 leaves 95, which lies in sector 4. A rotation
    // that is not finite falls back to sector 1.
    const std::vector<std::pair<double, int>> cases = {
        {0, 1},      {29.99, 1}, {30, 2},   {-30, 2},  {-725, 1}, {359.9, 12}, {360, 1},
        {330, 12},   {-331, 12}, {185, 7},  {-3600 - 95, 4},  {NAN, 1},  {INFINITY, 1},
    };
    for (const auto& [rotation, sector] : cases) EXPECT_EQ(RouletteModel::sector(rotation), sector) << rotation;

    ScriptedServer server = answeringServer();
    testsupport::TestApp t(optionsFor(server));
    game::Roulette roulette(*t);
    Heard heard;
    roulette.model().addEventListener(heard.listener);
    // One call both returns the prize entry and announces it to the listeners; -725 picks sector
    // 1, so the first entry is expected.
    const json entry = roulette.model().get(-725);
    EXPECT_EQ(entry, (json{{"key", 2}, {"value", 10}}));
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0], (json{{"name", "roulette_model-get"}, {"data", entry}}));
}

TEST(RouletteModel, PublishAppliesEachKindWithItsAlert) {
    struct Case {
        json entry;
        Effects change;  // counter, exp, rarity, shares, alerts
        const char* text;  // the alert's message; null: no alert
    };
    // Keys and values may be numbers or numeric strings. A value that is missing or does not read
    // as a number gives way to a default that depends on the key: 1 for key 1, 5 for key 2 and 3
    // for key 4. An unknown or missing key changes nothing and shows no alert.
    const std::vector<Case> cases = {
        {{{"key", 1}, {"value", 2}}, {0, 2, 0, 0, 1}, "経験値15up薬を2個手に入れました。"},
        {{{"key", "1"}, {"value", "x"}}, {0, 1, 0, 0, 1}, "経験値15up薬を1個手に入れました。"},
        {{{"key", 2}, {"value", 15}}, {15, 0, 0, 0, 1}, "経験値を15手に入れました。"},
        {{{"key", 2}, {"value", nullptr}}, {5, 0, 0, 0, 1}, "経験値を5手に入れました。"},
        {{{"key", 3}, {"value", 1}}, {0, 0, 0, 1, 1}, "チケットを手に入れました。"},
        {{{"key", 4}, {"value", "5"}}, {0, 0, 5, 0, 1}, "レア遭遇力が5アップしました。"},
        {{{"key", 4}}, {0, 0, 3, 0, 1}, "レア遭遇力が3アップしました。"},
        {{{"key", 5}, {"value", 1}}, {0, 0, 0, 0, 0}, nullptr},
        {{{"value", 1}}, {0, 0, 0, 0, 0}, nullptr},
    };
    // Each case gets its own server and app, so the totals start at zero and can be compared
    // directly with the expected change.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        ScriptedServer server = answeringServer();
        testsupport::TestApp t(optionsFor(server));
        billingtest::signIn(*t);
        game::Roulette roulette(*t);
        roulette.model().publish(c.entry);
        const Effects e = effects(*t, server);
        EXPECT_EQ(e.counter, c.change.counter);
        EXPECT_EQ(e.exp, c.change.exp);
        EXPECT_EQ(e.rarity, c.change.rarity);
        EXPECT_EQ(e.shares, c.change.shares);
        // This has to stop the test on a mismatch, because the alert is then read with back(),
        // which must not be called on an empty list.
        ASSERT_EQ(e.alerts, c.change.alerts);
        if (c.text) {
            const auto alert = t->systemUI.alerts().back();
            EXPECT_EQ(alert.title, "");
            EXPECT_EQ(alert.message, c.text);
            EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
        }
        // Only the ticket case posts here. Its type is "roulette-" followed by exactly 14 digits;
        // at() throws if the field did not arrive.
        for (const auto& r : server.received()) {
            if (r.path != "incentive/share.php") continue;
            EXPECT_TRUE(std::regex_match(r.fields.at("type"), std::regex("roulette-[0-9]{14}"))) << r.fields.at("type");
        }
    }
}

TEST(RouletteModel, CountsStartAtZeroAndTheNextStartDropsThem) {
    ScriptedServer server = answeringServer();
    testsupport::TestApp t(optionsFor(server));
    {
        // The inner scope ends this module before the app it refers to is started again.
        game::Roulette roulette(*t);
        roulette.model().publish({{"key", 1}, {"value", 2}});
        roulette.model().publish({{"key", 1}, {"value", 1}});
        roulette.model().publish({{"key", 4}, {"value", 5}});
        // Prizes add up within one run: 2 and then 1 make 3.
        EXPECT_EQ(t->playerInfoData["exp_num"], 3);
        EXPECT_EQ(t->playerInfoData["rarity"], 5);
    }
    // The record's load at a start keeps its own fields only.
    t.start(optionsFor(server));
    t->playerInfo.init();
    EXPECT_FALSE(t->playerInfoData.contains("exp_num"));
    EXPECT_FALSE(t->playerInfoData.contains("rarity"));
    game::Roulette roulette(*t);
    roulette.model().publish({{"key", 4}, {"value", 1}});
    // It would be 6 if the 5 granted before the restart had been kept.
    EXPECT_EQ(t->playerInfoData["rarity"], 1);
}

TEST(RouletteWheel, ShowBuildsThePopupOnABodyOfTheWheelsBox) {
    ScriptedServer server = answeringServer();
    testsupport::TestApp t(optionsFor(server));
    game::Roulette roulette(*t);
    auto wheel = roulette.new_();
    Heard heard;
    wheel->addEventListener(heard.listener);
    auto group = wheel->show();
    ASSERT_TRUE(group);
    EXPECT_TRUE(t->physics.running());
    EXPECT_EQ(t->physics.bodyCount(), 1u);
    const double W = t->W, H = t->H;
    // The finish event is due at the end of the growing: not yet at 299 ms, but there by 319 ms.
    // The margin leaves room for the frame on which it falls.
    t->runtime.advance(299);
    EXPECT_TRUE(heard.events.empty());
    t->runtime.advance(20);
    EXPECT_EQ(heard.names(), std::vector<std::string>{"roulette-create-finish"});

    // Gives an object's centre on the screen. Going through localToContent takes in the position
    // and scale of its parent groups, which its own x and y would not.
    auto at = [](const pf::ObjectPtr& o) { return o->localToContent({o->width() / 2, o->height() / 2}); };
    EXPECT_NEAR(at(wheel->wheel()).x, W / 2, 0.01);
    EXPECT_NEAR(at(wheel->wheel()).y, H / 2 - 10, 0.01);
    EXPECT_NEAR(at(wheel->startButton()).y, H - 220, 0.01);
    EXPECT_NEAR(at(wheel->closeButton()).y, H - 80, 0.01);
    EXPECT_EQ(wheel->startButton()->fields["value"], "play");
    EXPECT_EQ(wheel->stopButton()->fields["value"], "stop");
    EXPECT_EQ(wheel->closeButton()->fields["value"], "back");
    EXPECT_FALSE(wheel->stopButton()->isVisible);
    EXPECT_NEAR(group->child(0)->alpha, 0.8, 1e-9);

    // A box of the picture's 480 x 480 at density 1: 16 m across, 30 units to the metre.
    EXPECT_NEAR(t->physics.mass(wheel->body()), 256, 0.01);
    // The moment of inertia of a solid rectangle about its centre is mass * (w² + h²) / 12, here
    // 256 * 512 / 12, or about 10922.67.
    EXPECT_NEAR(t->physics.inertia(wheel->body()), 256.0 * (16 * 16 + 16 * 16) / 12, 0.5);

    // The taps go to the module, and no further.
    Heard taps;
    roulette.addEventListener(taps.listener);
    int beneath = 0;
    // A full-screen rectangle behind the popup counts the taps that get through. It must be
    // hit-testable and at the back, or a count of zero would prove nothing.
    auto under = t->display.createRect(nullptr, 0, 0, W, H);
    under->isHitTestable = true;
    under->addTap([&beneath](pf::TouchEvent&) { return ++beneath, true; });
    under->toBack();
    t->screen.tapAt(W / 2, H - 220);
    t->screen.tapAt(W / 2, H - 80);
    t->screen.tapAt(20, 20);  // the black layer
    // Three taps give two events: the one on the black layer is swallowed without being reported.
    ASSERT_EQ(taps.events.size(), 2u);
    EXPECT_EQ(taps.events[0], (json{{"name", "roulette-tapEventListener"}, {"value", "play"}}));
    EXPECT_EQ(taps.events[1]["value"], "back");
    EXPECT_EQ(beneath, 0);
}

TEST(RouletteWheel, ASpinFromASeedBrakesAtItsDelaysAndGrantsOnePrize) {
    // The two delays the seed gives, drawn as the wheel draws them.
    pf::Runtime probe;
    probe.seed(7);
    // The draws must keep this order, as the first number is the wait before the first brake and
    // the second the wait between the two brakes.
    const int first = probe.randomInt(1000, 2000), second = probe.randomInt(1000, 2000);

    Rig rig(7);
    game::App& app = rig.app();
    const double inertia = app.physics.inertia(rig.wheel->body());
    // A torque acts for one step: it changes the speed by torque / inertia * step.
    auto change = [&](double torque) { return torque / inertia / 60 * 180 / std::numbers::pi; };

    ASSERT_TRUE(rig.wheel->play());
    EXPECT_FALSE(rig.wheel->startButton()->isVisible);
    EXPECT_TRUE(rig.wheel->stopButton()->isVisible);
    app.runtime.advance(kFrame);
    const double spin = change(RouletteWheel::kSpinTorque);
    EXPECT_NEAR(rig.omega(), spin, 1e-3 * std::fabs(spin));
    app.runtime.advance(1000);
    EXPECT_LT(rig.wheel->wheel()->rotation, -900);  // anticlockwise on screen

    ASSERT_TRUE(rig.wheel->stop());
    // One millisecond before the first brake is due, the wheel must still turn at full speed.
    app.runtime.advance(first - 1);
    EXPECT_NEAR(rig.omega(), spin, 1e-3 * std::fabs(spin));
    app.runtime.advance(kFrame + 1);
    const double braked = spin + change(RouletteWheel::kFirstBrakeTorque);
    EXPECT_NEAR(rig.omega(), braked, 1e-3 * std::fabs(spin));
    // The clock now stands at first + second - 1 ms after the stop, just short of the last brake.
    // The second delay therefore runs from the first brake, not from the stop.
    app.runtime.advance(second - kFrame - 1);
    EXPECT_NEAR(rig.omega(), braked, 1e-3 * std::fabs(spin));
    EXPECT_TRUE(rig.gets.events.empty());
    app.runtime.advance(2);
    // The prize is read at the last torque, from the rotation of that moment.
    ASSERT_EQ(rig.gets.events.size(), 1u);
    const double readAt = rig.wheel->wheel()->rotation;
    // The next frame lets the last torque act. It cancels the speed that is left, so the wheel
    // rests where the prize was read.
    app.runtime.advance(kFrame);
    EXPECT_NEAR(rig.omega(), 0, 0.05);
    EXPECT_NEAR(rig.wheel->wheel()->rotation, readAt, 0.01);
    EXPECT_EQ(RouletteModel::sector(readAt), 11);  // where seed 7 stops
    // Sectors count from 1 and the prize table from 0, so sector 11 is entry 10.
    EXPECT_EQ(rig.gets.events[0]["data"], RouletteModel::prizes()[10]);
    EXPECT_TRUE(rig.wheel->startButton()->isVisible);
    EXPECT_FALSE(rig.wheel->stopButton()->isVisible);
    app.runtime.advance(5000);
    EXPECT_EQ(rig.gets.events.size(), 1u);
    const Effects granted = effects(app, rig.server);
    EXPECT_EQ(granted.alerts, 1u);
    EXPECT_EQ(granted.rarity, 1) << "sector 11's prize, once";
    EXPECT_EQ(granted.exp + granted.counter + static_cast<double>(granted.shares), 0);
}

// Spins rig's wheel and brakes it, stopping it at rotation while the brake
// runs: the prize is then read there.
void spinTo(Rig& rig, double rotation) {
    // A failed ASSERT in this helper returns from the helper only and the calling test goes on, so
    // callers also check that a new "get" event came.
    game::App& app = rig.app();
    ASSERT_TRUE(rig.wheel->play());
    app.runtime.advance(kFrame);
    ASSERT_TRUE(rig.wheel->stop());
    app.runtime.advance(RouletteWheel::kBrakeDelayMax);  // the first brake has come
    // With its speed taken away, the wheel stays at the given rotation until the last brake reads
    // it.
    app.physics.setAngularVelocity(rig.wheel->body(), 0);
    app.physics.setRotation(rig.wheel->body(), rotation);
    app.runtime.advance(RouletteWheel::kBrakeDelayMax);  // and the last
}

TEST(RouletteWheel, EachSectorGrantsItsPrize) {
    Rig rig;
    game::App& app = rig.app();
    // The target angle for sector 3 is -(1080 + 60 + 15) = -1155; without its sign and full turns
    // that leaves 75, in the middle of the 60 to 90 range. All sectors share one rig, hence the
    // readings before and after each spin.
    for (int sector = 1; sector <= RouletteModel::kSectors; sector++) {
        SCOPED_TRACE(sector);
        const json& prize = RouletteModel::prizes()[static_cast<std::size_t>(sector - 1)];
        const Effects before = effects(app, rig.server);
        const std::size_t gets = rig.gets.events.size();
        // The middle of the sector, a few turns on.
        spinTo(rig, -(360.0 * sector + 30.0 * (sector - 1) + 15));
        const Effects after = effects(app, rig.server);
        ASSERT_EQ(rig.gets.events.size(), gets + 1);
        EXPECT_EQ(rig.gets.events.back()["data"], prize);
        const int key = prize["key"], value = prize["value"];
        EXPECT_EQ(after.exp - before.exp, key == 1 ? value : 0);
        EXPECT_EQ(after.counter - before.counter, key == 2 ? value : 0);
        EXPECT_EQ(after.shares - before.shares, key == 3 ? 1u : 0u);
        EXPECT_EQ(after.rarity - before.rarity, key == 4 ? value : 0);
        EXPECT_EQ(after.alerts - before.alerts, 1u);
    }
}

TEST(RouletteWheel, APrizeIsGrantedOncePerSpinOnABoundaryAndWithTapsDuringTheSpin) {
    Rig rig;
    game::App& app = rig.app();
    EXPECT_FALSE(rig.wheel->stop()) << "stop before play";
    for (int sector = 1; sector <= RouletteModel::kSectors; sector++) {
        SCOPED_TRACE(sector);
        const std::size_t gets = rig.gets.events.size();
        const Effects before = effects(app, rig.server);
        // Rounding may put a boundary on either side, so only the number of prizes and alerts is
        // checked, not which prize it was.
        spinTo(rig, -30.0 * sector);  // on the boundary of two sectors
        EXPECT_EQ(rig.gets.events.size(), gets + 1);
        EXPECT_EQ(effects(app, rig.server).alerts - before.alerts, 1u);
    }

    // Taps on the start and stop pictures while it turns and brakes.
    game::Listener answer = game::makeListener([&rig](json& e) {
        // The wheel does not act on its own taps: the module reports them and a listener has to
        // call play or stop, as this one does.
        if (e["value"] == "play") rig.wheel->play();
        if (e["value"] == "stop") rig.wheel->stop();
    });
    rig.roulette.addEventListener(answer);
    // Closes the alerts left by the spins above before the screen is tapped.
    while (app.systemUI.clickTopAlert(1)) {
    }
    const std::size_t gets = rig.gets.events.size();
    const double x = app.W / 2, y = app.H - 220;
    app.screen.tapAt(x, y);  // start
    app.runtime.advance(500);
    EXPECT_FALSE(rig.wheel->play());
    // The stop picture takes the start picture's place while the wheel turns, so the same point
    // now means stop.
    app.screen.tapAt(x, y);  // stop
    EXPECT_FALSE(rig.wheel->is_stoping);
    app.runtime.advance(500);
    EXPECT_FALSE(rig.wheel->play());
    EXPECT_FALSE(rig.wheel->stop());
    app.screen.tapAt(x, y);  // stop again: the stop picture still shows
    app.runtime.advance(1500);
    // It is now 2000 ms since the first stop tap, so the first brake has come and this tap falls
    // in the braking.
    app.screen.tapAt(x, y);
    app.runtime.advance(8000);
    EXPECT_EQ(rig.gets.events.size(), gets + 1);
}

TEST(RouletteWheel, ClosedMidSpinGrantsNothingAndLeavesNoBody) {
    for (const bool braking : {false, true}) {
        SCOPED_TRACE(braking);
        Rig rig;
        game::App& app = rig.app();
        ASSERT_TRUE(rig.wheel->play());
        app.runtime.advance(500);
        if (braking) {
            ASSERT_TRUE(rig.wheel->stop());
            app.runtime.advance(RouletteWheel::kBrakeDelayMax);
        }
        // Holding the group here lets the test watch it fade after the wheel has let go of its
        // work.
        auto group = rig.wheel->group();
        // The second call must do nothing. The physics ends at once, while the group takes between
        // 150 and 350 ms to fade and leave.
        rig.wheel->remove();
        rig.wheel->remove();
        EXPECT_FALSE(app.physics.running());
        EXPECT_EQ(app.physics.bodyCount(), 0u);
        const auto steps = app.physics.steps();
        app.runtime.advance(150);
        EXPECT_FALSE(group->removed()) << "fading";
        EXPECT_LT(group->alpha, 1);
        app.runtime.advance(200);
        EXPECT_TRUE(group->removed());
        EXPECT_FALSE(rig.wheel->play());
        app.runtime.advance(5000);
        EXPECT_TRUE(rig.gets.events.empty());
        EXPECT_TRUE(app.systemUI.alerts().empty());
        EXPECT_EQ(app.physics.steps(), steps);
    }
}

TEST(RouletteWheel, TheEndOfTheWheelOrItsSceneEndsItsWorkAtOnce) {
    enum class End { RemovedThenDropped, SceneLeft, DroppedWithoutScene };
    for (const End end : {End::RemovedThenDropped, End::SceneLeft, End::DroppedWithoutScene}) {
        SCOPED_TRACE(static_cast<int>(end));
        Rig rig;
        game::App& app = rig.app();
        for (const char* path : {"Test.a", "Test.b"})
            app.scenes.registerScene(path, [](pf::SceneManager& m) { return m.newScene(); });
        app.scenes.gotoScene("Test.a");
        app.runtime.advance(100);
        // Ties the wheel's life to the scene. The last case goes without it, so there the
        // destructor alone has to clean up.
        if (end != End::DroppedWithoutScene) rig.wheel->endWith(*app.scenes.scene("Test.a"));
        ASSERT_TRUE(rig.wheel->play());
        app.runtime.advance(200);
        ASSERT_TRUE(rig.wheel->stop());
        // Both delays are at least 1000 ms, so after 500 ms the two brakes are still pending when
        // the wheel ends.
        app.runtime.advance(500);
        auto group = rig.wheel->group();
        switch (end) {
            case End::RemovedThenDropped:
                rig.wheel->remove();  // mid-fade, then the wheel goes
                app.runtime.advance(100);
                // Dropping the wheel cuts the fade short: the group must be gone without the clock
                // moving on.
                rig.wheel.reset();
                break;
            case End::SceneLeft:
                app.scenes.gotoScene("Test.b");
                EXPECT_TRUE(rig.wheel->removed());
                break;
            case End::DroppedWithoutScene:
                rig.wheel.reset();
                break;
        }
        EXPECT_TRUE(group->removed());
        EXPECT_FALSE(app.physics.running());
        EXPECT_EQ(app.physics.bodyCount(), 0u);
        // Longer than both delays together (at most 4000 ms), so a brake timer left behind would
        // show up as a prize.
        app.runtime.advance(5000);
        EXPECT_TRUE(rig.gets.events.empty());
        EXPECT_TRUE(app.systemUI.alerts().empty());
    }
}

TEST(Physics, StartsAreCountedAndTheLastStopEndsTheWorld) {
    pf::Runtime runtime;
    pf::Display display;
    pf::Physics physics(runtime);
    // Without a started world no body is made, and the id 0 stands for none.
    EXPECT_EQ(physics.addBody(display.newRect(nullptr, 0, 0, 60, 60), {}), 0u) << "no world";
    physics.start(0, 0);
    physics.start(0, 0);
    auto box = display.newRect(nullptr, 100, 100, 60, 60);
    const pf::BodyId id = physics.addBody(box, {});
    ASSERT_NE(id, 0u);
    EXPECT_NEAR(physics.mass(id), 4, 1e-4);  // 2 m x 2 m at density 1
    physics.applyTorque(id, 600);
    runtime.advance(1000);
    EXPECT_EQ(physics.steps(), 60u);
    EXPECT_NEAR(box->rotation, physics.rotation(id), 1e-9);
    EXPECT_GT(box->rotation, 0) << "a positive torque turns clockwise on screen";
    // The rectangle was made with its left edge at 100 and is 60 wide, so its centre is at 130,
    // and x reads the centre.
    EXPECT_NEAR(box->x, 130, 1e-3) << "the body stays at its object's place";
    physics.stop();
    EXPECT_TRUE(physics.running());
    // One start is still open, so the world runs on and drops the body at its next step.
    box->removeSelf();
    runtime.advance(kFrame);
    EXPECT_EQ(physics.bodyCount(), 0u) << "a removed object's body goes";
    physics.stop();
    EXPECT_FALSE(physics.running());
    runtime.advance(1000);
    // The 60 steps of the first second and the single frame after it; the last second adds none,
    // because the world has ended.
    EXPECT_EQ(physics.steps(), 61u);
}
