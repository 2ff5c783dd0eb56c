// Ad mediation: the "ads/init.php" answer, routing by slot service, the
// show retries before configuration, hide and display, the "hidden_wall"
// event, the in-house formats pushing the other ads away, and the server's
// ads_type hook. On the virtual clock; the answer comes over loopback.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Module/convert/convert.h"
#include "ads_support.h"
#include "Controller/director.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Plugin/ads/ads.h"
#include "Controller/home.h"
#include "Controller/start.h"

using adstest::AdsRig;
using adstest::Heard;
using json = nlohmann::json;
using Log = std::vector<std::string>;

namespace {

// The caller's extra fields come in by value, and type and service are written last, so they win
// over keys of the same name in more. entry("footer", "nend", {{"url", u}}) gives one object with
// url, type and service.
json entry(const std::string& type, const std::string& service, json more = json::object()) {
    more["type"] = type;
    more["service"] = service;
    return more;
}

// Puts the slot list into a successful answer. Top-level extras such as hidden_wall or ads_stage
// go in more, but a result or ads key placed there is overwritten. The list isn't checked, so a
// test can pass an empty array to keep the default services.
json answerWith(json ads, json more = json::object()) {
    more["result"] = "success";
    more["ads"] = std::move(ads);
    return more;
}
// A list of entries written in braces. A json parameter would not do: for
// one entry, {entry(...)} copies that entry under clang and makes a list of
// it under GCC.
json answerWith(std::initializer_list<json> entries, json more = json::object()) {
    // The array is built by hand, so one entry gives a list of one and no entries give an empty
    // list. The moved list is already a json, so the call below picks the overload above and
    // doesn't call itself again.
    json list = json::array();
    for (const json& e : entries) list.push_back(e);
    return answerWith(std::move(list), std::move(more));
}

// Each slot gets its own address, so comparing a view's address with page(slot) also proves which
// slot the view belongs to.
std::string page(const std::string& slot) { return "http://ads.test/page/" + slot; }

}  // namespace

// ------------------------------------------------------------ retries

TEST(AdsRetry, TenAttemptsNineHundredMillisecondsThenNothing) {
    // The rig is never configured here, so each attempt can only be counted and put off.
    AdsRig rig;
    auto& ads = rig.ads();
    ads.show("footer", {{"x", 0}});
    EXPECT_EQ(ads.retryRecord("footer")["count"], 1);
    // 850 ms falls between two attempts: the call itself is the first at t = 0, and eight more
    // follow at 100 to 800, which makes nine.
    rig.app().runtime.advance(850);
    EXPECT_EQ(ads.retryRecord("footer")["count"], 9);
    rig.app().runtime.advance(50);  // t = 900: the tenth attempt
    EXPECT_EQ(ads.retryRecord("footer")["count"], 10);
    // The count stays at 10, which shows that the tenth attempt set no further timer. The options
    // of the call remain in the record, and the slot was not entered in showing_ads.
    rig.app().runtime.advance(5000);
    EXPECT_EQ(ads.retryRecord("footer")["count"], 10);
    EXPECT_EQ(ads.retryRecord("footer")["option"], json({{"x", 0}}));
    EXPECT_TRUE(ads.showing_ads.empty());

    // An eleventh call before configuration gives up at once.
    ads.show("footer");
    // A full second would be enough for ten more attempts, so a count of exactly 11 means the
    // extra call was counted but started no new series.
    rig.app().runtime.advance(1000);
    EXPECT_EQ(ads.retryRecord("footer")["count"], 11);
}

// The limit of ten applies only while ads are unconfigured. A spent record doesn't block a later
// call, and the show that succeeds clears that record.
TEST(AdsRetry, TheFirstCallAfterConfigurationShows) {
    AdsRig rig(answerWith({entry("rewardedVideo", "vungle")}));
    auto& vungle = rig.install("vungle");
    rig.ads().show("rewardedVideo");
    rig.app().runtime.advance(2000);  // all ten attempts spent
    rig.configure();
    // Configuration alone must not replay the request. Its retries ran out before the answer came,
    // so the slot waits for a new call.
    EXPECT_TRUE(std::find(rig.log->begin(), rig.log->end(), "vungle.show rewardedVideo") == rig.log->end());
    rig.ads().show("rewardedVideo");
    EXPECT_EQ(rig.log->back(), "vungle.show rewardedVideo");
    EXPECT_TRUE(vungle.initialized);
    // The record is gone rather than set to zero, so the slot has no leftover count or options.
    EXPECT_TRUE(rig.ads().retryRecord("rewardedVideo").is_null());
    EXPECT_EQ(rig.ads().showing_ads, json({{"rewardedVideo", json::object()}}));
}

