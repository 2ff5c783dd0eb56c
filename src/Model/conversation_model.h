// The story mode's dialogue store: the whole scripted dialogue of the ten
// stages and the four tutorial lists, and the look-ups the conversation
// scene and player use. One object for the run, reached under both of its
// module names (app.chatContents_model, the content, and
// app.conversation_model, the operations on it): listeners added through one
// name hear what is dispatched through the other.
//
// The content is compiled into the program (one JSON text per stage and one
// for the tutorial lists, from src/Model/story/) and decoded once, the first
// time anything needs it (load(), which the home and gacha views call when
// they are made); it never changes afterwards except for the `cleared` marks
// the story list adds to stage records.
//
// A stage record: {"id": s, "title": "1st ...", "sampleName": "...",
// "image": {}, "conversation": {five phases}}; element s - 1 of stages() is
// stage s. A dialogue list is a JSON list of rows, each a list of two texts:
// the speaker code ("A" to "E") and the text.
//
// Events: "conversation_model-get-data" with data (the list found), phase
// (getData's phase argument) and stage (getData's list argument as given).
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"

namespace game {

using json = nlohmann::json;

class App;

class ConversationModel : public EventEmitter {
public:
    static constexpr const char* kGetDataEvent = "conversation_model-get-data";
    // The five phases of a stage in the order a stage plays them.
    static constexpr std::array<const char*, 5> kPhases = {
        "prev_explode", "prev_charge", "after_charge", "after_conversation", "after_explode"};
    // The four lists that are not a stage's, by name.
    static constexpr std::array<const char*, 4> kTutorialLists = {
        "tutorial", "charge_tutorial", "charge_tutorial2", "charge_tutorial3"};

    explicit ConversationModel(App& app);

    // The number of stages.
    int stageNum = 10;

    // Builds the content the first time it is called (every accessor below
    // calls it); later calls do nothing.
    void load();
    bool loaded() const { return loaded_; }

    // The ten stage records; element s - 1 is stage s.
    json& stages();
    // Stage s's record (1 to stageNum); throws std::out_of_range otherwise.
    json& stageRecord(int s);
    // The story's introduction, played before stage 1 (34 rows).
    json& tutorial();
    // The mini-game tutorial in three parts (10, 3 and 13 rows).
    json& charge_tutorial();
    json& charge_tutorial2();
    json& charge_tutorial3();

    // Makes stage hold ten fresh records (empty image and conversation,
    // empty title and sampleName) and tutorial an empty list. The build
    // calls it once before it fills the content; nothing else does.
    void init();

    // The list last found by getData; null until then and after a getData
    // that found none.
    json cache_data;

    // Finds a list: list is a stage number or the name of a tutorial list.
    // "tutorial" stores conv_type "tutorial" through playerInfo.set; the
    // three charge tutorials store nothing; a stage number s plays stage
    // s - 1's list for "after_explode" (stage s's otherwise) and writes
    // play_stage s and conv_type phase into the player record, then saves
    // it, whether or not a list was found. The list goes into cache_data
    // and out in "conversation_model-get-data"; the result is null, or -1
    // (nothing dispatched, cache_data null) when no list was found.
    // A text that reads as a number counts as that stage number; any other
    // list argument finds nothing and stores nothing.
    // Throws AssertionError("Error: not found stg") without a list.
    json getData(const json& list, const json& phase = nullptr);

    // Stage stage's list for phase: a stage below 1 counts as 1, one above
    // stageNum gives -1; a phase the stage lacks (or a stage number that is
    // not whole) gives null. Throws "Error: not found stage" without a
    // stage, "Error: not found conv_type" without a phase.
    json getStory(const json& stage, const json& phase);

    // The stage record's picture for phase: always null (no stage has any).
    // Throws "Error : not found stage" / "Error : not found phase".
    json getImage(const json& stage, const json& phase);

    // Stores value in stage's record under the text form of key (numbers in
    // general format). Nothing for a stage that has no record. Throws
    // "Error: not found stage", "Error: not found key", "Error: not found
    // value".
    void set(const json& stage, const json& key, const json& value);

    // -1 above stageNum, else a new empty record. Throws
    // "Error : not found stage " without a stage.
    json getStageInfo(const json& stage);

private:
    // A stage record index 0..stageNum-1 for a stage number that has a
    // record, or -1.
    int recordIndex(const json& stage) const;

    App& app_;
    bool loaded_ = false;
    json stage_ = json::array();
    json tutorial_ = json::array();
    json charge_tutorial_ = json::array();
    json charge_tutorial2_ = json::array();
    json charge_tutorial3_ = json::array();
};

// The compiled-in content texts (generated from src/Model/story/*.json):
// the tutorial lists' JSON text and stage s's JSON text (1 to 10).
namespace story {
std::string_view tutorialText();
std::string_view stageText(int s);
}  // namespace story

}  // namespace game
