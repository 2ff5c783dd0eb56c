/*
 * Drives the game's share code inside a test app and checks what reaches the outside: popups,
 * opened addresses, alerts, listener events and analytics records. Each rig swaps the app's share
 * popup for a scripted double that records its calls and answers on demand. Timing cases move the
 * app's virtual clock and emit suspend, resume or exit by hand, so waits of many seconds cost no
 * real time. Random link suffixes and texts are predicted by seeding a second generator like the
 * app's and drawing from it in the same order.
 */
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Module/vxutil/vxutil.h"
#include "Plugin/share/share.h"
#include "game_app.h"
#include "platform/share_sheet.h"

using game::json;
using game::ShareOptions;
using testsupport::TestApp;
using testsupport::TestAppOptions;

namespace {

pf::DeviceInfo iPhone(const std::string& version) {
    pf::DeviceInfo d = pf::DeviceInfo::iPhone();
    d.platformVersion = version;
    return d;
}

// A fresh app whose share popup is the scripted double.
struct Rig {
    // The device has to be settled before the app starts, so it goes in through the options
    // instead of being changed afterwards.
    explicit Rig(pf::DeviceInfo device = pf::DeviceInfo::android()) : t(options(device)) {
        auto scripted = std::make_unique<pf::ScriptedShareSheet>();
        // The raw pointer is taken before the move, which leaves scripted empty. The app owns the
        // double from then on, so sheet is valid while t lives and keeps this share sheet.
        sheet = scripted.get();
        t->shareSheet = std::move(scripted);
    }
    // Static because it runs in the initializer list, before t exists.
    static TestAppOptions options(const pf::DeviceInfo& device) {
        TestAppOptions o;
        o.device = device;
        return o;
    }
    game::Share& share() { return t->share; }
    // Needs at least one recorded popup, since back() on an empty list is undefined. The reference
    // points into the call list, so read it before the next share adds an entry.
    const pf::ShareOptions& lastPopup() const { return sheet->calls.back().options; }

    TestApp t;
    pf::ScriptedShareSheet* sheet = nullptr;
};

// Leaves listener, image, stage, service and the chooser flags unset, so each test adds just what
// it is about. The link is built from this rig's own settings, so two calls on one rig give equal
// links.
ShareOptions card(Rig& rig) {
    ShareOptions o;
    o.type = "card";
    o.message = "caller text";
    o.url = rig.t->settings.urlBase + "scheme.php";
    return o;
}

// The parameters of every "share" event in the simulator's analytics log.
std::vector<json> shareEvents(Rig& rig) {
    // Reads the whole log on each call, so the result covers every share since the log began, not
    // just those since the last call.
    std::vector<json> out;
    std::istringstream lines(testsupport::readFile(rig.t.path("analytics.log", pf::BaseDir::Documents)));
    for (std::string line; std::getline(lines, line);) {
        // A line that is not valid JSON throws here and fails the test.
        json e = json::parse(line);
        // On a line without an "event" key, operator[] yields null, which differs from "share", so
        // the line is skipped.
        if (e["event"] == "share") out.push_back(e["params"]);
    }
    return out;
}

// Epoch seconds of a local time.
double localEpoch(int year, int month, int day, int hour, int min, int sec) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so June 2024 is stored as 124 and 5.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    // -1 lets mktime work out daylight saving for that date. mktime reads the fields in the
    // machine's own zone, so the midnight case works in whichever zone the test runs.
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

}  // namespace

