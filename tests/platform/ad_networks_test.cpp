// The desktop ad network simulators on the virtual clock: what each shows,
// the callbacks it sends and when, the "no fill" setting, and the doubles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ad_networks.h"
#include "platform/device.h"
#include "platform/display.h"
#include "platform/runtime.h"

using namespace pf;

namespace {

// Fixture on a virtual clock, so a posted callback or a timer runs when a test calls advance, not
// in real time. The simulators are locals of the test bodies and are built on runtime and display,
// which as fixture members outlive them. All networks of a test write to the one events list, so
// its order is the order of arrival across networks.
struct AdNetworksTest : ::testing::Test {
    Runtime runtime{Runtime::Clock::Virtual};
    Display display;
    std::vector<json> events;
    int gameTaps = 0;

    void SetUp() override {
        // Stands in for the game under the ads. It fills the 640 by 1136 area and returns true for
        // a tap, so gameTaps counts the taps that no ad took.
        auto bg = display.newRect(nullptr, 0, 0, 640, 1136);
        bg->addTap([this](TouchEvent&) { gameTaps++; return true; });
    }
    // The listener captures the fixture and appends, so the same recorder can be handed to several
    // networks at once.
    AdListener record() {
        return [this](const json& e) { events.push_back(e); };
    }
    // The value of key in each event so far.
    std::vector<std::string> fields(const char* key) const {
        // An event without the key gives an empty string instead of being skipped, so index i here
        // is still events[i]. The key has to hold a string where it is present, since value()
        // throws on another type.
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.value(key, std::string()));
        return out;
    }
    void tapCentre(const ObjectPtr& o) {
        // ASSERT_TRUE leaves just this helper on a null object, not the calling test; the failure
        // is recorded and the test goes on without the tap.
        ASSERT_TRUE(o);
        Bounds b = o->contentBounds();
        display.tapAt((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    }
    // Looks at direct children only, so a text in a nested group is not found. A null group gives
    // an empty list, which makes mentions false rather than a crash.
    static std::vector<std::string> texts(const ObjectPtr& group) {
        std::vector<std::string> out;
        if (!group) return out;
        for (const auto& c : group->children())
            if (c->kind() == Kind::Text) out.push_back(c->text());
        return out;
    }
    static bool mentions(const ObjectPtr& group, const std::string& word) {
        for (const auto& t : texts(group))
            if (t.find(word) != std::string::npos) return true;
        return false;
    }
    // A chance of 1 makes the outcome certain, so the tests of failure do not depend on a random
    // draw.
    AdSimulatorSettings noFill() {
        AdSimulatorSettings s;
        s.noFillChance = 1;
        return s;
    }
};

}  // namespace

TEST_F(AdNetworksTest, AdMobBannerIsALabelledBoxAtTheShowsPlaceAndHideTakesItAway) {
    SimulatedAdLibrary admob(runtime, display, {});
    admob.init("admob", "ca-app-pub-0000000000000000~0000000000", record());
    // The first show gets id 1; 0 is kept for "no ad", as the no-fill test expects.
    EXPECT_EQ(admob.show("banner", {{"x", 0}, {"y", 1036}}), 1u);
    ObjectPtr banner = admob.views().banner;
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->parent(), &display.overlay());
    // The box starts at the y of the show and is 100 high: 1036 + 100 = 1136, the bottom edge of
    // the background.
    Bounds b = banner->contentBounds();
    EXPECT_DOUBLE_EQ(b.xMin, 0);
    EXPECT_DOUBLE_EQ(b.yMin, 1036);
    EXPECT_DOUBLE_EQ(b.width(), 640);
    EXPECT_DOUBLE_EQ(b.yMax, 1136);
    EXPECT_TRUE(mentions(banner, "AdMob banner"));
    // The banner takes the taps that land on it; the game keeps the rest.
    display.tapAt(320, 1080);
    // The tap at y 1080 falls within 1036 to 1136 and stays with the banner; this one at y 500
    // reaches the background, which leaves gameTaps at 1.
    display.tapAt(320, 500);
    EXPECT_EQ(gameTaps, 1);

