// The conversation player on its own, on the virtual clock: a list played
// row by row by taps on its zone (bubbles, texts, narration, the speakers
// above and beneath the veil, the intro flag's rule for the backdrop and
// the guide), and each stage effect with its timing, its taps and its end.
// The store's event is dispatched here as the store dispatches it, and a
// tap on the dialogue's zone calls the tap step as the scene does.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "Controller/avatar.h"
#include "Controller/playerInfo.h"
#include "Model/conversation_model.h"
#include "Module/display/DisplayHelpers.h"
#include "View/conversation_view.h"
#include "game_app.h"

using game::ConversationView;
using game::json;

namespace {

struct Player {
    explicit Player(json record = {{"tutorial", 1}}) : t(testsupport::TestAppOptions::screens()), view(*t) {
        app().playerInfo.init();
        for (const auto& [k, v] : record.items()) app().playerInfoData[k] = v;
        app().playerInfo.save();
        view.create();
        app().runtime.advance(16);  // the pictures' onComplete
        // The scene's part: a tap on the dialogue's zone is the tap step.
        listener = game::makeListener([this](json& e) {
            events.push_back(e);
            if (e.value("name", "") == ConversationView::kTapEvent && e.value("value", "") == "filter") view.showListener();
        });
        view.addEventListener(listener);
    }
    game::App& app() { return *t; }
    double W() { return t->W; }
    double H() { return t->H; }

    // What getData does for a list found: it becomes the current list and
    // the event goes out.
    void play(const std::string& phase, json rows) {
        app().playerInfoData["conv_type"] = phase;
        app().conversation_model.cache_data = rows;
        app().conversation_model.dispatchEvent(json{{"name", game::ConversationModel::kGetDataEvent}, {"data", rows}, {"phase", phase}, {"stage", 1}});
    }
    void tap(double x = 320, double y = 600) { app().screen.tapAt(x, y); }
    int count(const std::string& name) {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const json& e) { return e.value("name", "") == name; }));
    }
    std::vector<std::string> taps() {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.value("name", "") == ConversationView::kTapEvent) out.push_back(e.value("value", ""));
        return out;
    }
    std::string resource(const std::string& file) { return testsupport::generatedAssets() + "/" + file; }

    testsupport::TestApp t;
    ConversationView view;
    std::vector<json> events;
    game::Listener listener;
};

pf::Point centre(const pf::ObjectPtr& o) {
    const pf::Bounds b = o->contentBounds();
    return {(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2};
}

// The sprite group inside a holder of the speaker layer.
pf::ObjectPtr spriteIn(const pf::ObjectPtr& holder) { return holder->numChildren() ? holder->child(0) : nullptr; }

}  // namespace

