/*
 * Keeps the player record in app_.playerInfoData and mirrors it to a file as JSON. Changes made
 * through set and setAll end in reload, which writes the file first and then tells listeners. At
 * start, init tries load and falls back to setAll with an empty object, so both ways run through
 * the same defaulting loop. reset bypasses this path, and a later init brings the defaults back.
 */
#include "Controller/playerInfo.h"

#include <algorithm>
#include <cmath>

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "Module/lib/Lib.h"

namespace game {

namespace {

json zeros(std::size_t n) { return json(std::vector<int>(n, 0)); }

// The stored card list with its missing and null entries read as locked.
json cardList(const json& stored) {
    // setAll calls this after the default is chosen, so a stored text or number ends as 100 zeros
    // here. A list longer than kCards keeps its extra entries.
    if (!stored.is_array()) return zeros(PlayerInfo::kCards);
    json list = stored;
    for (json& entry : list)
        if (entry.is_null()) entry = 0;
    while (list.size() < PlayerInfo::kCards) list.push_back(0);
    return list;
}

}  // namespace

const std::vector<PlayerInfo::Field>& PlayerInfo::fields() {
    static const std::vector<Field> table = {
        {"strength", Kind::Number, 0},
        {"money", Kind::Number, 7000},
        {"obj", Kind::Number, nullptr},
        {"objLimit", Kind::Number, 13},
        {"charge_diff", Kind::Number, 3600},
        {"chargeShare", Kind::Number, 0},
        {"recoveryTime", Kind::Number, nullptr},
        {"conv_type", Kind::AsStored, "prev_explode"},
        {"play_stage", Kind::Number, 1},
        {"twitter", Kind::Number, 0},
        {"review", Kind::Number, 0},
        {"tutorial", Kind::Number, 0},
        {"lap", Kind::Number, 0},
        {"interstitial", Kind::Number, 0},
        {"ads_stage", Kind::Number, 0},
        {"ads_switch", Kind::AsStored, "banner"},
        {"login_num", Kind::Number, 0},
        {"is_debug", Kind::Number, 0},
        {"share_date", Kind::Number, 0},
        {"storyPhase", Kind::Number, 1},
        {"mirou_id", Kind::Number, 1},
        {"gacha_data", Kind::AsStored, zeros(kCards)},
    };
    return table;
}

PlayerInfo::PlayerInfo(App& app) : app_(app) {}

void PlayerInfo::set(const std::optional<std::string>& key, const json& value) {
    gameAssert(key.has_value(), "Fatal error : not found key");
    // A flag has to be stored as 0 or 1, since false counts as no value and throws.
    gameAssert(convert::present(value), "Fatal error : not found value");
    json& record = app_.playerInfoData;
    if (!record.is_object()) record = json::object();
    record[*key] = value;
    reload();
}

void PlayerInfo::setAll(const json& data) {
    gameAssert(!data.is_null(), "Fatal error : not found data");
    json& record = app_.playerInfoData;
    if (!record.is_object()) record = json::object();
    // Stands for an absent key, so the conversion below treats a missing value and a stored null
    // alike.
    static const json kNone;
    for (const Field& f : fields()) {
        const json* stored = &kNone;
        if (data.is_object()) {
            auto it = data.find(f.key);
            if (it != data.end()) stored = &*it;
        }
        json value;
        if (f.kind == Kind::Number)
            value = convert::numberOr(*stored, f.fallback);
        else
            value = convert::present(*stored) ? *stored : f.fallback;
        if (std::string(f.key) == "gacha_data") value = cardList(value);
        // Only obj and recoveryTime have no default. Erasing also drops a value left from before,
        // so readers find no key instead of a null.
        if (value.is_null())
            record.erase(f.key);
        else
            record[f.key] = std::move(value);
    }
    // The loop has just stored is_debug as a number, so the lookup adds no null key. The switch is
    // only turned on here; a later 0 leaves it as it is.
    if (record["is_debug"] == 1) app_.switches.isTested = true;
    reload();
}

void PlayerInfo::reload() {
    save();
    dispatchEvent(json{{"name", "playerInfo-reload"}, {"data", app_.playerInfoData}});
}

int PlayerInfo::save() {
    if (app_.playerInfoData.is_null()) return -1;
    app_.lib.writeText(kFile, app_.playerInfoData.dump());
    return 0;
}

int PlayerInfo::load() {
    auto text = app_.lib.readText(kFile);
    if (!text) return -1;
    json data = convert::decodeRecord(*text);
    if (!data.is_object()) return -1;
    // This also writes the file back with the defaults filled in and sends the reload event.
    setAll(data);
    return 0;
}

void PlayerInfo::init() {
    if (load() == -1) {
        setAll(json::object());
        save();
    }
}

int PlayerInfo::ownedCount() const {
    const json* cards = convert::member(app_.playerInfoData, "gacha_data");
    if (!cards || !cards->is_array()) return 0;
    return static_cast<int>(std::count_if(cards->begin(), cards->end(), [](const json& entry) {
        // The text "1" and the value true don't count as owned.
        return entry.is_number() && entry == 1;
    }));
}

std::string PlayerInfo::getMirou() const {
    // The added 1 raises the level one card before the round number: 18 owned gives 19 / 10 = 1,
    // 19 gives 2, and from 79 on it stays at 8.
    const int level = std::clamp((ownedCount() + 1) / 10, 1, 8);
    return app_.settings.ImgDir + "mirou/00" + std::to_string(level) + ".png";
}

std::string PlayerInfo::getBg() const {
    // 38 owned gives 39 / 20 = 1, 39 gives 2, and 79 or more gives 4.
    const int level = std::clamp((ownedCount() + 1) / 20, 1, 4);
    return app_.settings.ImgDir + "home/bg00" + std::to_string(level) + ".jpg";
}

void PlayerInfo::reset() {
    app_.playerInfoData = json::object();
    app_.lib.deleteDocument(std::string(kFile));
}

}  // namespace game