TEST(AdsRetry, ARetryAfterConfigurationShowsWithTheFirstCallsOptions) {
    AdsRig rig(answerWith({entry("charge_footer", "vungle")}));
    auto& w = rig.install("vungle");
    rig.ads().show("charge_footer", {{"x", 5}});
    // The second call comes while a retry is pending. It must neither replace the stored options
    // nor lead to a second show, so x stays 5 and the wrapper is called once.
    rig.ads().show("charge_footer", {{"x", 9}});
    rig.configure();  // answered while virtual time stands still
    // One step of 100 ms is enough for the pending retry, which now finds ads configured and goes
    // through to the wrapper.
    rig.app().runtime.advance(100);
    EXPECT_EQ(std::count(rig.log->begin(), rig.log->end(), "vungle.show charge_footer"), 1);
    EXPECT_EQ(w.lastOptions, json({{"x", 5}}));
    // A longer wait would bring out a second timer left by the second call. The count of one shows
    // there is none.
    rig.app().runtime.advance(2000);
    EXPECT_EQ(std::count(rig.log->begin(), rig.log->end(), "vungle.show charge_footer"), 1);
}

TEST(AdsRetry, RemoveCancelsThePendingRetryAndTheAttemptsStillCount) {
    AdsRig rig(answerWith({entry("gacha_footer", "vungle")}));
    rig.install("vungle");
    auto& ads = rig.ads();
    ads.show("gacha_footer");
    rig.app().runtime.advance(250);  // attempts at 0, 100, 200
    // The next attempt was due at t = 300. Removing the slot at 250 cancels it, so the
    // configuration that follows finds nothing waiting to be shown.
    ads.remove("gacha_footer");
    rig.configure();
    rig.app().runtime.advance(1000);
    // The record outlives the removal and still holds the three attempts made at 0, 100 and 200.
    EXPECT_EQ(ads.retryRecord("gacha_footer")["count"], 3);
    EXPECT_TRUE(std::find(rig.log->begin(), rig.log->end(), "vungle.show gacha_footer") == rig.log->end());
    EXPECT_TRUE(ads.showing_ads.empty());
}

// An empty slot name is refused at the call instead of being counted or retried. show has its own
// message, while unreveal and reveal share one.
TEST(AdsRetry, AnEmptySlotIsTheCallersError) {
    AdsRig rig;
    EXPECT_EQ(testsupport::assertionMessage([&] { rig.ads().show(""); }), "指定されたads_typeがありません");
    EXPECT_EQ(testsupport::assertionMessage([&] { rig.ads().unreveal(""); }), "ERROR : ads_typeを指定して下さい");
    EXPECT_EQ(testsupport::assertionMessage([&] { rig.ads().reveal(""); }), "ERROR : ads_typeを指定して下さい");
}

// ------------------------------------------------------------ the answer

TEST(AdsInit, WaitsForTheUserIdInHundredMillisecondStepsThenPostsUidOnly) {
    AdsRig rig(answerWith(json::array()));
    auto& app = rig.app();
    // login_num is set so that the posted value can be predicted, and token so that its absence
    // from the post can be checked below.
    app.userInfoData["login_num"] = 7;
    app.userInfoData["token"] = "secret";
    app.ads.init();
    // Ten polling steps pass without an id. The request must wait for it, so the server has still
    // seen nothing.
    app.runtime.advance(1000);
    ASSERT_TRUE(roadtest::settle(app));
    EXPECT_EQ(rig.server.count(), 0u);
    app.userInfoData["id"] = "42";
    // Moving the virtual clock runs the next poll, which now finds the id and sends the request.
    // Settling afterwards lets the loopback answer arrive, so the two steps must stay in this
    // order.
    app.runtime.advance(100);
    ASSERT_TRUE(roadtest::settle(app));
    EXPECT_TRUE(app.ads.configured());
    const auto f = rig.posted();
    EXPECT_EQ(f.at("uid"), "42");
    EXPECT_EQ(f.at("platform"), "Android");
    EXPECT_EQ(f.at("language"), "ja");
    EXPECT_EQ(f.at("height"), "1136");
    EXPECT_EQ(f.at("ver"), "1");
    EXPECT_EQ(f.at("login_num"), "7");
    EXPECT_EQ(f.count("token"), 0u);
    // init runs once.
    app.ads.init();
    ASSERT_TRUE(roadtest::settle(app));
    EXPECT_EQ(rig.server.count(), 1u);
}

// Without a stored login_num a random one is posted, so only its range can be checked, with both 1
// and 100 allowed.
TEST(AdsInit, LoginNumIsRandomFromOneToHundredOnlyWithoutOne) {
    AdsRig rig;
    rig.configure();
    const int n = std::stoi(rig.posted().at("login_num"));
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 100);
}

