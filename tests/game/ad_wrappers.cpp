// The five ad network wrappers over scripted SDKs: what they start, preload
// and show, how each maps its SDK's callbacks onto ad events, their alerts
// and the loading overlay, their refusals, and that a rewarded video grants
// once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App.h"
#include "Plugin/ads/admob.h"
#include "Plugin/ads/applovin.h"
#include "Plugin/ads/chartboost.h"
#include "Plugin/ads/fyber.h"
#include "Plugin/ads/vungle.h"
#include "game_app.h"
#include "test_support.h"
#include "Module/lib/Lib.h"

using json = nlohmann::json;
using testsupport::assertionMessage;

namespace {

// The AppLovin, Chartboost and Vungle tests expect this title and message; Fyber's alert has an
// empty title and a text of its own.
const char kNoVideoTitle[] = "視聴失敗";
const char kNoVideoMessage[] = "見ることができる動画がありません。しばらく経ったあとで試してください。";

// Each test drives a wrapper from both ends: it calls the wrapper and reads what reached the
// scripted SDK, then emits SDK events and reads what the wrapper passed on to its listener.
class WrapperTest : public ::testing::Test {
protected:
    // A fresh app with scripted networks on the device given.
    void start(pf::DeviceInfo device = pf::DeviceInfo::iPhone()) {
        // May be called again within a test to get a new app. The SDK pointers then move to the
        // new objects, while events keeps its contents. Wrappers hold on to the app they were made
        // with, so the loops below make theirs after this call.
        testsupport::TestAppOptions options;
        options.device = device;
        options.adjust = [this](game::AppOptions& o) {
            auto a = std::make_unique<pf::ScriptedAdLibrary>();
            auto v = std::make_unique<pf::ScriptedAdLibrary>();
            auto l = std::make_unique<pf::ScriptedAppLovin>();
            auto c = std::make_unique<pf::ScriptedChartboost>();
            auto f = std::make_unique<pf::ScriptedFyber>();
            // The raw pointers have to be taken before the moves below, which leave the
            // unique_ptrs empty; from then on the app's options own the SDKs.
            admobSdk = a.get();
            vungleSdk = v.get();
            applovinSdk = l.get();
            chartboostSdk = c.get();
            fyberSdk = f.get();
            o.adNetworks.admob = std::move(a);
            o.adNetworks.vungle = std::move(v);
            o.adNetworks.applovin = std::move(l);
            o.adNetworks.chartboost = std::move(c);
            o.adNetworks.fyber = std::move(f);
        };
        t_.start(std::move(options));
    }
    // Every test begins on an iPhone; those that need another device or untouched SDKs call
    // start() again.
    void SetUp() override { start(); }

    game::App& app() { return *t_; }

    // Records every event the wrapper dispatches.
    void listen(game::AdWrapper& wrapper) {
        // Copies are stored, so later changes to an event do not alter what was recorded.
        wrapper.addEventListener(game::makeListener([this](json& e) { events.push_back(e); }));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // dump() keeps the JSON quotes, which is why the expected lists read "\"reward\"". It also
        // prints a null or a number without throwing, and "-" marks an event with no name at all.
        for (const auto& e : events) out.push_back(e.contains("name") ? e["name"].dump() : "-");
        return out;
    }
    // Gives title and message as pairs, in the order the alerts were raised, so that one
    // comparison covers both texts.
    std::vector<std::pair<std::string, std::string>> alerts() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& a : app().systemUI.alerts()) out.emplace_back(a.title, a.message);
        return out;
    }
    bool overlayGone() {
        // This moves the app's clock, so timers due within 300 ms run as a side effect of asking.
        app().runtime.advance(300);  // the fade of hideModal
        return app().lib.loadingModalGroup() == nullptr;
    }

    // These five are borrowed from the app and hold until the next start().
    pf::ScriptedAdLibrary* admobSdk = nullptr;
    pf::ScriptedAdLibrary* vungleSdk = nullptr;
    pf::ScriptedAppLovin* applovinSdk = nullptr;
    pf::ScriptedChartboost* chartboostSdk = nullptr;
    pf::ScriptedFyber* fyberSdk = nullptr;
    std::vector<json> events;

private:
    // Declared after events, so the app is destroyed first, while the vector its listeners write
    // to still exists.
    testsupport::TestApp t_{testsupport::TestApp::NotStarted{}};
};

}  // namespace

// ---------------------------------------------------------------- refusals

