/*
 * Drives the user model of a whole app against a scripted HTTP server and checks what reaches the
 * wire, the disk, memory and the event listeners. An answer travels one path: the profile is
 * written to userInfo.txt by setCache, read back and converted into userInfoData by getCache, then
 * announced by user_model-initListener. Requests finish only once settle has run, so state checked
 * before settle shows what the call did synchronously. Tests that start with setCache, getCache or
 * onAnswer skip the network and exercise just the later part of that path.
 */
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_app.h"
#include "road_support.h"
#include "Controller/playerInfo.h"
#include "Model/user_model.h"
#include "Module/lib/Lib.h"

using pf::BaseDir;
using roadtest::Answer;
using roadtest::Received;
using roadtest::ScriptedServer;
using roadtest::settle;
using testsupport::TestApp;
using testsupport::TestAppOptions;
using json = nlohmann::json;

namespace {

// Points the app's API host at the scripted server, so the server has to be built before the app.
// Leaving out the device gives the Android one, whose values the field lists below expect.
TestAppOptions at(const ScriptedServer& server, pf::DeviceInfo device = pf::DeviceInfo::android()) {
    TestAppOptions o;
    o.apiHost = server.host();
    o.device = device;
    return o;
}

// Parses with exceptions off: text that is not JSON gives a discarded value, so a broken file
// shows up as a failed comparison and not as a throw.
json storedProfile(TestApp& t) {
    return json::parse(testsupport::readFile(t.path("userInfo.txt", BaseDir::Documents)), nullptr, false);
}

// The user_model events, as "name" or "name:type".
struct Events {
    std::vector<std::string> names;
    std::vector<json> data;
    game::Listener listener;
    // The listener captures this, so an Events object has to stay where it was built while the
    // model can still dispatch. Copying it would leave the copy's listener writing into the first
    // object's vectors.
    explicit Events(game::UserModel& model) {
        listener = game::makeListener([this](json& e) {
            std::string name = e["name"];
            // A type that is no string is dumped as JSON, so a number such as 3 would be recorded
            // as "name:3" and not throw in get.
            if (e.contains("type")) name += ":" + (e["type"].is_string() ? e["type"].get<std::string>() : e["type"].dump());
            names.push_back(name);
            data.push_back(e["data"]);
        });
        model.addEventListener(listener);
    }
};

// Mixes a string uid, numeric fields and one key the model does not read, so one comparison shows
// both the untouched storage and the selective filling of userInfoData.
const json kProfile = {{"uid", "12"}, {"token", "secret"}, {"item", 4}, {"page_interval", 5}, {"extra", "kept"}};

// Wraps a profile in the envelope that onAnswer expects: a result, a type that ends up in the
// final event, and the profile object itself.
Answer profileAnswer(const json& profile, const std::string& type) {
    return Answer{200, json{{"result", "success"}, {"type", type}, {"profile", profile}}.dump()};
}

}  // namespace

TEST(UserModel, RegisterPostsTheDeviceAndStoresTheProfile) {
    ScriptedServer server([](const Received&, int) { return profileAnswer(kProfile, "register"); });
    TestApp t(at(server));
    t->playerInfo.init();
    Events events(t->user_model);
    t->user_model.register_();
    ASSERT_TRUE(settle(*t));

    // Copied once after settle; the size is asserted first because got[0] on an empty list would
    // be undefined behaviour.
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "user/register.php");
    // Compares the complete field map, so an additional field fails the test as much as an absent
    // one.
    EXPECT_EQ(got[0].fields, (gameserver::FormFields{{"app_ver", "1"},
                                                     {"platform", "Android"},
                                                     {"model", "Pixel 7"},
                                                     {"platform_ver", "13"},
                                                     {"__device_id", t->device.deviceId}}));
    EXPECT_EQ(storedProfile(t), kProfile);  // whole, unread keys included
    // The profile's uid is held in memory under the name id; the stored file keeps uid.
    EXPECT_EQ(t->userInfoData["id"], "12");
    EXPECT_EQ(t->userInfoData["token"], "secret");
    EXPECT_EQ(t->userInfoData["item"], 4);
    EXPECT_EQ(t->userInfoData["page_interval"], 5);
    // The order matters: the file is written, then memory is filled from it, and only then do
    // listeners hear initListener, so they can already read the new userInfoData.
    EXPECT_EQ(events.names, (std::vector<std::string>{"user_model-setCache", "user_model-getCache",
                                                      "user_model-initListener:register"}));
    for (const auto& d : events.data) EXPECT_EQ(d, kProfile);
}

