/*
 * Checks the loading overlay from showModal to the end of hideModal's fade, in virtual time and
 * with a fresh TestApp for each test. The library holds one overlay group: showModal makes it if
 * there is none, and it stays held while it fades, so a show during the fade changes nothing. When
 * the fade ends, the group leaves the stage and the library lets go of it and of the spinner. The
 * helpers count overlays by their text across the whole stage, which also finds one that the
 * library no longer holds.
 */
#include <algorithm>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "game_app.h"
#include "Controller/home.h"
#include "Controller/start.h"

using testsupport::TestApp;

namespace {

// One frame at 60 per second. Added to a wait that is to outlast a tween, so that the frame which
// finishes the tween has run.
constexpr double kFrame = 1000.0 / 60.0;

// Texts anywhere under obj.
int countTexts(const pf::DisplayObject& obj, const std::string& text) {
    int n = obj.kind() == pf::Kind::Text && obj.text() == text ? 1 : 0;
    for (const auto& c : obj.children()) n += countTexts(*c, text);
    return n;
}

int overlaysOnStage(TestApp& t) { return countTexts(t->screen.stage(), "読み込み中..."); }

}  // namespace

TEST(LoadingOverlay, ShowsABoxTextAndSpinnerOnTopOfTheStage) {
    TestApp t;
    auto below = t->display.createRect(nullptr, 0, 0, 640, 1136);
    t->lib.showModal();
    auto group = t->lib.loadingModalGroup();
    ASSERT_TRUE(group);
    EXPECT_EQ(t->screen.stage().children().back(), group);

    // The box: 350 x 250, black at alpha 200, centred on the screen.
    auto box = group->child(0);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->kind(), pf::Kind::RoundedRect);
    EXPECT_DOUBLE_EQ(box->boxWidth, 350);
    EXPECT_DOUBLE_EQ(box->boxHeight, 250);
    EXPECT_DOUBLE_EQ(box->cornerRadius, 5);
    EXPECT_EQ(box->fill, (pf::Color{0, 0, 0, 200}));
    // Taken while the group is at scale 0.2 and compared with the full-size centre below; equal
    // centres mean that it grew about that point.
    const pf::Point boxCentre = box->localToContent({box->boxWidth / 2, box->boxHeight / 2});

    auto label = group->child(1);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "読み込み中...");
    EXPECT_EQ(label->font.face, pf::Font::Face::SystemBold);
    EXPECT_DOUBLE_EQ(label->fontSize(), 30);

    ASSERT_TRUE(t->lib.spinner());
    EXPECT_TRUE(t->lib.spinner()->isRunning());

    // It pops in from 0.2 about the screen centre to full size in 300 ms.
    EXPECT_DOUBLE_EQ(group->xScale, 0.2);
    EXPECT_DOUBLE_EQ(group->yScale, 0.2);
    t->runtime.advance(150);
    EXPECT_GT(group->xScale, 0.2);
    // 150 + 150 + 16.7 ms passes the 300 ms of the pop-in by one frame.
    t->runtime.advance(150 + kFrame);
    EXPECT_DOUBLE_EQ(group->xScale, 1);
    EXPECT_DOUBLE_EQ(group->yScale, 1);

    const pf::Point centre = box->localToContent({box->boxWidth / 2, box->boxHeight / 2});
    EXPECT_NEAR(centre.x, t->W / 2, 1e-6);
    EXPECT_NEAR(centre.y, t->H / 2, 1e-6);
    EXPECT_NEAR(boxCentre.x, centre.x, 1e-6);  // the scaling was about the centre
    EXPECT_NEAR(boxCentre.y, centre.y, 1e-6);
    const pf::Point textAt = label->localToContent(label->referenceLocal());
    EXPECT_NEAR(textAt.x, t->W / 2, 1e-6);
    // The text is 80 below the centre and the spinner 20 above it, both within the box's half
    // height of 125.
    EXPECT_NEAR(textAt.y, t->H / 2 + 80, 1e-6);
    const pf::Point spinAt = t->lib.spinner()->view()->localToContent(
        t->lib.spinner()->view()->referenceLocal());
    EXPECT_NEAR(spinAt.x, t->W / 2, 1e-6);
    EXPECT_NEAR(spinAt.y, t->H / 2 - 20, 1e-6);
}

TEST(LoadingOverlay, TwoShowsOneHide) {
    TestApp t;
    t->lib.showModal();
    auto first = t->lib.loadingModalGroup();
    t->lib.showModal();
    EXPECT_EQ(t->lib.loadingModalGroup(), first);
    EXPECT_EQ(overlaysOnStage(t), 1);

    // Shows are not counted: one hide ends an overlay that was shown twice.
    t->lib.hideModal();
    t->runtime.advance(180);
    EXPECT_EQ(overlaysOnStage(t), 1);  // still fading
    EXPECT_TRUE(t->lib.loadingModalGroup());
    EXPECT_LT(first->alpha, 1);
    t->runtime.advance(20 + kFrame);
    EXPECT_EQ(overlaysOnStage(t), 0);
    EXPECT_FALSE(t->lib.loadingModalGroup());
    EXPECT_FALSE(t->lib.spinner());
    EXPECT_TRUE(first->removed());
}

