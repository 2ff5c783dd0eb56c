// The conversation scene on the virtual clock, with the real dialogue
// store and player: a whole stage through its phases with the record after
// each step, the entries from each stored phase (an app closed at any
// point), positions the story does not know, the last stage and the lap
// restart, and a visit whose timers, white-out and effect layers end with
// it. The scenes the story only leaves to are stand-ins.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "Controller/charge.h"
#include "Controller/conversation.h"
#include "Controller/home.h"
#include "Controller/playerInfo.h"
#include "Controller/point.h"
#include "Controller/start.h"
#include "Model/conversation_model.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Plugin/share/share.h"
#include "View/conversation_view.h"
#include "View/page_view.h"
#include "game_app.h"
#include "platform/share_sheet.h"
#include "scene_rig.h"

using game::ConversationScene;
using game::ConversationView;
using game::json;

namespace {

// The screens' options with a scripted share popup.
testsupport::TestAppOptions withSheet() {
    testsupport::TestAppOptions o = testsupport::TestAppOptions::screens();
    auto scripted = std::make_unique<pf::ScriptedShareSheet>();
    auto owned = std::make_shared<std::unique_ptr<pf::ScriptedShareSheet>>(std::move(scripted));
    o.adjust = [owned](game::AppOptions& a) { a.shareSheet = std::move(*owned); };
    return o;
}

struct Story : scenetest::SceneRig {
    explicit Story(const json& record) : SceneRig(withSheet()) {
        sheet = dynamic_cast<pf::ScriptedShareSheet*>(app().shareSheet.get());
        home = stub(game::HomeScene::kPath, pf::Color{40, 160, 80, 255});
        charge = stub(game::ChargeScene::kPath, pf::Color{0, 0, 200, 255});
        start = stub(game::StartScene::kPath, pf::Color{200, 0, 0, 255});
        for (const auto& [k, v] : record.items()) app().playerInfoData[k] = v;
        app().playerInfo.save();
        listener = game::makeListener([this](json& e) {
            if (e.value("name", "") == game::ConversationModel::kGetDataEvent) lists.emplace_back(e["stage"], e.value("phase", ""));
        });
        app().conversation_model.addEventListener(listener);
    }

    // An entry by a scene change (params: the change's params).
    void enterStory(const json& params = nullptr) {
        app().sceneNavigator.changeScene(ConversationScene::kPath,
                                         params.is_null() ? json(nullptr) : json{{"params", params}});
        wait(300);
    }
    void wait(double ms) { app().runtime.advance(ms); }
    ConversationScene& story() { return scene<ConversationScene>(); }
    ConversationView& view() { return story().view; }
    void tap(double x = 320, double y = 600) { app().screen.tapAt(x, y); }
    // Taps through the rest of the list; the tap after its last row ends it.
    void finish() {
        const json& list = app().conversation_model.cache_data;
        ASSERT_TRUE(list.is_array());
        for (std::size_t k = 0; k <= list.size() + 1 && view().display_now <= static_cast<int>(list.size()); k++) tap();
        tap();
    }
    // The record as saved.
    json saved() { return json::parse(testsupport::readFile(t.documents("playerInfo.txt"))); }
    std::pair<json, std::string> position() {
        const json r = saved();
        return {r["play_stage"], r.value("conv_type", "")};
    }
    std::pair<json, std::string> lastList() { return lists.empty() ? std::pair<json, std::string>{} : lists.back(); }
    bool playing() {  // a list with a row shown
        return app().conversation_model.cache_data.is_array() && view().contents && view().contents->numChildren() > 0;
    }

    pf::ScriptedShareSheet* sheet = nullptr;
    std::shared_ptr<cardtest::StubScene> home, charge, start;
    std::vector<std::pair<json, std::string>> lists;  // (stage, phase) of each list played
    game::Listener listener;
};

using Position = std::pair<json, std::string>;

}  // namespace