// On the iPhone the vendor identifier is sent even though a device identifier is set too. An
// Android device with no identifier leaves the field out altogether instead of sending it blank.
TEST(UserModel, RegisterSendsThePlatformsOwnIdentifier) {
    struct Case {
        pf::DeviceInfo device;
        std::string expected;  // empty: no __device_id field
    };
    pf::DeviceInfo iphone = pf::DeviceInfo::iPhone();
    iphone.vendorId = "VENDOR-1";
    iphone.deviceId = "device-1";
    pf::DeviceInfo anonymous = pf::DeviceInfo::android();
    anonymous.deviceId.clear();
    const std::vector<Case> cases = {{iphone, "VENDOR-1"}, {anonymous, ""}};
    ScriptedServer server([](const Received&, int) { return profileAnswer(kProfile, "register"); });
    for (const auto& c : cases) {
        TestApp t(at(server, c.device));
        // The server outlives the apps and keeps counting, so the count taken here is the index of
        // this case's request: 0 for the iPhone, 1 for the anonymous device.
        const std::size_t before = server.count();
        t->user_model.register_();
        ASSERT_TRUE(settle(*t));
        const auto fields = server.received().at(before).fields;
        EXPECT_EQ(fields.at("platform"), c.device.platformName);
        EXPECT_EQ(fields.count("__device_id"), c.expected.empty() ? 0u : 1u);
        // Guarded because at() throws when the key is absent, which is what the second case
        // expects.
        if (!c.expected.empty()) {
            EXPECT_EQ(fields.at("__device_id"), c.expected);
        }
        // These names belong to the login request; a registration has no account to name yet. The
        // sum is 0 only if none of the three is present.
        EXPECT_EQ(fields.count("uid") + fields.count("token") + fields.count("device_id"), 0u);
    }
}

TEST(UserModel, InitReplaysTheStoredProfileAtOnceThenLogsIn) {
    const json server_profile = {{"uid", "5"}, {"token", "tk"}, {"item", 9}};
    // Captures server_profile by reference, which works because that variable is declared before
    // the server and so is destroyed after it.
    ScriptedServer server([&](const Received&, int) { return profileAnswer(server_profile, "login"); });
    TestApp t(at(server));
    t->playerInfo.init();
    // The item is a string here and a number in the server's profile, and the values differ (7
    // against 9), so the checks can tell which of the two filled userInfoData.
    const json cached = {{"uid", "5"}, {"token", "tk"}, {"item", "7"}, {"note", "from the last run"}};
    t->lib.writeText("userInfo.txt", cached.dump());
    std::vector<std::size_t> postsAtEvent;
    // Notes how many posts had gone out when initListener fired. A first entry of 0 means the
    // cached profile was announced before any request existed.
    auto listener = game::makeListener([&](json& e) {
        if (e["name"] == "user_model-initListener") postsAtEvent.push_back(t->http.history().size());
    });
    t->user_model.addEventListener(listener);
    Events events(t->user_model);

    t->user_model.init("5", "tk");
    // The replay ran inside init, before the post.
    ASSERT_EQ(postsAtEvent, std::vector<std::size_t>{0});
    EXPECT_EQ(events.names.back(), "user_model-initListener:cacheData");
    EXPECT_EQ(events.data.back(), cached);
    // The stored "7" has become the number 7 in memory, while the file checked next still holds
    // the string.
    EXPECT_EQ(t->userInfoData["item"], 7);
    EXPECT_EQ(storedProfile(t), cached);  // written back as read

    ASSERT_TRUE(settle(*t));
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "user/init.php");
    // A login carries uid and token besides the device fields, and the identifier goes as
    // device_id, not as the __device_id of a registration.
    EXPECT_EQ(got[0].fields, (gameserver::FormFields{{"token", "tk"},
                                                     {"uid", "5"},
                                                     {"app_ver", "1"},
                                                     {"platform", "Android"},
                                                     {"model", "Pixel 7"},
                                                     {"platform_ver", "13"},
                                                     {"device_id", t->device.deviceId}}));
    EXPECT_EQ(events.names.back(), "user_model-initListener:login");
    // The server's profile replaces the cached one as a whole and is not merged into it: the note
    // key is gone from the file.
    EXPECT_EQ(storedProfile(t), server_profile);
    EXPECT_EQ(t->userInfoData["item"], 9);
    // One entry from the replay and one from the login answer.
    EXPECT_EQ(postsAtEvent.size(), 2u);
}