// One answer covers the rules for reading entries: valid ones set the service of their slot, while
// a plain string and an entry without a type are passed over without spoiling the rest.
TEST(AdsInit, TheAnswerSetsServicesAddressesIdsAndStages) {
    AdsRig rig(answerWith({entry("footer", "admob", {{"appID", "ca-1"}, {"testMode", true}, {"url", page("footer")}}),
                           entry("rewardedVideo", "vungle", {{"appID", "first"}}),
                           entry("rewardedVideo2", "vungle", {{"appID", "second"}}),
                           entry("interstitial", "quarn", {{"url", page("interstitial")}}),
                           entry("icon_home", "nend", {{"url", page("icon_home")}}),
                           json("not an entry"), json({{"service", "nend"}})},
                          {{"ads_stage", "3"}, {"interstitial_stage", "x"}, {"ads_switch", "icon"}}));
    auto& admob = rig.install("admob");
    auto& vungle = rig.install("vungle");
    rig.configure();
    auto& ads = rig.ads();
    EXPECT_EQ(ads.option["service"]["footer"], "admob");
    // The answer names neither banner nor wall, so their default services remain. An answer
    // changes only the slots it lists.
    EXPECT_EQ(ads.option["service"]["banner"], "nend");
    EXPECT_EQ(ads.option["service"]["wall"], "applipromotion");
    // The app id is kept per service, not per slot. Both rewarded entries name vungle, so the
    // later "second" replaces "first".
    EXPECT_EQ(ads.option["vungle_appID"], "second");
    EXPECT_EQ(vungle.settings, json({{"vungle_appID", "second"}}));
    EXPECT_EQ(admob.settings,
              json({{"nend_appID", "ca-1"}, {"slots", {{"footer", {{"appId", "ca-1"}, {"testMode", true}}}}}}));
    // An AdMob slot's address goes to the web-view ads as well.
    EXPECT_EQ(ads.webviewAds().url("footer"), page("footer"));
    EXPECT_EQ(ads.webviewAds().url("icon_home"), page("icon_home"));
    // An address for the in-house service stays out of the web-view table, unlike the nend and
    // AdMob ones above.
    EXPECT_FALSE(ads.webviewAds().url("interstitial").has_value());
    EXPECT_TRUE(ads.quarnAds().initialized);
    EXPECT_NE(ads.quarnAds().interstitial().view, nullptr);  // prepared at once
    // Stages may arrive as text: "3" is read as 3, and text that is no number, such as "x",
    // becomes 0.
    EXPECT_EQ(ads.ads_stage, 3);
    EXPECT_EQ(ads.interstitial_stage, 0);
    EXPECT_EQ(ads.switch_, "icon");
}

TEST(AdsInit, HiddenWallTable) {
    struct Case {
        json answer;
        json result;
    };
    // A hidden_wall value is passed on with its own type, so 0, "" and true arrive as they were
    // sent. Only null or a missing key turns into false.
    const std::vector<Case> cases = {
        {answerWith(json::array(), {{"hidden_wall", 0}}), 0},
        {answerWith(json::array(), {{"hidden_wall", ""}}), ""},
        {answerWith(json::array(), {{"hidden_wall", true}}), true},
        {answerWith(json::array(), {{"hidden_wall", nullptr}}), false},
        {answerWith(json::array()), false},
        // No map, or no slot list: the defaults stay and the switch goes out as off.
        {json::array({1, 2}), false},
        {json({{"result", "success"}, {"ads", "none"}}), false},
    };
    for (const auto& c : cases) {
        // A new rig for each case is needed because init runs only once, and so that no service or
        // event carries over from the case before.
        AdsRig rig(c.answer);
        // The listener has to be in place before configuration, since the event goes out while the
        // answer is being handled.
        Heard heard(rig.ads());
        rig.configure();
        ASSERT_EQ(heard.names(), std::vector<std::string>{"hidden_wall"}) << c.answer.dump();
        EXPECT_EQ(heard.events[0]["result"], c.result) << c.answer.dump();
        EXPECT_EQ(rig.ads().option["service"]["footer"], "nend");
        EXPECT_TRUE(rig.ads().webviewAds().initialized) << "the default web-view slots start";
    }
}

TEST(AdsInit, TheShareTextsTravelWithTheSwitch) {
    const json share = {{"card", {{"url", "http://x/scheme.php"}}}};
    // The switch is off on purpose: the share texts must reach the listener unchanged even when
    // result is false.
    AdsRig rig(answerWith(json::array(), {{"hidden_wall", false}, {"share", share}}));
    Heard heard(rig.ads());
    rig.configure();
    EXPECT_EQ(heard.events.at(0)["share"], share);
    EXPECT_EQ(heard.events.at(0)["result"], false);
}