TEST_F(WrapperTest, PrepareAndShowRefuseBeforeInitWithoutASlotAndForASlotTheyDoNotServe) {
    game::Admob admob(app());
    game::Applovin applovin(app());
    game::Chartboost chartboost(app());
    game::Fyber fyber(app());
    game::Vungle vungle(app());
    // One row for each wrapper. Vungle's message before init differs from that of the other four,
    // and the slots they refuse differ as well.
    struct Case {
        game::AdWrapper* wrapper;
        const char* initMessage;
        const char* foreignSlot;  // a slot the wrapper cannot serve
    };
    const Case cases[] = {
        {&admob, "ERROR : ads.init() をして下さい", "rewardedVideo"},
        {&applovin, "ERROR : ads.init() をして下さい", "interstitial"},
        {&chartboost, "ERROR : ads.init() をして下さい", "footer"},
        {&fyber, "ERROR : ads.init() をして下さい", "wall"},
        {&vungle, "ERROR : vungle.init() をして下さい", "wall"},
    };
    for (const Case& c : cases) {
        game::AdWrapper& w = *c.wrapper;
        // The check for init comes before the check of the slot: AdMob does not serve
        // "rewardedVideo", yet the message here is still the one about init.
        EXPECT_EQ(assertionMessage([&] { w.prepare("rewardedVideo", {}); }), c.initMessage);
        EXPECT_EQ(assertionMessage([&] { w.show("interstitial", nullptr); }), c.initMessage);
        // An empty object is enough to initialise each wrapper; missing ids are no refusal.
        w.init(json::object());
        EXPECT_TRUE(w.initialized);
        // The two lambdas have different types, so both are wrapped in std::function to share one
        // list. An empty slot is reported as not given, not as unknown.
        for (auto call : {std::function<void()>([&] { w.prepare("", {}); }),
                          std::function<void()>([&] { w.show("", nullptr); })})
            EXPECT_EQ(assertionMessage(call), "ERROR : ads_typeが指定されていません");
        for (auto call : {std::function<void()>([&] { w.prepare(c.foreignSlot, {}); }),
                          std::function<void()>([&] { w.show(c.foreignSlot, nullptr); })})
            EXPECT_EQ(assertionMessage(call), "ERROR : 存在しないads_typeです") << c.foreignSlot;
    }
    // A refused call reaches no SDK.
    EXPECT_TRUE(admobSdk->callsNamed("show").empty());
    EXPECT_TRUE(admobSdk->callsNamed("load").empty());
    EXPECT_TRUE(vungleSdk->callsNamed("isAdAvailable").empty());
    EXPECT_TRUE(chartboostSdk->callsNamed("show").empty());
    // Requests for a video are left out of this check because Fyber's init makes one itself.
    EXPECT_TRUE(fyberSdk->callsNamed("playVideo").empty());
    EXPECT_TRUE(applovinSdk->callsNamed("show").empty());
}

// ---------------------------------------------------------------- AdMob

TEST_F(WrapperTest, AdMobStartsWithItsIdAndShowsBannersAtTheOptionsPlace) {
    game::Admob admob(app());
    // The AdMob app id arrives under the key nend_appID, while the id and test flag of each slot
    // come from slots. Only the footer is configured here, so the other slots show what happens
    // without settings.
    admob.init({{"nend_appID", "ca-app-pub-1~2"},
                {"slots", {{"footer", {{"appId", "ca-app-pub-1/9"}, {"testMode", true}}}}}});
    admob.init({{"nend_appID", "other"}});  // once only
    ASSERT_EQ(admobSdk->callsNamed("init").size(), 1u);
    EXPECT_EQ(admobSdk->calls[0].args, (json{{"provider", "admob"}, {"appId", "ca-app-pub-1~2"}}));

    admob.show("footer", {{"x", 0}, {"y", 1036}});
    admob.show("header", {{"x", "10"}, {"y", 5}});  // a text x counts as 0
    admob.show("interstitial");
    auto shows = admobSdk->callsNamed("show");
    ASSERT_EQ(shows.size(), 3u);
    // Header and footer both reach the SDK as "banner". The place comes from the options of show,
    // and appId and testMode are merged in from the slot's settings.
    EXPECT_EQ(shows[0].args, (json{{"adType", "banner"},
                                   {"params", {{"x", 0}, {"y", 1036}, {"appId", "ca-app-pub-1/9"}, {"testMode", true}}}}));
    EXPECT_EQ(shows[1].args["adType"], "banner");
    EXPECT_EQ(shows[1].args["params"]["x"], 0);
    EXPECT_EQ(shows[1].args["params"]["y"], 5);
    // Without options the place is 0, 0. A slot without settings still sends appId and testMode,
    // as null, so the keys are there in every show.
    EXPECT_EQ(shows[2].args, (json{{"adType", "interstitial"},
                                   {"params", {{"x", 0}, {"y", 0}, {"appId", nullptr}, {"testMode", nullptr}}}}));
    // The slot's own name is kept, not the SDK's "banner", because the reload after a show uses
    // it.
    EXPECT_EQ(admob.lastSlot, "interstitial");

    // prepare loads the slot under its own name.
    admob.prepare("footer");
    // Unlike show, a load carries no position and names the slot as "footer".
    EXPECT_EQ(admobSdk->callsNamed("load")[0].args,
              (json{{"adType", "footer"}, {"params", {{"appId", "ca-app-pub-1/9"}, {"testMode", true}}}}));
    admob.remove("footer");
    EXPECT_EQ(admobSdk->callsNamed("hide").size(), 1u);
}

