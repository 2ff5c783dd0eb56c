// The story list: open and locked cells by the director's stage, the stage
// popup (its pop-in, the before/after toggle, its zones, closing), the
// locked stage's alert, the footer's three fields and the screens that
// follow the footer, the reset gesture, the ad slot, and a visit that
// leaves nothing running behind it.
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Controller/charge.h"
#include "Controller/gacha.h"
#include "Controller/home.h"
#include "Controller/playerInfo.h"
#include "Controller/point.h"
#include "Controller/sound.h"
#include "Controller/status.h"
#include "Controller/story.h"
#include "Model/conversation_model.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "platform/system_ui.h"
#include "Plugin/ads/ads.h"
#include "Plugin/share/share.h"
#include "View/screen_view.h"
#include "game_road.h"
#include "scene_rig.h"

using game::json;
using game::StoryScene;
using game::StoryView;

namespace {

struct Rig : scenetest::SceneRig {
    explicit Rig(json record = {{"play_stage", 4}, {"lap", 0}}, bool tested = false) {
        app().switches.isTested = tested;
        home = stub(game::HomeScene::kPath);
        charge = stub(game::ChargeScene::kPath, pf::Color{0, 0, 200, 255});
        for (auto& [k, v] : record.items()) app().playerInfoData[k] = v;
        app().playerInfo.save();
        enter(game::HomeScene::kPath);
        enter(StoryScene::kPath);
        story = &scene<StoryScene>();
        story->view.addEventListener(game::makeListener([this](json& e) {
            if (e.value("name", "") != StoryView::kTapEvent) events.push_back(e.value("name", ""));
        }));
    }
    StoryView& view() { return story->view; }
    std::vector<pf::ObjectPtr> cells() { return view().contents->children(); }
    pf::ObjectPtr picture(std::size_t k) { return cells().at(k)->children().at(0); }
    std::string label(std::size_t k) { return cells().at(k)->children().at(1)->text(); }
    // Scrolls the list so that cell k sits in the middle of it; its centre.
    pf::Point show(std::size_t k) {
        view().scrollView->scrollToY(-(view().contents->y + game::StoryView::kCellStep * static_cast<double>(k + 1)) +
                                     (app().H - StoryView::kListTop) / 2);
        return picture(k)->localToContent({picture(k)->width() / 2, picture(k)->height() / 2});
    }
    void tap(double x, double y) { app().screen.tapAt(x, y); }
    void openPopup(std::size_t k) {
        const pf::Point at = show(k);
        tap(at.x, at.y);
    }
    double b() { return app().H / 2 + 800.0 / 4; }  // the popup frame (600 x 800) is centred
    json& record(std::size_t k) { return app().conversation_model.stages()[k]; }

    StoryScene* story = nullptr;
    std::shared_ptr<cardtest::StubScene> home, charge;
    std::vector<std::string> events;
};

game::ShareOptions sent(game::App& app) { return app.share.current(); }

// Seeds the runtime so that its next draw of 1 to 100 is a multiple of 3,
// or is not.
void seedDrawing(pf::Runtime& runtime, bool multipleOf3) {
    for (std::uint32_t seed = 1;; seed++) {
        runtime.seed(seed);
        if ((runtime.randomInt(1, 100) % 3 == 0) == multipleOf3) {
            runtime.seed(seed);
            return;
        }
    }
}

}  // namespace

TEST(Story, StagesBelowTheDirectorsStageAreOpen) {
    struct Case {
        json record;
        std::size_t open;
    };
    for (const Case& c : {Case{{{"play_stage", 4}, {"lap", 0}}, 3}, Case{{{"play_stage", 1}, {"lap", 0}}, 0},
                          Case{{{"play_stage", 4}, {"lap", 2}}, 10}, Case{{{"play_stage", 10}, {"lap", 1}}, 9}}) {
        SCOPED_TRACE(c.record.dump());
        Rig r(c.record);
        const double W = r.app().W;
        auto cells = r.cells();
        ASSERT_EQ(cells.size(), 10u);
        for (std::size_t k = 0; k < cells.size(); k++) {
            SCOPED_TRACE(k);
            const bool open = k < c.open;
            auto p = r.picture(k);
            EXPECT_NE(p->imagePath.find(open ? "story/is_opened.png" : "story/is_closed.png"), std::string::npos);
            EXPECT_EQ(p->fields["value"], open ? "unlock" : "lock");
            EXPECT_EQ(p->fields["params"]["id"], k + 1);
            EXPECT_EQ(r.record(k).value("cleared", 0), open ? 1 : 0);
            const json name = r.record(k).value("sampleName", json());
            EXPECT_EQ(r.label(k), !open ? "" : name.is_string() ? name.get<std::string>() : "？？？");
            EXPECT_DOUBLE_EQ(cells[k]->x, W / 2);
            EXPECT_DOUBLE_EQ(cells[k]->y, 140.0 * static_cast<double>(k + 1));
            const pf::Point pictureAt = p->localToContent({p->width() / 2, p->height() / 2});
            const pf::Bounds box = cells[k]->children()[1]->contentBounds();
            EXPECT_NEAR((box.yMin + box.yMax) / 2, pictureAt.y - 4, 1e-6) << "the label sits 4 above the centre";
        }
    }
}