// The answer lists applovin first and the wrappers are installed with admob first, yet chartboost
// starts first. The start order therefore follows neither of them. iOS options are used because
// chartboost and fyber have no wrapper on Android.
TEST(AdsInit, NamedServicesStartOnceInTheFixedOrder) {
    AdsRig rig(answerWith({entry("rewardedVideo", "applovin"), entry("interstitial", "chartboost"),
                           entry("wall", "fyber"), entry("a", "vungle"), entry("b", "admob")}),
               AdsRig::debugOptions("iPhone OS"));
    for (const char* s : {"admob", "applovin", "vungle", "fyber", "chartboost"}) rig.install(s);
    rig.configure();
    EXPECT_EQ(*rig.log, (Log{"chartboost.init", "fyber.init", "vungle.init", "applovin.init", "admob.init"}));
}

// Installing a wrapper isn't enough to start it. Here admob is installed but no slot names it, so
// its init must not run.
TEST(AdsInit, ServicesNobodyNamesAreNotStarted) {
    AdsRig rig(answerWith({entry("rewardedVideo", "vungle")}));
    auto& admob = rig.install("admob");
    rig.install("vungle");
    rig.configure();
    EXPECT_FALSE(admob.initialized);
    EXPECT_FALSE(rig.ads().quarnAds().initialized);
    EXPECT_EQ(*rig.log, Log{"vungle.init"});
}

TEST(AdsInit, TheEntryPointsInterstitialIsServedByTheFirstRetryAfterTheServicesStart) {
    AdsRig rig(answerWith({entry("interstitial", "admob", {{"appID", "ca-1"}})}, {{"hidden_wall", 1}}));
    auto& admob = rig.install("admob");
    auto& app = rig.app();
    // It starts as true so that the check for false further down also proves that the listener
    // ran.
    bool configuredDuringEvent = true;
    auto entryPoint = game::makeListener([&](json& e) {
        if (e["name"] != "hidden_wall" || !game::convert::present(e["result"])) return;
        // The event goes out before ads count as configured. The show made here is therefore only
        // a first attempt, and is served by the retry 100 ms later, when the services have
        // started.
        configuredDuringEvent = app.ads.configured();
        app.switches.isDeveloped = true;
        app.ads.show("interstitial");
    });
    app.ads.addEventListener(entryPoint);
    rig.configure();
    EXPECT_FALSE(configuredDuringEvent);
    EXPECT_EQ(*rig.log, Log{"admob.init"});
    // 99 ms and then 1 ms pin the retry to exactly 100 ms after the event.
    app.runtime.advance(99);
    EXPECT_EQ(*rig.log, Log{"admob.init"});
    app.runtime.advance(1);
    EXPECT_EQ(*rig.log, (Log{"admob.init", "admob.show interstitial"}));
    EXPECT_TRUE(admob.initialized);
    EXPECT_TRUE(app.ads.showing_ads.contains("interstitial"));
    // Two log entries after a long wait mean that the show was served once and left no timer
    // behind.
    app.runtime.advance(2000);
    EXPECT_EQ(rig.log->size(), 2u);
}

TEST(AdsInit, AFailedRequestLeavesAdsUnconfigured) {
    AdsRig rig;
    rig.server.setScript([](const roadtest::Received&, int) { return roadtest::Answer{500, "{}", false}; });
    auto& app = rig.app();
    app.userInfoData["id"] = "42";
    app.ads.init();
    // Settling and advancing take turns so that each repeat of the request can both fire and be
    // answered. Twelve rounds give 72 seconds of virtual time, after which ads are still
    // unconfigured and the user has seen a single alert.
    for (int i = 0; i < 12; i++) {
        ASSERT_TRUE(roadtest::settle(app));
        app.runtime.advance(6000);
    }
    ASSERT_TRUE(roadtest::settle(app));
    EXPECT_FALSE(app.ads.configured());
    EXPECT_EQ(roadtest::alerts(app).size(), 1u);
}

// ------------------------------------------------------------ routing

TEST(AdsRouting, EachOperationGoesToTheSlotsService) {
    AdsRig rig(answerWith({entry("rewardedVideo", "vungle"), entry("wall", "applipromotion")}));
    rig.install("vungle");
    rig.configure();
    auto& ads = rig.ads();
    ads.prepare("rewardedVideo");
    // The service option in the call must not change the routing: the slot belongs to vungle by
    // the answer, so vungle gets the show and not nend.
    ads.show("rewardedVideo", {{"service", "nend"}});
    ads.unreveal("rewardedVideo");
    ads.reveal("rewardedVideo");
    ads.remove("rewardedVideo");
    // The unreveal and reveal calls leave no entry in the wrapper's log, though they sit between
    // show and remove.
    EXPECT_EQ(*rig.log, (Log{"vungle.init", "vungle.prepare rewardedVideo", "vungle.show rewardedVideo",
                             "vungle.remove rewardedVideo"}));
    EXPECT_TRUE(ads.showing_ads.empty());
}

