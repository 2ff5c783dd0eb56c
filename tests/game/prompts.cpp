// The prompt popups and status widgets: the review popup, the video
// prompt, the popup dispatcher, the badge, the progress bar and the status
// bar, on the virtual clock, with headless screenshots of each.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "game_app.h"
#include "road_support.h"
#include "platform/renderer.h"
#include "test_support.h"
#include "Controller/alert.h"
#include "Controller/badge.h"
#include "Controller/loading.h"
#include "Controller/point.h"
#include "Controller/review.h"
#include "Controller/reward.h"
#include "Controller/status.h"
#include "Plugin/ads/ads.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Gives each test an app on the virtual clock whose ads are already configured and whose pictures
// are in place. The tests drive the widgets through app(), move time with runtime.advance() and
// read alerts from systemUI.
class Prompts : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running, so no test starts with ads half
    // set up.
    void SetUp() override {
        testsupport::TestAppOptions options;
        options.apiHost = server_.host();
        appHolder_ = std::make_unique<testsupport::TestApp>(options);
        // ads configured by an answer without slots: a shown slot is
        // recorded and draws nothing.
        app().userInfoData["id"] = "1";
        app().ads.init();
        // init() does not leave the ads configured by itself; the server's answer has to arrive
        // first.
        app().runtime.waitFor([&] { return app().ads.configured(); });
        ASSERT_TRUE(app().ads.configured());
        // The generated placeholder pictures, so screenshots read as the game's.
        const fs::path assets = PIMLORIA_BINARY_DIR "/assets/Images";
        // The pictures are copied into this app's own resource folder, replacing any of the same
        // name.
        const fs::path images = appHolder_->path("Images", pf::BaseDir::Resource);
        fs::copy(assets, images, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    game::App& app() { return appHolder_->app(); }
    // The ASSERT leaves only this helper: a picture that cannot be written fails the test, but its
    // later lines still run.
    void shot(const std::string& name) {
        const std::string path = PIMLORIA_BINARY_DIR "/shot_" + name + ".png";
        ASSERT_TRUE(pf::renderToPNG(app().screen, path, 640, static_cast<int>(app().H)));
    }
    // Gives every request the same successful answer with an empty ad list. Declared before the
    // app holder, it is ready when SetUp asks for its host and outlives the app that talks to it.
    roadtest::ScriptedServer server_{[](const roadtest::Received&, int) {
        return roadtest::Answer{200, R"({"result":"success","ads":[]})", false};
    }};
    std::unique_ptr<testsupport::TestApp> appHolder_;
};

// The first show() also does the preparing, so ready() turns true with it. The popup grows from a
// scale of 0.1 and announces itself only once it has finished growing: nothing is heard at 150 ms,
// and the event is there by 350 ms.
TEST_F(Prompts, ReviewShowsBeforePrepareOnceAndPopsIn) {
    std::vector<std::string> heard;
    app().review.addEventListener(game::makeListener([&](json& e) {
        heard.push_back(e["name"].get<std::string>() + (e.contains("value") ? ":" + e["value"].get<std::string>() : ""));
    }));
    EXPECT_FALSE(app().review.ready());
    app().review.show();
    EXPECT_TRUE(app().review.ready());
    auto group = app().review.group();
    ASSERT_TRUE(group);
    EXPECT_DOUBLE_EQ(app().review.effect()->xScale, 0.1);
    app().review.show();  // while it is up: nothing changes
    EXPECT_EQ(app().review.group(), group);
    app().runtime.advance(150);
    EXPECT_TRUE(heard.empty());
    app().runtime.advance(200);
    EXPECT_DOUBLE_EQ(app().review.effect()->xScale, 1);
    EXPECT_EQ(heard, std::vector<std::string>{"review-show"});
    shot("review");

    // Taps aim at the middle of the drawn bounds, so the test does not depend on fixed
    // coordinates.
    const auto zone = app().review.reviewZone()->contentBounds();
    app().screen.tapAt((zone.xMin + zone.xMax) / 2, (zone.yMin + zone.yMax) / 2);
    const auto close = app().review.closeButton()->contentBounds();
    app().screen.tapAt((close.xMin + close.xMax) / 2, (close.yMin + close.yMax) / 2);
    // A tap on the close button is only reported; taking the popup down is a separate call to
    // remove().
    EXPECT_EQ(heard, (std::vector<std::string>{"review-show", "review-tapEventListener:review",
                                               "review-tapEventListener:close"}));

    EXPECT_TRUE(app().review.remove());
    // The event goes out at once, while the group stays until its leaving animation has run, over
    // by 240 ms.
    EXPECT_EQ(heard.back(), "review-remove");
    EXPECT_FALSE(group->removed());
    app().runtime.advance(240);
    EXPECT_TRUE(group->removed());
    EXPECT_TRUE(app().review.remove());  // nothing shown: still true
}

TEST_F(Prompts, ReviewStaysAwayWhileTheServerSwitchesSaySo) {
    for (int which = 0; which < 2; ++which) {
        // Turns on one switch at a time, to show that either is enough. ready() is true even
        // though no popup was built.
        app().switches.isDeveloped = which == 0;
        app().switches.isRewarded = which == 1;
        app().review.show();
        EXPECT_FALSE(app().review.group());
        EXPECT_TRUE(app().review.ready());
    }
}

TEST_F(Prompts, VideoPromptAsksAndRunsItsEndActionOnReward) {
    int ended = 0;
    game::RewardOptions options;
    options.endAction = [&] { ++ended; };
    app().reward.watchMovie(options);
    // The second call opens another alert but adds no second listener, which is why one reward
    // event below must raise `ended` to 1 and not 2.
    app().reward.watchMovie(options);  // the ad listener is added once
    auto alerts = app().systemUI.alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts.back().title, "ポップアップタイトル");
    EXPECT_EQ(alerts.back().message, "動画を見ますか？");
    EXPECT_EQ(alerts.back().buttons, (std::vector<std::string>{"動画を見る", "戻る"}));
    shot("reward_prompt");
    // Buttons count from 1. Button 2 goes back and starts no video; the next click then answers
    // the alert left underneath, whose button 1 starts it.
    app().systemUI.clickTopAlert(2);
    EXPECT_FALSE(app().ads.showing_ads.contains("rewardedVideo"));
    app().systemUI.clickTopAlert(1);
    EXPECT_TRUE(app().ads.showing_ads.contains("rewardedVideo"));

    // The listener leaves 2000 ms after the reward: it is still in the table at 1999 ms and gone
    // one millisecond later. A reward event after that runs no end action.
    const auto count = app().ads.listnersTable().size();
    app().ads.dispatchEvent(json{{"name", "reward"}});
    EXPECT_EQ(ended, 1);
    app().runtime.advance(1999);
    EXPECT_EQ(app().ads.listnersTable().size(), count);
    app().runtime.advance(1);
    EXPECT_EQ(app().ads.listnersTable().size(), count - 1);
    app().ads.dispatchEvent(json{{"name", "reward"}});
    EXPECT_EQ(ended, 1);
}

