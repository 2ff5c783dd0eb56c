// The prize wheel's prizes: the table of twelve sectors, the sector under
// the pointer for a rotation of the wheel, and the prize effects.
//
// A prize entry is the record {"key": kind, "value": amount}. Kinds:
//     1  the player record's exp_num + value (1 when value is no number)
//     2  the counter "strength" + value (5 when no number)
//     3  one ticket from the server ("incentive/share.php" with the type
//        "roulette-" and the local time as YYYYmmddHHMMSS); value unused
//     4  the player record's rarity + value (3 when no number)
// Each is followed by a system alert with an empty title and "OK".
//
// exp_num and rarity are counted from 0 when the record has none (or holds
// no number there). They are not among the record's own fields, so the
// record's load at each start drops them: each run counts afresh.
//
// Events: "roulette_model-get" with data = the entry, from get.
#pragma once

#include <array>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"

namespace game {

using json = nlohmann::json;

class App;

class RouletteModel : public EventEmitter {
public:
    static constexpr int kSectors = 12;
    static constexpr double kSectorDegrees = 30;

    explicit RouletteModel(App& app) : app_(app) {}

    // The twelve entries in sector order (sector 1 first).
    static const std::array<json, kSectors>& prizes();
    // The sector (1 to 12) under the pointer for a wheel rotation in
    // degrees: a = |rotation|, d = floor(a mod 360), floor(d / 30) + 1. A
    // rotation that is not finite counts as 0.
    static int sector(double rotation);

    // The entry of sector(rotation); dispatches "roulette_model-get" and
    // returns it.
    json get(double rotation);
    // Applies the prize of entry (see above); an entry of any other kind, or
    // no record, does nothing.
    void publish(const json& entry);
    void init() {}

private:
    void alert(const std::string& text);
    void addToRecord(const char* key, const json& n);

    App& app_;
};

}  // namespace game
