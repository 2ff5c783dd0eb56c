// The dice game's screens, rendered headless and checked at a few pixels
// where the layout puts its parts: both tutorial pictures, the bet layer,
// rolling dice with the high/low sign, won and lost with their judge
// pictures, the rescue offer, fever, and the payout alert over home. The
// game runs whole against the local game server. Set PIMLORIA_SHOTS to a
// folder to keep the pictures.
#include <string>

#include <gtest/gtest.h>

#include "App.h"
#include "Controller/charge.h"
#include "game_road.h"
#include "Module/sceneNavigator/sceneNavigator.h"

using game::ChargeScene;
using gameroad::expectColour;
using gameroad::resourceColour;
using gameroad::Rgb;
using json = nlohmann::json;

namespace {

const std::string kDir = "Images/charge/";

}  // namespace

TEST(ChargeScreens, EveryStateOfATurnAtItsPlace) {
    gameserver::Config config = gameserver::Config::defaults();
    config.startItem = 2;
    config.pageInterval = 1000;  // no interstitial between the screens
    gameroad::LocalServer server(config);
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host(), nullptr, testsupport::contentPhone());
    game::App& app = d.app();
    d.wait(500);
    ASSERT_EQ(app.sceneNavigator.currentSceneName(), "Controller.home");
    const double W = app.W, H = app.H;
    ASSERT_DOUBLE_EQ(H, 1136);
    d.tap(470, H / 2 + 370);
    d.wait(300);
    ASSERT_EQ(app.sceneNavigator.currentSceneName(), ChargeScene::kPath);
    auto& scene = *std::dynamic_pointer_cast<ChargeScene>(app.scenes.scene(ChargeScene::kPath));
    game::ChargeView& v = scene.view;

    // The tutorial: the first picture over the whole screen, then the second.
    {
        gameroad::Screen shot(d, phone.shot("charge_tutorial1.png"));
        ASSERT_TRUE(shot.ok());
        expectColour(shot, 30, 900, resourceColour(kDir + "tutorial1.png", 30, 900), "the first tutorial picture");
    }
    d.tap(320, 600);
    {
        gameroad::Screen shot(d, phone.shot("charge_tutorial2.png"));
        expectColour(shot, 30, 900, resourceColour(kDir + "tutorial2.png", 30, 900), "the second tutorial picture");
    }
    d.tap(320, 600);
    ASSERT_FALSE(v.tutorial);

    // Betting: the bet picture centred at (W/2, H - 320) over the dimmed table.
    {
        gameroad::Screen shot(d, phone.shot("charge_bet.png"));
        expectColour(shot, W / 2 - 200, H - 424, resourceColour(kDir + "bet.png", 20, 6), "the bet picture");
        const Rgb table = resourceColour(kDir + "bg.jpg", 100, 620);
        const Rgb dimmed = shot.at(100, 620);
        EXPECT_TRUE(dimmed.near({table.r * 35 / 255, table.g * 35 / 255, table.b * 35 / 255}, 12))
            << "the table under the bet layer: " << dimmed;
    }

    // Rolling: the four dice at their centres, the sign at (500, H/2).
    d.tap(W / 2, H - 320);
    d.wait(16);
    v.current_cp1 = 3;
    v.current_cp2 = 4;
    {
        gameroad::Screen shot(d, phone.shot("charge_rolling.png"));
        const Rgb face = resourceColour(kDir + "dice/1.png", 55, 10);
        for (const auto& [x, y] : {std::pair{280.0, 310.0}, {130.0, 420.0}, {280.0, 890.0}, {130.0, 790.0}})
            expectColour(shot, x, y - 45, face, "a die's face");
        expectColour(shot, 500, H / 2 - 155 + 60, resourceColour(kDir + "high.png", 130, 150), "HIGH");
        // (the right of LOW lies under the native ad slot at (W - 210, H - 450))
        expectColour(shot, 390, H / 2 + 155 + 60, resourceColour(kDir + "low.png", 20, 150), "LOW");
    }

    // Won: continue and end at (480, H/2 -+ 120), the win picture turned at
    // (60, H/2 + 90).
    v.current_player1 = v.current_player2 = 1;
    d.tap(520, H / 2 + 60);  // low: right (its lower part lies under the native ad)
    d.wait(800);
    {
        gameroad::Screen shot(d, phone.shot("charge_won.png"));
        expectColour(shot, 380, H / 2 - 120 + 46, resourceColour(kDir + "continue.png", 20, 106), "continue");
        expectColour(shot, 380, H / 2 + 120 + 46, resourceColour(kDir + "end.png", 20, 106), "end");
        expectColour(shot, 60, H / 2 + 90 + 120, resourceColour(kDir + "win_image.png", 120, 280), "the win picture");
    }

    // Fever: its text at (500, 120), its three sparks blinking from full.
    d.tap(W - 80, 40);
    d.alert(1);
    {
        gameroad::Screen shot(d, phone.shot("charge_fever.png"));
        const Rgb spark = resourceColour(kDir + "fever_effect.png", 55, 95);
        for (const auto& [x, y] : {std::pair{280.0, 100.0}, {120.0, 200.0}, {530.0, 230.0}})
            expectColour(shot, x, y + 40, spark, "a fever spark");
        ASSERT_TRUE(v.feverGroup);
    }
    d.wait(100);

    // Six continues, then a wrong guess: the rescue offer over the table.
    for (int k = 0; k < 6; k++) {
        d.tap(490, H / 2 - 140);  // continue
        v.current_cp1 = 3;
        v.current_cp2 = 4;
        v.current_player1 = v.current_player2 = 1;
        if (k < 5) d.tap(520, H / 2 + 60);
    }
    v.fever_flg = 0;  // the offer comes only without fever
    d.tap(520, H / 2 - 150);  // high: wrong
    d.wait(800);
    ASSERT_EQ(app.systemUI.alerts().size(), 1u);
    {
        gameroad::Screen shot(d, phone.shot("charge_rescue.png"));
        const pf::Bounds box = app.systemUI.alerts()[0].view->children().back()->contentBounds();
        expectColour(shot, box.xMin + 30, box.yMin + 8, {250, 250, 250}, "the offer's panel", 10);
    }

    // Lost: the lose group with "retry" over continue's place.
    d.alert(2);
    d.wait(50);
    {
        gameroad::Screen shot(d, phone.shot("charge_lost.png"));
        expectColour(shot, 380, H / 2 - 120 + 46, resourceColour(kDir + "continue.png", 20, 106), "retry's picture");
        expectColour(shot, 60, H / 2 + 90 + 120, resourceColour(kDir + "lose_image.png", 120, 280), "the lose picture");
    }

    // A streak paid out: the payout alert over home, with the money raised.
    d.tap(490, H / 2 - 140);  // retry
    d.tap(W / 2, H - 320);    // bet
    for (int k = 0; k < 2; k++) {
        v.current_cp1 = 3;
        v.current_cp2 = 4;
        v.current_player1 = v.current_player2 = 1;
        d.tap(520, H / 2 + 60);
        if (k == 0) d.tap(490, H / 2 - 140);
    }
    d.tap(490, H / 2 + 100);  // finish, above the native ad
    d.wait(400);
    ASSERT_EQ(app.sceneNavigator.currentSceneName(), "Controller.home");
    ASSERT_EQ(app.systemUI.alerts().size(), 1u);
    EXPECT_EQ(app.systemUI.alerts()[0].message, "はい、100円！大事に使うのよ");
    {
        gameroad::Screen shot(d, phone.shot("charge_payout.png"));
        const pf::Bounds box = app.systemUI.alerts()[0].view->children().back()->contentBounds();
        expectColour(shot, box.xMin + 30, box.yMin + 8, {250, 250, 250}, "the payout's panel", 10);
        const Rgb plate = resourceColour("Images/home/money.png", 10, 10);
        const Rgb under = shot.at(20, 20);
        EXPECT_TRUE(under.r < plate.r || under.g < plate.g || under.b < plate.b) << "home lies dimmed beneath: " << under;
    }
}
