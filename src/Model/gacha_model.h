// The card catalogue: the project's own resource "Model/gacha.json", read
// once, when the gacha, the collection book or the card pop-up first needs
// it (the start-up reads it early, so that a broken file stops the app at
// once with one clear message).
//
// The file is one JSON list; the element at position k (from 1) is card k,
// itself a list of five: an unread value, the title, the description, the
// picture path (relative to the resource folder) and the rarity, the JSON
// number 1, 2, 3 or 4.
//
// What the rest of the game relies on, checked when the file is read:
// - 1 to 100 cards (the player record keeps 100 ownership flags);
// - every card a list of five with texts at positions 2 to 4 (the picture
//   path not empty) and a whole number 1 to 4 at position 5;
// - every rarity 1 to 4 has cards, and the cards of one rarity stand at
//   consecutive ids (a draw picks between a rarity's first and last id).
// A file that breaks any of these throws CatalogueError naming the file, the
// card and the rule. Whether a card's picture exists is not checked here: a
// missing picture shows as an empty group, and the card still opens.
//
// Dispatches nothing.
#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"

namespace game {

using json = nlohmann::json;

class App;

// A catalogue that cannot be used: missing, not JSON, or breaking a rule.
class CatalogueError : public std::runtime_error {
public:
    explicit CatalogueError(const std::string& message) : std::runtime_error(message) {}
};

// One card as the model hands it out.
struct CardEntry {
    int id = 0;          // its position in the catalogue, from 1
    std::string title;
    std::string text;
    std::string image;   // picture path in the resource folder
    int rare = 0;        // 1 to 4
};

class GachaModel : public EventEmitter {
public:
    static constexpr const char* kFile = "Model/gacha.json";
    static constexpr std::size_t kMaxCards = 100;
    static constexpr int kRarities = 4;

    explicit GachaModel(App& app);

    // Reads and checks the catalogue the first time; later calls do nothing.
    // Throws CatalogueError (and stays unloaded) when the file is broken.
    void load();
    bool loaded() const { return loaded_; }

    // Rebuilds data, one entry per card, and returns it (ascending ids).
    const std::map<int, CardEntry>& getContents();

    // The card's fields; id may be a number or a text that reads as one
    // ("7" and 7 name the same card). An id that names no card throws
    // std::out_of_range.
    std::string getTitle(const json& id);
    std::string getText(const json& id);
    std::string getImage(const json& id);
    int getRare(const json& id);
    // The whole entry of a card, under the same rule.
    const CardEntry& entry(const json& id);

    json content = json::array();   // the decoded list as read
    std::map<int, CardEntry> data;  // id -> card entry

private:
    App& app_;
    bool loaded_ = false;
};

}  // namespace game