TEST_F(WrapperTest, AdMobPassesRequestEventsOnAndReloadsTheLastSlotAfterAShow) {
    game::Admob admob(app());
    listen(admob);
    admob.init({{"nend_appID", "app"}});
    admob.show("footer", {{"x", 0}, {"y", 1036}});
    const json shown = {{"name", "adsRequest"}, {"provider", "admob"}, {"phase", "shown"}, {"isError", false}};
    ASSERT_TRUE(admobSdk->emit(shown));
    // A show that succeeded loads the next ad for the slot shown last, here the footer.
    ASSERT_EQ(admobSdk->callsNamed("load").size(), 1u);
    EXPECT_EQ(admobSdk->callsNamed("load")[0].args["adType"], "footer");

    json failedShow = shown;
    failedShow["isError"] = true;
    admobSdk->emit(failedShow);
    admobSdk->emit({{"name", "adsRequest"}, {"provider", "admob"}, {"phase", "loaded"}});
    admobSdk->emit({{"name", "somethingElse"}, {"phase", "shown"}});  // not a request event: dropped
    // Still the one load from before: neither a failed show nor a finished load starts another. If
    // "loaded" did, each load would set off the next.
    EXPECT_EQ(admobSdk->callsNamed("load").size(), 1u);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], shown);  // unchanged: no outcome name
    EXPECT_EQ(events[1], failedShow);
    EXPECT_EQ(events[2]["phase"], "loaded");
}

// ---------------------------------------------------------------- AppLovin

TEST_F(WrapperTest, AppLovinStartsWithTheBuiltInKeyUnlessTheAnswerGivesOne) {
    const std::string builtIn = app().settings.applovinSdkKey;
    ASSERT_EQ(builtIn.size(), 86u);
    EXPECT_EQ(std::count(builtIn.begin(), builtIn.end(), '-'), 1);
    // A missing, an empty and a null id all fall back to the built-in key; only a text with
    // content replaces it.
    for (const json& settings : {json::object(), json{{"applovin_appID", ""}}, json{{"applovin_appID", nullptr}},
                                 json{{"applovin_appID", "from-the-server"}}}) {
        // A new app for each case gives an empty call list, so the single call checked below is
        // this wrapper's start.
        start();
        game::Applovin applovin(app());
        applovin.init(settings);
        // The default is a json value, so the null case can be compared too; asking for a
        // std::string would throw on null.
        const std::string expected = settings.value("applovin_appID", json()) == "from-the-server" ? "from-the-server" : builtIn;
        ASSERT_EQ(applovinSdk->calls.size(), 1u);
        EXPECT_EQ(applovinSdk->calls[0].args, (json{{"sdkKey", expected}, {"verboseLogging", true}})) << settings;
    }
}

TEST_F(WrapperTest, AppLovinLoadsOnItsStartAndShowsAPendingVideoOnceWhenItArrives) {
    game::Applovin applovin(app());
    listen(applovin);
    applovin.init(json::object());
    // The SDK's own report that it has started triggers the first load.
    applovinSdk->emit({{"phase", "init"}, {"response", "sdkInitialized"}});
    EXPECT_EQ(applovinSdk->callsNamed("load").size(), 1u);  // before any prepare

    // The scripted SDK now says that it has no ad. show then asks for a load and remembers the
    // request in pendingShow instead of showing.
    applovinSdk->loaded = false;
    applovin.show("rewardedVideo");
    EXPECT_EQ(applovinSdk->callsNamed("load").size(), 2u);
    EXPECT_TRUE(applovinSdk->callsNamed("show").empty());
    // The arriving ad serves the remembered request: the count of shows goes from 0 to 1 without
    // another call from the game.
    applovinSdk->emit({{"phase", "loaded"}, {"type", "incentivizedInterstitial"}, {"response", "adReceived"}});
    EXPECT_EQ(applovinSdk->callsNamed("show").size(), 1u);
    applovinSdk->emit({{"phase", "displayed"}, {"response", "adDisplayed"}});
    applovinSdk->emit({{"phase", "loaded"}, {"response", "adReceived"}});
    EXPECT_EQ(applovinSdk->callsNamed("show").size(), 1u);  // once
    EXPECT_FALSE(applovin.pendingShow);

    // A loaded ad is shown at once.
    applovinSdk->loaded = true;
    // With an ad ready, show goes straight to the SDK, which makes two shows in all: one delayed
    // and one direct.
    applovin.show("rewardedVideo");
    EXPECT_EQ(applovinSdk->callsNamed("show").size(), 2u);
    EXPECT_EQ(applovinSdk->callsNamed("show")[1].args, (json{{"incentivized", true}}));
    // Every event goes on named by its response.
    EXPECT_EQ(names(), (std::vector<std::string>{"\"sdkInitialized\"", "\"adReceived\"", "\"adDisplayed\"",
                                                 "\"adReceived\""}));
}