TEST(UserModel, InitWithoutAStoredProfilePostsAtOnce) {
    ScriptedServer server([](const Received&, int) { return profileAnswer(kProfile, "login"); });
    TestApp t(at(server));
    t->playerInfo.init();
    Events events(t->user_model);
    // Passes the uid as a number; the form field checked below still arrives as the text "12".
    t->user_model.init(12, "secret");
    EXPECT_TRUE(events.names.empty());
    // Checked before settle, so the post is made inside init itself and does not wait for a timer
    // when there is nothing to replay.
    EXPECT_EQ(t->http.history().size(), 1u);
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(server.received().at(0).fields.at("uid"), "12");
    EXPECT_EQ(events.names.back(), "user_model-initListener:login");
}

// Covers three kinds of field. Numeric ones turn "7" into 7 and fall back on their default, or on
// absence if they have none, when the text is no number. Text ones such as ads_type take their
// default when absent or false. The id and flags like is_share are passed on as received.
TEST(UserModel, ProfileFieldsAreConvertedAndDefaulted) {
    struct Case {
        json profile;
        const char* field;
        // Null doubles as the mark for an absent key, so a null is_share in the profile has to
        // leave no key behind, not a key holding null.
        json expected;  // null: absent
    };
    const std::vector<Case> cases = {
        {{{"uid", 12}}, "id", 12},
        {{{"uid", "12"}}, "id", "12"},
        {json::object(), "id", nullptr},
        {{{"item", "7"}}, "item", 7},
        {{{"item", 0}}, "item", 0},
        {json::object(), "item", 0},
        {{{"item", "many"}}, "item", 0},
        {json::object(), "page_interval", 3},
        {{{"page_interval", 5}}, "page_interval", 5},
        {{{"page_interval", "x"}}, "page_interval", 3},
        {json::object(), "interstitial", 1},
        {json::object(), "ads_stage", 1},
        {json::object(), "icon_interval", 20},
        {json::object(), "recovery_time", 8},
        {{{"recovery_time", "0"}}, "recovery_time", 0},
        {json::object(), "ads_type", "banner"},
        {{{"ads_type", false}}, "ads_type", "banner"},
        {{{"ads_type", "icon"}}, "ads_type", "icon"},
        {json::object(), "recover_type", "share"},
        {{{"recover_type", "video"}}, "recover_type", "video"},
        {{{"rare_item", "3"}}, "rare_item", 3},
        {{{"rare_item", "x"}}, "rare_item", nullptr},
        {json::object(), "login_num", nullptr},
        {{{"is_block", "1"}}, "is_block", 1},
        {{{"is_share", false}}, "is_share", false},
        {{{"is_share", 0}}, "is_share", 0},
        {{{"is_share", nullptr}}, "is_share", nullptr},
        {{{"is_debug", "yes"}}, "is_debug", "yes"},
    };
    TestApp t;
    for (const auto& c : cases) {
        // Seeds values that the profile has to displace. For a rare_item of "x" the old 99 must be
        // gone: getCache rebuilds the record and leaves nothing over from the previous account.
        // One app can therefore serve the whole table.
        t->userInfoData = {{"rare_item", 99}, {"is_share", 1}, {"id", "old"}};  // a previous filling
        // setCache only stores the file and getCache does the converting, so both calls are needed
        // before userInfoData can be checked.
        t->user_model.setCache(c.profile);
        t->user_model.getCache();
        auto it = t->userInfoData.find(c.field);
        // Absence is tested through the iterator, since operator[] on a json object would insert
        // the key being looked for.
        if (c.expected.is_null())
            EXPECT_EQ(it, t->userInfoData.end()) << c.field << " " << c.profile.dump();
        else if (it == t->userInfoData.end())
            ADD_FAILURE() << c.field << " absent for " << c.profile.dump();
        else
            EXPECT_EQ(*it, c.expected) << c.field << " " << c.profile.dump();
    }
    // Pins the number of known fields, so adding or dropping one makes this test fail and calls
    // for a look at the table above.
    EXPECT_EQ(game::UserModel::fields().size(), 19u);
}