// A second prompt while the first one's leave is pending: the listener its
// video needs stays, so its reward is granted too.
TEST_F(Prompts, VideoPromptSoonAfterARewardKeepsItsListener) {
    std::vector<int> ended;
    game::RewardOptions first, second;
    first.endAction = [&] { ended.push_back(1); };
    second.endAction = [&] { ended.push_back(2); };
    app().reward.watchMovie(first);
    app().ads.dispatchEvent(json{{"name", "reward"}});
    app().runtime.advance(1000);
    // The first reward, at 0 ms, would take the listener away at 2000 ms. This prompt comes at
    // 1000 ms and the next reward at 2500 ms, so it is heard only if the prompt called off that
    // leave.
    app().reward.watchMovie(second);
    app().runtime.advance(1500);  // past the first reward's leave
    app().ads.dispatchEvent(json{{"name", "reward"}});
    EXPECT_EQ(ended, (std::vector<int>{1, 2}));
    // The second reward's own leave still goes ahead.
    const auto count = app().ads.listnersTable().size();
    // Counted from the second reward, a full delay removes exactly one listener.
    app().runtime.advance(game::Reward::kLeaveAfterMs);
    EXPECT_EQ(app().ads.listnersTable().size(), count - 1);
}

TEST_F(Prompts, DispatcherOpensByKind) {
    app().alert.showPopup();  // the share chooser
    ASSERT_EQ(app().systemUI.alerts().size(), 1u);
    EXPECT_EQ(app().systemUI.alerts().back().title, "SNSシェア");
    app().alert.showPopup({"normal", "タイトル", "本文", json::array({"はい", "いいえ"})});
    ASSERT_EQ(app().systemUI.alerts().size(), 2u);
    EXPECT_EQ(app().systemUI.alerts().back().title, "タイトル");
    EXPECT_EQ(app().systemUI.alerts().back().buttons, (std::vector<std::string>{"はい", "いいえ"}));
    // A system alert holds three buttons at most: the rest are left off.
    app().alert.showPopup({"normal", "t", "m", json::array({"1", "2", "3", "4"})});
    EXPECT_EQ(app().systemUI.alerts().back().buttons, (std::vector<std::string>{"1", "2", "3"}));
    // With only the kind given, the title and the single back button come from the defaults.
    app().alert.showPopup({"normal"});
    EXPECT_EQ(app().systemUI.alerts().back().title, "ポップアップ");
    EXPECT_EQ(app().systemUI.alerts().back().buttons, std::vector<std::string>{"戻る"});
    app().alert.showPopup({"reward"}, {{{"message", "見る?"}}, {}});
    // The prompt's `message` option ends up as the alert's title.
    EXPECT_EQ(app().systemUI.alerts().back().title, "見る?");
    app().alert.showPopup({"other"});
    // An unknown kind opens nothing, so the count stays at the five alerts opened so far.
    EXPECT_EQ(app().systemUI.alerts().size(), 5u);
    app().alert.showPopup({"review"});
    EXPECT_TRUE(app().review.group());
    // The share chooser gets the options whole: its flags pick the wording.
    app().alert.showPopup({}, {{{"fever", true}, {"stage", 2}}, {}});
    EXPECT_EQ(app().systemUI.alerts().back().title, "☆フィーバータイム☆");
}