TEST(Story, TheListSitsBelowTheProfileAndOpensScrolledDown) {
    Rig r;
    auto& v = r.view();
    const double H = r.app().H;
    r.app().runtime.advance(100);
    const pf::Bounds cells = v.contents->contentBounds();
    const double top = v.scrollView->content()->localToContent({0, 0}).y;
    EXPECT_NEAR(cells.yMin, top, 1e-6) << "the cells' top edge at the top of the list's content";
    EXPECT_NEAR(top, StoryView::kListTop - 350, 1e-6);
    EXPECT_DOUBLE_EQ(v.scrollView->contentY(), -350);
    // the list's scroll height is 1.2 times the cells': the last scroll stop
    v.scrollView->scrollToY(-1e6);
    EXPECT_NEAR(v.scrollView->contentY(), -(1.2 * cells.height() - (H - StoryView::kListTop)), 1e-6);
    // the footer at the bottom of the screen, the reset zone at the top-left
    ASSERT_TRUE(v.footer);
    EXPECT_DOUBLE_EQ(v.footer->contentBounds().yMax, H);
    EXPECT_EQ(v.resetZone->contentBounds().xMax, 100);
    EXPECT_EQ(v.resetZone->contentBounds().yMax, 100);
}

TEST(Story, AStageOnceOpenStaysOpenForTheRun) {
    Rig r;
    r.app().playerInfo.reset();  // play_stage 1 from now on
    r.enter(game::HomeScene::kPath);
    r.enter(StoryScene::kPath);
    for (std::size_t k = 0; k < 10; k++) EXPECT_EQ(r.picture(k)->fields["value"], k < 3 ? "unlock" : "lock") << k;
}

TEST(Story, ALockedStageSaysItIsTooEarly) {
    Rig r;
    const pf::Point at = r.show(5);
    r.tap(at.x, at.y);
    const auto& alerts = r.app().systemUI.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "");
    EXPECT_EQ(alerts[0].message, "まだまだあなたには早すぎるわ┏(^o ^┏)┓");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(r.view().popupGroup);
}

TEST(Story, AnOpenStagesPopupPopsInWithItsPicturesAndZones) {
    Rig r;
    auto& v = r.view();
    const double W = r.app().W, H = r.app().H;
    r.openPopup(1);
    ASSERT_TRUE(v.popupGroup);
    EXPECT_DOUBLE_EQ(v.effectGroup->xScale, 0.2);
    EXPECT_NE(v.before->imagePath.find("story/before/2.jpg"), std::string::npos);
    EXPECT_NE(v.after->imagePath.find("story/after/2.jpg"), std::string::npos);
    EXPECT_EQ(v.after->alpha, 0);
    r.app().runtime.advance(299);
    EXPECT_TRUE(r.events.empty());
    r.app().runtime.advance(17);
    EXPECT_EQ(r.events, std::vector<std::string>{StoryView::kShowPopupFinish});
    EXPECT_DOUBLE_EQ(v.effectGroup->xScale, 1);
    // the pictures' top centre 20 below the frame's top edge
    const pf::Bounds pic = v.before->contentBounds();
    EXPECT_DOUBLE_EQ((pic.xMin + pic.xMax) / 2, W / 2);
    EXPECT_DOUBLE_EQ(pic.yMin, H / 2 - 400 + 20);
    // a second open stage's tap cannot reach the list through the dim layer
    r.events.clear();
    r.tap(W / 2, 500);
    EXPECT_TRUE(r.events.empty());

    // the zones by their centres
    struct Zone {
        double x, y, w, h;
        const char* value;
    };
    const double b = r.b();
    for (const Zone& z : {Zone{130, b + 100, 200, 100, "close"}, Zone{W / 2, b + 120, 200, 200, "explosion"},
                          Zone{W / 2 + 150, b + 100, 100, 100, "line"}, Zone{W / 2 + 250, b + 100, 100, 100, "twitter"}}) {
        SCOPED_TRACE(z.value);
        auto hit = r.app().screen.hitTest(z.x, z.y);
        ASSERT_FALSE(hit.empty());
        EXPECT_EQ(hit[0]->fields.value("value", json()), z.value);
        const pf::Bounds box = hit[0]->contentBounds();
        EXPECT_NEAR(box.width(), z.w, 1e-6);
        EXPECT_NEAR(box.height(), z.h, 1e-6);
    }
}