TEST_F(WrapperTest, AppLovinRemoveBeforeTheVideoArrivesMeansItIsNotShown) {
    game::Applovin applovin(app());
    applovin.init(json::object());
    applovin.show("rewardedVideo");
    // Takes back the pending request; without this the load event below would open a video that
    // nobody waits for any more.
    applovin.remove("rewardedVideo");
    applovinSdk->emit({{"phase", "loaded"}, {"response", "adReceived"}});
    EXPECT_TRUE(applovinSdk->callsNamed("show").empty());
}

TEST_F(WrapperTest, AppLovinFailureAlertsAndHidesTheOverlayOnlyWhileAShowIsPending) {
    game::Applovin applovin(app());
    applovin.init(json::object());
    app().lib.showModal();
    // A background load that fails concerns nobody, so it raises no alert and leaves alone an
    // overlay that some other part of the game may have put up.
    applovinSdk->emit({{"phase", "failed"}, {"isError", true}, {"response", "noFill"}});
    EXPECT_TRUE(alerts().empty());
    EXPECT_FALSE(overlayGone());

    applovin.show("rewardedVideo");
    // The same event as above, but now the player is waiting: the wrapper raises the alert and
    // takes the overlay away.
    applovinSdk->emit({{"phase", "failed"}, {"isError", true}, {"response", "noFill"}});
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0], std::make_pair(std::string(kNoVideoTitle), std::string(kNoVideoMessage)));
    EXPECT_EQ(app().systemUI.alerts()[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(overlayGone());
    EXPECT_TRUE(applovin.pendingShow);  // stays set
    // A video that loads later is still shown.
    applovinSdk->emit({{"phase", "loaded"}, {"response", "adReceived"}});
    EXPECT_EQ(applovinSdk->callsNamed("show").size(), 1u);
}

TEST_F(WrapperTest, AppLovinPrepareCallbackRunsOnEveryLaterLoad) {
    game::Applovin applovin(app());
    applovin.init(json::object());
    int loads = 0;
    // The callback is stored, not used up: two loads follow this call and one follows the prepare
    // without a callback, which makes 3.
    applovin.prepare("rewardedVideo", [&] { loads++; });
    EXPECT_EQ(applovinSdk->callsNamed("load")[0].args, (json{{"incentivized", true}}));
    applovinSdk->emit({{"phase", "loaded"}, {"response", "adReceived"}});
    applovinSdk->emit({{"phase", "loaded"}, {"response", "adReceived"}});
    applovin.prepare("rewardedVideo");  // no callback: the stored one stays
    applovinSdk->emit({{"phase", "loaded"}, {"response", "adReceived"}});
    EXPECT_EQ(loads, 3);
}

TEST_F(WrapperTest, AppLovinACompletedRewardedPlaybackIsARewardGrantedOnce) {
    game::Applovin applovin(app());
    listen(applovin);
    applovin.init(json::object());
    applovin.show("rewardedVideo");
    // This event meets all three conditions for a reward: the phase is "playbackEnded", the type
    // is the incentivized one and isError is false. The two variants below each break one of them.
    const json ended = {{"phase", "playbackEnded"}, {"type", "incentivizedInterstitial"},
                        {"isError", false}, {"response", "videoPlaybackEnded"}};
    json incomplete = ended;
    incomplete["isError"] = true;
    incomplete["response"] = "videoPlaybackIncomplete";
    json interstitial = ended;
    interstitial["type"] = "interstitial";
    // The two events that earn nothing come first on purpose: they pass under their response names
    // and must not use up the reward of this showing.
    applovinSdk->emit(incomplete);
    applovinSdk->emit(interstitial);
    applovinSdk->emit(ended);
    applovinSdk->emit(ended);  // the same showing again: nothing granted
    applovinSdk->emit({{"phase", "hidden"}, {"response", "adHidden"}});
    // Five events go in and four come out. The repeated end is dropped entirely, not passed on
    // under its response name.
    EXPECT_EQ(names(), (std::vector<std::string>{"\"videoPlaybackIncomplete\"", "\"videoPlaybackEnded\"", "\"reward\"",
                                                 "\"adHidden\""}));
    // Only the name is replaced by "reward"; the rest of the SDK's event stays readable for
    // listeners.
    EXPECT_EQ(events[2]["type"], "incentivizedInterstitial");
    // The next showing can be rewarded again.
    applovin.show("rewardedVideo");
    applovinSdk->emit(ended);
    EXPECT_EQ(events.back()["name"], "reward");
}

// ---------------------------------------------------------------- Chartboost

TEST_F(WrapperTest, ChartboostStartsASessionAndMapsSlotsToItsKinds) {
    game::Chartboost chartboost(app());
    chartboost.init({{"chartboost_appID", "cb-id"}, {"chartboost_appSignature", "cb-sig"}});
    // init makes two SDK calls, both with the same id and signature.
    ASSERT_EQ(chartboostSdk->calls.size(), 2u);
    EXPECT_EQ(chartboostSdk->calls[0].name, "init");
    EXPECT_EQ(chartboostSdk->calls[1].name, "startSession");
    for (const auto& c : chartboostSdk->calls)
        EXPECT_EQ(c.args, (json{{"appId", "cb-id"}, {"appSignature", "cb-sig"}}));

    chartboost.show("wall");
    chartboost.show("interstitial");
    chartboost.prepare("rewardedVideo");
    chartboost.remove("wall");
    // "wall" is the slot whose name changes on its way to the SDK; the other two go through as
    // they are.
    EXPECT_EQ(chartboostSdk->callsNamed("show")[0].args["adType"], "moreApps");
    EXPECT_EQ(chartboostSdk->callsNamed("show")[1].args["adType"], "interstitial");
    EXPECT_EQ(chartboostSdk->callsNamed("cache")[0].args["adType"], "rewardedVideo");
    EXPECT_EQ(chartboostSdk->callsNamed("closeImpression").size(), 1u);
}

TEST_F(WrapperTest, ChartboostEventsAreNamedByTheirResponseAndAFailureAlerts) {
    game::Chartboost chartboost(app());
    listen(chartboost);
    chartboost.init(json::object());
    // Missing ids are sent as empty strings, not as null and not as built-in values.
    EXPECT_EQ(chartboostSdk->calls[0].args, (json{{"appId", ""}, {"appSignature", ""}}));
    app().lib.showModal();
    chartboost.show("rewardedVideo");
    // A response the wrapper does not know, "somethingNew", is still passed on under its own name,
    // and none of these six raises an alert.
    for (const char* r : {"willDisplay", "didDisplay", "clicked", "somethingNew", "reward", "closed"})
        chartboostSdk->emit({{"name", "chartboost"}, {"response", r}, {"type", "rewardedVideo"}});
    EXPECT_EQ(names(), (std::vector<std::string>{"\"willDisplay\"", "\"didDisplay\"", "\"clicked\"",
                                                 "\"somethingNew\"", "\"reward\"", "\"closed\""}));
    EXPECT_TRUE(alerts().empty());

    // "closed" has ended the first showing, so a new one is opened for the failure.
    chartboost.show("rewardedVideo");
    chartboostSdk->emit({{"name", "chartboost"}, {"response", "failed"}, {"isError", true}});
    EXPECT_EQ(events.back()["name"], "failed");
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0], std::make_pair(std::string(kNoVideoTitle), std::string(kNoVideoMessage)));
    EXPECT_FALSE(overlayGone());  // the overlay is the screen's
}