TEST(Share, DailyFlagFollowsTheLocalDate) {
    Rig rig;
    auto& app = rig.t.app();
    // Ten seconds before midnight, so the 20000 ms step further down lands on 1 July, 00:00:10.
    app.runtime.setEpoch(localEpoch(2024, 6, 30, 23, 59, 50));
    app.playerInfo.init();  // share_date 0: no share recorded yet

    // check answers 0 while today's share is still open and sets is_share to 1; after a share on
    // the same date it answers -1 and the flag is 0.
    EXPECT_EQ(rig.share().check(), 0);
    EXPECT_EQ(app.playerInfoData["is_share"], 1);

    rig.share().save();
    EXPECT_EQ(app.playerInfoData["share_date"], "20240630");
    EXPECT_EQ(app.playerInfoData["is_share"], 0);
    EXPECT_EQ(rig.share().check(), -1);  // shared today
    EXPECT_EQ(app.playerInfoData["is_share"], 0);

    app.runtime.advance(20000);  // past midnight
    EXPECT_EQ(rig.share().check(), 0);
    EXPECT_EQ(app.playerInfoData["is_share"], 1);
    // set saves the record.
    json stored = json::parse(testsupport::readFile(rig.t.path("playerInfo.txt", pf::BaseDir::Documents)));
    // save left the flag at 0, so a 1 in the file shows that the later check wrote the record too.
    // The date stays that of the last share, because check does not touch it.
    EXPECT_EQ(stored["is_share"], 1);
    EXPECT_EQ(stored["share_date"], "20240630");
}

TEST(Share, TwitterLinkGetsOneSuffixFromTheSharedGenerator) {
    Rig rig;
    auto& app = rig.t.app();
    const ShareOptions options = card(rig);
    const std::string link = options.url;

    // Seeding restarts the generator, so numbers drawn while the app started up do not shift the
    // suffixes.
    app.runtime.seed(42);
    std::mt19937 same(42);
    // Each draw advances the generator, so these two must be drawn in the order of the shares. If
    // a share drew anything besides its one suffix, the second comparison would fail.
    const std::string first = game::vxutil::random(same, 3, "%l%d");
    const std::string second = game::vxutil::random(same, 3, "%l%d");

    rig.share().twitter(options);
    rig.share().twitter(options);
    ASSERT_EQ(rig.sheet->calls.size(), 2u);
    EXPECT_EQ(rig.sheet->calls[0].options.url, link + "?s=" + first);
    EXPECT_EQ(rig.sheet->calls[1].options.url, link + "?s=" + second);
    EXPECT_TRUE(std::regex_match(first, std::regex("[a-z0-9]{3}")));
    EXPECT_EQ(options.url, link);  // the caller's options are untouched
    // Two equal records, one per share; "page" carries the type of the options.
    EXPECT_EQ(shareEvents(rig), (std::vector<json>(2, {{"type", "twitter"}, {"page", "card"}})));

    // A server link for the type replaces the caller's before the suffix.
    app.switches.share_data = {{"card", {{"url", "http://example.jp/app"}}}};
    // No third suffix was drawn in advance, so this share is checked by shape alone: the server's
    // link plus three characters.
    rig.share().twitter(options);
    EXPECT_TRUE(std::regex_match(rig.lastPopup().url, std::regex(R"(http://example\.jp/app\?s=[a-z0-9]{3})")))
        << rig.lastPopup().url;
}