TEST(Story, ThePictureZoneTogglesBeforeAndAfter) {
    Rig r;
    auto& v = r.view();
    const double W = r.app().W, b = r.b();
    r.openPopup(0);
    r.app().runtime.advance(400);
    r.tap(W / 2, b + 120);
    r.app().runtime.advance(520);
    EXPECT_DOUBLE_EQ(v.after->alpha, 1);
    EXPECT_DOUBLE_EQ(v.before->alpha, 0);
    r.tap(W / 2, b + 120);
    r.app().runtime.advance(520);
    EXPECT_DOUBLE_EQ(v.after->alpha, 0);
    EXPECT_DOUBLE_EQ(v.before->alpha, 1);
    // two quick taps end with "before" showing
    r.tap(W / 2, b + 120);
    r.app().runtime.advance(50);
    r.tap(W / 2, b + 120);
    r.app().runtime.advance(520);
    EXPECT_DOUBLE_EQ(v.after->alpha, 0);
    EXPECT_DOUBLE_EQ(v.before->alpha, 1);
}

TEST(Story, TheShareZonesShareTheStageAndCloseClosesThePopup) {
    Rig r;
    auto& v = r.view();
    const double W = r.app().W, b = r.b();
    r.openPopup(2);
    r.app().runtime.advance(400);
    for (const double x : {W / 2 + 250, W / 2 + 150}) {
        SCOPED_TRACE(x);
        r.tap(x, b + 100);
        const game::ShareOptions s = sent(r.app());
        EXPECT_EQ(s.type, "story");
        EXPECT_EQ(s.message, "みんなロメッタにな～れ〜┏(^o ^┏)┓\n\n普通のシチュエーションもフィルターを通せば...\n#ヴァネリコ");
        EXPECT_EQ(s.stage, 3);
        ASSERT_TRUE(s.image);
        EXPECT_EQ(s.image->filename, "Images/share/banner/3.jpg");
        EXPECT_EQ(s.url.rfind(r.app().settings.urlBase + "scheme.php", 0), 0u);
    }
    EXPECT_EQ(r.story->stdShare.message, sent(r.app()).message) << "the visit's std record says the same";
    r.events.clear();
    r.tap(130, b + 100);
    r.tap(130, b + 100);  // closing already: nothing more
    r.app().runtime.advance(100);
    ASSERT_TRUE(v.popupGroup);
    EXPECT_TRUE(r.events.empty());
    r.app().runtime.advance(120);
    EXPECT_FALSE(v.popupGroup);
    EXPECT_EQ(r.events, std::vector<std::string>{StoryView::kHidePopupFinish});
    // the list takes taps again
    r.openPopup(0);
    EXPECT_TRUE(v.popupGroup);
}

TEST(Story, TheFootersFieldsLeadHomeAndToTheDiceGame) {
    struct Case {
        double x;
        std::string to;
    };
    for (const Case& c : {Case{100, game::HomeScene::kPath}, Case{320, game::ChargeScene::kPath},
                          Case{540, StoryScene::kPath}}) {
        SCOPED_TRACE(c.to);
        Rig r;
        r.tap(c.x, r.app().H - 60);
        r.app().runtime.advance(400);
        EXPECT_EQ(r.current(), c.to);
        if (c.to == StoryScene::kPath) {
            EXPECT_TRUE(r.view().group) << "story on the story list does nothing";
        }
    }
}