TEST_F(WrapperTest, ARewardedVideoGrantsOnceTheShowingEndsOnRewardClosedOrFailed) {
    // A second "reward" of one showing, or one after the showing was closed
    // or failed, or one for an interstitial, grants nothing. What the network
    // shows or caches of another kind while the video is open (an
    // interstitial shown, closed or failing to cache) leaves the video's
    // reward to come. Steps: "show X", "prepare X", or an SDK response with
    // the kind it names after "@" (none: the SDK named no kind).
    struct Case {
        // steps is played in order against a new wrapper, and passed is the full list of names its
        // listener must get, in the quoted form names() returns.
        std::vector<std::string> steps;
        std::vector<std::string> passed;
    };
    // Take show rewardedVideo, show interstitial, closed@interstitial, reward@rewardedVideo: the
    // close belongs to the interstitial, so the video stays open and its reward passes. Had the
    // close named rewardedVideo, or no kind with just the video shown, the reward would be
    // dropped. Closes and failures themselves go through in every case. In the last case the later
    // interstitial does not make the video, already rewarded, payable again.
    const Case cases[] = {
        {{"show rewardedVideo", "reward", "reward"}, {"\"reward\""}},
        {{"show rewardedVideo", "closed", "reward"}, {"\"closed\""}},
        {{"show rewardedVideo", "failed", "reward"}, {"\"failed\""}},
        {{"show rewardedVideo", "didDisplay", "reward", "closed", "reward"},
         {"\"didDisplay\"", "\"reward\"", "\"closed\""}},
        {{"show interstitial", "reward", "closed"}, {"\"closed\""}},
        {{"show rewardedVideo", "reward@rewardedVideo", "reward@rewardedVideo"}, {"\"reward\""}},
        {{"show rewardedVideo", "closed@rewardedVideo", "reward@rewardedVideo"}, {"\"closed\""}},
        {{"show rewardedVideo", "show interstitial", "reward@rewardedVideo"}, {"\"reward\""}},
        {{"show rewardedVideo", "show interstitial", "closed@interstitial", "reward@rewardedVideo"},
         {"\"closed\"", "\"reward\""}},
        {{"show rewardedVideo", "prepare interstitial", "failed@interstitial", "reward@rewardedVideo"},
         {"\"failed\"", "\"reward\""}},
        {{"show rewardedVideo", "show wall", "closed@moreApps", "reward@rewardedVideo", "reward@rewardedVideo"},
         {"\"closed\"", "\"reward\""}},
        {{"show rewardedVideo", "reward@interstitial", "reward@rewardedVideo"}, {"\"reward\""}},
        {{"show interstitial", "show rewardedVideo", "reward@rewardedVideo", "show interstitial",
          "reward@rewardedVideo"},
         {"\"reward\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.steps));
        start();
        // start() leaves the recorded events in place, so those of the previous case are removed
        // here.
        events.clear();
        game::Chartboost chartboost(app());
        listen(chartboost);
        chartboost.init(json::object());
        for (const std::string& step : c.steps) {
            // rfind with position 0 tests whether the step begins with the prefix. substr(5) then
            // skips "show " and substr(8) below skips "prepare ".
            if (step.rfind("show ", 0) == 0) {
                chartboost.show(step.substr(5));
            } else if (step.rfind("prepare ", 0) == 0) {
                chartboost.prepare(step.substr(8));
            } else {
                auto at = step.find('@');
                // For "closed@interstitial" at is 6, which gives the response "closed" and the
                // type "interstitial". Without "@" at is npos, substr takes the whole step and no
                // type is set.
                json sdkEvent = {{"response", step.substr(0, at)}};
                if (at != std::string::npos) sdkEvent["type"] = step.substr(at + 1);
                chartboostSdk->emit(sdkEvent);
            }
        }
        EXPECT_EQ(names(), c.passed);
    }
}

// ---------------------------------------------------------------- Fyber

TEST_F(WrapperTest, FyberTakesOnlyTheIdsGivenAndRequestsAVideoOnItsStart) {
    game::Fyber fyber(app());
    // No security token is given, and an empty one is sent on; Fyber has no built-in id or token
    // to fall back on.
    fyber.init({{"fyber_appID", "f-id"}});
    ASSERT_EQ(fyberSdk->calls.size(), 2u);
    EXPECT_EQ(fyberSdk->calls[0].args, (json{{"appId", "f-id"}, {"securityToken", ""}}));
    EXPECT_EQ(fyberSdk->calls[1].name, "requestVideo");
    fyber.prepare("rewardedVideo");
    fyber.show("rewardedVideo");
    fyber.remove("rewardedVideo");
    // One request comes from init and one from prepare; show adds playVideo and no request.
    EXPECT_EQ(fyberSdk->callsNamed("requestVideo").size(), 2u);
    EXPECT_EQ(fyberSdk->callsNamed("playVideo").size(), 1u);
    // Start, two requests and one play make 4, so remove reaches no SDK call at all.
    EXPECT_EQ(fyberSdk->calls.size(), 4u);
}

TEST_F(WrapperTest, FyberMapsItsMessagesAndAsksForTheNextVideoAfterEachEnd) {
    game::Fyber fyber(app());
    listen(fyber);
    fyber.init(json::object());
    fyber.show("rewardedVideo");
    struct Case {
        // message is what the SDK sends, name is what listeners get, and requestsNext tells
        // whether the wrapper asks for another video straight away.
        const char* message;
        const char* name;
        bool requestsNext;
    };
    // The names are compared letter for letter, "faildCached" and "filadReward" included, so a
    // listener has to use the same spelling. The last row shows the fallback: an unknown message
    // is named by its response.
    const Case cases[] = {
        {"DidReceivedVideo", "cached", false},
        {"DidFailedToReceiveVideo", "faildCached", false},
        {"DidStartVideo", "startVideo", false},
        {"DismissVideo", "dismissVideo", true},
        {"ReceivedVirtualCurrency", "reward", true},
        {"FailedToReceiveVirtualCurrency", "filadReward", true},
        {"SomethingElse", "its-response", false},
    };
    for (const Case& c : cases) {
        // Requests add up over the loop, so each row is measured against the count just before its
        // own event. The three rows that ask for the next video take the total from 1 after init
        // to 4.
        const std::size_t before = fyberSdk->callsNamed("requestVideo").size();
        fyberSdk->emit({{"name", "fyber"}, {"message", c.message}, {"response", "its-response"}});
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["name"], c.name) << c.message;
        EXPECT_EQ(events.back()["message"], c.message);
        EXPECT_EQ(fyberSdk->callsNamed("requestVideo").size(), before + (c.requestsNext ? 1 : 0)) << c.message;
    }
    EXPECT_TRUE(alerts().empty());

    // A video that does not start is the one Fyber message here that alerts the player.
    fyberSdk->emit({{"message", "FailedToStartVideo"}});
    EXPECT_EQ(events.back()["name"], "faildVideo");
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0], std::make_pair(std::string(), std::string("現在動画を準備中です。しばらく時間をおいて試してください")));
}