TEST(Share, ServerTextsFillTheMessage) {
    struct Case {
        const char* what;
        json shareData;
        // Counts from 1: stage 3 takes the third text of the list. With a list and no stage
        // nothing is picked, and the caller's message stays.
        std::optional<int> stage;
        std::string expected;
    };
    // A braced list of plain strings becomes a JSON array, which is what makes the server text a
    // list to choose from.
    const json list = {"one", "two", "three @name"};
    const std::vector<Case> cases = {
        {"all four words, @name twice",
         {{"card", {{"comment", "@name!@rarity/@action/@response/@name"}}}},
         {},
         "ミロウ!SR/進化/はい/ミロウ"},
        {"text without placeholders", {{"card", {{"comment", "そのまま"}}}}, {}, "そのまま"},
        {"list, stage 3", {{"card", {{"comment", list}}}}, 3, "three ミロウ"},
        {"list, no stage", {{"card", {{"comment", list}}}}, {}, "caller text"},
        {"no entry for the type", {{"std", {{"comment", "other"}}}}, {}, "caller text"},
        {"no share texts at all", nullptr, {}, "caller text"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A new rig per case keeps server texts and recorded popups from leaking into the next
        // one.
        Rig rig;
        rig.t->switches.share_data = k.shareData;
        ShareOptions o = card(rig);
        o.stage = k.stage;
        o.name = "ミロウ";
        o.rarity = "SR";
        o.action = "進化";
        o.response = "はい";
        rig.share().twitter(o);
        EXPECT_EQ(rig.lastPopup().message, k.expected);
    }

    // Without share texts the caller's link goes out (with its suffix).
    Rig plain;
    plain.share().twitter(card(plain));
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // random suffix open.
    EXPECT_EQ(plain.lastPopup().url.rfind(card(plain).url + "?s=", 0), 0u);

    // Missing words read as empty; random picks any text whatever the stage.
    Rig rig;
    rig.t->switches.share_data = {{"card", {{"comment", list}, {"random", true}}}};
    rig.t->runtime.seed(5);
    // Stays in step with the app only while each LINE share takes one draw for the text and none
    // for a link suffix.
    std::mt19937 same(5);
    ShareOptions o = card(rig);
    // If random were ignored, stage 1 would give "one" in every round.
    o.stage = 1;
    for (int i = 0; i < 8; i++) {
        const int pick = std::uniform_int_distribution<int>(1, 3)(same);
        rig.share().line(o);  // the LINE text shows the message too
        // The pick runs from 1 to 3 and the list from 0. The third text is "three @name"; with no
        // name given, the placeholder vanishes and the space before it stays.
        const std::string expected = pick == 3 ? "three " : list[pick - 1].get<std::string>();
        EXPECT_EQ(rig.share().current().message, expected);
    }
}

TEST(Share, PopupAnswerReachesTheListener) {
    Rig rig;
    std::vector<json> seen;
    ShareOptions o = card(rig);
    o.listener = [&](const json& e) { seen.push_back(e); };
    rig.share().twitter(o);
    // Opening the popup reports nothing yet; the event comes with the player's answer.
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(rig.sheet->answer("cancelled", true));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (json{{"name", "popup"}, {"type", "social"}, {"action", "cancelled"}, {"limitReached", true}}));

    // Without a listener the answer goes nowhere.
    rig.share().twitter(card(rig));
    EXPECT_TRUE(rig.sheet->answer("sent"));
    // Still one event: the first share's listener must not receive the answer to a later share
    // that has none.
    EXPECT_EQ(seen.size(), 1u);
}

TEST(Share, APopupThatCannotOpenIsNoShareAndItsListenerHearsACancel) {
    // The Twitter share, the chooser's first button, and the simulator,
    // whose shortcut must not report a share that never opened.
    for (const std::string environment : {"device", "simulator"}) {
        pf::DeviceInfo device = pf::DeviceInfo::iPhone();
        device.environment = environment;
        Rig rig(device);
        // With no services the double still records the call but shows nothing, and the cancel
        // arrives without any answer() from the test.
        rig.sheet->services.clear();  // the platform cannot show its popup
        std::vector<json> seen;
        ShareOptions o = card(rig);
        o.listener = [&](const json& e) { seen.push_back(e); };
        const json cancelled = {{"name", "popup"}, {"type", "social"}, {"action", "cancelled"}, {"limitReached", false}};

        rig.share().twitter(o);
        ASSERT_EQ(rig.sheet->calls.size(), 1u);
        EXPECT_EQ(seen, std::vector<json>{cancelled}) << environment;

        // The listener captures seen by reference, so it has to be emptied to judge the chooser's
        // share on its own.
        seen.clear();
        rig.share().post(o);
        ASSERT_EQ(rig.t->systemUI.alerts().size(), 1u);
        rig.t->systemUI.clickAlert(rig.t->systemUI.alerts()[0].id, 1);
        // The chooser button does try to open the popup, which makes the second call; only then
        // does the cancel follow.
        EXPECT_EQ(rig.sheet->calls.size(), 2u);
        EXPECT_EQ(seen, std::vector<json>{cancelled}) << environment;
        EXPECT_TRUE(shareEvents(rig).empty()) << environment;

        // Once the popup opens again, shares are recorded as before.
        rig.sheet->services = {"twitter", "share"};
        rig.share().twitter(card(rig));
        // Exactly one record, so the two failed attempts have not been logged belatedly either.
        EXPECT_EQ(shareEvents(rig), (std::vector<json>{{{"type", "twitter"}, {"page", "card"}}})) << environment;
    }
}