    // Callbacks never arrive inside the call.
    EXPECT_TRUE(events.empty());
    // One millisecond is enough to deliver what was posted during the calls above.
    runtime.advance(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (json{{"name", "adsRequest"}, {"provider", "admob"}, {"phase", "shown"},
                               {"type", "banner"}, {"isError", false}, {"response", "shown"}}));

    // A second banner replaces the first.
    admob.show("banner", {{"x", 0}, {"y", 0}});
    // The local pointer keeps the old banner object alive after it has left the overlay, so it can
    // still be asked whether it was removed.
    EXPECT_TRUE(banner->removed());
    admob.hide();
    EXPECT_FALSE(admob.views().banner);
    EXPECT_TRUE(display.overlay().children().empty());
}

TEST_F(AdNetworksTest, AdMobLoadsAfterAWhileAndItsInterstitialClosesByItsButton) {
    SimulatedAdLibrary admob(runtime, display, {});
    admob.init("admob", "app", record());
    EXPECT_FALSE(admob.isAdAvailable());
    admob.load("interstitial", {{"appId", "x"}, {"testMode", true}});
    // The two steps straddle the load time of 300 ms: nothing at 299, loaded by 301.
    runtime.advance(299);
    EXPECT_TRUE(events.empty());
    runtime.advance(2);
    EXPECT_EQ(fields("phase"), (std::vector<std::string>{"loaded"}));
    EXPECT_TRUE(admob.isAdAvailable());

    admob.show("interstitial", json::object());
    // A copy of the view pointers, taken while the ad is up, so the full-screen box can still be
    // checked after the button has closed it.
    SimulatedAdViews v = admob.views();
    ASSERT_TRUE(v.fullScreen);
    EXPECT_TRUE(mentions(v.fullScreen, "AdMob interstitial"));
    // An interstitial has no countdown, unlike the videos below, and goes when its button is
    // tapped.
    EXPECT_FALSE(v.countdown);
    // Full screen: the game gets no taps while it is up.
    display.tapAt(320, 900);
    EXPECT_EQ(gameTaps, 0);
    tapCentre(v.closeButton);
    EXPECT_TRUE(v.fullScreen->removed());
    runtime.advance(1);
    EXPECT_EQ(fields("phase"), (std::vector<std::string>{"loaded", "shown", "closed"}));
    // The button has already closed the ad, so close() finds nothing open and says so with false.
    EXPECT_FALSE(admob.close());
}

TEST_F(AdNetworksTest, VungleVideoCountsDownAndEndsWatchedOrClosed) {
    // Runs the whole life of a video twice, watched to the end and closed early. The list is
    // shared by both passes, so it is cleared first to keep the counts and indexes below valid.
    for (bool watched : {true, false}) {
        events.clear();
        SimulatedAdLibrary vungle(runtime, display, {});
        vungle.init("vungle", "0123456789abcdef01234567", record());
        runtime.advance(300);  // the first ad is fetched with the start
        EXPECT_EQ(fields("type"), (std::vector<std::string>{"cachedAdAvailable"}));
        EXPECT_TRUE(vungle.isAdAvailable());

        const AdId id = vungle.show("incentivized", json::object());
        EXPECT_NE(id, 0u);
        SimulatedAdViews v = vungle.views();
        ASSERT_TRUE(v.fullScreen && v.countdown && v.closeButton);
        EXPECT_TRUE(mentions(v.fullScreen, "Vungle 動画広告"));
        EXPECT_EQ(v.countdown->text(), "5");
        runtime.advance(1);
        EXPECT_EQ(fields("type"), (std::vector<std::string>{"cachedAdAvailable", "adStart"}));
        // With the 1 ms above, 3001 ms of the 5 seconds have gone, so the countdown reads 2.
        // Another 2000 ms make 5001 and pass the end, while the other branch needs just a tick to
        // deliver the close.
        runtime.advance(3000);
        EXPECT_EQ(v.countdown->text(), "2");
        if (watched) {
            runtime.advance(2000);
        } else {
            tapCentre(v.closeButton);
            runtime.advance(1);
        }
        EXPECT_TRUE(v.fullScreen->removed());
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[2]["type"], "adEnd");
        EXPECT_EQ(events[2]["isError"], false);
        // Closing early is not an error: isError is false in both passes, and completedView alone
        // tells whether the video was watched.
        EXPECT_EQ(events[2]["completedView"], watched);
        // The id ties the end of the video to the value its show returned.
        EXPECT_EQ(events[2]["adId"], id);
        // Nothing more comes later.
        runtime.advance(10000);
        // Ten more seconds would bring out a countdown left running after the close, which would
        // add a second adEnd.
        EXPECT_EQ(events.size(), 3u);
    }
}