TEST_F(WrapperTest, FyberDismissedBeforeItsCurrencyStillGrantsOnce) {
    game::Fyber fyber(app());
    listen(fyber);
    fyber.init(json::object());
    fyber.show("rewardedVideo");
    // Dismissing does not end a Fyber showing the way "closed" ends a Chartboost one, since the
    // currency may be reported afterwards. The first report is granted, and the second is dropped
    // without a trace.
    for (const char* m : {"DismissVideo", "ReceivedVirtualCurrency", "ReceivedVirtualCurrency"})
        fyberSdk->emit({{"message", m}});
    EXPECT_EQ(names(), (std::vector<std::string>{"\"dismissVideo\"", "\"reward\""}));
}

// ---------------------------------------------------------------- Vungle

TEST_F(WrapperTest, VungleStartsWithThePlatformsBuiltInIdUnlessGivenOne) {
    struct Case {
        pf::DeviceInfo device;
        json settings;
        std::string expected;
    };
    start();
    // Copies are needed here because the loop below replaces the app these settings belong to.
    const std::string android = app().settings.vungleAppIdAndroid, ios = app().settings.vungleAppIdIOS;
    for (const std::string& id : {android, ios}) {
        EXPECT_EQ(id.size(), 24u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    // If the two ids were equal, the cases below could not tell which platform's id was chosen.
    EXPECT_NE(android, ios);
    // An empty id counts as not given and leaves the choice to the platform; an id with content
    // wins on either platform.
    const Case cases[] = {
        {pf::DeviceInfo::android(), json::object(), android},
        {pf::DeviceInfo::iPhone(), json::object(), ios},
        {pf::DeviceInfo::iPhone(), {{"vungle_appID", ""}}, ios},
        {pf::DeviceInfo::android(), {{"vungle_appID", "abc"}}, "abc"},
    };
    for (const Case& c : cases) {
        start(c.device);
        game::Vungle vungle(app());
        vungle.init(c.settings);
        // Unlike Fyber's, Vungle's start is a single call: init asks for no ad.
        ASSERT_EQ(vungleSdk->calls.size(), 1u);
        EXPECT_EQ(vungleSdk->calls[0].args, (json{{"provider", "vungle"}, {"appId", c.expected}}));
    }
}

TEST_F(WrapperTest, VungleShowsIncentivizedKeepsItsHandleAndRewardsAnEndWithoutError) {
    game::Vungle vungle(app());
    listen(vungle);
    vungle.init(json::object());
    vungle.prepare("rewardedVideo");
    // prepare loads nothing itself; it just asks the SDK whether an ad is available.
    EXPECT_EQ(vungleSdk->callsNamed("isAdAvailable").size(), 1u);
    vungle.show("rewardedVideo");
    EXPECT_EQ(vungleSdk->callsNamed("show")[0].args["adType"], "incentivized");
    // The handle is 1 from show until the ad ends and 0 afterwards; the start event leaves it as
    // it is.
    EXPECT_EQ(vungle.adHandle, 1u);
    vungleSdk->emit({{"name", "adsRequest"}, {"provider", "vungle"}, {"type", "cachedAdAvailable"}});
    vungleSdk->emit({{"name", "adsRequest"}, {"provider", "vungle"}, {"type", "adStart"}, {"isError", false}});
    EXPECT_EQ(vungle.adHandle, 1u);
    vungleSdk->emit({{"name", "adsRequest"}, {"provider", "vungle"}, {"type", "adEnd"}, {"isError", false}});
    EXPECT_EQ(vungle.adHandle, 0u);
    // A second end of the same showing is swallowed: four events go in and three names come out,
    // the last of them the reward.
    vungleSdk->emit({{"name", "adsRequest"}, {"provider", "vungle"}, {"type", "adEnd"}, {"isError", false}});
    EXPECT_EQ(names(), (std::vector<std::string>{"\"unknown_event\"", "\"unknown_event\"", "\"reward\""}));
    EXPECT_EQ(events[2]["type"], "adEnd");

    // An end with an error is no reward.
    vungle.show("rewardedVideo");
    // Neither name nor provider is set here; the wrapper goes by type and isError. The failed end
    // still reaches the listener, but under the name "unknown_event" and without an alert.
    vungleSdk->emit({{"type", "adEnd"}, {"isError", true}});
    EXPECT_EQ(events.back()["name"], "unknown_event");
    EXPECT_TRUE(alerts().empty());
}

TEST_F(WrapperTest, VungleStartWithAnErrorHidesTheOverlayAndAlerts) {
    game::Vungle vungle(app());
    listen(vungle);
    vungle.init(json::object());
    app().lib.showModal();
    vungle.show("rewardedVideo");
    // An error at the start differs from one at the end: the player has seen nothing yet, so the
    // overlay is removed and the alert explains why.
    vungleSdk->emit({{"type", "adStart"}, {"isError", true}});
    EXPECT_EQ(events.back()["name"], "unknown_event");
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0], std::make_pair(std::string(kNoVideoTitle), std::string(kNoVideoMessage)));
    EXPECT_TRUE(overlayGone());
}

