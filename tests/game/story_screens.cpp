// The story's screens, rendered headless and checked at a few pixels where
// the player puts its parts: the introduction with both speakers and the
// veil, a list without sprites over black, the explosion screen, a moment
// of the title animation, the filtered picture and the level-up screen. The
// game runs whole against the local game server and the story is played by
// taps from a fresh record through stage 1; so does the script
// tools/screens/story.txt, whose taps must keep up with the dialogue's rows.
// Set PIMLORIA_SHOTS to a folder to keep the pictures.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "App.h"
#include "Controller/avatar.h"
#include "Controller/conversation.h"
#include "Controller/home.h"
#include "Model/conversation_model.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "View/conversation_view.h"
#include "game_road.h"

using game::ConversationScene;
using game::ConversationView;
using gameroad::expectColour;
using gameroad::Rgb;
using json = nlohmann::json;

namespace {

// The veil over what lies beneath the speaker of the row: black at 230 of 255.
constexpr double kUnderVeil = 25.0 / 255;

Rgb scaled(const Rgb& c, double f) {
    return {static_cast<int>(c.r * f + 0.5), static_cast<int>(c.g * f + 0.5), static_cast<int>(c.b * f + 0.5)};
}

// Expects content point (x, y) of the shot to show the picture of image
// object o where the point falls on it (o as placed and scaled now, not
// mirrored), times dim (what covers it: the veil).
void expectShows(const gameroad::Screen& shot, const pf::ObjectPtr& o, double x, double y, const std::string& what,
                 double dim = 1, int tolerance = 14) {
    ASSERT_TRUE(o) << what;
    gameroad::Picture picture(o->imagePath);
    ASSERT_TRUE(picture.ok()) << o->imagePath;
    const pf::Bounds b = o->contentBounds();
    const double px = (x - b.xMin) * picture.width() / b.width(), py = (y - b.yMin) * picture.height() / b.height();
    ASSERT_TRUE(px >= 0 && px < picture.width() && py >= 0 && py < picture.height())
        << what << ": (" << x << ", " << y << ") is not on it";
    const Rgb want = scaled(picture.at(px, py), dim), got = shot.at(x, y);
    EXPECT_TRUE(got.near(want, tolerance)) << what << " at (" << x << ", " << y << "): " << got << ", want " << want
                                           << " in " << shot.path();
}

const Rgb kBlack{0, 0, 0};

}  // namespace