// Stage 9 from its first list to stage 10's: each step's list and the
// stored position after it.
TEST(ConversationScene, WholeStageThroughItsPhases) {
    Story s({{"tutorial", 1}, {"play_stage", 9}, {"conv_type", "prev_explode"}});
    s.enterStory();
    ConversationView& v = s.view();
    EXPECT_EQ(s.lastList(), Position(9, "prev_explode"));
    EXPECT_TRUE(v.background->isVisible);  // the people of the picture, over black

    // The reveal: the rows go, the before picture comes up, and 3000 ms
    // after its 500 ms fade a reload plays prev_charge.
    s.finish();
    EXPECT_FALSE(v.contents);
    EXPECT_FALSE(v.background->isVisible);
    EXPECT_FALSE(v.filter->isHitTestable);
    s.wait(520);
    EXPECT_DOUBLE_EQ(v.content_bg->alpha, 1);
    s.wait(2960);
    EXPECT_EQ(s.position(), Position(9, "prev_explode"));
    s.wait(40);
    EXPECT_EQ(s.position(), Position(9, "prev_charge"));
    s.wait(10);  // the reload's steps
    EXPECT_EQ(s.lastList(), Position(9, "prev_charge"));
    EXPECT_TRUE(s.playing());
    EXPECT_TRUE(s.view().filter->isHitTestable);
    EXPECT_FALSE(s.view().background->isVisible);  // over the before picture, under the veil

    // Then the dice game, with the counter at 0 and the stage's limit.
    s.finish();
    EXPECT_EQ(s.position(), Position(9, "charging"));
    EXPECT_EQ(s.app().strength.point, 0.0);
    EXPECT_EQ(s.app().strength.limit, 1200.0);
    s.wait(300);
    EXPECT_EQ(s.current(), game::ChargeScene::kPath);

    // The charged return: prev_explode again, and after the reveal
    // after_charge without a reload.
    s.app().playerInfo.set("conv_type", "after_charge");  // what the full charge stores
    s.enterStory({{"condition", "charged"}});
    EXPECT_EQ(s.position(), Position(9, "prev_explode"));
    EXPECT_EQ(s.lastList(), Position(9, "prev_explode"));
    EXPECT_EQ(s.story().condition, "charged");
    const pf::ObjectPtr screen = s.view().group;
    s.finish();
    s.wait(3540);
    EXPECT_EQ(s.position(), Position(9, "after_charge"));
    EXPECT_EQ(s.lastList(), Position(9, "after_charge"));
    EXPECT_EQ(s.view().group, screen);
    EXPECT_FALSE(s.story().condition);
    EXPECT_TRUE(s.playing());

    // The white-out, then the explosion screen.
    s.finish();
    EXPECT_EQ(s.position(), Position(9, "after_explode"));
    EXPECT_TRUE(s.app().page_view.whiteOutRunning());
    EXPECT_FALSE(s.view().explodeGroup);
    s.wait(520);
    ASSERT_TRUE(s.view().explodeGroup);

    // Its button: the title animation; 4390 ms later after_conversation and
    // the screenshot.
    s.tap(320, s.app().H - 100);
    ASSERT_TRUE(s.view().titleGroup);
    EXPECT_FALSE(s.view().explodeButton);
    s.wait(4370);
    EXPECT_EQ(s.position(), Position(9, "after_explode"));
    s.wait(40);
    EXPECT_EQ(s.position(), Position(9, "after_conversation"));
    EXPECT_EQ(s.lastList(), Position(9, "after_conversation"));
    EXPECT_FALSE(s.view().explodeGroup);
    EXPECT_FALSE(s.view().titleGroup);
    EXPECT_TRUE(testsupport::fileExists(s.t.documents("share.jpg")));
    EXPECT_TRUE(s.view().background->isVisible);

    // The filtered picture; "next" raises the stage and the evolution of
    // heroine 9 runs 7200 ms; then the level-up screen with heroine 10 and
    // stage 9's share.
    s.finish();
    ASSERT_TRUE(s.view().FilterdGroup);
    s.tap();
    EXPECT_EQ(s.position(), Position(10, "after_conversation"));
    ASSERT_TRUE(s.view().evolutionLayer);
    s.wait(7180);
    EXPECT_FALSE(s.view().evolutionGroup);
    s.wait(40);
    ASSERT_TRUE(s.view().evolutionGroup);
    EXPECT_EQ(s.view().evolutionGroup->child(2)->imagePath, testsupport::generatedAssets() + "/Images/avatar/10/1.png");
    const game::ShareOptions& share = s.story().share_option;
    EXPECT_EQ(share.type, "evolution");
    EXPECT_EQ(share.stage, 9);
    EXPECT_EQ(share.image->filename, "Images/share/banner/9.jpg");
    EXPECT_EQ(share.service, "twitter");
    EXPECT_EQ(share.message, game::Share::kGameMessage);
    s.tap(s.app().W / 2 + 230, s.app().H - 190);  // "twitter"
    ASSERT_EQ(s.sheet->calls.size(), 1u);
    EXPECT_EQ(s.sheet->calls[0].service, "twitter");
    s.tap(s.app().W / 2 + 50, s.app().H - 190);  // "line": the same record
    ASSERT_EQ(s.app().systemUI.openedUrls().size(), 1u);
    EXPECT_EQ(s.app().systemUI.openedUrls()[0].rfind("line://msg/text/", 0), 0u);
    EXPECT_EQ(s.app().share.current().type, "evolution");
    EXPECT_EQ(s.app().share.current().stage, 9);

    // Closed: the finished stage's talk-over, then stage 10 from the start.
    s.tap(100, 300);
    EXPECT_FALSE(s.view().evolutionGroup);
    EXPECT_EQ(s.position(), Position(10, "after_explode"));
    EXPECT_EQ(s.lastList(), Position(10, "after_explode"));
    // For 300 ms the filtered picture, on its way out, takes taps and
    // reports none: no second "next".
    s.tap();
    EXPECT_EQ(s.position(), Position(10, "after_explode"));
    EXPECT_EQ(s.view().display_now, 2);
    s.wait(320);
    s.finish();
    EXPECT_EQ(s.position(), Position(10, "prev_explode"));
    s.wait(10);
    EXPECT_EQ(s.lastList(), Position(10, "prev_explode"));
    EXPECT_TRUE(s.playing());
}