// ---------------------------------------------------------------- simulator environment

TEST_F(WrapperTest, InTheSimulatorEveryRewardedVideoNetworkRewardsAtOnceAndOnlyOnce) {
    pf::DeviceInfo simulator = pf::DeviceInfo::iPhone();
    // This value makes the wrappers grant the reward themselves, with no completion from an SDK.
    simulator.environment = "simulator";
    // The app from SetUp() is a plain iPhone, so it has to be replaced before any wrapper is made.
    start(simulator);
    game::Applovin applovin(app());
    game::Chartboost chartboost(app());
    game::Fyber fyber(app());
    game::Vungle vungle(app());
    game::Admob admob(app());
    // The element type is spelled out because the four pointers have different types and none
    // could be deduced from a bare list. AdMob is left out, as it serves no rewarded video.
    for (game::AdWrapper* w : std::initializer_list<game::AdWrapper*>{&applovin, &chartboost, &fyber, &vungle}) {
        // The wrappers of earlier rounds are still listened to, so the list is cleared to hold
        // just this wrapper's reward.
        events.clear();
        listen(*w);
        w->init(json::object());
        w->show("rewardedVideo", nullptr);
        // The clock has not moved since show, so the reward was dispatched within that call.
        EXPECT_EQ(names(), std::vector<std::string>{"\"reward\""});
    }
    // The SDK's own completion afterwards grants nothing more.
    events.clear();
    // The showing has already been paid out, so these completions are dropped whole: the listeners
    // attached in the loop hear nothing, not even an event under another name.
    vungleSdk->emit({{"type", "adEnd"}, {"isError", false}});
    fyberSdk->emit({{"message", "ReceivedVirtualCurrency"}});
    chartboostSdk->emit({{"response", "reward"}});
    EXPECT_TRUE(events.empty());
    // Chartboost's interstitial and AdMob are not rewarded.
    listen(admob);
    admob.init(json::object());
    admob.show("interstitial");
    // Chartboost still has its listener from the loop, so an empty list here really means that it
    // sent nothing.
    chartboost.show("interstitial");
    EXPECT_TRUE(events.empty());
}