// A slot that has no service is still entered in showing_ads with its options, and remove takes
// out just that slot. Callers can therefore show and remove without knowing whether a service
// exists.
TEST(AdsRouting, ASlotWithoutAServiceIsRecordedAndShowsNothing) {
    AdsRig rig;
    rig.configure();
    auto& ads = rig.ads();
    ads.show("story_footer");
    ads.show("charge_icon_home", {{"x", 1}});
    EXPECT_EQ(ads.showing_ads, json({{"story_footer", json::object()}, {"charge_icon_home", {{"x", 1}}}}));
    ads.remove("story_footer");
    EXPECT_EQ(ads.showing_ads, json({{"charge_icon_home", {{"x", 1}}}}));
}

TEST(AdsRouting, ChartboostAndFyberExistOnIOSOnly) {
    AdsRig android;
    EXPECT_EQ(android.ads().wrapper("chartboost"), nullptr);
    EXPECT_EQ(android.ads().wrapper("fyber"), nullptr);
    EXPECT_NE(android.ads().wrapper("nend"), nullptr);
    // nend and applipromotion are two service names for one wrapper object, so state held there is
    // shared by the slots of both.
    EXPECT_EQ(android.ads().wrapper("nend"), android.ads().wrapper("applipromotion"));
}

TEST(AdsRouting, WrapperEventsReachTheScreensUnchangedInListeningOrder) {
    AdsRig rig;
    auto& vungle = rig.install("vungle");
    Heard heard(rig.ads());
    vungle.emit({{"name", "reward"}, {"extra", 1}});
    ASSERT_EQ(heard.events.size(), 1u);
    // The extra field has to survive, since screens receive the whole event and not only the keys
    // that ads knows.
    EXPECT_EQ(heard.events[0], json({{"name", "reward"}, {"extra", 1}}));
    // The listener ads adds: eventHandler first on every wrapper, then on
    // the in-house formats quarnAdsListener.
    EXPECT_EQ(rig.ads().quarnAds().listnersTable().size(), 2u);
}

TEST(AdsRouting, TheWebViewServiceReturnsItsViewOnlyWhenAsked) {
    AdsRig rig(answerWith({entry("footer", "nend", {{"url", page("footer")}})}));
    rig.configure();
    auto& ads = rig.ads();
    EXPECT_EQ(ads.show("footer"), nullptr);
    EXPECT_TRUE(ads.showing_ads.contains("footer"));
    // This clears the record of the first show. Without it the last check could not tell whether
    // the second show had made an entry.
    ads.remove("footer");
    pf::ObjectPtr view = ads.show("footer", {{"return_obj", true}});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(rig.app().systemUI.url(view), page("footer"));
    // A view handed back to the caller is not entered in showing_ads, unlike one shown in the
    // usual way.
    EXPECT_FALSE(ads.showing_ads.contains("footer"));
}

TEST(AdsRouting, TheInHouseInterstitialComesUpEightHundredMillisecondsLater) {
    AdsRig rig(answerWith({entry("interstitial", "quarn", {{"url", page("interstitial")}})}));
    rig.configure();
    auto& app = rig.app();
    app.ads.show("interstitial");
    // The slot is recorded at the call, 800 ms before the interstitial comes up. showing_ads thus
    // holds what was asked for, not only what is visible.
    EXPECT_TRUE(app.ads.showing_ads.contains("interstitial"));
    app.runtime.advance(799);
    EXPECT_FALSE(app.ads.quarnAds().is_shown_interstitial);
    app.runtime.advance(1);
    EXPECT_TRUE(app.ads.quarnAds().is_shown_interstitial);
}

TEST(AdsRouting, RemoveBeforeTheDelayKeepsTheInterstitialAway) {
    AdsRig rig(answerWith({entry("interstitial", "quarn", {{"url", page("interstitial")}})}));
    rig.configure();
    auto& app = rig.app();
    app.ads.show("interstitial");
    app.runtime.advance(300);
    // Removal at 300 ms falls inside the 800 ms delay, so it has to cancel the pending appearance
    // as well as the record.
    app.ads.remove("interstitial");
    app.runtime.advance(2000);
    EXPECT_FALSE(app.ads.quarnAds().is_shown_interstitial);
    EXPECT_FALSE(app.ads.showing_ads.contains("interstitial"));
}

// ------------------------------------------------------------ hide and display

