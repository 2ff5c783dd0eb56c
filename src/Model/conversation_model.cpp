/*
 * Decodes the compiled-in story once and answers look-ups from the decoded records. Each accessor
 * calls load first, so no caller has to prepare the content. getData is the path a conversation
 * takes: it picks a tutorial list or goes through getStory, notes the position in the player
 * record, keeps the list in cache_data and sends it to the listeners. Stage arguments of getStory,
 * getImage and set are turned into a record by recordIndex, which holds the range rules in one
 * place.
 */
#include "Model/conversation_model.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "App.h"
#include "Controller/playerInfo.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "Module/display/number.h"

namespace game {

namespace {

// "1st", "2nd", "3rd", "4th" ... "10th" (and 11th to 13th as English has them).
std::string ordinal(int n) {
    const char* suffix = "th";
    // 11, 12 and 13 keep "th" though they end in 1, 2 and 3: 12 % 100 is inside the range and
    // skips the suffix choice, while 22 is outside it and gets "nd".
    if (n % 100 < 11 || n % 100 > 13) {
        if (n % 10 == 1) suffix = "st";
        else if (n % 10 == 2) suffix = "nd";
        else if (n % 10 == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

json emptyStageRecord() {
    return {{"id", 0}, {"title", ""}, {"sampleName", ""}, {"image", json::object()},
            {"conversation", json::object()}};
}

// A compiled-in text that is not what the build expects is a fault of the
// program, not of a player: it stops the build of the content at once.
[[noreturn]] void contentFault(const std::string& what) {
    throw std::logic_error("story content: " + what);
}

json parseContent(std::string_view text, const std::string& name) {
    // With exceptions turned off the parser hands back a discarded value for bad text, so a syntax
    // error and a wrong top-level type end in the same fault message.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) contentFault(name + " is not a JSON object");
    return value;
}

json takeList(json& from, const char* key, const std::string& name) {
    auto it = from.find(key);
    if (it == from.end() || !it->is_array()) contentFault(name + " has no list " + key);
    // The list is moved out, not copied, which leaves a null under the key; each key can be taken
    // only once from a source.
    return std::move(*it);
}

bool isTutorialList(const json& list) {
    if (!list.is_string()) return false;
    const auto& name = list.get_ref<const std::string&>();
    for (const char* n : ConversationModel::kTutorialLists)
        if (name == n) return true;
    return false;
}

}  // namespace

ConversationModel::ConversationModel(App& app) : app_(app) {}

void ConversationModel::load() {
    if (loaded_) return;
    stage_ = json::array();
    // The loop below writes element s - 1 for each s up to stageNum, so this must equal the number
    // of records init makes.
    stageNum = 10;
    init();

    json lists = parseContent(story::tutorialText(), "tutorial lists");
    tutorial_ = takeList(lists, "tutorial", "tutorial lists");
    charge_tutorial_ = takeList(lists, "charge_tutorial", "tutorial lists");
    charge_tutorial2_ = takeList(lists, "charge_tutorial2", "tutorial lists");
    charge_tutorial3_ = takeList(lists, "charge_tutorial3", "tutorial lists");

    for (int s = 1; s <= stageNum; ++s) {
        const std::string name = "stage " + std::to_string(s);
        json source = parseContent(story::stageText(s), name);
        auto sampleName = source.find("sampleName");
        if (sampleName == source.end() || !sampleName->is_string()) contentFault(name + " has no sampleName");
        auto conversation = source.find("conversation");
        if (conversation == source.end() || !conversation->is_object())
            contentFault(name + " has no conversation");

        json& record = stage_[static_cast<std::size_t>(s - 1)];
        record["id"] = s;
        // The title is built before the next line moves the sampleName text away; for stage 2 it
        // is "2nd " and that name.
        record["title"] = ordinal(s) + " " + sampleName->get<std::string>();
        record["sampleName"] = std::move(*sampleName);
        for (const char* phase : kPhases)
            record["conversation"][phase] = takeList(*conversation, phase, name);
    }
    // Set only after every text has passed. If one throws, the next call starts over from the
    // fresh records of init instead of serving half a story.
    loaded_ = true;
}

// Must run before loaded_ is set: load returns early after that and would not fill the emptied
// records again.
void ConversationModel::init() {
    stage_ = json::array();
    for (int s = 0; s < 10; ++s) stage_.push_back(emptyStageRecord());
    tutorial_ = json::array();
}

// Gives the live records, so marks a caller adds stay for the run and show up in later look-ups.
json& ConversationModel::stages() {
    load();
    return stage_;
}

json& ConversationModel::stageRecord(int s) {
    load();
    if (s < 1 || s > static_cast<int>(stage_.size())) throw std::out_of_range("no stage " + std::to_string(s));
    return stage_[static_cast<std::size_t>(s - 1)];
}

json& ConversationModel::tutorial() {
    load();
    return tutorial_;
}
json& ConversationModel::charge_tutorial() {
    load();
    return charge_tutorial_;
}
json& ConversationModel::charge_tutorial2() {
    load();
    return charge_tutorial2_;
}
json& ConversationModel::charge_tutorial3() {
    load();
    return charge_tutorial3_;
}

json ConversationModel::getData(const json& list, const json& phase) {
    gameAssert(convert::present(list), "Error: not found stg");
    load();

    json found;
    if (isTutorialList(list)) {
        const auto& name = list.get_ref<const std::string&>();
        if (name == "tutorial") {
            found = tutorial_;
            // Only the introduction is noted as a position; the charge tutorials leave conv_type
            // as it was.
            app_.playerInfo.set("conv_type", "tutorial");
        } else if (name == "charge_tutorial") {
            found = charge_tutorial_;
        } else if (name == "charge_tutorial2") {
            found = charge_tutorial2_;
        } else {
            found = charge_tutorial3_;
        }
    } else if (auto s = convert::toNumber(list)) {
        const double given = s->get<double>();
        // Asking for 3 with "after_explode" plays stage 2's list, yet play_stage below becomes 3.
        // Asking for 1 gives 0, which recordIndex raises to stage 1 again.
        const double listStage = (phase.is_string() && phase == "after_explode") ? given - 1 : given;
        // Throws when phase is absent, before the player record is touched.
        found = getStory(convert::numberValue(listStage), phase);
        app_.playerInfoData["play_stage"] = *s;
        app_.playerInfoData["conv_type"] = phase;
        app_.playerInfo.save();
    }

    // getStory's -1 and null both fail this test, as does an argument that was neither a list name
    // nor a number. The old cache is dropped so that nobody replays the previous list.
    if (!found.is_array()) {
        cache_data = nullptr;
        return -1;
    }
    // Copied first, because the next line moves the list into the event.
    cache_data = found;
    json event = {{"name", kGetDataEvent}, {"data", std::move(found)}, {"phase", phase}, {"stage", list}};
    dispatchEvent(event);
    return nullptr;
}

// "3" and 3 give index 2, and 0 or 0.5 is raised to stage 1 and gives 0. 2.5 and 11 give -1, since
// the raise comes before the test for whole numbers.
int ConversationModel::recordIndex(const json& stage) const {
    auto n = convert::toNumber(stage);
    if (!n) return -1;
    double s = n->get<double>();
    if (s < 1) s = 1;
    if (s > stageNum || s != std::floor(s) || s > static_cast<double>(stage_.size())) return -1;
    return static_cast<int>(s) - 1;
}

json ConversationModel::getStory(const json& stage, const json& phase) {
    gameAssert(convert::present(stage), "Error: not found stage");
    gameAssert(convert::present(phase), "Error: not found conv_type");
    load();
    // Tested ahead of recordIndex, whose -1 would not tell a stage past the end (-1 to the caller)
    // from one that is merely not whole (null).
    if (auto n = convert::toNumber(stage); n && n->get<double>() > stageNum) return -1;
    const int index = recordIndex(stage);
    if (index < 0 || !phase.is_string()) return nullptr;
    const json& conversation = stage_[static_cast<std::size_t>(index)]["conversation"];
    auto it = conversation.find(phase.get<std::string>());
    return it == conversation.end() ? json() : *it;
}

json ConversationModel::getImage(const json& stage, const json& phase) {
    gameAssert(convert::present(stage), "Error : not found stage");
    gameAssert(convert::present(phase), "Error : not found phase");
    load();
    // A stage past the end gives null here, not the -1 of getStory.
    const int index = recordIndex(stage);
    if (index < 0 || !phase.is_string()) return nullptr;
    const json& image = stage_[static_cast<std::size_t>(index)]["image"];
    auto it = image.find(phase.get<std::string>());
    return it == image.end() ? json() : *it;
}

void ConversationModel::set(const json& stage, const json& key, const json& value) {
    gameAssert(convert::present(stage), "Error: not found stage");
    gameAssert(convert::present(key), "Error: not found key");
    gameAssert(convert::present(value), "Error: not found value");
    load();
    const int index = recordIndex(stage);
    if (index < 0) return;
    // present has already refused false, so a boolean key can only be true. A list or object key
    // is stored under its JSON text.
    std::string name;
    if (key.is_string()) name = key.get<std::string>();
    else if (key.is_number()) name = numberText(key.get<double>());
    else if (key.is_boolean()) name = "true";
    else name = key.dump();
    // The key shares the record with the loaded fields: "title" or "conversation" as key replaces
    // that part of the content for the rest of the run.
    stage_[static_cast<std::size_t>(index)][name] = value;
}

json ConversationModel::getStageInfo(const json& stage) {
    gameAssert(convert::present(stage), "Error : not found stage ");
    if (auto n = convert::toNumber(stage); n && n->get<double>() > stageNum) return -1;
    return json::object();
}

}  // namespace game