TEST_F(AdNetworksTest, NoFillChanceOneFindsNoAdForAnyNetwork) {
    SimulatedAdLibrary admob(runtime, display, noFill());
    admob.init("admob", "app", record());
    admob.load("banner", json::object());
    EXPECT_EQ(admob.show("banner", json::object()), 0u);
    SimulatedAdLibrary vungle(runtime, display, noFill());
    vungle.init("vungle", "id", record());
    EXPECT_EQ(vungle.show("incentivized", json::object()), 0u);
    // Covers the 300 ms load time, so both the failures posted at once and the later one are in.
    // The load was asked for first but reports last.
    runtime.advance(400);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["phase"], "failed");  // the show, posted at once
    EXPECT_EQ(events[1]["type"], "adStart");
    for (int i : {0, 1}) EXPECT_EQ(events[i]["isError"], true);
    EXPECT_EQ(events[2]["phase"], "failed");  // the load, after its time
    EXPECT_FALSE(vungle.isAdAvailable());     // no ad came with the start

    events.clear();
    // The same for the other three networks, each with its own way to report a failure: a phase, a
    // response or a message.
    SimulatedAppLovin applovin(runtime, display, noFill());
    applovin.init("key", true, record());
    applovin.load(true);
    SimulatedChartboost chartboost(runtime, display, noFill());
    chartboost.init("id", "sig", record());
    chartboost.show("rewardedVideo");
    SimulatedFyber fyber(runtime, display, noFill());
    fyber.init("id", "token", record());
    fyber.requestVideo();
    runtime.advance(400);
    // AppLovin's start, Chartboost's show at once; AppLovin's and Fyber's
    // loads after their time.
    EXPECT_EQ(fields("name"), (std::vector<std::string>{"applovin", "chartboost", "applovin", "fyber"}));
    // The empty entries are events for which fields found no phase; they hold the places of
    // Chartboost and Fyber, so the indexes 1 and 3 below point at the right events.
    EXPECT_EQ(fields("phase"), (std::vector<std::string>{"init", "", "failed", ""}));
    EXPECT_EQ(fields("response")[1], "failed");
    EXPECT_EQ(fields("message")[3], "DidFailedToReceiveVideo");
    EXPECT_TRUE(display.overlay().children().empty());
}

