// The collection book: tabs by rarity, owned and locked cells, the card
// pop-up over the book, the way back, its ad slot; and its screen, checked
// at a few pixels.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Controller/home.h"
#include "Controller/zukan.h"
#include "card_screens.h"
#include "game_app.h"
#include "scene_rig.h"
#include "Controller/playerInfo.h"
#include "Controller/sound.h"
#include "Module/lib/Lib.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Plugin/ads/ads.h"
#include "View/card_view.h"
#include "Controller/home.h"

using cardtest::StubScene;
using game::json;
using game::ZukanScene;

namespace {

struct Rig : scenetest::SceneRig {
    explicit Rig(std::vector<int> owned = {}) {
        home = stub(game::HomeScene::kPath, pf::Color{40, 160, 80, 255});
        for (int id : owned) app().playerInfoData["gacha_data"][id - 1] = 1;
        app().playerInfo.save();
        enter(game::HomeScene::kPath);
        enter(ZukanScene::kPath);
        zukan = &scene<ZukanScene>();
    }
    game::ZukanView& view() { return zukan->view; }
    std::vector<pf::ObjectPtr> cells() { return view().contents->children(); }
    // The screen point of a cell's centre in the list as it stands.
    pf::Point centre(std::size_t k) {
        return cells().at(k)->localToContent({game::ZukanView::kCellWidth / 2, game::ZukanView::kCellHeight / 2});
    }
    bool locked(const pf::ObjectPtr& cell) {
        const auto& c = cell->children();
        return c.size() == 1 && c[0]->imagePath.find("zukan/lock.png") != std::string::npos;
    }

    ZukanScene* zukan = nullptr;
    std::shared_ptr<StubScene> home;
};

}  // namespace

TEST(Zukan, OpensOnTheFirstPageWithOwnedAndLockedCards) {
    Rig r({2, 5, 60});
    auto& v = r.view();
    ASSERT_TRUE(v.group);
    EXPECT_EQ(v.page, 1);
    ASSERT_TRUE(v.tabPicture);
    EXPECT_NE(v.tabPicture->imagePath.find("zukan/tab1.png"), std::string::npos);
    EXPECT_DOUBLE_EQ(v.tabPicture->contentBounds().yMin, 114);
    auto cells = r.cells();
    ASSERT_EQ(cells.size(), 50u) << "the cards of rarity 1";
    for (std::size_t k = 0; k < cells.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(cells[k]->x, 30 + 200 * (k % 3));
        EXPECT_DOUBLE_EQ(cells[k]->y, 230 * (k / 3));
        EXPECT_EQ(cells[k]->fields["id"], k + 1);
        EXPECT_EQ(r.locked(cells[k]), k + 1 != 2 && k + 1 != 5);
    }
    // an owned cell: the frame that reports its id, the picture on it at 0.35
    const auto& owned = cells[1]->children();
    ASSERT_EQ(owned.size(), 2u);
    EXPECT_NE(owned[0]->imagePath.find("zukan/open.png"), std::string::npos);
    EXPECT_EQ(owned[0]->fields["value"], 2);
    EXPECT_NE(owned[1]->imagePath.find("gacha/card/002.png"), std::string::npos);
    EXPECT_DOUBLE_EQ(owned[1]->xScale, 0.35);
    EXPECT_DOUBLE_EQ(owned[1]->x, 95);
    EXPECT_DOUBLE_EQ(owned[1]->y, 100);
    EXPECT_DOUBLE_EQ(r.centre(0).y, 210 + 100) << "the page opens at its top";
}

TEST(Zukan, TabsShowThePageOfTheirRarity) {
    Rig r;
    auto& app = r.app();
    struct Case {
        double x;
        int page;
        std::size_t cards;
    };
    for (const Case& c : {Case{250, 2, 28}, Case{400, 3, 15}, Case{550, 4, 7}, Case{100, 1, 50}}) {
        SCOPED_TRACE(c.page);
        app.screen.tapAt(c.x, 180);
        EXPECT_EQ(r.view().page, c.page);
        EXPECT_NE(r.view().tabPicture->imagePath.find("tab" + std::to_string(c.page) + ".png"), std::string::npos);
        EXPECT_EQ(r.cells().size(), c.cards);
    }
    EXPECT_EQ(r.cells().front()->fields["id"], 1);

    // seven cards of rarity 4: rows of 3, 3 and 1, the last at (30, 460)
    app.screen.tapAt(550, 180);
    auto cells = r.cells();
    ASSERT_EQ(cells.size(), 7u);
    EXPECT_EQ(cells.front()->fields["id"], 94);
    EXPECT_DOUBLE_EQ(cells.back()->x, 30);
    EXPECT_DOUBLE_EQ(cells.back()->y, 460);

    // the tab of the page shown rebuilds it, back at its top
    app.screen.tapAt(100, 180);
    r.view().scroll->scrollToY(-600);
    auto before = r.view().contents;
    app.screen.tapAt(100, 180);
    app.runtime.advance(20);
    EXPECT_NE(r.view().contents, before);
    EXPECT_TRUE(before->removed());
    EXPECT_DOUBLE_EQ(r.view().scroll->contentY(), 0);
    EXPECT_GT(r.view().scroll->content()->contentBounds().height(), app.H) << "a long page scrolls";
}