// A value counts as set unless it is absent, null or false, so 0 switches on as well. isTested is
// only ever turned on, whereas isRewarded is assigned anew at each filling: an empty profile turns
// true, true into true, false.
TEST(UserModel, EachFillingSetsTheSwitches) {
    struct Case {
        json profile;
        bool testedBefore, rewardedBefore;
        bool tested, rewarded;
    };
    const std::vector<Case> cases = {
        {{{"is_tested", 0}}, false, false, true, false},
        {{{"is_tested", ""}}, false, false, true, false},
        {{{"is_tested", false}}, false, false, false, false},
        {{{"is_tested", nullptr}}, false, false, false, false},
        {json::object(), true, true, true, false},  // test mode never goes back off
        {{{"is_rewarded", 1}}, false, false, false, true},
        {{{"is_rewarded", 0}}, false, false, false, true},
        {{{"is_rewarded", false}}, false, true, false, false},
    };
    for (const auto& c : cases) {
        // A fresh app for each case, because the switches are set by hand first and isTested would
        // otherwise carry over.
        TestApp t;
        t->switches.isTested = c.testedBefore;
        t->switches.isRewarded = c.rewardedBefore;
        t->user_model.setCache(c.profile);
        t->user_model.getCache();
        EXPECT_EQ(t->switches.isTested, c.tested) << c.profile.dump();
        EXPECT_EQ(t->switches.isRewarded, c.rewarded) << c.profile.dump();
    }
}

// charge_diff and roulette_diff skip the numeric conversion and go into playerInfoData as they
// came. playerInfo.init comes first so that there is a player record to write to.
TEST(UserModel, ProfileValuesGoIntoThePlayerRecord) {
    TestApp t;
    t->playerInfo.init();
    t->user_model.setCache({{"charge_diff", "1800"}, {"roulette_diff", 60}});
    t->user_model.getCache();
    EXPECT_EQ(t->playerInfoData["charge_diff"], "1800");  // as received
    EXPECT_EQ(t->playerInfoData["roulette_diff"], 60);
    // Reads the file again to show that getCache also saved the player record and did not merely
    // change it in memory.
    const json onDisk = json::parse(testsupport::readFile(t.path("playerInfo.txt", BaseDir::Documents)));
    EXPECT_EQ(onDisk["roulette_diff"], 60);

    // A false value means nothing was sent for this field, so the earlier "1800" has to survive.
    t->user_model.setCache({{"charge_diff", false}});
    t->user_model.getCache();
    EXPECT_EQ(t->playerInfoData["charge_diff"], "1800");
}

