/*
 * Checks the story store: the form and row counts of its dialogue lists, how a request finds a
 * list, and what that request leaves in the player record. A list that is found travels through
 * the get-data event and cache_data, while getData itself returns null; -1 reports that no list
 * was found. Listeners on the store and the player record are attached before getData runs,
 * because the tests read what they caught right after the call. The first test ties the content to
 * the kRows table, and later tests compare results with the store's own records. Each test works
 * on a fresh TestApp, so marks and saved fields never pass from one to another.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_app.h"
#include "Controller/playerInfo.h"
#include "Model/conversation_model.h"
#include "View/gacha_view.h"
#include "View/home_view.h"

using game::ConversationModel;
using testsupport::TestApp;
using testsupport::assertionMessage;
using json = nlohmann::json;

namespace {

// Characters of a UTF-8 text.
std::size_t characters(const std::string& text) {
    // Counts the bytes that do not have the form 10xxxxxx, since UTF-8 uses that form for the
    // continuation bytes of a character. "あ" is E3 81 82: E3 counts, 81 and 82 do not, so n is 1.
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Rows per list, in the order of ConversationModel::kPhases, per stage.
const int kRows[10][5] = {
    {9, 19, 4, 11, 18}, {6, 14, 9, 7, 19}, {6, 12, 6, 12, 22}, {11, 11, 6, 8, 17}, {3, 13, 5, 8, 22},
    {3, 15, 4, 14, 13}, {6, 9, 4, 8, 15},  {2, 20, 3, 6, 15},  {4, 20, 2, 13, 11}, {6, 9, 2, 8, 34},
};
// Indexed by stage - 1; a stage's title must be this ordinal, a space and its sampleName.
const char* const kOrdinals[10] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th", "10th"};

// The speaker codes a list may use, and how many "C" rows it holds.
struct Codes {
    // The defaults describe an ordinary list, so passing {} to checkList means "A" and "B" rows
    // and no "C" row.
    std::string allowed = "AB";
    int c = 0;
};
// Names the five lists that hold a "C" row, exactly one in each; they add up to the 5 in the final
// tally. "D" and "E" are allowed in stage 10's after_explode alone.
Codes codesOf(int stage, const std::string& phase) {
    if (stage == 10 && phase == "after_explode") return {"ABCDE", 1};
    if ((stage == 1 || stage == 7) && phase == "after_conversation") return {"ABC", 1};
    if ((stage == 2 || stage == 4) && phase == "prev_explode") return {"ABC", 1};
    return {};
}

// Running totals, passed by reference through successive checkList calls, so that one test can
// also check sums over the whole content.
struct Tally {
    int lists = 0, rows = 0, backspaces = 0;
    std::map<std::string, int> codes;
};

// Returns void because gtest's ASSERT macros leave the function with a bare return. A failed
// ASSERT therefore ends this list only: the caller goes on, and the totals at its end come out
// short as well.
void checkList(const json& list, std::size_t rows, const Codes& codes, const std::string& name, Tally& tally) {
    ASSERT_TRUE(list.is_array()) << name;
    EXPECT_EQ(list.size(), rows) << name;
    ++tally.lists;
    int c = 0;
    for (const json& row : list) {
        // The size is tested before the elements are touched, and both must be strings before the
        // next line converts them, because converting another JSON type throws.
        ASSERT_TRUE(row.is_array() && row.size() == 2 && row[0].is_string() && row[1].is_string()) << name;
        const std::string code = row[0], text = row[1];
        EXPECT_NE(codes.allowed.find(code), std::string::npos) << name << ": " << code;
        // The search above accepts any substring, so an empty code or "AB" would pass it; this
        // length check rules those out.
        EXPECT_EQ(code.size(), 1u) << name;
        if (code == "C") ++c;
        const std::size_t n = characters(text);
        EXPECT_TRUE(n >= 1 && n <= 57) << name << ": " << text;
        // A byte limit beside the character limit: 57 characters of three bytes would take 171
        // bytes, so a text of full length needs some shorter characters.
        EXPECT_LE(text.size(), 169u) << name << ": " << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << name << ": " << text;
        // Comparing bytes is enough, since no multi-byte UTF-8 character contains a byte below
        // 0x80. The comparison adds 1 or 0.
        for (char ch : text) tally.backspaces += ch == '\b';
        ++tally.codes[code];
        ++tally.rows;
    }
    EXPECT_EQ(c, codes.c) << name;
}

}  // namespace

TEST(ConversationModel, ContentHasTheFormAndCountsOfTheStory) {
    TestApp t;
    ConversationModel& m = t->conversation_model;
    EXPECT_EQ(m.stageNum, 10);
    Tally tally;
    checkList(m.tutorial(), 34, {}, "tutorial", tally);
    checkList(m.charge_tutorial(), 10, {}, "charge_tutorial", tally);
    checkList(m.charge_tutorial2(), 3, {}, "charge_tutorial2", tally);
    checkList(m.charge_tutorial3(), 13, {}, "charge_tutorial3", tally);
    EXPECT_EQ(tally.backspaces, 0);

    ASSERT_EQ(m.stages().size(), 10u);
    for (int s = 1; s <= 10; ++s) {
        const json& record = m.stages()[static_cast<std::size_t>(s - 1)];
        // Compares addresses: stageRecord(s) must hand out the element of stages() itself, not a
        // copy, with stage s at index s - 1.
        EXPECT_EQ(&record, &m.stageRecord(s));
        EXPECT_EQ(record["id"], s);
        const std::string sampleName = record["sampleName"];
        EXPECT_GE(characters(sampleName), 6u) << s;
        EXPECT_LE(characters(sampleName), 12u) << s;
        EXPECT_EQ(record["title"], std::string(kOrdinals[s - 1]) + " " + sampleName);
        EXPECT_EQ(record["image"], json::object());
        EXPECT_EQ(record.size(), 5u) << "id, title, sampleName, image, conversation";
        // Five entries here, together with the five phases looked up below, leave no room for a
        // phase outside kPhases.
        ASSERT_EQ(record["conversation"].size(), 5u) << s;
        int stageRows = 0;
        for (std::size_t p = 0; p < 5; ++p) {
            const std::string phase = ConversationModel::kPhases[p];
            // The tally runs on across lists, so the count before the call is kept and the
            // difference belongs to this list alone.
            const int before = tally.backspaces;
            checkList(record["conversation"][phase], static_cast<std::size_t>(kRows[s - 1][p]),
                      codesOf(s, phase), "stage " + std::to_string(s) + " " + phase, tally);
            stageRows += kRows[s - 1][p];
            // The one backspace stands in stage 1's after_explode.
            EXPECT_EQ(tally.backspaces - before, s == 1 && phase == "after_explode" ? 1 : 0) << s << phase;
        }
        // Sums the expected table, which checkList has compared with the content. The bounds are
        // met exactly: stage 7 has 6+9+4+8+15 = 42 rows and stage 1 has 9+19+4+11+18 = 61.
        EXPECT_GE(stageRows, 42);
        EXPECT_LE(stageRows, 61);
    }
    EXPECT_EQ(m.stageRecord(10)["conversation"]["after_explode"].back()[0], "C");
    // Four tutorial lists plus ten stages of five phases make 54.
    EXPECT_EQ(tally.lists, 54);
    // The tutorials give 34+10+3+13 = 60 rows and the stages 524. The speaker counts below add up
    // to the same 584.
    EXPECT_EQ(tally.rows, 584);
    EXPECT_EQ(tally.codes, (std::map<std::string, int>{{"A", 283}, {"B", 282}, {"C", 5}, {"D", 10}, {"E", 4}}));
    EXPECT_EQ(tally.backspaces, 1);
}

namespace {

// The player record's two story fields and its reload events.
struct Record {
    // The listener is added after init(), so reloads starts from zero whatever init() dispatches.
    // It captures this object, which must therefore stay in place while events can arrive.
    explicit Record(TestApp& t) : t_(t) {
        t->playerInfo.init();
        listener_ = game::makeListener([this](json& e) {
            if (e["name"] == "playerInfo-reload") ++reloads;
        });
        t->playerInfo.addEventListener(listener_);
    }
    // Reads the saved file rather than playerInfoData, so a value that was changed in memory but
    // not saved shows up as a difference. A missing key gives null; content that is not a JSON
    // object makes value() throw.
    json stored(const char* key) const {
        json file = json::parse(testsupport::readFile(t_.documents("playerInfo.txt")), nullptr, false);
        return file.value(key, json());
    }
    int reloads = 0;

private:
    TestApp& t_;
    game::Listener listener_;
};

// The events "conversation_model-get-data" heard on an emitter.
struct Heard {
    explicit Heard(game::EventEmitter& emitter) {
        listener = game::makeListener([this](json& e) {
            // Stores a copy of the event, so it can be examined after the dispatch has ended.
            if (e["name"] == ConversationModel::kGetDataEvent) events.push_back(e);
        });
        emitter.addEventListener(listener);
    }
    std::vector<json> events;
    game::Listener listener;
};

}  // namespace

TEST(ConversationModel, BothNamesReachOneStoreAndItsEvent) {
    TestApp t;
    // Same address, hence one object: the test listens under one name, calls getData under the
    // other, and still hears the event.
    EXPECT_EQ(&t->chatContents_model, &t->conversation_model);
    Record record(t);
    Heard heard(t->chatContents_model);
    EXPECT_EQ(t->conversation_model.getData(2, "prev_charge"), json());
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0]["data"], t->chatContents_model.stageRecord(2)["conversation"]["prev_charge"]);
}

TEST(ConversationModel, GetDataFindsTheListAndRecordsTheStage) {
    struct Case {
        json list, phase;
        int listStage;          // the stage whose list is played; 0: none found
        json playStage, convType;  // stored afterwards (playStage null: untouched)
    };
    // For after_explode the list comes from the stage before the one asked for, so 4 plays stage
    // 3's, while play_stage is stored as 4, unshifted. Other phases play the asked stage's own
    // list.
    const std::vector<Case> cases = {
        {1, "after_explode", 1, 1, "after_explode"},   // stage 0 counts as stage 1
        {11, "after_explode", 10, 11, "after_explode"},  // the ending
        {11, "prev_explode", 0, 11, "prev_explode"},     // nothing beyond the last stage
        {3, "prev_charge", 3, 3, "prev_charge"},
        {4, "after_explode", 3, 4, "after_explode"},
        {"5", "after_charge", 5, 5, "after_charge"},     // a text that reads as a number
        {2, "no_such_phase", 0, 2, "no_such_phase"},
        {"nowhere", "prev_explode", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.dump() + " " + c.phase.dump());
        TestApp t;
        Record record(t);
        ConversationModel& m = t->conversation_model;
        // An old list is put in first, so the checks can tell a replaced cache from one that was
        // reset to null when nothing was found.
        m.cache_data = json::array({json::array({"A", "old"})});
        Heard heard(m);
        const json result = m.getData(c.list, c.phase);
        if (c.listStage) {
            const json& list = m.stageRecord(c.listStage)["conversation"][c.phase.get<std::string>()];
            EXPECT_EQ(result, json());
            EXPECT_EQ(m.cache_data, list);
            ASSERT_EQ(heard.events.size(), 1u);
            EXPECT_EQ(heard.events[0]["data"], list);
            EXPECT_EQ(heard.events[0]["phase"], c.phase);
            // The event carries the stage as the caller gave it: for "5" it stays a text, although
            // play_stage is stored as the number 5.
            EXPECT_EQ(heard.events[0]["stage"], c.list);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(m.cache_data, json());
            EXPECT_TRUE(heard.events.empty());
        }
        if (c.playStage.is_null()) {
            // These are the values a fresh record holds after init(), so a name that is neither a
            // number nor a known list has changed nothing.
            EXPECT_EQ(t->playerInfoData["play_stage"], 1);
            EXPECT_EQ(t->playerInfoData["conv_type"], "prev_explode");
        } else {
            // This also covers requests that found no list: stage 11 with prev_explode returns -1,
            // yet its stage and phase are saved.
            EXPECT_EQ(t->playerInfoData["play_stage"], c.playStage);
            EXPECT_EQ(t->playerInfoData["conv_type"], c.convType);
            EXPECT_EQ(record.stored("play_stage"), c.playStage);
            EXPECT_EQ(record.stored("conv_type"), c.convType);
        }
        EXPECT_EQ(record.reloads, 0) << "saved without the reload event";
    }
}

TEST(ConversationModel, TutorialListsAreFoundByName) {
    struct Case {
        const char* list;
        std::size_t rows;
        bool storesTutorial;
    };
    for (const Case& c : {Case{"tutorial", 34, true}, Case{"charge_tutorial", 10, false},
                          Case{"charge_tutorial2", 3, false}, Case{"charge_tutorial3", 13, false}}) {
        SCOPED_TRACE(c.list);
        TestApp t;
        Record record(t);
        // A value other than the initial 1, so that an overwritten play_stage would show. The
        // counter is then cleared to leave only reloads raised by getData.
        t->playerInfo.set("play_stage", 7);
        record.reloads = 0;
        ConversationModel& m = t->conversation_model;
        Heard heard(m);
        // The phase plays no part in finding a list by name; it is merely passed on in the event.
        EXPECT_EQ(m.getData(c.list, "any_phase"), json());
        ASSERT_EQ(heard.events.size(), 1u);
        EXPECT_EQ(heard.events[0]["data"].size(), c.rows);
        EXPECT_EQ(heard.events[0]["stage"], c.list);
        EXPECT_EQ(heard.events[0]["phase"], "any_phase");
        EXPECT_EQ(m.cache_data.size(), c.rows);
        EXPECT_EQ(t->playerInfoData["play_stage"], 7);
        EXPECT_EQ(t->playerInfoData["conv_type"], c.storesTutorial ? "tutorial" : "prev_explode");
        EXPECT_EQ(record.stored("conv_type"), c.storesTutorial ? "tutorial" : "prev_explode");
        // Only "tutorial" writes conv_type, and it does so with one reload event, unlike the
        // numbered stages, which save without one.
        EXPECT_EQ(record.reloads, c.storesTutorial ? 1 : 0);
    }
}

TEST(ConversationModel, LookUpsOfStagesAndTheirRecords) {
    TestApp t;
    ConversationModel& m = t->conversation_model;
    // getStory takes the stage as given, without getData's shift for after_explode: 10 yields
    // stage 10's ending. Stages below 1 count as stage 1, and those above 10 give -1.
    EXPECT_EQ(m.getStory(0, "prev_charge"), m.stageRecord(1)["conversation"]["prev_charge"]);
    EXPECT_EQ(m.getStory(-3, "after_charge"), m.stageRecord(1)["conversation"]["after_charge"]);
    EXPECT_EQ(m.getStory(10, "after_explode"), m.stageRecord(10)["conversation"]["after_explode"]);
    EXPECT_EQ(m.getStory(11, "prev_explode"), -1);
    // An unknown phase or a fractional stage gives null, which differs from the -1 for a stage
    // past the end.
    EXPECT_EQ(m.getStory(2, "no_such_phase"), json());
    EXPECT_EQ(m.getStory(2.5, "prev_explode"), json());

    EXPECT_EQ(m.getImage(3, "prev_explode"), json());
    EXPECT_EQ(m.getStageInfo(11), -1);
    EXPECT_EQ(m.getStageInfo(10), json::object());

    m.set(4, "cleared", 1);
    // JSON object keys are texts, so the number 7 is stored under "7".
    m.set(4, 7, "seven");
    m.set(12, "cleared", 1);  // no such stage: nothing
    EXPECT_EQ(m.stageRecord(4)["cleared"], 1);
    EXPECT_EQ(m.stageRecord(4)["7"], "seven");
    EXPECT_EQ(m.stages().size(), 10u);
}

TEST(ConversationModel, MissingArgumentsStopWithTheirMessages) {
    TestApp t;
    ConversationModel& m = t->conversation_model;
    const json none;
    EXPECT_EQ(assertionMessage([&] { m.getData(none); }), "Error: not found stg");
    // false counts as a missing argument, just like null.
    EXPECT_EQ(assertionMessage([&] { m.getData(false, "prev_explode"); }), "Error: not found stg");
    EXPECT_EQ(assertionMessage([&] { m.getStory(none, "prev_explode"); }), "Error: not found stage");
    EXPECT_EQ(assertionMessage([&] { m.getStory(1, none); }), "Error: not found conv_type");
    EXPECT_EQ(assertionMessage([&] { m.getData(1); }), "Error: not found conv_type");
    EXPECT_EQ(assertionMessage([&] { m.getImage(none, "prev_explode"); }), "Error : not found stage");
    EXPECT_EQ(assertionMessage([&] { m.getImage(1, none); }), "Error : not found phase");
    EXPECT_EQ(assertionMessage([&] { m.set(none, "k", 1); }), "Error: not found stage");
    EXPECT_EQ(assertionMessage([&] { m.set(1, none, 1); }), "Error: not found key");
    EXPECT_EQ(assertionMessage([&] { m.set(1, "k", none); }), "Error: not found value");
    // The messages are compared in full, including the space before the colon here and the one at
    // the end.
    EXPECT_EQ(assertionMessage([&] { m.getStageInfo(none); }), "Error : not found stage ");
}

TEST(ConversationModel, ContentIsBuiltOnceWhenHomeOrGachaFirstLoads) {
    for (int view = 0; view < 2; ++view) {
        TestApp t;
        ConversationModel& m = t->conversation_model;
        EXPECT_FALSE(m.loaded());
        // The view lives for this statement only; what it loaded must remain in the app's model
        // afterwards.
        if (view == 0) game::HomeView home(*t);
        else game::GachaView gacha(*t);
        EXPECT_TRUE(m.loaded());
        m.stageRecord(1)["cleared"] = 1;
        m.load();  // a second load keeps the run's marks
        EXPECT_EQ(m.stageRecord(1)["cleared"], 1);
    }
}

TEST(ConversationModel, BackspaceSurvivesDecoding) {
    TestApp t;
    const json& list = t->conversation_model.stageRecord(1)["conversation"]["after_explode"];
    ASSERT_EQ(list.size(), 18u);
    int withBackspace = 0;
    // Counts rows that contain a backspace, not the backspaces themselves.
    for (const json& row : list) withBackspace += row[1].get<std::string>().find('\b') != std::string::npos;
    EXPECT_EQ(withBackspace, 1);
}

TEST(ConversationModel, InitMakesTenFreshRecordsAndAnEmptyIntroduction) {
    TestApp t;
    ConversationModel& m = t->conversation_model;
    // Loading first fills all the lists, so the checks below can show which ones init() blanks and
    // which it leaves.
    m.load();
    m.init();
    ASSERT_EQ(m.stages().size(), 10u);
    for (const json& record : m.stages()) {
        EXPECT_EQ(record["title"], "");
        EXPECT_EQ(record["sampleName"], "");
        EXPECT_EQ(record["image"], json::object());
        EXPECT_EQ(record["conversation"], json::object());
    }
    EXPECT_EQ(m.tutorial(), json::array());
    EXPECT_EQ(m.charge_tutorial().size(), 10u) << "init leaves the other lists";
}
