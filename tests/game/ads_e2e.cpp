// Ads end to end against the local game server: its "ads/init.php" answer
// configures the slots, a banner shows the server's ad page in its place,
// and a web rewarded video, returned to the app with a good proof, grants
// its ticket once through the ledger, also when the return comes twice.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "ads_support.h"
#include "config.h"
#include "game_server.h"
#include "platform/crypto.h"
#include "platform/renderer.h"
#include "Controller/playerInfo.h"
#include "Model/shop_model.h"
#include "Model/user_model.h"
#include "Module/lib/Lib.h"
#include "Plugin/ads/ads.h"

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The game, with print on, talking to the local game server.
class OnTheLocalServer : public ::testing::Test {
protected:
    void startWith(gameserver::Config config) {
        server_ = std::make_unique<roadtest::LocalServer>(std::move(config));
        testsupport::TestAppOptions o = adstest::debugOptions();
        o.apiHost = server_->host();
        t_ = std::make_unique<testsupport::TestApp>(o);
    }
    game::App& app() { return **t_; }

    std::unique_ptr<roadtest::LocalServer> server_;
    std::unique_ptr<testsupport::TestApp> t_;  // goes before the server
};

class AdsRoad : public OnTheLocalServer {
protected:
    void SetUp() override {
        gameserver::Config config = gameserver::Config::defaults();
        // The rewarded video goes to the web rewarded video of the web-view ads.
        for (json& e : config.ads)
            if (e["type"] == "rewardedVideo") e = {{"type", "rewardedVideo"}, {"service", "nend"},
                                                   {"url", "{base}ads/page/rewardedVideo"}};
        startWith(std::move(config));
    }
};

}  // namespace

TEST_F(AdsRoad, TheServersAnswerConfiguresTheSlotsAndAWebVideoGrantsOnce) {
    game::App& a = app();
    a.playerInfo.init();
    a.user_model.register_();
    a.ads.init();  // waits for the id of the registration
    ASSERT_TRUE(roadtest::settle(a));
    a.runtime.advance(100);
    ASSERT_TRUE(roadtest::settle(a));
    ASSERT_TRUE(a.ads.configured());
    const std::string base = server_->baseUrl();
    EXPECT_EQ(a.ads.option["service"]["footer"], "nend");
    EXPECT_EQ(a.ads.option["service"]["rewardedVideo"], "nend");
    EXPECT_EQ(a.ads.webviewAds().url("footer"), base + "ads/page/footer");

    // The home screen's footer, in its place.
    a.ads.show("footer", {{"x", 0}, {"y", a.H - 100}, {"width", a.W}, {"height", 100}, {"service", "nend"}});
    pf::ObjectPtr footer = a.ads.webviewAds().view("footer");
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(a.systemUI.url(footer), base + "ads/page/footer");
    EXPECT_EQ(footer->contentBounds().yMin, a.H - 100);
    const std::string shot = PIMLORIA_BINARY_DIR "/screenshots/ads_footer.png";
    fs::create_directories(fs::path(shot).parent_path());
    a.runtime.advance(20);
    ASSERT_TRUE(pf::renderToPNG(a.screen, shot));

    // The ticket video as a screen runs it: the kind is cleared on the
    // first outcome, so only one "reward" of a showing grants.
    std::string kind;
    int grants = 0;
    auto screen = game::makeListener([&](json& e) {
        const json name = e.value("name", json());
        if (name == "reward" && kind == "ticket") {
            kind.clear();
            grants++;
            a.shop_model.share("rewarded_video-" + a.runtime.formatLocal("%Y%m%d%H%M%S"));
        } else if (name == "closed" || name == "failed") {
            kind.clear();
        }
    });
    a.ads.addEventListener(screen);
    kind = "ticket";
    a.ads.show("rewardedVideo");
    ASSERT_EQ(a.systemUI.openedUrls().size(), 1u);
    const std::string opened = a.systemUI.openedUrls()[0];
    const std::string prefix = base + "ads/page/rewardedVideo?session=";
    ASSERT_EQ(opened.rfind(prefix, 0), 0u) << opened;
    const std::string session = opened.substr(prefix.size());
    EXPECT_EQ(session.size(), 7u);

    // The page sends the player back with its proof; the link arrives twice.
    const std::string back = "pimloria://reward?solt=ab12&hash=" + pf::crypto::sha256Hex(session + "ab12");
    a.appEvents.emitOpen(back);
    a.appEvents.emitOpen(back);
    ASSERT_TRUE(roadtest::settle(a));
    EXPECT_EQ(grants, 1);
    EXPECT_EQ(a.userInfoData["item"], 1);
    EXPECT_FALSE(a.lib.readText("session_id.txt").has_value());
    a.ads.removeEventListener(screen);
}

class AdsRoadDefaults : public OnTheLocalServer {
protected:
    void SetUp() override { startWith(gameserver::Config::defaults()); }
};

TEST_F(AdsRoadDefaults, TheDefaultAnswersSimulatedVideoGrantsItsRewardOnce) {
    game::App& a = **t_;
    a.playerInfo.init();
    a.user_model.register_();
    a.ads.init();
    ASSERT_TRUE(roadtest::settle(a));
    a.runtime.advance(100);
    ASSERT_TRUE(roadtest::settle(a));
    ASSERT_TRUE(a.ads.configured());
    EXPECT_EQ(a.ads.option["service"]["rewardedVideo"], "vungle");
    EXPECT_TRUE(a.ads.wrapper("vungle")->initialized);
    EXPECT_TRUE(a.ads.wrapper("admob")->initialized);
    EXPECT_FALSE(a.ads.wrapper("applovin")->initialized);

    std::string kind;
    int grants = 0, rewards = 0;
    auto screen = game::makeListener([&](json& e) {
        const json name = e.value("name", json());
        if (name == "reward") rewards++;
        if (name == "reward" && kind == "ticket") {
            kind.clear();
            grants++;
            a.lib.hideModal();
            a.shop_model.share("rewarded_video-" + a.runtime.formatLocal("%Y%m%d%H%M%S"));
        } else if (name == "closed" || name == "failed") {
            kind.clear();
        }
    });
    a.ads.addEventListener(screen);
    kind = "ticket";
    a.lib.showModal();
    a.ads.show("rewardedVideo");
    a.runtime.advance(16000);  // the simulator's video plays to its end
    ASSERT_TRUE(roadtest::settle(a));
    EXPECT_EQ(grants, 1);
    EXPECT_GE(rewards, 1);
    EXPECT_EQ(a.userInfoData["item"], 1);
    a.ads.removeEventListener(screen);
}
