// The prize wheel in the real game under the headless driver, against the
// local game server: screenshots of it spinning and at rest, and a ticket
// prize granted by the server. Set PIMLORIA_SHOTS to keep the pictures.
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "App.h"
#include "game_road.h"
#include "Module/roulette/roulette.h"
#include "Module/roulette/roulette_model.h"
#include "Module/sceneNavigator/sceneNavigator.h"

using game::RouletteModel;
using game::RouletteWheel;
using json = nlohmann::json;

namespace {

// How many points of a grid over the middle of the wheel (where its
// picture has its label) differ between two screenshots.
int wheelChanges(const gameroad::Screen& a, const gameroad::Screen& b, double cx, double cy) {
    int changed = 0;
    for (double dx = -120; dx <= 120; dx += 10) {
        for (double dy = -120; dy <= 120; dy += 10) changed += !a.at(cx + dx, cy + dy).near(b.at(cx + dx, cy + dy), 6);
    }
    return changed;
}

// Under the pointer: the wheel's ring outside its numbers, this far from
// the wheel's centre (the picture is 480 across, shown at its size).
constexpr double kUnderPointer = 190;

// The colour of the wheel picture in the middle of sector k (1 to 12) at
// kUnderPointer from its centre: sector 1 starts at 12 o'clock and the
// sectors go on clockwise.
gameroad::Rgb sectorColour(int k) {
    const double a = (RouletteModel::kSectorDegrees * (k - 1) + RouletteModel::kSectorDegrees / 2) *
                     std::numbers::pi / 180;
    return gameroad::resourceColour("Module/roulette/Images/wheel.png", 240 + kUnderPointer * std::sin(a),
                                    240 - kUnderPointer * std::cos(a));
}

// The screen shows sector k under the pointer: its colour, not its
// neighbours'.
void expectUnderPointer(const gameroad::Screen& shot, double cx, double cy, int k) {
    const gameroad::Rgb seen = shot.at(cx, cy - kUnderPointer);
    EXPECT_TRUE(seen.near(sectorColour(k), 8)) << seen << " for sector " << k << ": " << sectorColour(k);
    for (const int other : {k % 12 + 1, (k + 10) % 12 + 1})
        EXPECT_FALSE(seen.near(sectorColour(other), 8)) << "sector " << other;
}

int ticketAlerts(game::App& app) {
    int n = 0;
    for (const auto& a : app.systemUI.alerts()) n += a.message == app.settings.charge_potion_name + "を手に入れました。";
    return n;
}

}  // namespace

TEST(RouletteE2E, SpinsOnScreenComesToRestAndATicketPrizeIsGranted) {
    gameroad::LocalServer server;
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host(), nullptr, testsupport::contentPhone());
    d.wait(500);
    ASSERT_EQ(d.app().sceneNavigator.currentSceneName(), "Controller.home");
    const double W = d.app().W, H = d.app().H, cx = W / 2, cy = H / 2 - 10;

    d.wheel();
    d.wait(400);
    gameroad::Screen open(d, phone.shot("wheel_open.png"));
    ASSERT_TRUE(open.ok());
    // The black layer at 0.8 over home, outside the frame.
    const gameroad::Rgb dim = open.at(10, 10);
    EXPECT_LT(dim.r + dim.g + dim.b, 3 * 60) << dim;

    d.tap(W / 2, H - 220);  // start
    d.wait(300);
    gameroad::Screen spin1(d, phone.shot("wheel_spinning_1.png"));
    d.wait(50);
    gameroad::Screen spin2(d, phone.shot("wheel_spinning_2.png"));
    EXPECT_GT(wheelChanges(open, spin1, cx, cy), 20);
    EXPECT_GT(wheelChanges(spin1, spin2, cx, cy), 20);

    d.tap(W / 2, H - 220);  // stop
    d.wait(4100);
    ASSERT_EQ(d.app().systemUI.alerts().size(), 1u) << "one prize";
    d.alert(1);
    gameroad::Screen rest1(d, phone.shot("wheel_rest_1.png"));
    d.wait(500);
    gameroad::Screen rest2(d, phone.shot("wheel_rest_2.png"));
    EXPECT_EQ(wheelChanges(rest1, rest2, cx, cy), 0);
    EXPECT_TRUE(d.currentWheel()->startButton()->isVisible);
    // The sector whose prize came is the one the pointer shows (this seed's
    // stop lies well inside a sector, away from the spokes).
    const double rest = std::fmod(std::fabs(d.currentWheel()->wheel()->rotation), 360.0);
    const double inSector = std::fmod(rest, RouletteModel::kSectorDegrees);
    ASSERT_TRUE(inSector > 3 && inSector < RouletteModel::kSectorDegrees - 3) << rest;
    expectUnderPointer(rest2, cx, cy, RouletteModel::sector(rest));

    // A second spin held on sector 2, a ticket, while it brakes.
    const json itemBefore = d.app().userInfoData.value("item", json());
    d.wait(1000);  // another second: another share type
    d.tap(W / 2, H - 220);
    d.wait(200);
    d.tap(W / 2, H - 220);
    d.wait(RouletteWheel::kBrakeDelayMax);
    auto wheel = d.currentWheel();
    d.app().physics.setAngularVelocity(wheel->body(), 0);
    d.app().physics.setRotation(wheel->body(), -45);
    d.wait(RouletteWheel::kBrakeDelayMax);
    ASSERT_EQ(ticketAlerts(d.app()), 1);
    ASSERT_TRUE(itemBefore.is_number());
    EXPECT_EQ(d.app().userInfoData["item"], itemBefore.get<int>() + 1) << "granted by the server";

    // Close: the popup fades and goes with its body.
    d.alert(1);
    expectUnderPointer(gameroad::Screen(d, phone.shot("wheel_ticket.png")), cx, cy, 2);
    d.tap(W / 2, H - 105);  // close, above home's footer banner
    d.wait(400);
    EXPECT_TRUE(wheel->removed());
    EXPECT_FALSE(d.app().physics.running());
    gameroad::Screen closed(d, phone.shot("wheel_closed.png"));
    EXPECT_FALSE(closed.at(10, 10).near(dim, 6)) << "home shows again";
    EXPECT_TRUE(d.app().systemUI.alerts().empty());
}

TEST(RouletteE2E, LeavingTheSceneMidSpinRemovesTheWheelAndGrantsNothing) {
    gameroad::LocalServer server;
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host(), nullptr, testsupport::contentPhone());
    d.wait(500);
    std::istringstream script("wheel\nwait 400\ntap 320 916\nwait 300\ntap 320 916\nwait 500\n"
                              "scene Controller.zukan\nwait 5000\n");
    std::ostringstream log;
    ASSERT_TRUE(d.run(script, phone.shot(""), log)) << log.str();
    EXPECT_EQ(log.str().find("line"), std::string::npos) << log.str();
    EXPECT_TRUE(d.currentWheel()->removed());
    EXPECT_FALSE(d.app().physics.running());
    EXPECT_TRUE(d.app().systemUI.alerts().empty());
}