TEST(ConversationView, ListWithoutSpritesPlaysRowByRowByTaps) {
    Player p;
    ConversationView& v = p.view;
    const double W = p.W(), y = v.display_y;
    ASSERT_DOUBLE_EQ(y, p.H() / 2 + 200);
    p.play("prev_explode", json::array({json::array({"A", "はじめまして"}), json::array({"B", "こちらこそ"}),
                                        json::array({"C", "ドン！"}), json::array({"A"}), json::array({"A", "四つめ"}),
                                        json::array({"X", "誰でもない"})}));
    // Row 1 at once: the right bubble, its left edge 31 left of the text box
    // at W/2 - 270, its centre 39 below the row line; the text dark grey, 10
    // below the bubble's centre, left-aligned in a 540-wide box.
    ASSERT_EQ(v.image.size(), 1u);
    const pf::ObjectPtr first = v.image[0];
    EXPECT_EQ(first->imagePath, p.resource("Images/conversation/right.png"));
    EXPECT_DOUBLE_EQ(first->contentBounds().xMin, W / 2 - 270 - 31);
    EXPECT_DOUBLE_EQ(centre(first).y, y + 39);
    const pf::ObjectPtr text = v.conv_text[0];
    EXPECT_EQ(text->text(), "はじめまして");
    EXPECT_DOUBLE_EQ(text->contentBounds().xMin, W / 2 - 270);
    EXPECT_DOUBLE_EQ(text->wrapWidth, 540);
    EXPECT_DOUBLE_EQ(text->fontSize(), 29);
    EXPECT_EQ(text->align, pf::TextAlign::Left);
    EXPECT_EQ(text->fill, (pf::Color{50, 50, 50, 255}));
    EXPECT_DOUBLE_EQ(centre(text).y, y + 49);
    EXPECT_TRUE(v.background->isVisible);

    p.tap();  // "B": the left bubble, 24 left of its text box
    ASSERT_EQ(v.image.size(), 2u);
    EXPECT_EQ(v.image[1]->imagePath, p.resource("Images/conversation/left.png"));
    EXPECT_DOUBLE_EQ(v.conv_text[1]->contentBounds().xMin, W / 2 - W / 4 - W / 5 + 10);
    EXPECT_DOUBLE_EQ(v.image[1]->contentBounds().xMin, W / 2 - W / 4 - W / 5 + 10 - 24);
    EXPECT_DOUBLE_EQ(centre(first).y, y + 39 + 150);

    p.tap();  // "C": narration, bold white, no bubble, its box centred at W/2 + 230
    ASSERT_EQ(v.image.size(), 2u);
    const pf::ObjectPtr narration = v.conv_text.back();
    EXPECT_EQ(narration->text(), "ドン！");
    EXPECT_EQ(narration->font.face, pf::Font::Face::SystemBold);
    EXPECT_EQ(narration->fill, (pf::Color{255, 255, 255, 255}));
    EXPECT_DOUBLE_EQ(narration->x, W / 2 + 230);
    EXPECT_DOUBLE_EQ(centre(narration).y, y + 10);

    p.tap();  // a row without a text
    EXPECT_EQ(v.conv_text.back()->text(), "ほ");
    p.tap();
    // After four bubbles the oldest lies 450 below the newest.
    ASSERT_EQ(v.image.size(), 4u);
    EXPECT_DOUBLE_EQ(centre(v.image[0]).y - centre(v.image[3]).y, 600);
    EXPECT_DOUBLE_EQ(centre(v.image[1]).y - centre(v.image[3]).y, 450);
    EXPECT_DOUBLE_EQ(centre(v.image[3]).y, y + 39);
    EXPECT_DOUBLE_EQ(centre(narration).y, y + 10 + 300);

    p.tap();  // an unknown code shows nothing and takes its tap
    EXPECT_EQ(v.image.size(), 4u);
    EXPECT_EQ(v.conv_text.size(), 5u);
    EXPECT_EQ(v.display_now, 7);
    EXPECT_EQ(p.count(ConversationView::kConvFinished), 0);
    EXPECT_TRUE(v.background->isVisible);
    EXPECT_FALSE(v.detective);
    EXPECT_FALSE(v.player);

    // Every tap after the last row reports the end, with the record's phase.
    p.app().playerInfoData["conv_type"] = "stored-phase";
    p.tap();
    p.tap();
    ASSERT_EQ(p.count(ConversationView::kConvFinished), 2);
    EXPECT_EQ(p.events.back()["phase"], "stored-phase");
    EXPECT_EQ(p.taps(), std::vector<std::string>(7, "filter"));

    // The next list starts afresh.
    p.play("after_conversation", json::array({json::array({"B", "新しい"})}));
    EXPECT_EQ(v.image.size(), 1u);
    EXPECT_EQ(v.contents->numChildren(), 2u);
    EXPECT_TRUE(v.background->isVisible);
}