class AdsHide : public ::testing::Test {
protected:
    // All four slots, the interstitial and the rewarded video included, are served by nend. Each
    // then has a web view whose position the tests can read.
    AdsHide()
        : rig(answerWith({entry("footer", "nend", {{"url", page("footer")}}),
                          entry("icon_home", "nend", {{"url", page("icon_home")}}),
                          entry("interstitial", "nend", {{"url", page("interstitial")}}),
                          entry("rewardedVideo", "nend", {{"url", page("rewardedVideo")}})})) {
        rig.configure();
    }
    pf::ObjectPtr view(const std::string& slot) { return rig.ads().webviewAds().view(slot); }
    // An ad that is moved away keeps its view and is only placed past the right edge, so x tells
    // the two states apart. A slot without a view counts as not on screen.
    bool onScreen(const std::string& slot) { return view(slot) && view(slot)->x < rig.app().W; }

    AdsRig rig;
};

TEST_F(AdsHide, HideMovesEveryShowingAdButOneAwayAndDisplayBringsThemBack) {
    auto& ads = rig.ads();
    Heard heard(ads);
    ads.show("footer");
    ads.show("icon_home", {{"x", 0}, {"y", 900}, {"width", 640}, {"height", 120}});
    ads.show("interstitial");
    ads.hide("interstitial");
    EXPECT_FALSE(onScreen("footer"));
    EXPECT_FALSE(onScreen("icon_home"));
    EXPECT_TRUE(onScreen("interstitial"));
    EXPECT_FALSE(ads.displayed());
    // The hidden set keeps each slot with the options it was shown with. The slot named in hide is
    // left out.
    EXPECT_EQ(ads.hiddenSet(), json({{"footer", json::object()},
                                     {"icon_home", {{"x", 0}, {"y", 900}, {"width", 640}, {"height", 120}}}}));
    ads.display();
    EXPECT_TRUE(onScreen("footer"));
    EXPECT_TRUE(onScreen("icon_home"));
    // The y option is the top edge and the view's y is its centre: 900 + 120 / 2 = 960.
    EXPECT_EQ(view("icon_home")->y, 960);
    EXPECT_TRUE(ads.hiddenSet().empty());
    EXPECT_EQ(heard.names(), (std::vector<std::string>{"webviewAds", "webviewAds", "webviewAds", "ads-hide",
                                                       "ads-display"}));
}

TEST_F(AdsHide, DisplayWithoutHideDoesNothing) {
    auto& ads = rig.ads();
    ads.show("footer");
    // Listening starts after the show, so that the event of the show itself doesn't count against
    // the empty list.
    Heard heard(ads);
    ads.display();
    EXPECT_TRUE(heard.events.empty());
    EXPECT_TRUE(onScreen("footer"));
}

TEST_F(AdsHide, TwoHidesThenOneDisplayBringBackTheSlotsOfBoth) {
    auto& ads = rig.ads();
    ads.show("footer");
    ads.hide();
    ads.show("icon_home", {{"x", 0}, {"y", 900}, {"width", 640}, {"height", 120}});
    // The second hide must add to the hidden set. If it replaced the set, the footer hidden by the
    // first call would be lost and stay off the screen.
    ads.hide();
    EXPECT_FALSE(onScreen("icon_home"));
    ads.display();
    EXPECT_TRUE(onScreen("footer"));
    EXPECT_TRUE(onScreen("icon_home"));
}

TEST_F(AdsHide, DisplayOfTheInterstitialNeverBringsBackItOrTheRewardedVideo) {
    auto& ads = rig.ads();
    ads.show("footer");
    ads.show("interstitial");
    ads.show("rewardedVideo");
    ads.hide();
    // The set is emptied even though the interstitial stays away, so a later display can't bring
    // it back either.
    ads.display("interstitial");
    EXPECT_TRUE(onScreen("footer"));
    EXPECT_FALSE(onScreen("interstitial"));
    EXPECT_TRUE(ads.hiddenSet().empty());
    EXPECT_TRUE(ads.displayed());
}

TEST_F(AdsHide, DestroyForgetsTheHiddenSlotsButKeepsTheFlag) {
    auto& ads = rig.ads();
    ads.show("footer");
    ads.hide();
    ads.destroy();
    EXPECT_TRUE(ads.hiddenSet().empty());
    // The flag stays down after destroy, so the next display still does its work and sends its
    // event. With the set empty it has no slot to move back.
    EXPECT_FALSE(ads.displayed());
    Heard heard(ads);
    ads.display();
    EXPECT_EQ(heard.names(), std::vector<std::string>{"ads-display"});
    EXPECT_FALSE(onScreen("footer"));
}