TEST(Share, SimulatorCallsTheListenerAtOnce) {
    pf::DeviceInfo device = pf::DeviceInfo::android();
    device.environment = "simulator";
    Rig rig(device);
    std::vector<json> seen;
    ShareOptions o = card(rig);
    o.listener = [&](const json& e) { seen.push_back(e); };
    rig.share().twitter(o);
    rig.share().line(o);
    // In the simulator neither share waits for an answer or a return; the listener gets a null
    // event in place of the usual popup object.
    EXPECT_EQ(seen, (std::vector<json>{nullptr, nullptr}));
}

TEST(Share, LineHandOffAddress) {
    struct Case {
        pf::DeviceInfo device;
        bool serverPage;
    };
    const std::vector<Case> cases = {
        {pf::DeviceInfo::android(), false},
        {iPhone("8.4"), false},
        {iPhone("9.0"), true},
        {iPhone("10.3.1"), true},
        {iPhone("17"), true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.device.platformName + " " + k.device.platformVersion);
        Rig rig(k.device);
        ShareOptions o;
        o.type = "card";
        o.message = "Hi あ";
        o.url = "http://h/s";
        rig.share().line(o);
        const auto& opened = rig.t->systemUI.openedUrls();
        ASSERT_EQ(opened.size(), 1u);
        if (k.serverPage)
            EXPECT_EQ(opened[0], rig.t->settings.urlBase + "line.php?line_message=Hi+%E3%81%82http%3A%2F%2Fh%2Fs");
        else
            EXPECT_EQ(opened[0], "line://msg/text/Hi+%E3%81%82%E3%80%80http%3A%2F%2Fh%2Fs");
        EXPECT_TRUE(rig.share().linePending());
        EXPECT_TRUE(rig.sheet->calls.empty());  // LINE has no popup
        EXPECT_EQ(shareEvents(rig), (std::vector<json>{{{"type", "line"}, {"page", "card"}}}));
    }
}

TEST(Share, ReturnFromLineIsReportedOnceAfterTenSeconds) {
    Rig rig;
    auto& app = rig.t.app();
    std::vector<json> seen;
    ShareOptions o = card(rig);
    o.listener = [&](const json& e) { seen.push_back(e); };

    // Back after exactly 10 seconds: nothing; listening ends 2 s later.
    rig.share().line(o);
    EXPECT_TRUE(rig.share().listening());
    // Suspend takes the time the absence is measured from, so it has to come before the clock
    // moves.
    app.appEvents.emitSuspend();
    app.runtime.advance(10000);
    app.appEvents.emitResume();
    EXPECT_TRUE(seen.empty());
    // Ten seconds is not enough, as the absence must be longer than that; the share therefore
    // stays pending.
    EXPECT_TRUE(rig.share().linePending());
    // One millisecond short of the two seconds, then exactly on them, to pin down the moment
    // listening ends.
    app.runtime.advance(1999);
    EXPECT_TRUE(rig.share().listening());
    app.runtime.advance(1);
    EXPECT_FALSE(rig.share().listening());

    // Back after 11 seconds: a sent share, and the pending share and its
    // suspend time are gone together.
    rig.share().line(o);
    app.runtime.advance(500);
    app.appEvents.emitSuspend();
    // The clock counts milliseconds, the suspend time seconds. The 500 ms passed since the share
    // show that the time is taken at the suspend, not when LINE was opened.
    EXPECT_EQ(rig.share().suspendTime(), app.runtime.now() / 1000);
    app.runtime.advance(11000);
    app.appEvents.emitResume();
    ASSERT_EQ(seen.size(), 1u);
    // limitReached is the text "nil" here, whereas a real popup answer carries a boolean.
    EXPECT_EQ(seen[0], (json{{"name", "popup"}, {"type", "social"}, {"action", "sent"}, {"limitReached", "nil"}}));
    EXPECT_FALSE(rig.share().linePending());
    EXPECT_FALSE(rig.share().suspendTime().has_value());

    // A later share away from the app for long reports nothing: no suspend
    // time is left over, and none is taken without a LINE share pending.
    std::vector<json> later;
    ShareOptions tw = card(rig);
    tw.listener = [&](const json& e) { later.push_back(e); };
    rig.share().twitter(tw);
    app.appEvents.emitSuspend();
    EXPECT_FALSE(rig.share().suspendTime().has_value());
    // Well beyond ten seconds, so a leftover suspend time or pending share would be reported here.
    app.runtime.advance(30000);
    app.appEvents.emitResume();
    EXPECT_TRUE(later.empty());
    EXPECT_EQ(seen.size(), 1u);

    // An exit ends the listening 2 s later too.
    rig.share().twitter(tw);
    app.appEvents.emitExit();
    app.runtime.advance(2000);
    EXPECT_FALSE(rig.share().listening());
}