// Each digit is one child of the digits' inner group, so 7 makes one and changing the text to 42
// makes two.
TEST_F(Prompts, BadgeShowsItsNumberOverTheCircle) {
    auto badge = app().badge.newImage({.x = 0, .y = 0, .str = 7});
    badge->x = 320;
    badge->y = 300;
    EXPECT_EQ(badge->circle->fill, (pf::Color{216, 40, 60, 255}));
    EXPECT_NEAR(badge->circle->contentBounds().width(), 30, 0.01);
    EXPECT_EQ(badge->digits->inner->numChildren(), 1u);
    badge->text(42);
    EXPECT_EQ(badge->digits->inner->numChildren(), 2u);
    auto pictured = app().badge.newImage({.x = 5, .y = -3, .str = 3, .image = "Images/badge/1.png"});
    EXPECT_EQ(pictured->circle->kind(), pf::Kind::Image);
    // The x and y options move the digits relative to the circle, here 5 to the right and 3 up,
    // and do not place the badge itself.
    EXPECT_DOUBLE_EQ(pictured->digits->x, pictured->circle->x + 5);
    EXPECT_DOUBLE_EQ(pictured->digits->y, pictured->circle->y - 3);
    shot("badge");
}

// The centre's width is count / sum times the full width: 5 of 10 in a bar of 400 gives 200. The
// sum may be a text holding a number.
TEST_F(Prompts, ProgressBarStretchesItsCentreToTheShareDone) {
    auto bar = app().loading.new_();
    game::ProgressBarOptions o{.width = 400, .height = 20, .leftImage = "Images/status/left.png",
                               .centerImage = "Images/status/metor.png", .rightImage = "Images/status/right.png", .y = 500};
    auto group = bar->createProgressBar(o);
    // The group sits half the bar's width left of 120, which is -80 here.
    EXPECT_DOUBLE_EQ(group->x, 120 - 200);
    EXPECT_DOUBLE_EQ(bar->reloadProgressBar(5, "10"), 200);
    EXPECT_DOUBLE_EQ(bar->center->width(), 200);
    // The right end moves along with the centre, so it has to be placed again at every reload.
    EXPECT_DOUBLE_EQ(bar->right->x, 8 + 200);
    // A zero sum cannot be divided by, so it counts as nothing done; null, below, is the caller's
    // error.
    EXPECT_DOUBLE_EQ(bar->reloadProgressBar(3, 0), 0);  // a sum of 0 shows an empty bar
    EXPECT_EQ(testsupport::assertionMessage([&] { bar->reloadProgressBar(nullptr, 1); }), "Error:not found count");
    EXPECT_EQ(testsupport::assertionMessage([&] { bar->reloadProgressBar(1, nullptr); }), "Error:not found sum");
}

// Before createProgressBar() there is no centre to stretch: the call returns 0 and must not create
// one.
TEST_F(Prompts, ProgressBarReloadedBeforeItIsBuiltChangesNothing) {
    auto bar = app().loading.new_();
    EXPECT_DOUBLE_EQ(bar->reloadProgressBar(5, 10), 0);
    EXPECT_FALSE(bar->center);
}

TEST_F(Prompts, StatusBarShowsTheCountAgainstTheLimit) {
    // Limit and count are set before the bar is made, since it already shows 5 of 10, half its
    // width, without a reload.
    app().strength.limit = 10;
    app().playerInfoData["strength"] = 5;
    auto bar = app().status.new_();
    bar->x = 320;
    bar->y = 200;
    EXPECT_TRUE(bar->background->isVisible);
    EXPECT_TRUE(bar->bar->group->isVisible);
    EXPECT_NEAR(bar->bar->center->width(), bar->background->width() / 2, 1e-9);
    shot("status");
    EXPECT_DOUBLE_EQ(bar->reload(0), 0);
    // At 0 the whole filled part is hidden, its end pictures included.
    EXPECT_FALSE(bar->bar->group->isVisible);
    app().strength.limit.reset();
    bar->reload(50);
    EXPECT_EQ(bar->limitDigits->inner->numChildren(), 3u);  // 100 without a limit

    // The background is visible when hiddenBg is true and hidden when it is false; left out, as
    // for the first bar, it is visible.
    auto hidden = app().status.new_({.hiddenBg = false});
    EXPECT_FALSE(hidden->background->isVisible);
    auto shown = app().status.new_({.hiddenBg = true});
    EXPECT_TRUE(shown->background->isVisible);
}

}  // namespace
