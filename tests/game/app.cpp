/*
 * Checks what an app fixes while it is being made: settings, switches, screen metrics, the device
 * id and whether print speaks. Options such as the host and the device are filled in first and
 * handed to TestApp, and modules like ads take their addresses and positions from the result.
 * Changing a switch afterwards does not redo that work. The last test keeps two apps alive
 * together to show that their files and modal groups are separate.
 */
#include <string>

#include <gtest/gtest.h>

#include "Module/lib/Lib.h"
#include "Plugin/ads/ads.h"
#include "Plugin/ads/quarnAds.h"
#include "game_app.h"

using testsupport::TestApp;
using testsupport::TestAppOptions;

TEST(App, SettingsAndSwitchesAtStart) {
    TestApp t;
    const auto& s = t->settings;
    EXPECT_EQ(s.project_name, "pimloria");
    EXPECT_EQ(s.app_ver, 1);
    EXPECT_EQ(s.userInfoDataFile, "userInfo.txt");
    // Built from the app's own apiHost, so the check holds whatever the default host is.
    EXPECT_EQ(s.urlBase, "http://" + s.apiHost + "/side/pimloria/");
    EXPECT_EQ(s.ImgDir, "Images/");
    EXPECT_EQ(s.AudioDir, "Audio/");
    EXPECT_EQ(s.ContDir, "Controller.");
    EXPECT_EQ(s.ModelDir, "Model.");
    EXPECT_EQ(s.ViewDir, "View.");
    EXPECT_EQ(s.ModDir, "Module.");
    EXPECT_EQ(s.PluginDir, "Plugin.");
    const auto& w = t->switches;
    EXPECT_FALSE(w.isDebug);
    EXPECT_FALSE(w.isDeveloped);
    EXPECT_FALSE(w.isTested);
    EXPECT_DOUBLE_EQ(w.HitTestAlha, 0);
    EXPECT_TRUE(w.share_data.is_null());
    EXPECT_FALSE(t->print.enabled());
    EXPECT_EQ(t->runtime.clock(), pf::Runtime::Clock::Virtual);
}

TEST(App, HostOverride) {
    TestAppOptions o;
    o.apiHost = "127.0.0.1:9999";
    TestApp t(o);
    EXPECT_EQ(t->settings.urlBase, "http://127.0.0.1:9999/side/pimloria/");
}

TEST(App, ScreenMetricsAndDeviceIdFollowThePlatform) {
    struct Case {
        std::string platform;
        double pixelWidth, pixelHeight;
        double H, SH;
        std::string deviceId;
    };
    // The content is 640 wide and its height follows the screen's proportion, but not below 1136:
    // 1536 x 2048 would give 853.3 and stays at 1136. SH is 45 in both Android rows; on the iPhone
    // it is half the extra height, so 1170 x 2532 gives H of about 1385.03 and SH of about 124.51.
    const std::vector<Case> cases = {
        {"Android", 1080, 2400, 640.0 * 2400 / 1080, 45, "android-id"},
        {"Android", 640, 1136, 1136, 45, "android-id"},
        {"iPhone OS", 1280, 2272, 1136, 0, "vendor-id"},         // the content's proportion
        {"iPhone OS", 1170, 2532, 640.0 * 2532 / 1170, (640.0 * 2532 / 1170 - 1136) / 2, "vendor-id"},
        {"iPhone OS", 1536, 2048, 1136, 0, "vendor-id"},         // wider: bars at the sides
    };
    for (const auto& k : cases) {
        TestAppOptions o;
        o.device = k.platform == "Android" ? pf::DeviceInfo::android() : pf::DeviceInfo::iPhone();
        o.device.pixelWidth = k.pixelWidth;
        o.device.pixelHeight = k.pixelHeight;
        // Both ids are set on every device, so the result shows which one the platform picks.
        o.device.deviceId = "android-id";
        o.device.vendorId = "vendor-id";
        TestApp t(o);
        EXPECT_DOUBLE_EQ(t->W, 640) << k.platform << k.pixelHeight;
        EXPECT_NEAR(t->H, k.H, 1e-9) << k.platform << k.pixelHeight;
        EXPECT_NEAR(t->SH, k.SH, 1e-9) << k.platform << k.pixelHeight;
        EXPECT_EQ(t->settings.device_id, k.deviceId) << k.platform;
    }
}

// Modules that read settings or metrics while they are made see the run's
// own: a tall phone and a host of the run's choosing.
TEST(App, ModulesAreMadeWithTheRunsSettingsAndMetrics) {
    TestAppOptions o;
    o.device.pixelWidth = 1080;
    o.device.pixelHeight = 2340;
    o.apiHost = "127.0.0.1:9999";
    TestApp t(o);
    // About 1386.67, which puts the interstitial's centre line check below at about 749.33.
    const double H = 640.0 * 2340 / 1080;
    ASSERT_NEAR(t->H, H, 1e-9);
    const std::string urlBase = "http://127.0.0.1:9999/side/pimloria/";
    ASSERT_EQ(t->settings.urlBase, urlBase);
    for (const auto* list : {&t->ads.native_icon, &t->ads.native_chara}) {
        // Without this, an empty list would pass the loop with nothing checked.
        ASSERT_EQ(list->size(), 2u);
        for (const auto& entry : *list) {
            const std::string image = entry.value("image", "");
            // Searching backwards from position 0 can match only at the start, so this tests for
            // the prefix.
            EXPECT_EQ(image.rfind(urlBase, 0), 0u) << image;
            EXPECT_TRUE(image.ends_with("assets/native_icon.png")) << image;
        }
    }
    EXPECT_NEAR(t->ads.quarnAds().interstitial().x, 320, 1e-9);
    EXPECT_NEAR(t->ads.quarnAds().interstitial().y, H / 2 + 56, 1e-9);
}

TEST(App, PrintFollowsTheDebugSwitchAtStart) {
    TestApp t(TestAppOptions::debug());
    EXPECT_TRUE(t->switches.isDebug);
    t->print("hello");
    // Exactly one line also shows that starting the app printed nothing of its own.
    ASSERT_EQ(t.log.size(), 1u);
    // The line names the calling source file, so renaming this file means changing the text here.
    EXPECT_NE(t.log[0].find("app.cpp:"), std::string::npos);

    TestApp quiet;
    quiet->switches.isDebug = true;  // too late: print was made silent
    quiet->print("hello");
    EXPECT_TRUE(quiet.log.empty());
}

TEST(App, FreshAppsShareNoState) {
    // Both live at once and use the same file name, so shared storage would let b read what a
    // wrote.
    TestApp a, b;
    a->lib.writeText("x.txt", "a");
    EXPECT_FALSE(b->lib.readText("x.txt").has_value());
    a->lib.showModal();
    EXPECT_FALSE(b->lib.loadingModalGroup());
}
