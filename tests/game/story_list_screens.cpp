// The story list's screens, rendered headless and checked at the places the
// layout gives: the header, the profile picture in its frame, open and
// locked cells, the footer, the stage popup over the dimmed list with its
// "before" picture and, after a tap, its "after" picture. The game runs
// whole against the local game server. Set PIMLORIA_SHOTS to a folder to
// keep the pictures.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "App.h"
#include "Controller/story.h"
#include "game_road.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "platform/system_ui.h"

using game::StoryScene;
using gameroad::expectColour;
using gameroad::resourceColour;
using gameroad::Rgb;

namespace {

Rgb dimmed(const Rgb& c) { return {c.r * 55 / 255, c.g * 55 / 255, c.b * 55 / 255}; }

const std::string kDir = "Images/story/";

}  // namespace

TEST(StoryListScreens, TheListAndAStagesPopupAtTheirPlaces) {
    gameserver::Config config = gameserver::Config::defaults();
    config.pageInterval = 1000;  // no interstitial between the screens
    gameroad::LocalServer server(config);
    gameroad::Phone phone;
    phone.writePlayerRecord({{"play_stage", 6}, {"lap", 0}, {"tutorial", 1}, {"ads_stage", 100}});
    game::HeadlessDriver& d = phone.launch(server.host(), nullptr, testsupport::contentPhone());
    game::App& app = d.app();
    d.wait(500);
    ASSERT_EQ(app.sceneNavigator.currentSceneName(), "Controller.home");
    ASSERT_TRUE(d.enterScene(StoryScene::kPath));
    d.wait(400);
    ASSERT_EQ(app.sceneNavigator.currentSceneName(), StoryScene::kPath);
    const double W = app.W, H = app.H;
    ASSERT_DOUBLE_EQ(H, 1136);

    // The list opens scrolled down by 350: cell i's centre is at 20 + 140 i
    // on screen (the cells are 120 high, the first centred at 140 in a list
    // whose top edge is at 450); stages 1 to 5 are open.
    {
        gameroad::Screen shot(d, phone.shot("story_list.png"));
        ASSERT_TRUE(shot.ok());
        expectColour(shot, 20, 50, resourceColour("Images/header.jpg", 20, 50), "the header");
        expectColour(shot, W / 2 - 100, 280, resourceColour(kDir + "profile/6.png", 30, 130), "the profile picture");
        expectColour(shot, W / 2 - 140, 280, resourceColour(kDir + "chara_display.png", 10, 150), "the profile frame");
        expectColour(shot, 60, 20 + 140 * 4, resourceColour(kDir + "is_opened.png", 20, 60), "stage 4, open");
        expectColour(shot, 60, 20 + 140 * 5, resourceColour(kDir + "is_opened.png", 20, 60), "stage 5, open");
        expectColour(shot, 60, 20 + 140 * 6, resourceColour(kDir + "is_closed.png", 20, 60), "stage 6, locked");
        expectColour(shot, 60, 430, resourceColour(kDir + "back.jpg", 60, 430), "the list's top edge clips stage 3");
        expectColour(shot, 20, H - 10, resourceColour("Images/footer.jpg", 20, 110), "the footer");
    }

    // Stage 4's popup over the dimmed list: the frame centred, the "before"
    // picture's top centre 20 below the frame's top.
    d.tap(W / 2, 20 + 140 * 4);
    d.wait(400);
    {
        gameroad::Screen shot(d, phone.shot("story_popup_before.png"));
        expectColour(shot, 10, 600, dimmed(resourceColour(kDir + "back.jpg", 10, 600)), "the dimmed list");
        expectColour(shot, W / 2 - 250, H / 2 - 400 + 30, resourceColour(kDir + "before/4.jpg", 30, 10), "the before picture");
        expectColour(shot, 40, H / 2 - 300, resourceColour(kDir + "popup.jpg", 20, 100), "the frame");
        expectColour(shot, W / 2 + 215, H / 2 + 200 + 125, resourceColour(kDir + "popup.jpg", 515, 725), "the frame's Twitter button");
    }
    d.tap(W / 2, H / 2 + 200 + 120);
    d.wait(600);
    {
        gameroad::Screen shot(d, phone.shot("story_popup_after.png"));
        expectColour(shot, W / 2 - 250, H / 2 - 400 + 30, resourceColour(kDir + "after/4.jpg", 30, 10), "the after picture");
    }
    d.tap(130, H / 2 + 200 + 100);
    d.wait(400);
    {
        gameroad::Screen shot(d, phone.shot("story_closed.png"));
        expectColour(shot, 60, 20 + 140 * 4, resourceColour(kDir + "is_opened.png", 20, 60), "the list again");
    }
}

// The committed script of tools/screens/ enters the story list by its
// scene line, taps a locked stage (every stage is locked on a first start),
// answers its alert and leaves through the footer's middle field for the
// dice game. Run in two halves, so the alert can be read before it is
// answered.
TEST(StoryListScreens, TheCommittedScriptEntersTheListAndLeavesByTheFooter) {
    gameroad::LocalServer server(gameserver::Config::defaults());
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host());
    std::ifstream file(PIMLORIA_SOURCE_DIR "/tools/screens/story_list.txt");
    ASSERT_TRUE(file);
    std::ostringstream beforeAlert, fromAlert;
    bool answered = false;
    for (std::string line; std::getline(file, line);) {
        answered = answered || line.rfind("alert", 0) == 0;
        (answered ? fromAlert : beforeAlert) << line << "\n";
    }
    ASSERT_TRUE(answered);
    std::ostringstream log;
    std::istringstream first(beforeAlert.str()), second(fromAlert.str());
    ASSERT_TRUE(d.run(first, phone.shot("."), log)) << log.str();
    game::App& app = d.app();
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), StoryScene::kPath);
    const auto alerts = app.systemUI.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, StoryScene::kLockedText);
    EXPECT_TRUE(d.run(second, phone.shot("."), log)) << log.str();
    EXPECT_TRUE(app.systemUI.alerts().empty());
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), "Controller.charge");
}