TEST_F(AdsHide, TheDirectorMovesEveryShowingAdAwayAndBack) {
    auto& app = rig.app();
    app.ads.show("footer");
    app.ads.show("icon_home", {{"x", 0}, {"y", 900}, {"width", 640}, {"height", 120}});
    app.director.adsUnreveal();
    EXPECT_FALSE(onScreen("footer"));
    EXPECT_FALSE(onScreen("icon_home"));
    // The director keeps its own list of the slots it moved away, and it must be empty again after
    // the reveal.
    EXPECT_EQ(app.director.rememberedAds().size(), 2u);
    app.director.adsReveal();
    EXPECT_TRUE(onScreen("footer"));
    EXPECT_TRUE(onScreen("icon_home"));
    EXPECT_TRUE(app.director.rememberedAds().empty());
}

TEST(AdsHideAdmob, AnAdmobInterstitialShownOnIOSPushesTheOthersAwayForHalfASecond) {
    AdsRig rig(answerWith({entry("footer", "nend", {{"url", page("footer")}}), entry("interstitial", "admob")}),
               AdsRig::debugOptions("iPhone OS"));
    auto& admob = rig.install("admob");
    rig.configure();
    auto& app = rig.app();
    Heard heard(app.ads);
    app.ads.show("footer");
    app.ads.show("interstitial");
    admob.emit({{"name", "adsRequest"}, {"provider", "admob"}, {"phase", "shown"}, {"isError", false}});
    EXPECT_GT(app.ads.webviewAds().view("footer")->x, app.W);
    app.runtime.advance(500);
    EXPECT_LT(app.ads.webviewAds().view("footer")->x, app.W);
    // ads-hide comes before adsRequest: the other ads are moved away first, and only then is the
    // wrapper's event passed on to listeners.
    EXPECT_EQ(heard.names(), (std::vector<std::string>{"webviewAds", "ads-hide", "adsRequest", "ads-display"}));
    // With an error nothing moves.
    admob.emit({{"name", "adsRequest"}, {"phase", "shown"}, {"isError", true}});
    EXPECT_LT(app.ads.webviewAds().view("footer")->x, app.W);
}

// ------------------------------------------------------------ in-house formats and the others

TEST(AdsQuarn, TheInHouseInterstitialPushesTheOtherAdsAwayWhileItIsUp) {
    AdsRig rig(answerWith({entry("footer", "nend", {{"url", page("footer")}}),
                           entry("interstitial", "quarn", {{"url", page("interstitial")}})}));
    rig.configure();
    auto& app = rig.app();
    app.ads.show("footer");
    app.ads.show("interstitial");
    app.runtime.advance(800 + 100 + 20);  // the delay, then the frame grows
    EXPECT_GT(app.ads.webviewAds().view("footer")->x, app.W);
    EXPECT_TRUE(app.ads.showing_ads.contains("interstitial"));
    // The interstitial is closed on the in-house object directly, not through ads.remove. Its
    // record must still go and the footer must come back.
    app.ads.quarnAds().removeInterstitial();
    EXPECT_LT(app.ads.webviewAds().view("footer")->x, app.W);
    EXPECT_FALSE(app.ads.showing_ads.contains("interstitial"));
    EXPECT_TRUE(app.ads.showing_ads.contains("footer"));
}

// ------------------------------------------------------------ the server's ads_type

TEST(AdsRemote, ASlotNoServiceCanServeIsLoggedAndShowsNothing) {
    // Each slot has a service that can't show it: the in-house formats don't serve banner, and
    // zukan_footer needs a position and size that a remote call doesn't give.
    AdsRig rig(answerWith({entry("banner", "quarn", {{"url", page("banner")}}),
                           entry("zukan_footer", "nend", {{"url", page("zukan_footer")}})}));
    rig.configure();
    auto& app = rig.app();
    app.showRemoteAds("banner");
    EXPECT_TRUE(rig.logged("ads_typeが対応していません"));
    app.showRemoteAds("zukan_footer");
    EXPECT_TRUE(rig.logged("座標、サイズが指定されていません"));
    EXPECT_EQ(app.ads.webviewAds().view("zukan_footer"), nullptr);
    // A number and an empty string are not slot names. Neither may raise an error or leave an
    // entry in showing_ads.
    app.showRemoteAds(json(12));
    app.showRemoteAds("");
    // Recorded like a slot without a service, so a scene change removes them.
    EXPECT_EQ(app.ads.showing_ads, json({{"banner", json::object()}, {"zukan_footer", json::object()}}));
    app.ads.remove("banner");
    app.ads.remove("zukan_footer");
    EXPECT_TRUE(app.ads.showing_ads.empty());
}