// Acceptance depends on a result that is neither absent, null nor false, and on a profile that is
// an object. The wording of the result does not matter: "failure" and even 0 are taken in if a
// profile comes along.
TEST(UserModel, OnlyAnswersWithAResultAndAProfileAreTakenIn) {
    struct Case {
        std::string answer;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {R"({"result":"success","type":"login","profile":{"uid":"1","token":"a"}})", true},
        {R"({"result":"failure","type":"login","profile":{"uid":"1","token":"a"}})", true},
        {R"({"result":0,"profile":{"uid":"1","token":"a"}})", true},
        {R"({"profile":{"uid":"1","token":"a"}})", false},
        {R"({"result":null,"profile":{"uid":"1","token":"a"}})", false},
        {R"({"result":false,"profile":{"uid":"1","token":"a"}})", false},
        {R"({"result":"failure","reason":"invalid token"})", false},
        {R"({"result":"success","profile":"uid=1"})", false},
        {R"([{"result":"success","profile":{"uid":"1"}}])", false},
        {"<html>", false},
    };
    const json before = {{"uid", "old"}, {"token", "old"}};
    for (const auto& c : cases) {
        TestApp t;
        t->playerInfo.init();
        t->lib.writeText("userInfo.txt", before.dump());
        t->userInfoData = {{"id", "old"}};
        Events events(t->user_model);
        // Hands the body straight to the model, so no server or settle is needed and the effects
        // can be checked at once.
        t->user_model.onAnswer(c.answer);
        if (c.accepted) {
            EXPECT_EQ(storedProfile(t)["uid"], "1") << c.answer;
            EXPECT_EQ(t->userInfoData["id"], "1") << c.answer;
            // The three are setCache, getCache and initListener, as after a real answer.
            ASSERT_EQ(events.names.size(), 3u) << c.answer;
        } else {
            // A refused answer must change neither the file nor memory and must stay silent, so
            // the player goes on with the account from before.
            EXPECT_EQ(storedProfile(t), before) << c.answer;
            EXPECT_EQ(t->userInfoData, (json{{"id", "old"}})) << c.answer;
            EXPECT_TRUE(events.names.empty()) << c.answer;
        }
    }
}

TEST(UserModel, CacheCallsOnTheirOwn) {
    TestApp t;
    Events events(t->user_model);
    // Storing null is a programming error and stops on an assertion; it must not end up as a file
    // holding "null".
    EXPECT_EQ(testsupport::assertionMessage([&] { t->user_model.setCache(nullptr); }), "Fatal Error : not found data");
    t->user_model.getCache();  // no file: nothing at all
    // Written past setCache to get undecodable text into the file. getCache treats it like an
    // absent file: no event and no filling.
    t->lib.writeText("userInfo.txt", "not json");
    t->user_model.getCache();
    EXPECT_TRUE(events.names.empty());
    EXPECT_EQ(t->userInfoData, json::object());
}

TEST(UserModel, AFailedRegistrationIsTriedAgainWhenTheAlertIsClosed) {
    ScriptedServer server([](const Received&, int n) {
        // n counts requests from 0, so requests 0 to 9 get a 503 and the eleventh succeeds.
        return n < 10 ? Answer{503, "{}"} : profileAnswer(kProfile, "register");
    });
    TestApp t(at(server));
    t->playerInfo.init();
    Events events(t->user_model);
    t->user_model.register_();
    // Nine rounds let a request fail and then move the virtual clock 6000 ms on, past the wait
    // before the next try. The settle after the loop finishes the tenth request, the one that
    // brings up the alert.
    for (int n = 1; n < 10; ++n) {
        ASSERT_TRUE(settle(*t));
        t->runtime.advance(6000);
    }
    ASSERT_TRUE(settle(*t));
    ASSERT_EQ(t->systemUI.alerts().size(), 1u);
    EXPECT_EQ(t->systemUI.alerts()[0].title, "通信エラー");
    // A further minute of virtual time brings no eleventh request: once the alert is up, the timed
    // retries have ended.
    t->runtime.advance(60000);
    EXPECT_EQ(server.count(), 10u);  // waits for the player
    EXPECT_TRUE(events.names.empty());

    // Closing the alert sends the same registration again, and this time the answer goes through
    // the usual path.
    ASSERT_TRUE(t->systemUI.clickTopAlert(1));
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(server.count(), 11u);
    EXPECT_EQ(server.received().back().path, "user/register.php");
    EXPECT_EQ(t->userInfoData["id"], "12");
    EXPECT_EQ(events.names.back(), "user_model-initListener:register");
    EXPECT_TRUE(t->systemUI.alerts().empty());
}

// Both copies have to go. With the file left behind, the next init would replay the old account;
// with userInfoData left filled, the running app would still hold its token.
TEST(UserModel, LogoutForgetsTheAccount) {
    TestApp t;
    t->user_model.setCache(kProfile);
    t->user_model.getCache();
    t->user_model.logout();
    EXPECT_FALSE(t->files.exists("userInfo.txt", BaseDir::Documents));
    EXPECT_EQ(t->userInfoData, json::object());
}