TEST(Share, ServiceFollowsThePlatform) {
    struct Case {
        pf::DeviceInfo device;
        // Empty when the caller names no service. Android then falls back to "share", while an
        // iPhone gets "twitter" even if "share" was asked for.
        std::optional<std::string> given;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {pf::DeviceInfo::android(), {}, "share"},         // the system share sheet
        {pf::DeviceInfo::android(), "twitter", "twitter"},  // stays as given
        {iPhone("17"), {}, "twitter"},
        {iPhone("17"), "share", "twitter"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.device.platformName + " " + k.given.value_or("-"));
        Rig rig(k.device);
        ShareOptions o = card(rig);
        o.service = k.given;
        rig.share().twitter(o);
        ASSERT_EQ(rig.sheet->calls.size(), 1u);
        EXPECT_EQ(rig.sheet->calls[0].service, k.expected);
    }

    // The base post shows nothing for "vexlo".
    Rig rig;
    ShareOptions o = card(rig);
    o.service = "vexlo";
    // Calls the base post directly, so the service reaches it as given, without the platform's
    // choice that twitter makes first.
    rig.share()._post(o);
    EXPECT_TRUE(rig.sheet->calls.empty());
}

TEST(Share, TwitterDropsThePictureWhenTheServerSaysSo) {
    Rig rig;
    ShareOptions o = card(rig);
    o.image = pf::ShareImage{"share.jpg", pf::BaseDir::Documents};
    rig.share().twitter(o);
    // Stops the test before the optional is dereferenced below.
    ASSERT_TRUE(rig.lastPopup().image.has_value());
    EXPECT_EQ(rig.lastPopup().image->filename, "share.jpg");
    EXPECT_EQ(rig.lastPopup().image->baseDir, pf::BaseDir::Documents);

    rig.t->switches.share_data = {{"card", {{"image", 1}}}};
    rig.share().twitter(o);
    // The same options still hold the picture, so it is the server's switch that removed it.
    EXPECT_FALSE(rig.lastPopup().image.has_value());
}

TEST(Share, ChooserWordingAndButtons) {
    struct Case {
        pf::DeviceInfo device;
        // A pointer to member lets each row name the flag to set, so one loop covers all the
        // wordings.
        bool ShareOptions::*flag;
        std::string title, text, first;
    };
    const std::string freeTicket = "SNSにシェアすると無料でチケットをGETできます!!";
    const std::vector<Case> cases = {
        {pf::DeviceInfo::android(), &ShareOptions::growth, "☆進化時限定☆", freeTicket, "その他SNS"},
        {iPhone("17"), &ShareOptions::fever, "☆フィーバータイム☆", "シェアしてフィーバータイム突入", "Twitter"},
        {iPhone("17"), &ShareOptions::recover, "☆フィーバー回復☆", "シェアしてフィーバータイム回復", "Twitter"},
        {iPhone("17"), &ShareOptions::geted, "☆新アイコンGET☆", freeTicket, "Twitter"},
        {iPhone("17"), &ShareOptions::growth, "☆進化時限定☆", freeTicket, "Twitter"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.title);
        Rig rig(k.device);
        ShareOptions o = card(rig);
        o.*k.flag = true;
        // Growth is set in every case, so the fever, recover and geted rows prove that those flags
        // are looked at before growth.
        o.growth = true;  // the first flag set wins
        rig.share().post(o);
        auto alerts = rig.t->systemUI.alerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, k.title);
        EXPECT_EQ(alerts[0].message, k.text);
        // Buttons are clicked by position counted from 1: 1 is the platform's share, 2 is LINE, 3
        // goes back.
        EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{k.first, "LINE", "戻る"}));
    }

    // No flag at all: the plain wording.
    Rig rig;
    rig.share().post(card(rig));
    EXPECT_EQ(rig.t->systemUI.alerts().at(0).title, "SNSシェア");
    EXPECT_EQ(rig.t->systemUI.alerts().at(0).message, "シェアするSNSを選んで下さい");

    // The first button posts with the link suffix, "LINE" opens LINE,
    // "戻る" does nothing.
    ASSERT_TRUE(rig.t->systemUI.clickTopAlert(1));
    ASSERT_EQ(rig.sheet->calls.size(), 1u);
    EXPECT_EQ(rig.sheet->calls[0].service, "share");
    EXPECT_EQ(rig.lastPopup().url.rfind(card(rig).url + "?s=", 0), 0u);
    rig.share().post(card(rig));
    ASSERT_TRUE(rig.t->systemUI.clickTopAlert(2));
    ASSERT_EQ(rig.t->systemUI.openedUrls().size(), 1u);
    EXPECT_EQ(rig.t->systemUI.openedUrls()[0].rfind("line://msg/text/caller+text", 0), 0u);
    EXPECT_TRUE(rig.share().linePending());
    rig.share().post(card(rig));
    ASSERT_TRUE(rig.t->systemUI.clickTopAlert(3));
    // Both counts are the same as before the third click, so going back neither opened a popup nor
    // left the app.
    EXPECT_EQ(rig.sheet->calls.size(), 1u);
    EXPECT_EQ(rig.t->systemUI.openedUrls().size(), 1u);
    // No resume or exit was emitted in this test, so nothing has scheduled the end of listening.
    EXPECT_TRUE(rig.share().listening());
}

