/*
 * Checks the player record, the JSON object kept in playerInfo.txt and mirrored in playerInfoData.
 * Tests put text of their choosing in that file, call load() or init() on a fresh app, and compare
 * the record in memory with the one on disk. load() reports 0 or -1, while init() falls back to
 * the defaults when nothing usable was read. Later tests change the record through set, setAll and
 * reset, watching the reload event and the file, and derive picture paths and counts from the card
 * list.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_app.h"
#include "road_support.h"
#include "Controller/playerInfo.h"

using pf::BaseDir;
using testsupport::TestApp;
using json = nlohmann::json;

namespace {

json fileRecord(TestApp& t) {
    // Exceptions are switched off here, so a broken file yields a discarded value and a failed
    // comparison rather than a test that throws.
    return json::parse(testsupport::readFile(t.path("playerInfo.txt", BaseDir::Documents)), nullptr, false);
}

// The text goes in raw, so it may be broken JSON on purpose. Call this before load() or init(),
// which read the file.
void writeRecord(TestApp& t, const std::string& text) {
    testsupport::writeFile(t.path("playerInfo.txt", BaseDir::Documents), text);
}

// Builds a list of 100 entries whose first `owned` hold `entry` and the rest 0, so cards(5) is
// five ones followed by 95 zeros. `entry` can be another number or a text, to try values that look
// owned but are not.
json cards(int owned, json entry = 1) {
    json list = json::array();
    for (int i = 0; i < 100; ++i) list.push_back(i < owned ? entry : json(0));
    return list;
}

// Holds 20 of the 22 fields: obj and recoveryTime have no default and must stay absent. Tests
// compare the whole object, so an extra key fails them as surely as a wrong value.
const json kDefaults = {
    {"strength", 0},     {"money", 7000},       {"objLimit", 13},    {"charge_diff", 3600},
    {"chargeShare", 0},  {"conv_type", "prev_explode"},              {"play_stage", 1},
    {"twitter", 0},      {"review", 0},         {"tutorial", 0},     {"lap", 0},
    {"interstitial", 0}, {"ads_stage", 0},      {"ads_switch", "banner"},
    {"login_num", 0},    {"is_debug", 0},       {"share_date", 0},   {"storyPhase", 1},
    {"mirou_id", 1},     {"gacha_data", cards(0)},
};

}  // namespace

TEST(PlayerInfo, FirstStartWritesTheDefaultRecord) {
    TestApp t;
    int reloads = 0;
    auto listener = game::makeListener([&](json& e) {
        EXPECT_EQ(e["name"], "playerInfo-reload");
        EXPECT_EQ(e["data"], t->playerInfoData);
        ++reloads;
    });
    // Must come before init(), which sends the reload event while it runs.
    t->playerInfo.addEventListener(listener);
    t->playerInfo.init();
    EXPECT_EQ(t->playerInfoData, kDefaults);
    EXPECT_EQ(fileRecord(t), kDefaults);
    EXPECT_EQ(t->playerInfoData.count("obj"), 0u);
    EXPECT_EQ(t->playerInfoData.count("recoveryTime"), 0u);
    // Loading nothing and then writing the defaults still counts as a single reload.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(game::PlayerInfo::fields().size(), 22u);
}

// A value of the wrong kind falls back to the field's default, or drops the key where there is
// none. Text for a number field must be a number as a whole, spaces around it aside: " 42 " gives
// 42 and "0x10" gives 16, but "12abc" and "inf" give 7000. conv_type and ads_switch take numbers
// as they are, while false and null count as missing.
TEST(PlayerInfo, StoredValuesAreConvertedLeniently) {
    struct Case {
        const char* field;
        json stored, loaded;  // loaded null: the key stays absent
    };
    const std::vector<Case> cases = {
        {"money", 0, 0},
        {"money", 1500, 1500},
        {"money", "1500", 1500},
        {"money", " 42 ", 42},
        {"money", "2.5", 2.5},
        {"money", "1e3", 1000},
        {"money", "0x10", 16},
        {"money", "-3", -3},
        {"money", "abc", 7000},
        {"money", "", 7000},
        {"money", "12abc", 7000},
        {"money", "inf", 7000},
        {"money", true, 7000},
        {"money", nullptr, 7000},
        {"money", json::array({1}), 7000},
        {"play_stage", "11", 11},
        {"obj", 5, 5},
        {"obj", "x", nullptr},
        {"recoveryTime", "1700000000", 1700000000},
        {"conv_type", "explode", "explode"},
        {"conv_type", 3, 3},
        {"conv_type", false, "prev_explode"},
        {"conv_type", nullptr, "prev_explode"},
        {"ads_switch", "icon", "icon"},
        {"ads_switch", 0, 0},
    };
    for (const auto& c : cases) {
        // A new app for each case keeps one record from leaking into the next.
        TestApp t;
        writeRecord(t, json{{c.field, c.stored}}.dump());
        EXPECT_EQ(t->playerInfo.load(), 0);
        auto it = t->playerInfoData.find(c.field);
        if (c.loaded.is_null()) {
            EXPECT_EQ(it, t->playerInfoData.end()) << c.field << " " << c.stored.dump();
        } else {
            ASSERT_NE(it, t->playerInfoData.end()) << c.field << " " << c.stored.dump();
            EXPECT_EQ(*it, c.loaded) << c.field << " " << c.stored.dump();
            // JSON equality treats 1000 and 1000.0 as the same, so the type is compared
            // separately: "1e3" must load as an integer, "2.5" as a float.
            EXPECT_EQ(it->type() == json::value_t::number_float, c.loaded.is_number_float()) << c.stored.dump();
        }
        // load() itself writes the converted record back: after a stored "1500" the file must hold
        // the number 1500.
        EXPECT_EQ(fileRecord(t), t->playerInfoData);
    }
}

// Valid JSON that is not an object is refused just like text cut short. load() answers -1, and
// init() then replaces the bad file with the defaults.
TEST(PlayerInfo, AFileThatHoldsNoObjectGivesTheDefaultRecord) {
    for (const char* text : {"", "not json", "[1,2,3]", "7000", "\"money\"", "null", "{\"money\":"}) {
        TestApp t;
        writeRecord(t, text);
        EXPECT_EQ(t->playerInfo.load(), -1) << text;
        t->playerInfo.init();
        EXPECT_EQ(t->playerInfoData, kDefaults) << text;
        EXPECT_EQ(fileRecord(t), kDefaults) << text;
    }
    TestApp none;
    // A file that does not exist gives the same -1 as an unreadable one.
    EXPECT_EQ(none->playerInfo.load(), -1);
}

// Anything but an array reads as 100 locked cards. A short list is filled up with zeros, and a
// list of 101 entries is kept whole, not cut.
TEST(PlayerInfo, CardListsThatAreNoListOrTooShortReadAsLocked) {
    struct Case {
        json stored, loaded;
    };
    json shortList = json::array({1, 0, 1});
    // What [1, 0, 1] must become: cards 0 and 2 owned, the other 98 entries 0.
    json padded = cards(0);
    padded[0] = 1;
    padded[2] = 1;
    json longList = cards(100);
    longList.push_back(1);
    const std::vector<Case> cases = {
        {"1111", cards(0)},       {42, cards(0)},      {json{{"1", 1}}, cards(0)}, {true, cards(0)},
        {json::array(), cards(0)}, {shortList, padded}, {cards(5), cards(5)},      {longList, longList},
    };
    for (const auto& c : cases) {
        TestApp t;
        writeRecord(t, json{{"gacha_data", c.stored}}.dump());
        t->playerInfo.init();
        EXPECT_EQ(t->playerInfoData["gacha_data"], c.loaded) << c.stored.dump();
    }
    TestApp t;
    writeRecord(t, R"({"gacha_data":[1,1]})");
    t->playerInfo.init();
    EXPECT_EQ(t->playerInfo.ownedCount(), 2);
}

// Only 1, as number or text, turns the mode on. A stored 0 leaves a mode that was already on
// untouched, and 2 does not count as set.
TEST(PlayerInfo, DebugFlagTurnsTestModeOnButNeverOff) {
    struct Case {
        json isDebug;
        bool before, after;
    };
    const std::vector<Case> cases = {
        {1, false, true}, {"1", false, true}, {0, false, false}, {0, true, true}, {2, false, false},
    };
    for (const auto& c : cases) {
        TestApp t;
        // Set before init(), because that is where the record's flag is applied.
        t->switches.isTested = c.before;
        writeRecord(t, json{{"is_debug", c.isDebug}}.dump());
        t->playerInfo.init();
        EXPECT_EQ(t->switches.isTested, c.after) << c.isDebug.dump();
    }
}

TEST(PlayerInfo, SetStoresAnyKeyButTheNextStartKeepsTheTwentyTwo) {
    TestApp t;
    t->playerInfo.init();
    int reloads = 0;
    auto listener = game::makeListener([&](json&) { ++reloads; });
    t->playerInfo.addEventListener(listener);
    t->playerInfo.set("is_share", 1);
    t->playerInfo.set("money", 0);
    // Each set() sends its own reload, and 0 is stored as a real value, not taken for a missing
    // one.
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(fileRecord(t)["is_share"], 1);
    EXPECT_EQ(fileRecord(t)["money"], 0);

    // Keys of the record outside the 22 survive setAll, but not a restart.
    t->playerInfo.setAll(json::object());
    EXPECT_EQ(t->playerInfoData["is_share"], 1);
    // An empty object puts known fields back to their defaults, so money goes from 0 to 7000.
    EXPECT_EQ(t->playerInfoData["money"], 7000);

    // A second app given a copy of the first one's file plays the part of a restart.
    TestApp next;
    testsupport::writeFile(next.path("playerInfo.txt", BaseDir::Documents),
                           testsupport::readFile(t.path("playerInfo.txt", BaseDir::Documents)));
    next->playerInfo.init();
    EXPECT_EQ(next->playerInfoData.count("is_share"), 0u);
    EXPECT_EQ(fileRecord(next).count("is_share"), 0u);
}

// Both null and false are refused as values, although 0 is accepted. A refused call must leave the
// record and the file as they were.
TEST(PlayerInfo, CallerErrorsStopWithTheirMessage) {
    TestApp t;
    t->playerInfo.init();
    // Taken as raw text, so that even a rewrite with different formatting would show up.
    const std::string before = testsupport::readFile(t.path("playerInfo.txt", BaseDir::Documents));
    EXPECT_EQ(testsupport::assertionMessage([&] { t->playerInfo.set(std::nullopt, 1); }), "Fatal error : not found key");
    EXPECT_EQ(testsupport::assertionMessage([&] { t->playerInfo.set("money", nullptr); }), "Fatal error : not found value");
    EXPECT_EQ(testsupport::assertionMessage([&] { t->playerInfo.set("money", false); }), "Fatal error : not found value");
    EXPECT_EQ(testsupport::assertionMessage([&] { t->playerInfo.setAll(nullptr); }), "Fatal error : not found data");
    EXPECT_EQ(testsupport::readFile(t.path("playerInfo.txt", BaseDir::Documents)), before);
    EXPECT_EQ(t->playerInfoData, kDefaults);
}

// The expected numbers step up one card before a round count: the mirou picture at 19, 29, 39 and
// so on up to 008 at 79, the background at 39, 59 and 79. With 38 cards the pair is 003 and 001,
// with 39 it is 004 and 002.
TEST(PlayerInfo, PicturesFollowTheOwnedCards) {
    struct Case {
        int owned;
        std::string mirou, bg;
    };
    const std::vector<Case> cases = {
        {0, "001", "001"},  {9, "001", "001"},  {18, "001", "001"}, {19, "002", "001"}, {29, "003", "001"},
        {38, "003", "001"}, {39, "004", "002"}, {59, "006", "003"}, {69, "007", "003"}, {79, "008", "004"},
        {100, "008", "004"},
    };
    for (const auto& c : cases) {
        TestApp t;
        // No init() is needed, since the getters work from the record in memory.
        t->playerInfoData["gacha_data"] = cards(c.owned);
        EXPECT_EQ(t->playerInfo.getMirou(), "Images/mirou/" + c.mirou + ".png") << c.owned;
        EXPECT_EQ(t->playerInfo.getBg(), "Images/home/bg" + c.bg + ".jpg") << c.owned;
    }
    // Only the number 1 counts as owned.
    TestApp t;
    t->playerInfoData["gacha_data"] = cards(50, 2);
    EXPECT_EQ(t->playerInfo.getMirou(), "Images/mirou/001.png");
    t->playerInfoData["gacha_data"] = cards(50, "1");
    EXPECT_EQ(t->playerInfo.ownedCount(), 0);
}

TEST(PlayerInfo, ResetForgetsTheRecordAndTheFile) {
    TestApp t;
    t->playerInfo.init();
    t->playerInfo.set("money", 10);
    int reloads = 0;
    auto listener = game::makeListener([&](json&) { ++reloads; });
    t->playerInfo.addEventListener(listener);
    t->playerInfo.reset();
    EXPECT_EQ(t->playerInfoData, json::object());
    EXPECT_FALSE(t->files.exists("playerInfo.txt", BaseDir::Documents));
    // Unlike set(), reset() tells no listener.
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(t->playerInfo.save(), 0);  // an empty record is a record
    // Null stands for no record at all, which save() refuses with -1.
    t->playerInfoData = nullptr;
    EXPECT_EQ(t->playerInfo.save(), -1);

    t->playerInfoData = json::object();
    // Removes what the save of the empty record left, so that init() meets a first start again.
    t->files.remove("playerInfo.txt", BaseDir::Documents);
    t->playerInfo.init();
    EXPECT_EQ(t->playerInfoData, kDefaults);
}

// The null turns into a 0 in its own place instead of being dropped, so later cards keep their
// index.
TEST(PlayerInfo, ANullCardEntryReadsAsLockedLikeAMissingOne) {
    TestApp t;
    writeRecord(t, R"({"gacha_data":[1,null,1,null,2,"1"]})");
    t->playerInfo.init();
    json expected = cards(0);
    expected[0] = 1;
    expected[2] = 1;
    expected[4] = 2;    // kept as stored; not owned
    expected[5] = "1";  // likewise
    EXPECT_EQ(t->playerInfoData["gacha_data"], expected);
    EXPECT_EQ(t->playerInfo.ownedCount(), 2);
    EXPECT_EQ(fileRecord(t)["gacha_data"], expected);
}

TEST(PlayerInfo, ARecordFileNestedTooDeeplyGivesTheDefaultRecord) {
    // 100,000 levels (200 kB): reading it as a record would exhaust the
    // stack, at every start since the file stays.
    TestApp t;
    // The fault lies in conv_type alone, yet the whole record is refused: money must come back as
    // 7000, not 5.
    writeRecord(t, "{\"money\":5,\"conv_type\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
    EXPECT_EQ(t->playerInfo.load(), -1);
    t->playerInfo.init();
    EXPECT_EQ(t->playerInfoData, kDefaults);
    EXPECT_EQ(fileRecord(t), kDefaults);
    // Nesting as deep as a record may go is read as before.
    TestApp fine;
    writeRecord(fine, "{\"money\":5,\"deep\":" + std::string(200, '[') + std::string(200, ']') + "}");
    EXPECT_EQ(fine->playerInfo.load(), 0);
    EXPECT_EQ(fine->playerInfoData["money"], 5);
}