TEST(UserModel, LoginSendsTheRegistrationIdentifierOnBothPlatforms) {
    // The identifier the account was registered with, the vendor identifier
    // on iOS, goes with every login too, under the name device_id.
    struct Case {
        pf::DeviceInfo device;
        std::string expected;
    };
    pf::DeviceInfo iphone = pf::DeviceInfo::iPhone();
    iphone.vendorId = "VENDOR-1";
    iphone.deviceId = "device-1";
    pf::DeviceInfo android = pf::DeviceInfo::android();
    // Both identifiers are set on both devices, so the expected value proves which one was chosen:
    // the vendor's on iOS, the device's on Android.
    android.vendorId = "VENDOR-2";
    android.deviceId = "device-2";
    ScriptedServer server([](const Received&, int) { return profileAnswer(kProfile, "login"); });
    for (const auto& c : {Case{iphone, "VENDOR-1"}, Case{android, "device-2"}}) {
        TestApp t(at(server, c.device));
        // Two requests are made per case, so this is 0 for the first and 2 for the second.
        const std::size_t before = server.count();
        t->user_model.register_();
        // No settle in between, so the registration's answer has not been stored yet and init
        // finds no profile to replay.
        t->user_model.init("12", "secret");
        ASSERT_TRUE(settle(*t));
        auto got = server.received();
        // Asserted before indexing, since before and before + 1 are read below.
        ASSERT_EQ(got.size(), before + 2);
        // Both are sent at once and may arrive in either order.
        if (got[before].path != "user/register.php") std::swap(got[before], got[before + 1]);
        EXPECT_EQ(got[before].path, "user/register.php");
        EXPECT_EQ(got[before].fields.at("__device_id"), c.expected) << c.device.platformName;
        EXPECT_EQ(got[before + 1].path, "user/init.php");
        EXPECT_EQ(got[before + 1].fields.at("device_id"), c.expected) << c.device.platformName;
        EXPECT_EQ(got[before + 1].fields.count("__device_id"), 0u);
    }
}

TEST(UserModel, TheProfileFileIsTheOwnersAlone) {
    ScriptedServer server([](const Received&, int) { return profileAnswer(kProfile, "register"); });
    TestApp t(at(server));
    t->user_model.register_();
    ASSERT_TRUE(settle(*t));
    struct stat st {};
    ASSERT_EQ(::stat(t.path("userInfo.txt", BaseDir::Documents).c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries; 0600 leaves reading and writing
    // to the owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A file an earlier version left open to others is replaced by a private one.
    ASSERT_EQ(::chmod(t.path("userInfo.txt", BaseDir::Documents).c_str(), 0644), 0);
    t->user_model.init("12", "secret");
    ASSERT_TRUE(settle(*t));
    ASSERT_EQ(::stat(t.path("userInfo.txt", BaseDir::Documents).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(UserModel, AProfileFileNestedTooDeeplyIsUndecodable) {
    // 100,000 levels: reading it as a record would exhaust the stack, at
    // every start since the file stays.
    const std::string deep = "{\"uid\":\"7\",\"extra\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    ScriptedServer server([](const Received&, int) { return profileAnswer(kProfile, "login"); });
    TestApp t(at(server));
    testsupport::writeFile(t.path("userInfo.txt", BaseDir::Documents), deep);
    Events events(t->user_model);
    t->user_model.getCache();
    EXPECT_TRUE(events.names.empty());
    // The uid 7 is in the file but must not reach memory: an over-deep file is refused as a whole,
    // not read in part.
    EXPECT_FALSE(t->userInfoData.contains("id"));
    t->user_model.init("12", "secret");  // no replay, the login goes out
    EXPECT_TRUE(events.names.empty());
    ASSERT_TRUE(settle(*t));
    // No cacheData event comes before these three, so the login answer alone produced them.
    EXPECT_EQ(events.names, (std::vector<std::string>{"user_model-setCache", "user_model-getCache",
                                                      "user_model-initListener:login"}));
    // The login has overwritten the deep file, so the next start finds a usable profile again.
    EXPECT_EQ(storedProfile(t), kProfile);
}