TEST(Share, ALineShareStartedSoonAfterAResumeStillHearsItsReturn) {
    Rig rig;
    auto& app = rig.t.app();
    std::vector<json> seen;
    ShareOptions o = card(rig);
    o.listener = [&](const json& e) { seen.push_back(e); };

    // A resume schedules the end of listening 2 s later...
    rig.share().twitter(o);
    app.appEvents.emitSuspend();
    app.appEvents.emitResume();
    // ...but a LINE share started within those 2 s listens afresh.
    app.runtime.advance(1000);
    rig.share().line(o);
    // Now 2500 ms after the resume, past the end it scheduled at 2000 ms. If the LINE share had
    // not cancelled that, listening would have stopped here and the return would go unheard.
    app.runtime.advance(1500);
    ASSERT_TRUE(rig.share().listening());
    app.appEvents.emitSuspend();
    app.runtime.advance(11000);
    app.appEvents.emitResume();
    // The Twitter popup was never answered, so the single event is the return from LINE.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["action"], "sent");
}

TEST(Share, TheStdRecordCarriesTheGamesMessageAndTheStagesBanner) {
    struct Case {
        json stage;  // play_stage of the player record (null: none)
        int expected;
        const char* picture;
    };
    const std::vector<Case> cases = {
        {3, 3, "Images/share/banner/3.jpg"},
        {"4", 4, "Images/share/banner/4.jpg"},   // a text read as a number
        {nullptr, 1, "Images/share/banner/1.jpg"},
        {"none", 1, "Images/share/banner/1.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage.dump());
        TestApp t;
        // Starts from an empty record, so the null case really has no play_stage and must fall
        // back to stage 1, as the unreadable "none" does.
        t->playerInfoData = json::object();
        if (!c.stage.is_null()) t->playerInfoData["play_stage"] = c.stage;
        const ShareOptions o = t->share.stdRecord();
        EXPECT_EQ(o.type, "std");
        EXPECT_EQ(o.message,
                  "みんなロメッタにな～れ〜┏(^o ^┏)┓\n\n普通のシチュエーションもフィルターを通せば...\n#ヴァネリコ");
        EXPECT_EQ(o.stage, c.expected);
        ASSERT_TRUE(o.image);
        EXPECT_EQ(o.image->filename, c.picture);
        EXPECT_EQ(o.url, t->settings.urlBase + "scheme.php");
        ASSERT_TRUE(o.listener);
        // The record brings its own listener, which has to accept a null event, the kind a
        // simulator share sends.
        EXPECT_NO_THROW(o.listener(json()));
    }
}