// On the way, like "home" from the story list, they offer the director's
// interstitial one time in three.
TEST(Story, HomeAndTheGachaGoToTheStoryListOnTheFootersStory) {
    for (const char* from : {game::HomeScene::kPath, game::GachaScene::kPath}) {
        for (const bool multiple : {true, false}) {
            SCOPED_TRACE(testing::Message() << from << " " << multiple);
            scenetest::SceneRig r;
            r.stub(game::ChargeScene::kPath);
            r.app().playerInfoData["money"] = 7000;
            if (std::string(from) == game::GachaScene::kPath) r.stub(game::HomeScene::kPath);
            r.enter(from);
            ASSERT_EQ(r.current(), from);
            std::vector<json> shown;
            r.app().showRemoteAds = [&](const json& slot) { shown.push_back(slot); };
            seedDrawing(r.app().runtime, multiple);
            r.app().screen_view.dispatchEvent(json{{"name", "story"}});
            r.app().runtime.advance(400);
            EXPECT_EQ(r.current(), StoryScene::kPath);
            EXPECT_EQ(shown, multiple ? std::vector<json>{"interstitial"} : std::vector<json>{});
        }
    }
}

TEST(Story, HoldingTheResetZoneFiveSecondsResetsInTestModeOnly) {
    struct Case {
        bool tested;
        double hold;   // ms before the finger lifts (0: it stays)
        double again;  // ms before a touch begins there once more (0: none)
        bool reset;
    };
    for (const Case& c : {Case{true, 0, 0, true}, Case{true, 4900, 0, false}, Case{false, 0, 0, false},
                          Case{true, 0, 3000, true}}) {
        SCOPED_TRACE(testing::Message() << c.tested << " " << c.hold << " " << c.again);
        Rig r({{"play_stage", 4}, {"lap", 0}, {"money", 500}}, c.tested);
        auto& app = r.app();
        app.screen.dispatchTouch("began", 50, 50);
        if (c.hold > 0) {
            app.runtime.advance(c.hold);
            app.screen.dispatchTouch("ended", 50, 50);
        }
        if (c.again > 0) {
            // the hold starts over: 5 s from the second touch
            app.runtime.advance(c.again);
            app.screen.dispatchTouch("began", 50, 50);
            app.runtime.advance(4900);
            EXPECT_TRUE(app.playerInfoData.contains("money")) << "the first touch's hold has ended";
        }
        app.runtime.advance(5100);
        EXPECT_EQ(app.playerInfoData.contains("money"), !c.reset);
        EXPECT_EQ(testsupport::fileExists(r.t.documents("playerInfo.txt")), !c.reset);
        const auto& alerts = app.systemUI.alerts();
        EXPECT_EQ(alerts.size(), c.reset ? 1u : 0u);
        if (c.reset && !alerts.empty()) {
            EXPECT_EQ(alerts[0].message, "reset");
        }
        EXPECT_FALSE(r.view().resetHeld);
    }
}

TEST(Story, TheAdSlotSitsAboveTheFooter) {
    struct Case {
        json record;
        const char* slot;
        double y;
    };
    const double H = 1136;
    for (const Case& c : {Case{{{"play_stage", 4}, {"ads_switch", "banner"}}, "story_footer", H - 208 + 10},
                          Case{{{"play_stage", 4}, {"ads_switch", "icon"}}, "story_icon_home", H - 208},
                          Case{{{"play_stage", 4}, {"ads_stage", 4}}, nullptr, 0}}) {
        SCOPED_TRACE(c.record.dump());
        Rig r(c.record);
        ASSERT_DOUBLE_EQ(r.app().H, H);
        for (const char* slot : {"story_footer", "story_icon_home"}) {
            const json asked = gameroad::adAsked(r.app(), slot);
            if (c.slot && std::string(slot) == c.slot) EXPECT_EQ(asked.value("y", 0.0), c.y) << slot;
            else EXPECT_TRUE(asked.is_null()) << slot;
        }
        // leaving removes it: the slot's show is no longer retried (the
        // rig's ads are never configured)
        r.tap(100, H - 60);
        const json before = r.app().ads.retryRecord(c.slot ? c.slot : "story_footer");
        r.app().runtime.advance(2000);
        ASSERT_EQ(r.current(), game::HomeScene::kPath);
        EXPECT_EQ(r.app().ads.retryRecord(c.slot ? c.slot : "story_footer"), before);
        for (const char* slot : {"story_footer", "story_icon_home"}) EXPECT_FALSE(r.app().ads.showing_ads.contains(slot));
    }
}

