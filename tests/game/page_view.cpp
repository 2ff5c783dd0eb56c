// page_view and the page scene "Controller.screen": the white-out, one at
// a time; the black page that swallows taps; the fade event; and the page
// scene, which purges the scenes behind it unless it is a prologue or an
// epilogue.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "Controller/home.h"
#include "Controller/screen.h"
#include "View/page_view.h"
#include "game_app.h"
#include "scene_rig.h"

using game::json;
using game::PageView;

TEST(PageView, OneWhiteOutAtATimeThenItsCallback) {
    testsupport::TestApp t;
    PageView& page = t->page_view;
    int first = 0, second = 0;
    page.showWhiteOut([&] { first++; });
    const pf::ObjectPtr white = t->screen.stage().children().back();
    EXPECT_EQ(white->fill, (pf::Color{255, 255, 255, 255}));
    EXPECT_DOUBLE_EQ(white->alpha, 0);
    t->runtime.advance(250);
    EXPECT_NEAR(white->alpha, 0.5, 0.04);  // linear
    page.showWhiteOut([&] { second++; });
    t->runtime.advance(240);
    EXPECT_EQ(first, 0);
    t->runtime.advance(20);
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(white->removed());
    t->runtime.advance(1000);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    // Stopped where it stands: the white goes and nothing is called.
    page.showWhiteOut([&] { second++; });
    t->runtime.advance(100);
    page.stopWhiteOut();
    EXPECT_FALSE(page.whiteOutRunning());
    t->runtime.advance(1000);
    EXPECT_EQ(second, 0);
    page.showWhiteOut([&] { second++; });  // and a new one may start
    t->runtime.advance(520);
    EXPECT_EQ(second, 1);
}

TEST(PageView, BlackPageSwallowsTapsAndFadeReports500msLater) {
    testsupport::TestApp t;
    PageView& page = t->page_view;
    std::vector<std::string> heard;
    auto l = game::makeListener([&](json& e) { heard.push_back(e.value("name", "")); });
    page.addEventListener(l);
    int beneath = 0;
    auto under = t->display.createRect(nullptr, 0, 0, 640, 1136);
    under->addTap([&](pf::TouchEvent&) { return ++beneath > 0; });
    page.create();
    const pf::ObjectPtr group = page.group;
    page.create();
    ASSERT_EQ(page.group, group);
    EXPECT_EQ(page.bg->fill, (pf::Color{0, 0, 0, 255}));
    t->screen.tapAt(320, 600);
    EXPECT_EQ(beneath, 0);
    page.fade();
    t->runtime.advance(490);
    EXPECT_TRUE(heard.empty());
    t->runtime.advance(20);
    EXPECT_EQ(heard, std::vector<std::string>{PageView::kFadeEvent});
    page.fade();
    page.destroy();  // a fade still to come goes with the page
    t->runtime.advance(600);
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_TRUE(group->removed());
}

TEST(PageScene, PurgesTheScenesBehindIt500msLaterUnlessAPrologueOrEpilogue) {
    for (const json& params : {json(nullptr), json{{"type", "prologue"}}, json{{"type", "epilogue"}}}) {
        SCOPED_TRACE(params.dump());
        scenetest::SceneRig rig;
        auto home = rig.stub(game::HomeScene::kPath);
        rig.enter(game::HomeScene::kPath);
        rig.app().sceneNavigator.changeScene(game::PageScene::kPath, json{{"params", params}});
        rig.app().runtime.advance(490);
        auto destroyed = [&] { return std::count(home->events.begin(), home->events.end(), "destroyScene"); };
        EXPECT_EQ(destroyed(), 0);
        rig.app().runtime.advance(20);
        EXPECT_EQ(destroyed(), params.is_null() ? 1 : 0);
        EXPECT_EQ(rig.current(), game::PageScene::kPath);
        ASSERT_TRUE(rig.app().page_view.group);
        EXPECT_FALSE(rig.app().page_view.group->removed());
        const pf::ObjectPtr page = rig.app().page_view.group;
        rig.enter(game::HomeScene::kPath);
        EXPECT_TRUE(page->removed());
        EXPECT_FALSE(rig.app().page_view.group);
    }
}