TEST(LoadingOverlay, ShowDuringTheFadeShowsNothing) {
    TestApp t;
    t->lib.showModal();
    t->runtime.advance(400);
    t->lib.hideModal();
    // The group is still held while it fades, so this show neither brings it back nor is kept for
    // later.
    t->lib.showModal();
    t->runtime.advance(100);
    t->lib.showModal();
    t->runtime.advance(100 + kFrame);
    EXPECT_FALSE(t->lib.loadingModalGroup());
    EXPECT_EQ(overlaysOnStage(t), 0);

    // Once gone, the next show makes a new overlay.
    t->lib.showModal();
    EXPECT_TRUE(t->lib.loadingModalGroup());
    EXPECT_EQ(overlaysOnStage(t), 1);
}

TEST(LoadingOverlay, HideWithoutOverlayOrTwiceIsHarmless) {
    TestApp t;
    t->lib.hideModal();
    EXPECT_FALSE(t->lib.loadingModalGroup());
    t->lib.showModal();
    t->lib.hideModal();
    t->runtime.advance(100);
    // Must not restart the fade: at the check below 216.7 ms have passed since the first hide, but
    // just 116.7 since this one.
    t->lib.hideModal();
    t->runtime.advance(100 + kFrame);
    EXPECT_FALSE(t->lib.loadingModalGroup());
    t->lib.showModal();
    t->runtime.advance(500);
    EXPECT_TRUE(t->lib.loadingModalGroup());  // no stale fade removed the new one
}

TEST(LoadingOverlay, TakesNoInput) {
    TestApp t;
    int taps = 0;
    auto button = t->display.createRect(nullptr, t->W / 2 - 50, t->H / 2 - 50, 100, 100);
    button->addTap([&](pf::TouchEvent&) {
        ++taps;
        return true;
    });
    t->lib.showModal();
    t->runtime.advance(400);
    // The overlay lies on top of the button, yet the tap reaches the button.
    t->screen.tapAt(t->W / 2, t->H / 2);  // on the overlay's box
    EXPECT_EQ(taps, 1);
}

TEST(LoadingOverlay, ASceneChangeAndAPurgeDoNotOwnIt) {
    // Shown while the start scene is on screen, like the first start's
    // overlay, then the game moves home and the start scene is purged.
    TestApp t;
    // Keeps the views by path, so that the start scene's view can still be examined after the
    // purge.
    std::map<std::string, pf::ObjectPtr> views;
    for (const std::string path : {game::StartScene::kPath, game::HomeScene::kPath}) {
        t->sceneNavigator.registerScene(path, [&t, &views, path](pf::SceneManager&) {
            auto scene = t->sceneNavigator.makeScene();
            // The listener is kept by the scene, so it captures a raw pointer; a shared one would
            // let the scene hold itself alive.
            scene->addEventListener("createScene", [&t, &views, path, raw = scene.get()](pf::SceneEvent&) {
                views[path] = raw->view;
                t->display.createRect(raw->view, 0, 0, t->W, t->H);
            });
            return scene;
        });
    }
    t->sceneNavigator.changeScene(game::StartScene::kPath);
    t->runtime.advance(300);
    t->lib.showModal();
    t->runtime.advance(100);  // still growing

    t->sceneNavigator.changeScene(game::HomeScene::kPath);
    t->runtime.advance(300);
    t->sceneNavigator.purgeScenes();
    ASSERT_EQ(t->sceneNavigator.currentSceneName(), game::HomeScene::kPath);
    ASSERT_TRUE(views[game::StartScene::kPath]);
    EXPECT_TRUE(views[game::StartScene::kPath]->removed());  // the start scene is gone with its screen

    const pf::ObjectPtr overlay = t->lib.loadingModalGroup();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->onStage());
    // A child of the stage itself and not of a scene's view, so removing a view cannot take it
    // along.
    EXPECT_EQ(overlay->parent(), &t->screen.stage());
    EXPECT_DOUBLE_EQ(overlay->xScale, 1);  // its pop-in went on
    // Above the new scene, and still hidden by hideModal.
    const auto& top = t->screen.stage().children();
    // Later children are drawn above earlier ones, so the greater position is the upper one.
    EXPECT_GT(std::find(top.begin(), top.end(), overlay), std::find(top.begin(), top.end(), t->scenes.scenesGroup()));
    t->lib.hideModal();
    t->runtime.advance(300);
    EXPECT_FALSE(t->lib.loadingModalGroup());
    EXPECT_TRUE(overlay->removed());
}