// Left with the popup open, mid pop-in and mid-fade: the popup goes with
// the screen, and nothing of the visit moves, fires or listens afterwards.
TEST(Story, LeavingTheListMidMoveLeavesNothingBehind) {
    Rig r({{"play_stage", 4}, {"lap", 0}, {"money", 500}}, true);
    auto& app = r.app();
    auto& v = r.view();
    r.openPopup(0);
    app.runtime.advance(100);
    r.tap(app.W / 2, r.b() + 120);  // a fade starts too
    app.runtime.advance(50);
    auto popup = v.popupGroup;
    ASSERT_TRUE(popup);
    // while the visit lasts: the view's do-nothing listener on the dialogue
    // store, the scene's on the footer
    EXPECT_EQ(app.conversation_model.listnersTable().size(), 1u);
    EXPECT_EQ(app.screen_view.listnersTable().size(), 1u);
    r.events.clear();
    app.sceneNavigator.changeScene(game::HomeScene::kPath);
    app.runtime.advance(1000);
    EXPECT_EQ(r.current(), game::HomeScene::kPath);
    EXPECT_FALSE(v.group);
    EXPECT_FALSE(v.popupGroup);
    EXPECT_FALSE(app.screen_view.group) << "the footer outlived the list";
    EXPECT_TRUE(popup->removed()) << "the popup left over the next screen";
    EXPECT_EQ(app.transitions.active(), 0u);
    EXPECT_TRUE(r.events.empty()) << "no pop-in or closing ends after the visit";
    EXPECT_EQ(app.conversation_model.listnersTable().size(), 0u);
    EXPECT_EQ(app.screen_view.listnersTable().size(), 0u);
    EXPECT_TRUE(app.screen.hitTest(320, 600).empty() ||
                app.screen.hitTest(320, 600)[0]->fields.value("value", json()) != "explosion");
}

// The view's destroy ends the popup's pop-in and fades there and then,
// not when the next frame finds their objects gone.
TEST(Story, DestroyEndsThePopupsMovesAtOnce) {
    Rig r;
    auto& app = r.app();
    r.openPopup(0);
    app.runtime.advance(100);
    r.tap(app.W / 2, r.b() + 120);
    ASSERT_GT(app.transitions.active(), 0u);
    r.view().destroy();
    EXPECT_EQ(app.transitions.active(), 0u);
}

TEST(Story, LeavingMidHoldResetsNothing) {
    Rig r({{"play_stage", 4}, {"lap", 0}, {"money", 500}}, true);
    auto& app = r.app();
    app.screen.dispatchTouch("began", 50, 50);
    app.runtime.advance(1000);
    app.sceneNavigator.changeScene(game::HomeScene::kPath);
    app.runtime.advance(6000);
    EXPECT_TRUE(app.playerInfoData.contains("money"));
    EXPECT_TRUE(app.systemUI.alerts().empty());
}

TEST(ScreenView, EveryCreateBuildsANewFooter) {
    scenetest::SceneRig r;
    auto& app = r.app();
    auto& footer = app.screen_view;
    auto first = footer.create();
    auto second = footer.create(json{{"anything", 1}});
    EXPECT_NE(first, second);
    EXPECT_EQ(footer.group, second);
    EXPECT_FALSE(first->removed());
    EXPECT_DOUBLE_EQ(footer.footer->contentBounds().yMax, app.H);
    EXPECT_DOUBLE_EQ(footer.footer->contentBounds().xMin, 0);
    const double w = footer.footer->width() / 3;
    for (std::size_t i = 0; i < 3; i++) {
        const pf::Bounds box = footer.push_field[i]->contentBounds();
        EXPECT_DOUBLE_EQ(box.xMin, app.W / 3 * static_cast<double>(i));
        EXPECT_DOUBLE_EQ(box.width(), w);
        EXPECT_DOUBLE_EQ(box.yMin, footer.footer->contentBounds().yMin);
        EXPECT_DOUBLE_EQ(box.yMax, app.H);
        EXPECT_TRUE(footer.push_field[i]->isHitTestable);
    }
    // a field's tap: its name, nothing else in the record
    std::vector<json> heard;
    footer.addEventListener(game::makeListener([&](json& e) { heard.push_back(e); }));
    for (double x : {100.0, 320.0, 540.0}) app.screen.tapAt(x, app.H - 60);
    EXPECT_EQ(heard, (std::vector<json>{{{"name", "home"}}, {{"name", "charge"}}, {{"name", "story"}}}));
    footer.isVisible(false);
    EXPECT_FALSE(second->isVisible);
    footer.destroy();
    EXPECT_TRUE(second->removed());
    footer.reload();  // no status bar: logs only
}

