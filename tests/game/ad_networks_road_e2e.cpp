// The ad networks end to end: the local game server's default
// "ads/init.php" answer configures the ad mediation, which starts the SDK
// wrappers it names on the desktop simulators; a rewarded video shown the
// way a screen shows it counts down and grants its "reward" once.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "Plugin/ads/admob.h"
#include "Plugin/ads/applovin.h"
#include "Plugin/ads/vungle.h"
#include "config.h"
#include "game_server.h"
#include "game_app.h"
#include "road_support.h"

using json = nlohmann::json;

namespace {

class AdNetworksRoad : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestAppOptions o;
        o.device = testsupport::contentPhone();
        o.apiHost = server_.host();
        t_.start(std::move(o));
    }
    game::App& app() { return *t_; }

    roadtest::LocalServer server_;
    testsupport::TestApp t_{testsupport::TestApp::NotStarted{}};
};

}  // namespace

TEST_F(AdNetworksRoad, TheServersAnswerStartsTheNetworksAndAVideoGrantsItsRewardOnce) {
    game::App& a = app();
    // The wrappers of the networks the default answer names (the ad
    // mediation may have made them already; these take their place).
    a.ads.setWrapper("admob", std::make_unique<game::Admob>(a));
    a.ads.setWrapper("vungle", std::make_unique<game::Vungle>(a));
    a.ads.setWrapper("applovin", std::make_unique<game::Applovin>(a));
    a.playerInfo.init();
    a.user_model.register_();
    a.ads.init();
    ASSERT_TRUE(roadtest::settle(a));
    a.runtime.advance(100);
    ASSERT_TRUE(roadtest::settle(a));
    ASSERT_TRUE(a.ads.configured());
    EXPECT_EQ(a.ads.option["service"]["rewardedVideo"], "vungle");
    EXPECT_EQ(a.ads.option["service"]["interstitial"], "admob");
    auto* vungle = dynamic_cast<game::Vungle*>(a.ads.wrapper("vungle"));
    auto* admob = dynamic_cast<game::Admob*>(a.ads.wrapper("admob"));
    ASSERT_TRUE(vungle && admob);
    EXPECT_TRUE(vungle->initialized);
    EXPECT_TRUE(admob->initialized);
    EXPECT_FALSE(a.ads.wrapper("applovin")->initialized);  // not named by the answer
    EXPECT_EQ(vungle->vungle_appID, "0000000000000000000000a1");

    // A screen's rewarded video: the overlay, then the slot.
    int rewards = 0;
    auto screen = game::makeListener([&](json& e) {
        if (e.value("name", json()) == "reward") {
            rewards++;
            a.lib.hideModal();
        }
    });
    a.ads.addEventListener(screen);
    a.lib.showModal();
    a.ads.show("rewardedVideo");
    auto* simulator = dynamic_cast<pf::SimulatedAdLibrary*>(a.adNetworks.vungle.get());
    ASSERT_TRUE(simulator && simulator->views().countdown);
    a.runtime.advance(4900);
    EXPECT_EQ(rewards, 0);
    a.runtime.advance(200);
    EXPECT_EQ(rewards, 1);
    EXPECT_FALSE(simulator->views().fullScreen);
    // Nothing more comes of that showing.
    a.runtime.advance(10000);
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(a.lib.loadingModalGroup(), nullptr);

    // The interstitial the answer gives AdMob is a full-screen box.
    a.ads.show("interstitial");
    auto* admobSimulator = dynamic_cast<pf::SimulatedAdLibrary*>(a.adNetworks.admob.get());
    ASSERT_TRUE(admobSimulator && admobSimulator->views().fullScreen);
    EXPECT_TRUE(admobSimulator->close());
    a.ads.removeEventListener(screen);
}
