// The ad wrappers on the desktop simulators, as a person sees them: the
// local game server's "ads/init.php" answer names networks the simulators
// serve, a rewarded video counts down and grants its reward once, and
// headless screenshots of a banner in its slot and of a video showing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>

#include "App.h"
#include "Plugin/ads/admob.h"
#include "Plugin/ads/vungle.h"
#include "config.h"
#include "game_server.h"
#include "platform/renderer.h"
#include "road_support.h"
#include "game_app.h"
#include "test_support.h"

using json = nlohmann::json;

namespace {


// A failed load comes back from pixel() as -1 in each channel. That lies outside the tolerance of
// near() for every colour the tests expect: even against {10, 10, 16} red is 11 off.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The colour of one pixel of a PNG file.
Rgb pixel(const std::string& file, int x, int y) {
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) return {-1, -1, -1};
    // RGBA32 fixes the byte order in memory as red, green, blue, alpha, so the indexing below
    // holds whatever format the PNG was loaded in.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!s) return {-1, -1, -1};
    // pitch is the length of a row in bytes and may include padding, so rows are stepped by it and
    // not by width times 4. Neither x nor y is checked against the image size.
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    Rgb out{row[x * 4], row[x * 4 + 1], row[x * 4 + 2]};
    SDL_FreeSurface(s);
    return out;
}

// Each channel may differ by up to 8. The screen colour {250, 236, 214} and the banner {66, 133,
// 244} are 184 apart in red, so the two cannot be mistaken for each other.
bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8; }

std::string screenshot(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(PIMLORIA_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// The app is not started when the fixture is built but in SetUp(), so a derived fixture can fill
// server_ first and have the app talk to that host.
class AdScreens : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestAppOptions o;
        o.device = testsupport::contentPhone();  // a slot's content place is its place on screen
        if (server_) o.apiHost = server_->host();
        t_.start(std::move(o));
        // A plain screen behind the ads.
        auto bg = app().screen.newRect(nullptr, 0, 0, 640, 1136);
        // The banner test expects this same colour wherever no ad covers the screen; change both
        // together.
        bg->setFillColor(250, 236, 214);
    }
    game::App& app() { return *t_; }

    // Stays null unless a derived fixture sets it. It is declared before t_, so the app is
    // destroyed before the server it talks to.
    std::unique_ptr<roadtest::LocalServer> server_;

private:
    testsupport::TestApp t_{testsupport::TestApp::NotStarted{}};
};

class AdsFromTheServer : public AdScreens {
protected:
    void SetUp() override {
        // The server must exist before the base SetUp() runs, because that is where its host is
        // read into the app's options.
        server_ = std::make_unique<roadtest::LocalServer>();
        AdScreens::SetUp();
    }

    // Turns the asynchronous request into a plain call: the runtime is run until the callback has
    // set heard, and the parsed body is returned.
    json adsAnswer() {
        json answer;
        bool heard = false;
        app().qnetwork.request(app().settings.urlBase + "ads/init.php", "POST",
                               [&](const pf::HttpEvent& e) {
                                   // With exceptions off, a body that is not JSON parses to a
                                   // discarded value, which fails the caller's is_object() check
                                   // instead of throwing inside the callback.
                                   answer = json::parse(e.response, nullptr, false);
                                   heard = true;
                               },
                               {{"platform", "Android"}, {"language", "ja"}, {"height", 1136}, {"uid", "u1"},
                                {"ver", 1}, {"login_num", 1}});
        EXPECT_TRUE(app().runtime.waitFor([&] { return heard; }));
        return answer;
    }
};

}  // namespace