// An entry from each stored position, as an app closed at that point leaves
// it: the list that plays, and where its end leads.
TEST(ConversationScene, EntryResumesFromTheStoredPhase) {
    struct Case {
        const char* what;
        json record;
        Position plays;        // the list played on entry
        Position storedAfter;  // the position stored once it has ended (and the step after it)
        Position next;         // the list played after it (null stage: none)
    };
    const Case cases[] = {
        {"a fresh record: the introduction, then stage 1 at once", {{"tutorial", 0}},
         {"tutorial", "tutorial"}, {1, "prev_explode"}, {1, "prev_explode"}},
        {"the dice screen's tutorial seen: stage 1 without the introduction", {{"tutorial", 1}},
         {1, "prev_explode"}, {1, "prev_charge"}, {1, "prev_charge"}},
        {"the charged return cut short", {{"tutorial", 1}, {"play_stage", 4}, {"conv_type", "prev_explode"}},
         {4, "prev_explode"}, {4, "prev_charge"}, {4, "prev_charge"}},
        {"left for the dice game", {{"tutorial", 1}, {"play_stage", 4}, {"conv_type", "prev_charge"}},
         {4, "prev_charge"}, {4, "charging"}, {nullptr, ""}},
        {"the charge stored and the app closed", {{"tutorial", 1}, {"play_stage", 4}, {"conv_type", "after_charge"}},
         {4, "after_charge"}, {4, "after_explode"}, {nullptr, ""}},
        {"in the white-out, explosion or title", {{"tutorial", 1}, {"play_stage", 4}, {"conv_type", "after_explode"}},
         {4, "after_explode"}, {4, "prev_explode"}, {4, "prev_explode"}},
        {"the same on stage 1", {{"tutorial", 1}, {"play_stage", 1}, {"conv_type", "after_explode"}},
         {1, "after_explode"}, {1, "prev_explode"}, {1, "prev_explode"}},
        {"after a next, before the level-up closed", {{"tutorial", 1}, {"play_stage", 5}, {"conv_type", "after_conversation"}},
         {5, "after_conversation"}, {5, "after_conversation"}, {nullptr, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Story s(c.record);
        s.enterStory();
        ASSERT_EQ(s.lastList(), c.plays);
        EXPECT_TRUE(s.playing());
        s.finish();
        s.wait(3600);  // a reveal's wait, a white-out, a reload
        EXPECT_EQ(s.position(), c.storedAfter);
        if (!c.next.first.is_null()) {
            EXPECT_EQ(s.lastList(), c.next);
        }
        if (c.plays.second == "prev_charge") {
            EXPECT_EQ(s.current(), game::ChargeScene::kPath);
        }
        if (c.plays.second == "after_charge") {
            EXPECT_TRUE(s.view().explodeGroup);
        }
        if (c.plays.second == "after_conversation") {
            EXPECT_TRUE(s.view().FilterdGroup);
        }
        if (c.plays.first == "tutorial") {
            EXPECT_EQ(s.saved()["tutorial"], 1);
        }
    }
    // Stored "charging": home at once.
    Story s({{"tutorial", 1}, {"play_stage", 3}, {"conv_type", "charging"}});
    s.enterStory();
    s.wait(300);
    EXPECT_EQ(s.current(), game::HomeScene::kPath);
    EXPECT_TRUE(s.lists.empty());
}

// A stored position outside the story's states enters a defined one.
TEST(ConversationScene, PositionOutsideTheStatesEntersADefinedPhase) {
    struct Case {
        json stage, phase;
        Position mended;
    };
    const Case cases[] = {
        {0, "prev_explode", {1, "prev_explode"}},
        {-3, "after_charge", {1, "after_charge"}},
        {14, "prev_explode", {11, "after_explode"}},
        {11, "after_conversation", {11, "after_explode"}},
        {11, "prev_charge", {11, "after_explode"}},
        {2.5, "prev_charge", {2, "prev_charge"}},
        {"abc", "prev_explode", {1, "prev_explode"}},
        {3, "sleeping", {3, "prev_explode"}},
        {3, 7, {3, "prev_explode"}},
        {3, "tutorial", {3, "prev_explode"}},
        {3, nullptr, {3, "prev_explode"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json::array({c.stage, c.phase}).dump());
        Story s(json{{"tutorial", 1}});
        s.app().playerInfoData["play_stage"] = c.stage;  // as a record in memory may hold it
        s.app().playerInfoData["conv_type"] = c.phase;
        s.enterStory();
        EXPECT_EQ(s.position(), c.mended);
        EXPECT_EQ(s.lastList(), c.mended);
        EXPECT_TRUE(s.playing());
    }
}

// The last stage: the first "next" only raises the stage, the second plays
// the ending, whose end restarts the story from the start scene 1000 ms later.
TEST(ConversationScene, LastStageEndingAndLapRestart) {
    Story s({{"tutorial", 1}, {"play_stage", 10}, {"conv_type", "after_conversation"}, {"lap", 2}, {"strength", 77}});
    s.enterStory();
    s.finish();
    ASSERT_TRUE(s.view().FilterdGroup);
    s.tap();
    EXPECT_EQ(s.position(), Position(11, "after_conversation"));
    EXPECT_FALSE(s.view().evolutionLayer);
    EXPECT_FALSE(s.view().evolutionGroup);
    EXPECT_TRUE(s.view().FilterdGroup);
    s.tap();
    EXPECT_EQ(s.lastList(), Position(11, "after_explode"));
    s.wait(320);
    EXPECT_FALSE(s.view().FilterdGroup);
    EXPECT_TRUE(s.playing());
    s.app().strength.point = 55;
    s.finish();
    const json r = s.saved();
    EXPECT_EQ(r["play_stage"], 1);
    EXPECT_EQ(r["tutorial"], 0);
    EXPECT_EQ(r["strength"], 0);
    EXPECT_EQ(r["conv_type"], "prev_explode");
    EXPECT_EQ(r["lap"], 3);
    EXPECT_EQ(s.app().strength.point, 0.0);
    s.wait(990);
    EXPECT_EQ(s.current(), ConversationScene::kPath);
    s.wait(20);
    EXPECT_EQ(s.current(), game::StartScene::kPath);
    s.enterStory();  // the next entry plays the introduction again
    EXPECT_EQ(s.lastList(), Position("tutorial", "tutorial"));
}

TEST(ConversationScene, PhotoZoneSharesTheScreenshot100msLater) {
    Story s(json{{"tutorial", 0}});
    s.enterStory();
    s.tap(s.app().W - 60, 50);  // at alpha 0 during the introduction, and still answering
    EXPECT_TRUE(testsupport::fileExists(s.t.documents("share.jpg")));
    s.wait(90);
    EXPECT_TRUE(s.sheet->calls.empty());
    s.wait(20);
    ASSERT_EQ(s.sheet->calls.size(), 1u);
    EXPECT_EQ(s.sheet->calls[0].service, "twitter");
    EXPECT_EQ(s.app().share.current().type, "conversation");
    ASSERT_TRUE(s.app().share.current().image);
    EXPECT_EQ(s.app().share.current().image->baseDir, pf::BaseDir::Documents);
    EXPECT_EQ(s.app().share.current().image->filename, "share.jpg");
    EXPECT_EQ(s.view().display_now, 2);  // the photo zone is not the dialogue's
}

// The "filter" zone is shut while the white-out at the end of after_charge
// runs: a tap there ends no list.
TEST(ConversationScene, FilterZoneIsShutDuringTheWhiteOut) {
    Story s({{"tutorial", 1}, {"play_stage", 2}, {"conv_type", "after_charge"}});
    s.enterStory();
    const pf::ObjectPtr screen = s.view().group;
    s.finish();
    ASSERT_TRUE(s.app().page_view.whiteOutRunning());
    s.wait(100);
    s.tap();
    s.wait(100);
    s.tap();
    s.wait(400);
    EXPECT_EQ(s.position(), Position(2, "after_explode"));
    EXPECT_EQ(s.view().group, screen);  // no reload
    ASSERT_TRUE(s.view().explodeGroup);
    EXPECT_TRUE(s.view().filter->isHitTestable);
}

// Leaving the scene ends what the visit started: the reveal's fade and
// wait, the photo's delay, the lap restart's delay and the white-out.
TEST(ConversationScene, VisitTimersEndWithTheVisit) {
    struct Case {
        const char* what;
        json record;
        bool photo;       // tap the photo zone instead of ending the list
        double leaveAt;   // ms after the step
    };
    const Case cases[] = {
        {"the reveal's fade", {{"tutorial", 1}, {"play_stage", 2}, {"conv_type", "prev_explode"}}, false, 200},
        {"the reveal's wait", {{"tutorial", 1}, {"play_stage", 2}, {"conv_type", "prev_explode"}}, false, 2000},
        {"the photo's delay", {{"tutorial", 1}, {"play_stage", 2}, {"conv_type", "prev_explode"}}, true, 50},
        {"the lap restart", {{"tutorial", 1}, {"play_stage", 11}, {"conv_type", "after_explode"}}, false, 500},
        {"the white-out", {{"tutorial", 1}, {"play_stage", 2}, {"conv_type", "after_charge"}}, false, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Story s(c.record);
        s.enterStory();
        if (c.photo) s.tap(s.app().W - 60, 50);
        else s.finish();
        const Position stored = s.position();
        s.wait(c.leaveAt);
        s.app().sceneNavigator.changeScene(game::HomeScene::kPath);
        EXPECT_FALSE(s.app().page_view.whiteOutRunning());
        s.wait(5000);
        EXPECT_EQ(s.current(), game::HomeScene::kPath);
        EXPECT_EQ(s.position(), stored);
        EXPECT_TRUE(s.sheet->calls.empty());
        EXPECT_FALSE(s.view().explodeGroup);
    }
}

// Leaving the scene takes every effect layer of the player with it.
TEST(ConversationScene, EffectLayersGoWhenTheSceneIsLeft) {
    using Show = void (*)(ConversationView&);
    const std::pair<const char*, Show> cases[] = {
        {"explosion", [](ConversationView& v) { v.showExplosion(); }},
        {"title", [](ConversationView& v) { v.complete(); }},
        {"filtered", [](ConversationView& v) { v.showFilterd(); }},
        {"evolution", [](ConversationView& v) { v.evolutionAvatar(); }},
        {"level-up", [](ConversationView& v) { v.showLevelUpResponse(); }},
    };
    for (const auto& [what, show] : cases) {
        SCOPED_TRACE(what);
        Story s({{"tutorial", 1}, {"play_stage", 3}, {"conv_type", "after_conversation"}});
        s.enterStory();
        const std::size_t before = s.app().screen.stage().numChildren();
        show(s.view());
        ASSERT_EQ(s.app().screen.stage().numChildren(), before + 1);
        const pf::ObjectPtr layer = s.app().screen.stage().children().back();
        s.app().sceneNavigator.changeScene(game::HomeScene::kPath);
        EXPECT_TRUE(layer->removed());
        s.wait(8000);
        EXPECT_EQ(s.current(), game::HomeScene::kPath);
        EXPECT_EQ(s.position(), Position(3, "after_conversation"));
    }
}