// Which speaker stands above the veil, where, and mirrored or not, for each
// code in a list with sprites.
TEST(ConversationView, SpeakerOfTheRowStandsAboveTheVeil) {
    struct Case {
        const char* code;
        bool speakerIsGuide;
        const char* speakerPicture;
        double speakerX;  // relative to W / 2
        double speakerScale;
        const char* otherPicture;
        double otherX;
        double otherScale;
    };
    const Case cases[] = {
        {"A", true, "avatar/detective/1.png", +150, 1, "avatar/3/1.png", -150, 1},
        {"B", false, "avatar/3/1.png", -150, 1, "avatar/detective/1.png", +150, 1},
        {"E", false, "avatar/1/1.png", +150, -1, "avatar/detective/1.png", -150, -1},
        {"D", true, "avatar/detective/1.png", -150, -1, "avatar/1/1.png", +150, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Player p({{"tutorial", 1}, {"play_stage", 3}});
        ConversationView& v = p.view;
        p.play("after_explode", json::array({json::array({c.code, "せりふ"})}));
        const auto& rows = v.contents->children();
        ASSERT_EQ(rows.size(), 3u);  // the speaker layer, then the newest bubble and text on top
        EXPECT_EQ(rows[0], v.characterGroup);
        EXPECT_EQ(rows[1], v.image.back());
        const auto& layer = v.characterGroup->children();
        ASSERT_EQ(layer.size(), 3u);  // the other speaker, the veil, the speaker
        EXPECT_EQ(layer[1], v.blackFilter);
        EXPECT_EQ(v.blackFilter->fill, (pf::Color{0, 0, 0, 230}));
        EXPECT_DOUBLE_EQ(v.blackFilter->contentBounds().width(), p.W());
        const std::shared_ptr<game::Avatar>& speaker = c.speakerIsGuide ? v.detective : v.player;
        const std::shared_ptr<game::Avatar>& other = c.speakerIsGuide ? v.player : v.detective;
        ASSERT_TRUE(speaker && other);
        EXPECT_EQ(spriteIn(layer[2]), speaker->group);
        EXPECT_EQ(spriteIn(layer[0]), other->group);
        EXPECT_EQ(speaker->avatar1->imagePath, p.resource(std::string("Images/") + c.speakerPicture));
        EXPECT_EQ(other->avatar1->imagePath, p.resource(std::string("Images/") + c.otherPicture));
        EXPECT_NEAR(centre(speaker->group).x, p.W() / 2 + c.speakerX, 0.5);
        EXPECT_NEAR(centre(other->group).x, p.W() / 2 + c.otherX, 0.5);
        EXPECT_NEAR(centre(speaker->group).y, p.H() / 2 - 270, 0.5);
        EXPECT_DOUBLE_EQ(speaker->group->xScale, c.speakerScale);
        EXPECT_DOUBLE_EQ(other->group->xScale, c.otherScale);
        EXPECT_DOUBLE_EQ(speaker->avatar1->xScale, 0.45);
        EXPECT_TRUE(speaker->group->isVisible && other->group->isVisible);
        EXPECT_FALSE(v.background->isVisible);
    }
}

TEST(ConversationView, IntroFlagKeepsTheBackdropAndHidesTheGuideUntilHisFirstRow) {
    Player p(json{{"tutorial", 0}});
    ConversationView& v = p.view;
    const json intro = json::array({json::array({"B", "ここどこ？"}), json::array({"A", "案内人だよ"}), json::array({"B", "へえ"})});
    p.play("tutorial", intro);
    EXPECT_FALSE(v.detective->group->isVisible);  // "B" rows hide the guide
    EXPECT_TRUE(v.player->group->isVisible);
    EXPECT_TRUE(v.background->isVisible);
    p.tap();  // "A": both shown, the guide above the veil
    EXPECT_TRUE(v.detective->group->isVisible);
    EXPECT_TRUE(v.player->group->isVisible);
    EXPECT_TRUE(v.background->isVisible);
    p.tap();
    EXPECT_FALSE(v.detective->group->isVisible);
    EXPECT_TRUE(v.background->isVisible);
    EXPECT_EQ(v.introFlag, -1);

    // The introduction ended on a "B" row: the next list with sprites keeps
    // the backdrop up to and including its first "A" row.
    p.app().playerInfoData["tutorial"] = 1;
    p.play("prev_charge", json::array({json::array({"B", "1"}), json::array({"A", "2"}), json::array({"B", "3"})}));
    EXPECT_TRUE(v.background->isVisible);
    EXPECT_FALSE(v.detective->group->isVisible);
    p.tap();
    EXPECT_TRUE(v.background->isVisible);
    EXPECT_TRUE(v.detective->group->isVisible);
    p.tap();
    EXPECT_FALSE(v.background->isVisible);
    EXPECT_TRUE(v.detective->group->isVisible);

    // After a restart the flag is 0: the backdrop goes at the first row.
    Player fresh(json{{"tutorial", 1}});
    fresh.play("prev_charge", json::array({json::array({"B", "1"})}));
    EXPECT_FALSE(fresh.view.background->isVisible);
    EXPECT_TRUE(fresh.view.detective->group->isVisible);
}

TEST(ConversationView, PhaseSetUpShowsTheStagePictures) {
    struct Case {
        const char* phase;
        double content, exploded;
    };
    for (const Case& c : {Case{"prev_explode", 0, 0}, Case{"prev_charge", 1, 0}, Case{"after_charge", 1, 0},
                          Case{"after_explode", 0, 1}, Case{"after_conversation", 0, 0}}) {
        SCOPED_TRACE(c.phase);
        Player p({{"tutorial", 1}, {"play_stage", 12}});
        p.play(c.phase, json::array({json::array({"A", "x"})}));
        // From stage 11 on, the pictures and the heroine are stage 10's.
        EXPECT_EQ(p.view.content_bg->imagePath, p.resource("Images/home/before/10.jpg"));
        EXPECT_EQ(p.view.exploded_bg->imagePath, p.resource("Images/home/after/10.jpg"));
        EXPECT_DOUBLE_EQ(p.view.content_bg->alpha, c.content);
        EXPECT_DOUBLE_EQ(p.view.exploded_bg->alpha, c.exploded);
        EXPECT_DOUBLE_EQ(p.view.share->alpha, 1);
    }
    Player p({{"tutorial", 0}, {"play_stage", 12}});
    p.play("tutorial", json::array({json::array({"B", "x"})}));
    EXPECT_EQ(p.view.player->avatar1->imagePath, p.resource("Images/avatar/10/1.png"));
    EXPECT_DOUBLE_EQ(p.view.share->alpha, 0);
    EXPECT_DOUBLE_EQ(p.view.photo->alpha, 0);
    p.tap(p.W() - 60, 50);  // the photo zone still answers
    EXPECT_EQ(p.taps(), std::vector<std::string>{"photo"});
    EXPECT_EQ(testsupport::assertionMessage([&] { p.view.setCharacter(nullptr, 0, 0); }), "Error : not found chara_type");
}

TEST(ConversationView, ExplosionScreenPulsesUntilItsButtonIsTapped) {
    Player p;
    ConversationView& v = p.view;
    v.showExplosion();
    const pf::ObjectPtr screen = v.explodeGroup;
    v.showExplosion();
    ASSERT_EQ(v.explodeGroup, screen);
    ASSERT_TRUE(v.explodeButton);
    const pf::Bounds b = v.explodeButton->contentBounds();
    EXPECT_DOUBLE_EQ(b.yMax, p.H());
    EXPECT_DOUBLE_EQ((b.xMin + b.xMax) / 2, p.W() / 2);
    EXPECT_EQ(screen->child(1)->imagePath, p.resource("Images/home/before/1.jpg"));
    EXPECT_DOUBLE_EQ(screen->child(1)->contentBounds().yMin, -82);
    p.app().runtime.advance(500);
    EXPECT_NEAR(v.explodeButton->xScale, 0.75, 0.01);
    p.app().runtime.advance(500);
    EXPECT_NEAR(v.explodeButton->xScale, 1, 0.01);
    p.app().runtime.advance(250);
    EXPECT_LT(v.explodeButton->xScale, 0.95);

    p.tap(320, 600);  // the screen swallows taps beside the button
    EXPECT_TRUE(p.taps().empty());
    p.tap(p.W() / 2, p.H() - 100);
    EXPECT_EQ(p.taps(), std::vector<std::string>{"explosion"});
    EXPECT_FALSE(v.explodeButton);
    EXPECT_TRUE(v.explodeGroup);
    v.hideExplosion();
    EXPECT_EQ(p.count(ConversationView::kHideExplosion), 1);
    EXPECT_FALSE(v.explodeGroup);
    EXPECT_TRUE(screen->removed());
}

TEST(ConversationView, TitleAnimationEndsAt4390) {
    Player p;
    ConversationView& v = p.view;
    v.complete();
    const pf::ObjectPtr layer = v.titleGroup;
    ASSERT_TRUE(layer);
    p.app().runtime.advance(1000);
    EXPECT_NEAR(layer->child(1)->y, 354, 0.5);  // "ロメッタ" has dropped
    p.app().runtime.advance(2300);
    EXPECT_NEAR(layer->child(5)->y, p.H() / 2, 0.5);  // the character has risen
    p.app().runtime.advance(1070);                 // 4370
    EXPECT_EQ(p.count(ConversationView::kAnimFinished), 0);
    EXPECT_FALSE(layer->removed());
    p.app().runtime.advance(40);  // 4410
    EXPECT_EQ(p.count(ConversationView::kAnimFinished), 1);
    EXPECT_TRUE(layer->removed());
    EXPECT_FALSE(v.titleGroup);
}

TEST(ConversationView, FilteredPictureReportsNextAndGoes300msAfterRemoval) {
    Player p({{"tutorial", 1}, {"play_stage", 4}});
    ConversationView& v = p.view;
    const pf::ObjectPtr layer = v.showFilterd();
    ASSERT_EQ(layer, v.FilterdGroup);
    EXPECT_EQ(layer->child(1)->imagePath, p.resource("Images/home/after/4.jpg"));
    EXPECT_DOUBLE_EQ(centre(layer->child(1)).y, p.H() / 2);
    p.app().runtime.advance(950);
    EXPECT_NEAR(layer->child(2)->alpha, 0, 0.01);  // the white has faded
    p.tap(100, 100);
    p.tap(500, 1000);
    EXPECT_EQ(p.taps(), (std::vector<std::string>{"next", "next"}));
    v.removeFilter();
    EXPECT_FALSE(v.FilterdGroup);
    p.app().runtime.advance(280);
    EXPECT_FALSE(layer->removed());
    p.tap(100, 100);  // on its way out it reports nothing (a second "next")
    EXPECT_EQ(p.taps().size(), 2u);
    p.app().runtime.advance(40);
    EXPECT_TRUE(layer->removed());
}

TEST(ConversationView, EvolutionRuns7200msForStagesOneToNine) {
    Player p({{"tutorial", 1}, {"play_stage", 10}});  // stage 9 just finished
    ConversationView& v = p.view;
    v.evolutionAvatar();
    ASSERT_TRUE(v.evolutionLayer);
    const pf::ObjectPtr layer = v.evolutionLayer;
    EXPECT_EQ(layer->child(1)->imagePath, p.resource("Images/avatar/9/1.png"));
    p.app().runtime.advance(150);
    EXPECT_LT(layer->child(1)->y, p.H() / 2 - 4);  // the first bob
    p.app().runtime.advance(1250 + 500);              // 1900: the first fade-out is over
    EXPECT_NEAR(layer->child(1)->alpha, 0, 0.05);
    p.app().runtime.advance(5280);  // 7180
    EXPECT_EQ(p.count(ConversationView::kEvolutionFinish), 0);
    EXPECT_NEAR(layer->child(1)->alpha, 1, 0.01);  // it ends visible
    p.app().runtime.advance(40);
    ASSERT_EQ(p.count(ConversationView::kEvolutionFinish), 1);
    EXPECT_EQ(p.events.back()["evolution"], true);
    EXPECT_TRUE(layer->removed());

    for (int stage : {1, 11}) {  // nothing finished yet, and the last stage: nothing shown
        Player q({{"tutorial", 1}, {"play_stage", stage}});
        q.view.evolutionAvatar();
        ASSERT_EQ(q.count(ConversationView::kEvolutionFinish), 1);
        EXPECT_FALSE(q.events.back().contains("evolution"));
        EXPECT_FALSE(q.view.evolutionLayer);
    }
}

TEST(ConversationView, LevelUpScreenSharesOnItsZonesAndClosesElsewhere) {
    Player p({{"tutorial", 1}, {"play_stage", 5}});
    ConversationView& v = p.view;
    v.showFilterd();
    v.showLevelUpResponse();
    const pf::ObjectPtr screen = v.evolutionGroup;
    v.showLevelUpResponse();
    ASSERT_EQ(v.evolutionGroup, screen);
    const pf::ObjectPtr heroine = screen->child(2);
    EXPECT_EQ(heroine->imagePath, p.resource("Images/avatar/5/1.png"));
    EXPECT_DOUBLE_EQ(heroine->xScale, 0.82);
    EXPECT_NEAR(centre(heroine).y, p.H() / 2 - 50, 0.5);
    EXPECT_DOUBLE_EQ(screen->child(3)->contentBounds().yMin, 10);           // the title
    EXPECT_DOUBLE_EQ(screen->child(4)->contentBounds().yMax, p.H());        // the footer
    EXPECT_DOUBLE_EQ(screen->child(5)->contentBounds().yMax, screen->child(4)->contentBounds().yMin);
    p.app().runtime.advance(350);
    EXPECT_FALSE(v.FilterdGroup);  // the level-up removes the filtered picture

    p.tap(p.W() / 2 + 50, p.H() - 190);
    p.tap(p.W() / 2 + 230 + 80, p.H() - 190 + 55);
    EXPECT_EQ(p.taps(), (std::vector<std::string>{"line", "twitter"}));
    EXPECT_TRUE(v.evolutionGroup);
    p.tap(100, 300);
    EXPECT_EQ(p.count(ConversationView::kHideLevelUp), 1);
    EXPECT_FALSE(v.evolutionGroup);
    EXPECT_TRUE(screen->removed());
}

TEST(ConversationView, RemoveEffectsTakesEveryLayerAndItsTimers) {
    Player p({{"tutorial", 1}, {"play_stage", 3}});
    ConversationView& v = p.view;
    const std::size_t before = p.app().screen.stage().numChildren();
    v.showExplosion();
    v.complete();
    v.showFilterd();
    v.evolutionAvatar();
    v.showLevelUpResponse();
    v.showExplosionEffect();
    std::vector<pf::ObjectPtr> layers = {v.explodeGroup, v.titleGroup, v.evolutionLayer, v.evolutionGroup,
                                         v.explosionEffectGroup};
    v.destroy();
    for (const auto& l : layers) EXPECT_FALSE(l->removed());  // the screen's end leaves them
    v.removeEffects();
    for (const auto& l : layers) EXPECT_TRUE(l->removed());
    p.app().runtime.advance(8000);
    EXPECT_EQ(p.count(ConversationView::kAnimFinished), 0);
    EXPECT_EQ(p.count(ConversationView::kEvolutionFinish), 0);
    EXPECT_EQ(p.app().screen.stage().numChildren(), before - 1);  // the screen went too
}

// The sprite's frame animations need a second frame, which new_ never
// makes: without one chat and smile change nothing; with one (given here)
// chat alternates every 500 ms and smile shows its second frame for 300 ms
// after 300 to 1800 ms open, until stop or remove.
TEST(Avatar, FramesAlternateOnlyWhenASecondFrameExists) {
    testsupport::TestApp t(testsupport::TestAppOptions::screens());
    auto guide = game::Avatar::new_(*t, 100, 200);
    EXPECT_EQ(guide->avatar1->imagePath, testsupport::generatedAssets() + "/Images/avatar/detective/1.png");
    EXPECT_EQ(game::Avatar::folder(12), "avatar/10/");
    guide->chat();
    guide->smile();
    t->runtime.advance(2000);
    EXPECT_TRUE(guide->avatar1->isVisible);

    auto sprite = game::Avatar::new_(*t, 100, 200, 3);
    sprite->avatar3 = t->display.createImage(sprite->group, sprite->avatar1->imagePath, 0, 0);
    sprite->chat();
    t->runtime.advance(510);
    EXPECT_FALSE(sprite->avatar1->isVisible);
    EXPECT_TRUE(sprite->avatar3->isVisible);
    t->runtime.advance(500);
    EXPECT_TRUE(sprite->avatar1->isVisible);
    EXPECT_FALSE(sprite->avatar3->isVisible);
    t->runtime.advance(500);
    sprite->stop();  // avatar1 again, and no more frames
    EXPECT_TRUE(sprite->avatar1->isVisible);
    t->runtime.advance(2000);
    EXPECT_TRUE(sprite->avatar1->isVisible);

    sprite->avatar2 = t->display.createImage(sprite->group, sprite->avatar1->imagePath, 0, 0);
    sprite->smile();
    int shut = 0, open = 0;
    for (int step = 0; step < 600; step++) {  // 10 s in frames: open 300 to 1800 ms, shut 300 ms
        t->runtime.advance(1000.0 / 60);
        (sprite->avatar2->isVisible ? shut : open)++;
        EXPECT_NE(sprite->avatar1->isVisible, sprite->avatar2->isVisible);
    }
    EXPECT_GT(shut, 0);
    EXPECT_GT(open, shut);

    sprite->hide();
    EXPECT_FALSE(sprite->group->isVisible);
    sprite->show();
    EXPECT_TRUE(sprite->group->isVisible);
    const pf::ObjectPtr group = sprite->group;
    sprite->remove();
    EXPECT_TRUE(group->removed());
    t->runtime.advance(2000);  // its animations went with it
    EXPECT_FALSE(sprite->group);
}