TEST_F(AdsFromTheServer, TheDefaultAnswerNamesNetworksTheSimulatorsServeAndAVideoRewardsOnce) {
    const json answer = adsAnswer();
    ASSERT_TRUE(answer.is_object());
    ASSERT_TRUE(answer["ads"].is_array());
    json video, interstitial;
    // If a type occurs twice the last entry wins. If it is missing the variable stays null and the
    // service check below fails.
    for (const auto& entry : answer["ads"]) {
        if (entry["type"] == "rewardedVideo") video = entry;
        if (entry["type"] == "interstitial") interstitial = entry;
    }
    ASSERT_EQ(video["service"], "vungle");
    ASSERT_EQ(interstitial["service"], "admob");
    const std::string vungleId = video["appID"];
    EXPECT_EQ(vungleId.size(), 24u);
    EXPECT_EQ(vungleId.find_first_not_of("0123456789abcdef"), std::string::npos);

    // Started with the answer's ids, as the ad mediation starts them.
    game::Vungle vungle(app());
    game::Admob admob(app());
    vungle.init({{"vungle_appID", video["appID"]}});
    admob.init({{"nend_appID", interstitial["appID"]},
                {"slots", {{"interstitial", {{"appId", interstitial["appID"]}, {"testMode", interstitial["testMode"]}}}}}});
    std::vector<std::string> names;
    // An event without a name is recorded as an empty string, so it cannot be counted as a reward.
    auto record = game::makeListener([&](json& e) { names.push_back(e.value("name", std::string())); });
    vungle.addEventListener(record);

    // The screen shows the overlay and the video; the video plays to its end.
    app().lib.showModal();
    vungle.show("rewardedVideo");
    auto* simulator = dynamic_cast<pf::SimulatedAdLibrary*>(app().adNetworks.vungle.get());
    ASSERT_TRUE(simulator);
    ASSERT_TRUE(simulator->views().countdown);
    // The video lasts five seconds: at 4900 ms nothing is granted yet, and the next 200 ms carry
    // the clock to 5100, past the end.
    app().runtime.advance(4900);
    EXPECT_EQ(std::count(names.begin(), names.end(), "reward"), 0);
    app().runtime.advance(200);
    EXPECT_FALSE(simulator->views().fullScreen);
    // Ten more seconds give a second reward time to turn up, so the count of 1 covers late repeats
    // too.
    app().runtime.advance(10000);
    EXPECT_EQ(std::count(names.begin(), names.end(), "reward"), 1);
    EXPECT_EQ(vungle.adHandle, 0u);

    // The interstitial is a full-screen box the person closes.
    admob.show("interstitial");
    auto* admobSimulator = dynamic_cast<pf::SimulatedAdLibrary*>(app().adNetworks.admob.get());
    ASSERT_TRUE(admobSimulator && admobSimulator->views().fullScreen);
    const pf::Bounds b = admobSimulator->views().closeButton->contentBounds();
    // The tap goes to the middle of the close button through the screen's own input, so the
    // button's place and its handler are both tested.
    app().screen.tapAt((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    EXPECT_FALSE(admobSimulator->views().fullScreen);
}

TEST_F(AdScreens, ABannerShowsInItsSlotsPlace) {
    game::Admob admob(app());
    admob.init({{"nend_appID", "ca-app-pub-0000000000000000~0000000000"}});
    // The slot covers y from 1036 to 1136, the bottom 100 units of the screen.
    admob.show("footer", {{"x", 0}, {"y", 1036}, {"width", 640}, {"height", 100}});
    app().runtime.advance(20);
    const std::string file = screenshot("ad_banner_footer.png");
    // The picture has the size of the content area, so the pixel positions below are content
    // coordinates.
    ASSERT_TRUE(pf::renderToPNG(app().screen, file, 640, 1136));
    const Rgb banner{66, 133, 244}, screen{250, 236, 214};
    // 1120 and 1045 lie near the bottom and the top of the slot, which shows that the banner fills
    // its height; 1025 is 11 above it.
    EXPECT_TRUE(near(pixel(file, 30, 1120), banner));
    EXPECT_TRUE(near(pixel(file, 30, 1045), banner));
    EXPECT_TRUE(near(pixel(file, 30, 1025), screen));  // just above the slot
    EXPECT_TRUE(near(pixel(file, 320, 500), screen));
}

TEST_F(AdScreens, ARewardedVideoCountsDownOverTheWholeScreen) {
    game::Vungle vungle(app());
    vungle.init(json::object());
    vungle.show("rewardedVideo");
    app().runtime.advance(2000);
    auto* simulator = dynamic_cast<pf::SimulatedAdLibrary*>(app().adNetworks.vungle.get());
    ASSERT_TRUE(simulator && simulator->views().countdown);
    // Two of the five seconds have gone, so 3 are left.
    EXPECT_EQ(simulator->views().countdown->text(), "3");
    const std::string file = screenshot("ad_rewarded_video.png");
    ASSERT_TRUE(pf::renderToPNG(app().screen, file, 640, 1136));
    const Rgb back{10, 10, 16}, box{150, 40, 160};
    // This point lies in the strip where a footer banner would be, so the video's backdrop reaches
    // the bottom edge. The next one is at half the height, 1136 / 2 = 568, inside the box.
    EXPECT_TRUE(near(pixel(file, 10, 1120), back));  // the game is covered
    EXPECT_TRUE(near(pixel(file, 60, 568), box));
}