TEST_F(AdNetworksTest, AppLovinLoadsShowsAndReportsPlaybackInPhases) {
    SimulatedAppLovin applovin(runtime, display, {});
    applovin.init("key", true, record());
    runtime.advance(1);
    EXPECT_EQ(fields("phase"), (std::vector<std::string>{"init"}));
    // A show without a loaded ad fails.
    applovin.show(true);
    runtime.advance(1);
    EXPECT_EQ(events.back()["phase"], "failed");
    EXPECT_EQ(events.back()["isError"], true);
    EXPECT_FALSE(applovin.views().fullScreen);

    // Cleared so that index 3 below is playbackEnded in the list of five phases.
    events.clear();
    applovin.load(true);
    runtime.advance(300);
    EXPECT_TRUE(applovin.isLoaded(true));
    // Loading is kept per kind: the ad loaded with true does not count for false.
    EXPECT_FALSE(applovin.isLoaded(false));
    applovin.show(true);
    EXPECT_FALSE(applovin.isLoaded(true));  // a loaded ad shows once
    ASSERT_TRUE(applovin.views().countdown);
    runtime.advance(5000);
    EXPECT_EQ(fields("phase"),
              (std::vector<std::string>{"loaded", "displayed", "playbackBegan", "playbackEnded", "hidden"}));
    for (const auto& e : events) {
        EXPECT_EQ(e["name"], "applovin");
        EXPECT_EQ(e["type"], "incentivizedInterstitial");
    }
    EXPECT_EQ(events[3]["isError"], false);

    // Closed early: the playback ends with an error.
    events.clear();
    applovin.load(true);
    runtime.advance(300);
    applovin.show(true);
    // Closed before the clock moves, so no callback of the show has gone out yet. The tick below
    // then delivers the start and the end together, still in order.
    EXPECT_TRUE(applovin.close());
    runtime.advance(1);
    EXPECT_EQ(fields("phase"),
              (std::vector<std::string>{"loaded", "displayed", "playbackBegan", "playbackEnded", "hidden"}));
    EXPECT_EQ(events[3]["isError"], true);
}

TEST_F(AdNetworksTest, ChartboostCachesShowsItsKindsAndRewardsAWatchedVideo) {
    SimulatedChartboost chartboost(runtime, display, {});
    chartboost.init("id", "sig", record());
    chartboost.startSession("id", "sig");
    EXPECT_TRUE(chartboost.sessionStarted());
    chartboost.cache("rewardedVideo");
    runtime.advance(300);
    EXPECT_EQ(fields("response"), (std::vector<std::string>{"cached"}));

    chartboost.show("rewardedVideo");
    runtime.advance(5000);
    EXPECT_EQ(fields("response"),
              (std::vector<std::string>{"cached", "willDisplay", "didDisplay", "reward", "closed"}));

    // More Apps is a full-screen box; closing it (or closeImpression) ends it.
    events.clear();
    // Neither show from here on has a cache call before it, and both still open their box.
    chartboost.show("moreApps");
    ASSERT_TRUE(chartboost.views().fullScreen);
    EXPECT_TRUE(mentions(chartboost.views().fullScreen, "Chartboost More Apps"));
    chartboost.closeImpression();
    EXPECT_FALSE(chartboost.views().fullScreen);
    // A video closed before its end gives no reward.
    chartboost.show("rewardedVideo");
    tapCentre(chartboost.views().closeButton);
    runtime.advance(1);
    // The clock has not moved since the list was cleared, so one tick delivers the callbacks of
    // both shows, in the order of the calls. The missing "reward" is what marks the video as not
    // watched.
    EXPECT_EQ(fields("response"), (std::vector<std::string>{"willDisplay", "didDisplay", "closed", "willDisplay",
                                                            "didDisplay", "closed"}));
    for (const auto& e : events) EXPECT_EQ(e["name"], "chartboost");
}

TEST_F(AdNetworksTest, FyberRequestsPlaysAndPaysAWatchedVideo) {
    SimulatedFyber fyber(runtime, display, {});
    fyber.init("id", "token", record());
    fyber.playVideo();  // nothing received yet
    fyber.requestVideo();
    fyber.requestVideo();  // one on its way already
    runtime.advance(300);
    // Two requests give a single DidReceivedVideo, as the second came while the first was under
    // way. The failure comes first because it is posted at once.
    EXPECT_EQ(fields("message"), (std::vector<std::string>{"FailedToStartVideo", "DidReceivedVideo"}));

    fyber.playVideo();
    ASSERT_TRUE(fyber.views().countdown);
    runtime.advance(5000);
    // The list was not cleared, so its first two entries are those checked above. The currency
    // comes after the video is dismissed, not before.
    EXPECT_EQ(fields("message"), (std::vector<std::string>{"FailedToStartVideo", "DidReceivedVideo", "DidStartVideo",
                                                           "DismissVideo", "ReceivedVirtualCurrency"}));
    // The video is used up.
    fyber.playVideo();
    // A received video plays once; another play needs a new request.
    runtime.advance(1);
    EXPECT_EQ(events.back()["message"], "FailedToStartVideo");
}

