// The player record: pocket money, owned cards, story stage, flags and ad
// gates, held in app.playerInfoData and written whole, as one JSON object,
// to "playerInfo.txt" in the documents folder whenever it changes here.
//
// The record has 22 fields (fields() below). Loading fills a fresh record
// with those 22 only, converting stored numbers leniently (a number, or a
// text that reads as one; else the default) and taking the others as
// stored (the default only for a missing, null or false value).
// gacha_data is always a list of at least 100 entries: a stored value that
// is no list, or a shorter list, reads its missing entries as 0 (locked).
//
// Events: "playerInfo-reload" with data = the record, after every save
// through set, setAll and reload.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"

namespace game {

using json = nlohmann::json;

class App;

class PlayerInfo : public EventEmitter {
public:
    static constexpr const char* kFile = "playerInfo.txt";
    static constexpr std::size_t kCards = 100;

    enum class Kind { Number, AsStored };
    struct Field {
        const char* key;
        Kind kind;
        json fallback;  // null: no default, the key stays absent
    };
    // The 22 fields in the order setAll takes them.
    static const std::vector<Field>& fields();

    explicit PlayerInfo(App& app);

    // Stores value under key (any key), then reload. A missing key throws
    // AssertionError("Fatal error : not found key"); a null or false value
    // "Fatal error : not found value".
    void set(const std::optional<std::string>& key, const json& value);
    // Writes the 22 fields from data (converted and defaulted); other keys
    // of the record stay, other keys of data are ignored. is_debug 1 turns
    // test mode on. Then reload. Null data throws
    // AssertionError("Fatal error : not found data").
    void setAll(const json& data);
    // save, then "playerInfo-reload".
    void reload();
    // Writes the record; 0, or -1 when there is no record (null).
    int save();
    // Reads the file into the record through setAll: 0; -1 when the file is
    // missing or does not hold a JSON object (the record is untouched).
    int load();
    // load, or the default record (saved) when that fails.
    void init();
    // "Images/mirou/00N.png", N = floor((owned + 1) / 10) within 1..8.
    std::string getMirou() const;
    // "Images/home/bg00N.jpg", N = floor((owned + 1) / 20) within 1..4.
    std::string getBg() const;
    // An empty record in memory and no file; no save, no event.
    void reset();

    // Entries of gacha_data equal to the number 1.
    int ownedCount() const;

private:
    App& app_;
};

}  // namespace game