TEST(StoryScreens, StageOnePlayedByTapsAtItsPlaces) {
    gameserver::Config config = gameserver::Config::defaults();
    config.pageInterval = 1000;  // no interstitial between the screens
    gameroad::LocalServer server(config);
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host(), nullptr, testsupport::contentPhone());
    game::App& app = d.app();
    d.wait(500);
    ASSERT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
    const double W = app.W, H = app.H;
    ASSERT_DOUBLE_EQ(H, 1136);
    ASSERT_TRUE(d.enterScene(ConversationScene::kPath));
    d.wait(400);
    ASSERT_EQ(app.sceneNavigator.currentSceneName(), ConversationScene::kPath);
    auto& scene = *std::dynamic_pointer_cast<ConversationScene>(app.scenes.scene(ConversationScene::kPath));
    ConversationView& v = scene.view;
    // Taps through the rest of the list on the dialogue's zone; the tap
    // after its last row ends it.
    auto finishList = [&] {
        const json& list = app.conversation_model.cache_data;
        ASSERT_TRUE(list.is_array());
        while (v.display_now <= static_cast<int>(list.size())) d.tap(W / 2, 600);
        d.tap(W / 2, 600);
    };
    const double rowLine = H / 2 + 200;
    // A point on a bubble's upper fill, clear of its text.
    const double bubbleY = rowLine + 39 - 45;

    // The introduction's first row, an "A" row: the guide speaks on the
    // right above the veil with the newest bubble; the heroine on the left
    // lies beneath it, over the black backdrop.
    {
        gameroad::Screen shot(d, phone.shot("story_intro.png"));
        ASSERT_TRUE(shot.ok());
        ASSERT_TRUE(v.detective && v.player);
        expectShows(shot, v.detective->avatar1, W / 2 + 150, H / 2 - 270 + 90, "the guide above the veil");
        expectShows(shot, v.player->avatar1, W / 2 - 150, H / 2 - 270 + 90, "the heroine beneath the veil",
                    kUnderVeil, 6);
        EXPECT_EQ(v.player->avatar1->imagePath, gameroad::assetsDir() + "/Images/avatar/1/1.png");
        expectShows(shot, v.image.back(), W / 2, bubbleY, "the guide's bubble");
        expectColour(shot, W / 2, H / 2 + 20, kBlack, "the black backdrop under the veil", 6);
    }

    // The introduction's end plays stage 1's people over black, without
    // sprites; after its second row the first bubble stands 150 lower.
    finishList();
    ASSERT_EQ(app.playerInfoData["conv_type"], "prev_explode");
    d.tap(W / 2, 600);
    {
        gameroad::Screen shot(d, phone.shot("story_prev_explode.png"));
        ASSERT_TRUE(shot.ok());
        ASSERT_EQ(v.image.size(), 2u);
        expectShows(shot, v.image[1], W / 2, bubbleY, "the newest bubble (the left one)");
        expectShows(shot, v.image[0], W / 2, bubbleY + 150, "the older bubble, 150 below");
        expectColour(shot, W / 2 + 150, H / 2 - 270 + 90, kBlack, "no guide: the black backdrop", 6);
        expectColour(shot, W / 2 - 150, H / 2 - 270 + 90, kBlack, "no heroine: the black backdrop", 6);
    }

    // The charged return: prev_explode again, the reveal, after_charge,
    // the white-out, then the explosion screen.
    d.enterScene(game::HomeScene::kPath);
    d.wait(400);
    app.playerInfoData["conv_type"] = "after_charge";  // what the full charge stores
    ASSERT_TRUE(d.enterScene(ConversationScene::kPath, json{{"condition", "charged"}}));
    d.wait(400);
    finishList();
    d.wait(3600);
    ASSERT_EQ(app.playerInfoData["conv_type"], "after_charge");
    finishList();
    d.wait(550);
    ASSERT_TRUE(v.explodeGroup);
    {
        gameroad::Screen shot(d, phone.shot("story_explosion.png"));
        ASSERT_TRUE(shot.ok());
        const pf::ObjectPtr before = v.explodeGroup->child(1);
        EXPECT_DOUBLE_EQ(before->contentBounds().yMin, -82);
        expectShows(shot, before, 60, 300, "the before picture, 82 up");
        expectShows(shot, before, W - 60, 700, "the before picture, 82 up");
        const pf::Bounds button = v.explodeButton->contentBounds();
        EXPECT_DOUBLE_EQ((button.yMin + button.yMax) / 2, H - 150);  // it pulses about its centre
        expectShows(shot, v.explodeButton, W / 2, button.yMin + button.height() * 0.15, "the explosion button");
    }

    // Its button starts the title animation; 2000 ms in, the three title
    // pictures have landed and the character has not yet risen.
    d.tap(W / 2, H - 150);
    ASSERT_TRUE(v.titleGroup);
    d.wait(2000);
    {
        gameroad::Screen shot(d, phone.shot("story_title.png"));
        ASSERT_TRUE(shot.ok());
        const pf::ObjectPtr rometta = v.titleGroup->child(1), hatsu = v.titleGroup->child(2),
                            dou = v.titleGroup->child(3);
        EXPECT_NEAR(rometta->y, 354, 0.5);
        EXPECT_NEAR(hatsu->x, 174, 0.5);
        EXPECT_NEAR(dou->x, 474, 0.5);
        expectShows(shot, rometta, W / 2 - 240, 354 - 80, "ロメッタ");
        expectShows(shot, hatsu, 174 - 110, H / 2 + 14 - 80, "発");
        expectShows(shot, dou, 474 + 110, H / 2 + 14 - 80, "動");
        expectColour(shot, W / 2, H - 100, kBlack, "the title's black backdrop", 6);
    }

    // The people of the picture talk again, changed; then the filtered
    // picture, its white faded after 900 ms.
    d.wait(2500);
    ASSERT_EQ(app.playerInfoData["conv_type"], "after_conversation");
    finishList();
    ASSERT_TRUE(v.FilterdGroup);
    d.wait(1000);
    {
        gameroad::Screen shot(d, phone.shot("story_filtered.png"));
        ASSERT_TRUE(shot.ok());
        const pf::ObjectPtr after = v.FilterdGroup->child(1);
        EXPECT_EQ(after->imagePath, gameroad::assetsDir() + "/Images/home/after/1.jpg");
        expectShows(shot, after, 60, 300, "the after picture");
        expectShows(shot, after, W - 60, H - 300, "the after picture");
    }

    // "next": stage 2, the evolution of heroine 1 (7200 ms), then the
    // level-up screen with heroine 2.
    d.tap(W / 2, 600);
    d.wait(7300);
    ASSERT_TRUE(v.evolutionGroup);
    {
        gameroad::Screen shot(d, phone.shot("story_level_up.png"));
        ASSERT_TRUE(shot.ok());
        const pf::ObjectPtr bg = v.evolutionGroup->child(1), heroine = v.evolutionGroup->child(2),
                            title = v.evolutionGroup->child(3), footer = v.evolutionGroup->child(4),
                            banner = v.evolutionGroup->child(5);
        EXPECT_EQ(heroine->imagePath, gameroad::assetsDir() + "/Images/avatar/2/1.png");
        expectShows(shot, bg, 30, 500, "the level-up backdrop");
        expectShows(shot, heroine, W / 2, H / 2 - 50 - 220, "heroine 2 at 0.82");
        expectShows(shot, title, W / 2 - 240, 40, "the title, 10 below the top");
        expectShows(shot, banner, 20, H - footer->contentBounds().height() - 140, "the share banner above the footer");
        expectShows(shot, footer, 20, H - 96, "the footer on the bottom");
    }
}

// The script plays the same stage on the emulated phone, a tap per row:
// it must end where stage 2 starts, on its first row.
TEST(StoryScreens, TheScriptPlaysStageOneToStageTwo) {
    gameroad::LocalServer server;
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host());
    std::ifstream script(std::string(PIMLORIA_SOURCE_DIR) + "/tools/screens/story.txt");
    ASSERT_TRUE(script) << "tools/screens/story.txt";
    std::ostringstream log;
    ASSERT_TRUE(d.run(script, phone.shot("."), log)) << log.str();
    EXPECT_EQ(log.str().find("scene:"), std::string::npos) << log.str();
    game::App& app = d.app();
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), ConversationScene::kPath);
    EXPECT_EQ(app.playerInfoData["tutorial"], 1);
    EXPECT_EQ(app.playerInfoData["play_stage"], 2);
    EXPECT_EQ(app.playerInfoData["conv_type"], "prev_explode");
    EXPECT_EQ(app.conversation_model.cache_data, app.conversation_model.stageRecord(2)["conversation"]["prev_explode"]);
    auto& scene = *std::dynamic_pointer_cast<ConversationScene>(app.scenes.scene(ConversationScene::kPath));
    EXPECT_EQ(scene.view.display_now, 2);
}