TEST_F(AdNetworksTest, ASimulatorThatGoesTakesItsAdsAndPendingCallbacksWithIt) {
    {
        SimulatedAdLibrary vungle(runtime, display, {});
        vungle.init("vungle", "id", record());
        // Shown without waiting for the first fetch, so the box is up while callbacks are still
        // pending when the scope ends.
        vungle.show("incentivized", json::object());
        EXPECT_FALSE(display.overlay().children().empty());
    }
    EXPECT_TRUE(display.overlay().children().empty());
    // Runs the clock well past the load and play times. A callback that had outlived the simulator
    // would run here, on a destroyed object.
    runtime.advance(10000);
    EXPECT_TRUE(events.empty());
}

TEST_F(AdNetworksTest, TheDeviceHasChartboostAndFyberOnIOSOnlyAndGivenNetworksAreKept) {
    auto android = withSimulatedAdNetworks({}, DeviceInfo::android(), runtime, display, {});
    EXPECT_TRUE(android.admob && android.vungle && android.applovin);
    EXPECT_FALSE(android.chartboost);
    EXPECT_FALSE(android.fyber);
    auto ios = withSimulatedAdNetworks({}, DeviceInfo::iPhone(), runtime, display, {});
    EXPECT_TRUE(ios.chartboost && ios.fyber);

    AdNetworks given;
    auto scripted = std::make_unique<ScriptedAdLibrary>();
    // The raw pointer is taken before ownership moves away, to compare identity afterwards; it
    // stays valid as long as mixed holds the network.
    ScriptedAdLibrary* raw = scripted.get();
    given.admob = std::move(scripted);
    auto mixed = withSimulatedAdNetworks(std::move(given), DeviceInfo::android(), runtime, display, {});
    EXPECT_EQ(mixed.admob.get(), raw);
    // The slot left empty was filled with a simulator, so given and simulated networks can be
    // mixed.
    EXPECT_NE(dynamic_cast<SimulatedAdLibrary*>(mixed.vungle.get()), nullptr);
}

TEST_F(AdNetworksTest, ScriptedNetworksRecordCallsAndSendOnlyAfterInit) {
    ScriptedAdLibrary library;
    // Before init there is no listener to send to, and emit reports that with false.
    EXPECT_FALSE(library.emit({{"type", "adEnd"}}));
    library.init("vungle", "id", record());
    library.isAdAvailable();
    library.fills = false;
    EXPECT_EQ(library.show("incentivized", {{"x", 1}}), 0u);
    // init, isAdAvailable and show are recorded, the failed show included; the emit above is not a
    // recorded call.
    ASSERT_EQ(library.calls.size(), 3u);
    EXPECT_EQ(library.calls[0].args, (json{{"provider", "vungle"}, {"appId", "id"}}));
    EXPECT_EQ(library.callsNamed("show")[0].args, (json{{"adType", "incentivized"}, {"params", {{"x", 1}}}}));
    EXPECT_TRUE(library.emit({{"type", "adEnd"}}));
    // The event arrives inside emit itself: this double has no runtime and needs no tick.
    EXPECT_EQ(events.size(), 1u);

    ScriptedFyber fyber;
    fyber.init("a", "b", record());
    fyber.requestVideo();
    EXPECT_EQ(fyber.callsNamed("requestVideo").size(), 1u);
}