TEST(Zukan, AnOwnedCardOpensThePopupALockedOneNothing) {
    Rig r({1});
    auto& app = r.app();
    const std::size_t before = app.screen.stage().numChildren();
    auto locked = r.centre(1);
    app.screen.tapAt(locked.x, locked.y);
    EXPECT_FALSE(app.card_view.last());
    EXPECT_EQ(app.screen.stage().numChildren(), before);

    auto owned = r.centre(0);
    app.screen.tapAt(owned.x, owned.y);
    auto popup = app.card_view.last();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->fields["card"], 1);
    EXPECT_EQ(app.screen.stage().children().back(), popup) << "over the book";

    // the back zone lies under the pop-up: the tap there closes the pop-up only
    app.screen.tapAt(90, 60);
    EXPECT_TRUE(popup->removed());
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), ZukanScene::kPath);
    EXPECT_EQ(app.screen.stage().numChildren(), before) << "the book unchanged";
    EXPECT_EQ(r.cells().size(), 50u);

    app.screen.tapAt(90, 60);
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
}

TEST(Zukan, TheSlotMusicAndEventOfAVisitAndWhatExitUndoes) {
    Rig r;
    auto& app = r.app();
    // asked for at will-enter: shown, or waiting for the ads configuration
    auto asked = [&app]() -> json {
        if (app.ads.showing_ads.contains("zukan_footer")) return app.ads.showing_ads["zukan_footer"];
        return app.ads.retryRecord("zukan_footer").value("option", json());
    };
    EXPECT_EQ(asked(), (json{{"x", 0}, {"y", app.H - 100}, {"width", app.W}, {"height", 100}, {"service", "nend"}}));
    EXPECT_TRUE(app.sound.loopPlayer) << "the book's music";
    // one "zukan" event for the visit (the scene change logs its own, named
    // after the scene's path)
    std::vector<std::string> events;
    std::istringstream log(testsupport::readFile(r.t.documents("analytics.log")));
    for (std::string line; std::getline(log, line);) events.push_back(json::parse(line).value("event", ""));
    EXPECT_EQ(std::count(events.begin(), events.end(), "zukan"), 1) << testing::PrintToString(events);

    app.screen.tapAt(90, 60);
    app.runtime.advance(300);
    const json pending = app.ads.retryRecord("zukan_footer");
    app.runtime.advance(1000);
    EXPECT_EQ(app.ads.retryRecord("zukan_footer"), pending) << "removed at exit: no more attempts";
    EXPECT_FALSE(app.ads.showing_ads.contains("zukan_footer"));
    EXPECT_FALSE(r.view().group);
    EXPECT_FALSE(app.sound.loopPlayer);
}

TEST(Zukan, ACardDrawnSinceShowsAsOwnedAtTheNextVisit) {
    Rig r;
    auto& app = r.app();
    EXPECT_TRUE(r.locked(r.cells().at(9)));
    app.screen.tapAt(90, 60);
    app.runtime.advance(300);
    app.playerInfoData["gacha_data"][9] = 1;
    app.playerInfo.save();
    app.sceneNavigator.changeScene(ZukanScene::kPath);
    app.runtime.advance(300);
    EXPECT_FALSE(r.locked(r.cells().at(9)));
    EXPECT_EQ(r.view().page, 1) << "every visit opens on page 1";
}

TEST(Zukan, Screenshot) {
    Rig r({1, 3});
    auto& app = r.app();
    cardtest::Shot shot(app.screen, cardtest::screenshot("zukan"));
    ASSERT_TRUE(shot.ok && shot.surface);
    using cardtest::near;
    EXPECT_TRUE(near(shot.at(90, 60), {122, 92, 74})) << "the back button";
    EXPECT_TRUE(near(shot.at(100, 200), {98, 168, 229})) << "the tab of the first page, lit, in the colour of rarity 1";
    EXPECT_TRUE(near(shot.at(400, 200), {245, 206, 133})) << "the tab of rarity 3, pale";
    EXPECT_TRUE(near(shot.at(35, 310), {255, 221, 109})) << "the gold frame of card 1";
    EXPECT_TRUE(near(shot.at(45, 222), {98, 168, 229})) << "card 1's picture, of rarity 1";
    EXPECT_TRUE(near(shot.at(245, 225), {167, 163, 179})) << "card 2 locked";
    EXPECT_TRUE(near(shot.at(445, 222), {98, 168, 229})) << "card 3 owned";
}
// The reward banner of the book: parked out of sight, in after its first
// delay; a tap asks for a ticket video under the loading overlay and slides
// it out; the reward then grants the ticket and the book's music comes back.
TEST(Zukan, TheRewardBannerAsksForATicketVideo) {
    Rig r;
    auto& app = r.app();
    auto& v = r.view();
    ASSERT_TRUE(v.reward);
    EXPECT_DOUBLE_EQ(v.reward->x, app.W + 200);
    EXPECT_DOUBLE_EQ(v.reward->y, app.H - 400);
    // before any ticket video a reward grants nothing, and only the music switches
    app.ads.dispatchEvent(json{{"name", "reward"}});
    EXPECT_TRUE(app.systemUI.alerts().empty());
    EXPECT_TRUE(app.sound.loopPlayer);

    // the first slide in comes within 16 to 120 s
    for (int ms = 0; ms < 121000 && v.reward->x != 360; ms += 100) app.runtime.advance(100);
    ASSERT_DOUBLE_EQ(v.reward->x, 360);
    app.screen.tapAt(360 + 60, app.H - 400 + 110);
    EXPECT_EQ(r.zukan->video.pending, "ticket");
    EXPECT_TRUE(app.lib.loadingModalGroup()) << "the loading overlay";
    EXPECT_FALSE(app.sound.loopPlayer) << "the music stops for the video";
    app.runtime.advance(600);
    EXPECT_DOUBLE_EQ(v.reward->x, app.W + 200) << "the banner slides out";

    app.ads.dispatchEvent(json{{"name", "reward"}});
    const auto alerts = app.systemUI.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "チケットを手に入れました。");
    EXPECT_TRUE(app.sound.loopPlayer) << "the book's music again";
}
