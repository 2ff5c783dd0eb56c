// Screenshots of the start and home screens from the headless driver
// against the local game server, checked at the places their objects must
// be. Set PIMLORIA_SHOTS to a folder to keep the pictures.
#include <string>

#include <gtest/gtest.h>

#include "App.h"
#include "game_road.h"

using gameroad::resourceColour;
using gameroad::Rgb;
using json = nlohmann::json;

namespace {

// Expects the screen at content point (x, y) to show the resource picture
// whose top-left corner is at (left, top) and which is drawn at scale
// (sx, sy) from its own size.
void expectPicture(const gameroad::Screen& shot, const std::string& file, double left, double top, double x,
                   double y, double sx = 1, double sy = 1) {
    const Rgb want = resourceColour(file, (x - left) / sx, (y - top) / sy);
    const Rgb got = shot.at(x, y);
    EXPECT_TRUE(got.near(want)) << file << " at (" << x << ", " << y << "): " << got << ", want " << want;
}

json owning(int owned) {
    json cards = json::array();
    for (int i = 0; i < 100; ++i) cards.push_back(i < owned ? 1 : 0);
    return {{"gacha_data", cards}};
}

}  // namespace

TEST(Screens, HomeAfterAFirstStart) {
    gameroad::LocalServer server;
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host());
    gameroad::Screen start(d, phone.shot("start.png"));
    ASSERT_TRUE(start.ok());
    expectPicture(start, "Default-568h@2x.png", 0, 45, 30, 80);

    d.wait(500);
    const double W = d.app().W, H = d.app().H;
    gameroad::Screen home(d, phone.shot("home.png"));
    ASSERT_TRUE(home.ok());
    // Room 1 (stretched to W x H), ミロウ 1 centred on (W/2 - 149, H/2 + 10),
    // the capsule machine on (W/2 + 152, H/2 + 13), the desk on (W/2, H/2 + 370),
    // the buttons' art on (W/2, H - 193), the money plate from (10, 10).
    expectPicture(home, "Images/home/bg001.jpg", 0, 0, 600, 250, 1, H / 1136);
    expectPicture(home, "Images/mirou/001.png", W / 2 - 149 - 150, H / 2 + 10 - 260, W / 2 - 149, H / 2 + 230);
    expectPicture(home, "Images/home/gacha.png", W / 2 + 152 - 130, H / 2 + 13 - 200, W / 2 + 152 - 110, H / 2 - 167);
    expectPicture(home, "Images/home/desk.png", 0, H / 2 + 370 - 120, 600, H / 2 + 370 - 100);
    expectPicture(home, "Images/home/btns.png", 0, H - 193 - 85, 40, H - 193 - 45);
    expectPicture(home, "Images/home/money.png", 10, 10, 30, 30);
    expectPicture(home, "Images/home/gacha_message.png", W / 2 + 146 - 130, H / 2 - 304 - 65, W / 2 + 146 - 110,
                  H / 2 - 304 - 50);
}

TEST(Screens, ABiggerCollectionShowsAnotherCharacterInAnotherRoom) {
    gameroad::LocalServer server;
    gameroad::Phone phone;
    phone.launch(server.host()).wait(500);  // registered
    phone.writePlayerRecord(owning(39));
    game::HeadlessDriver& d = phone.launch(server.host());
    d.wait(300);
    const double W = d.app().W, H = d.app().H;
    gameroad::Screen home(d, phone.shot("home_39_cards.png"));
    ASSERT_TRUE(home.ok());
    // ミロウ 4 is taller: its head is where ミロウ 1 has nothing.
    ASSERT_FALSE(resourceColour("Images/mirou/004.png", 150, 350).near(resourceColour("Images/mirou/001.png", 150, 350)));
    ASSERT_FALSE(resourceColour("Images/home/bg002.jpg", 600, 200).near(resourceColour("Images/home/bg001.jpg", 600, 200)));
    expectPicture(home, "Images/home/bg002.jpg", 0, 0, 600, 250, 1, H / 1136);
    expectPicture(home, "Images/mirou/004.png", W / 2 - 149 - 150, H / 2 + 10 - 260, W / 2 - 149, H / 2 + 130);
}