TEST(AdsRemote, AnInterstitialGivenToANetworkThatCannotServeItNeverStopsASceneChange) {
    AdsRig rig(answerWith({entry("interstitial", "vungle"), entry("footer", "applovin")}));
    rig.configure();
    auto& app = rig.app();
    auto& nav = app.sceneNavigator;
    for (const char* p : {game::StartScene::kPath, game::HomeScene::kPath})
        nav.registerScene(p, [&nav](pf::SceneManager&) { return nav.makeScene(); });
    // Start and Home take turns, with Start on even rounds. Round 5 is the last, so Home is the
    // current scene at the end. The 300 ms after each change let delayed work run too.
    for (int i = 0; i < 6; i++) {
        EXPECT_NO_THROW(nav.changeScene(i % 2 ? game::HomeScene::kPath : game::StartScene::kPath));
        app.runtime.advance(300);
    }
    EXPECT_EQ(nav.currentSceneName(), game::HomeScene::kPath);
    EXPECT_TRUE(rig.logged("存在しないads_typeです"));
    EXPECT_NO_THROW(app.ads.show("footer", {{"x", 0}, {"y", 1036}}));
    EXPECT_NO_THROW(app.ads.prepare("footer"));
}

TEST(AdsRemote, AnAnswersAdsTypeShowsThatSlotWithoutOptions) {
    AdsRig rig(answerWith({entry("header", "nend", {{"url", page("header")}})}, {{"ads_type", "header"}}));
    rig.configure();  // the ads answer itself carries ads_type
    auto& app = rig.app();
    pf::ObjectPtr v = app.ads.webviewAds().view("header");
    ASSERT_NE(v, nullptr);
    // No options are given, so the 640 by 100 box comes from the slot's own default size.
    EXPECT_EQ(v->boxWidth, 640);
    EXPECT_EQ(v->boxHeight, 100);
    EXPECT_EQ(app.ads.showing_ads, json({{"header", json::object()}}));
}

TEST(AdsRemote, ARetriedShowOfASlotNoServiceCanServeIsLoggedFromTheClock) {
    AdsRig rig(answerWith({entry("native_ads_top_left", "nend", {{"url", page("x")}})}));
    auto& app = rig.app();
    app.showRemoteAds("native_ads_top_left");  // before configuration: retried
    rig.configure();
    // The failure now happens inside a timer, with no caller to catch it. It must be logged there
    // and leave the clock running.
    app.runtime.advance(100);
    EXPECT_TRUE(rig.logged("座標、サイズが指定されていません"));
    app.runtime.advance(1000);
    EXPECT_EQ(app.ads.webviewAds().view("native_ads_top_left"), nullptr);
    // The slot stays recorded with empty options although no view was made, as with a remote call
    // after configuration.
    EXPECT_EQ(app.ads.showing_ads["native_ads_top_left"], json::object());
}

TEST(AdsRouting, AppliPromotionSlotsAreRoutedForShowAndRevealOnly) {
    AdsRig rig(answerWith({entry("wall", "applipromotion", {{"url", page("wall")}}),
                           entry("tobble", "quarn", {{"url", page("tobble")}})}));
    rig.configure();
    auto& ads = rig.ads();
    Heard web(ads.webviewAds());
    ads.prepare("wall");
    // This slot shares the web-view wrapper, so a prepare that got through would be heard here.
    EXPECT_TRUE(web.events.empty());
    ads.show("wall");
    pf::ObjectPtr v = ads.webviewAds().view("wall");
    ASSERT_NE(v, nullptr);
    ads.unreveal("wall");
    // The view is still on screen after unreveal, because that call isn't routed for this service.
    EXPECT_LT(v->x, rig.app().W);
    ads.remove("wall");
    // Remove clears the record but does not reach the view. Holding v makes this visible after the
    // slot has left showing_ads.
    EXPECT_FALSE(v->removed());
    EXPECT_FALSE(ads.showing_ads.contains("wall"));

    // The in-house tobble slot: unreveal and reveal reach it.
    ads.show("tobble");
    ASSERT_TRUE(ads.quarnAds().is_shown_tobble);
    ads.unreveal("tobble");
    // The hidden place is two screen widths to the right. Reveal then puts the view back at x =
    // 100.
    EXPECT_EQ(ads.quarnAds().tobble().view->x, 2 * rig.app().W);
    ads.reveal("tobble");
    EXPECT_EQ(ads.quarnAds().tobble().view->x, 100);
    ads.remove("tobble");
    EXPECT_FALSE(ads.quarnAds().is_shown_tobble);
}

// prepare doesn't wait for the answer the way show does. It uses the default services at once and
// makes no retry, so a slot with a service but no address reports a failure straight away.
TEST(AdsRouting, PrepareWorksBeforeConfigurationByTheServicesKnownThen) {
    AdsRig rig;
    Heard heard(rig.ads());
    rig.ads().prepare("footer");          // "nend" from the start: no page yet
    rig.ads().prepare("rewardedVideo");   // no service yet: nothing
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0], json({{"name", "webviewAds"}, {"response", "fail"}, {"phase", "fail"}, {"ads_type", "footer"}}));
}