// The popup hides the ad slots (all but the interstitial) while it is open
// and brings them back when it closes.
TEST(Story, ThePopupHidesTheAdsWhileItIsOpen) {
    Rig r;
    auto& app = r.app();
    std::vector<std::string> heard;
    app.ads.addEventListener(game::makeListener([&](json& e) {
        const std::string name = e.value("name", "");
        if (name == "ads-hide" || name == "ads-display") heard.push_back(name);
    }));
    r.openPopup(0);
    EXPECT_EQ(heard, std::vector<std::string>{"ads-hide"});
    app.runtime.advance(400);
    r.tap(130, r.b() + 100);
    EXPECT_EQ(heard, (std::vector<std::string>{"ads-hide", "ads-display"}));
}

// The story list's own cue is not there: arriving silences whatever loop
// played, and leaving stops any loop started meanwhile. The visit is
// recorded as "story".
TEST(Story, TheListHasNoMusicAndIsTracked) {
    Rig r;
    auto& app = r.app();
    auto& sound = app.sound;
    r.tap(320, app.H - 60);  // the dice game (a stand-in that keeps the music)
    app.runtime.advance(400);
    ASSERT_EQ(r.current(), game::ChargeScene::kPath);
    sound.loopPlay(sound.home);
    ASSERT_TRUE(sound.loopPlayer);
    const int homeChannel = *sound.loopPlayer;
    r.enter(StoryScene::kPath);
    EXPECT_FALSE(sound.loopPlayer);
    EXPECT_FALSE(app.audio.isPlaying(homeChannel));

    sound.loopPlay(sound.game);
    ASSERT_TRUE(sound.loopPlayer);
    const int gameChannel = *sound.loopPlayer;
    r.tap(320, app.H - 60);
    app.runtime.advance(400);
    EXPECT_FALSE(sound.loopPlayer);
    EXPECT_FALSE(app.audio.isPlaying(gameChannel));

    std::ifstream in(r.t.documents("analytics.log"));
    int visits = 0;
    for (std::string line; std::getline(in, line);) visits += json::parse(line).value("event", "") == "story";
    EXPECT_EQ(visits, 2);
}

// "home" from the story list offers the director's interstitial one time
// in three (createAds with 3): a draw that is a multiple of 3 shows it, any
// other does not.
TEST(Story, TheFootersHomeOffersTheDirectorsInterstitial) {
    for (const bool multiple : {true, false}) {
        SCOPED_TRACE(multiple);
        Rig r;
        std::vector<json> shown;
        r.app().showRemoteAds = [&](const json& slot) { shown.push_back(slot); };
        seedDrawing(r.app().runtime, multiple);
        r.tap(100, r.app().H - 60);
        r.app().runtime.advance(400);
        EXPECT_EQ(r.current(), game::HomeScene::kPath);
        EXPECT_EQ(shown, multiple ? std::vector<json>{"interstitial"} : std::vector<json>{});
    }
}

// reload with a status bar (nothing makes one for the footer): strength at
// or past the counter's limit goes back to 0 in the record and is told;
// below it, nothing changes.
TEST(ScreenView, ReloadResetsStrengthThatReachedItsLimit) {
    struct Case {
        double strength;
        std::optional<double> limit;
        bool over;
    };
    for (const Case& c : {Case{5, 5, true}, Case{7, 5, true}, Case{4, 5, false}, Case{9, std::nullopt, false}}) {
        SCOPED_TRACE(c.strength);
        scenetest::SceneRig r;
        auto& app = r.app();
        auto& footer = app.screen_view;
        footer.status_bar = app.status.new_();
        app.strength.limit = c.limit;
        app.playerInfoData["strength"] = c.strength;
        std::vector<std::string> heard;
        footer.addEventListener(game::makeListener([&](json& e) { heard.push_back(e.value("name", "")); }));
        footer.reload();
        EXPECT_EQ(app.playerInfoData["strength"], c.over ? 0 : c.strength);
        EXPECT_EQ(heard, c.over ? std::vector<std::string>{"screen_view-strength-limit-over"} : std::vector<std::string>{});
    }
}