// ---------------------------------------------------------------- lifetime

TEST_F(WrapperTest, AnSdkCallbackAfterTheWrapperWentReachesNothing) {
    {
        // The inner block ends the wrapper's life while the scripted SDK lives on in the app,
        // which is the order in which a late callback could reach a wrapper that is gone.
        game::Vungle vungle(app());
        vungle.init(json::object());
    }
    EXPECT_TRUE(vungleSdk->emit({{"type", "adEnd"}}));  // no crash, nobody listening
    SUCCEED();
}

TEST_F(WrapperTest, WithoutChartboostOrFyberOnTheDeviceTheirWrappersCallNothing) {
    // A default test app is used in place of the fixture's, which would supply scripted versions
    // of both SDKs.
    testsupport::TestApp t;
    game::App& android = *t;
    EXPECT_FALSE(android.adNetworks.chartboost);
    EXPECT_FALSE(android.adNetworks.fyber);
    game::Chartboost chartboost(android);
    game::Fyber fyber(android);
    // init, show and remove must each cope with an SDK pointer that is null; a wrapper that used
    // it unchecked would crash here.
    chartboost.init(json::object());
    fyber.init(json::object());
    chartboost.show("wall");
    fyber.show("rewardedVideo");
    chartboost.remove("wall");
    // With no SDK to call, the wrappers must not put up a substitute either, so the overlay layer
    // stays empty.
    EXPECT_TRUE(android.screen.overlay().children().empty());
}
