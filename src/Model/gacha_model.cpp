/*
 * Turns the catalogue file into card entries and refuses it as a whole if any rule is broken. load
 * reads, parses and checks before it stores anything; getContents then builds the map that entry
 * searches, and the four field getters go through entry. The checks stop at the first broken rule,
 * so one message names one card.
 */
#include "Model/gacha_model.h"

#include <set>

#include "App.h"
#include "Module/convert/convert.h"
#include "Module/lib/Lib.h"

namespace game {

namespace {

std::string where(std::size_t id) { return std::string("card ") + std::to_string(id) + ": "; }

// The rules of the file header: each broken one is one message.
void check(const json& cards) {
    const std::string file = std::string("card catalogue \"") + GachaModel::kFile + "\": ";
    if (!cards.is_array()) throw CatalogueError(file + "expected a JSON list of cards");
    if (cards.empty()) throw CatalogueError(file + "has no cards");
    if (cards.size() > GachaModel::kMaxCards)
        throw CatalogueError(file + "has " + std::to_string(cards.size()) + " cards; the player record keeps " +
                             std::to_string(GachaModel::kMaxCards));
    int last = 0;
    // Holds each rarity whose run of cards has begun. Rarities 1, 1, 2, 1 fail at card 4: it
    // differs from the last one, 2, and 1 is already in the set.
    std::set<int> done;
    for (std::size_t i = 0; i < cards.size(); i++) {
        const json& c = cards[i];
        // Messages count cards from 1, as the ids do, while i counts from 0.
        const std::string at = file + where(i + 1);
        // Comes first because the tests below index positions 1 to 4, which is undefined on a
        // shorter const list.
        if (!c.is_array() || c.size() != 5)
            throw CatalogueError(at + "expected a list of five values (unused, title, text, picture, rarity)");
        if (!c[1].is_string()) throw CatalogueError(at + "the title is not a text");
        if (!c[2].is_string()) throw CatalogueError(at + "the description is not a text");
        if (!c[3].is_string() || c[3].get<std::string>().empty())
            throw CatalogueError(at + "the picture path is not a text");
        const json& r = c[4];
        // 3.0 is refused too, as the parser reads it as a float. The range is tested as long long,
        // so a huge number cannot wrap into 1 to 4 when it is read as int.
        if (!r.is_number_integer() || r.get<long long>() < 1 || r.get<long long>() > GachaModel::kRarities)
            throw CatalogueError(at + "the rarity must be the number 1, 2, 3 or 4, not " + r.dump());
        const int rare = r.get<int>();
        if (rare != last) {
            if (done.count(rare))
                throw CatalogueError(at + "the cards of rarity " + std::to_string(rare) +
                                     " must stand at consecutive ids");
            done.insert(rare);
            last = rare;
        }
    }
    for (int rare = 1; rare <= GachaModel::kRarities; rare++)
        if (!done.count(rare)) throw CatalogueError(file + "has no card of rarity " + std::to_string(rare));
}

}  // namespace

GachaModel::GachaModel(App& app) : app_(app) {}

void GachaModel::load() {
    if (loaded_) return;
    const std::string file = std::string("card catalogue \"") + kFile + "\": ";
    auto text = app_.lib.readText(kFile, pf::BaseDir::Resource);
    if (!text) throw CatalogueError(file + "cannot be read from the resource folder");
    json decoded = json::parse(*text, nullptr, false);
    if (decoded.is_discarded()) throw CatalogueError(file + "is not valid JSON");
    check(decoded);
    content = std::move(decoded);
    // Must be set before getContents, which calls load itself and would otherwise recurse without
    // end.
    loaded_ = true;
    getContents();
}

const std::map<int, CardEntry>& GachaModel::getContents() {
    load();
    // Built aside and moved in at the end. This replaces the old entries, so a reference from
    // entry or from an earlier walk through data must not be kept across this call.
    std::map<int, CardEntry> fresh;
    for (std::size_t i = 0; i < content.size(); i++) {
        const json& c = content[i];
        const int id = static_cast<int>(i + 1);
        fresh[id] = CardEntry{id, c[1].get<std::string>(), c[2].get<std::string>(), c[3].get<std::string>(),
                              c[4].get<int>()};
    }
    data = std::move(fresh);
    return data;
}

const CardEntry& GachaModel::entry(const json& id) {
    load();
    auto n = convert::toNumber(id);
    if (n && n->is_number_integer()) {
        auto it = data.find(n->get<int>());
        if (it != data.end()) return it->second;
    } else if (n && n->is_number_float()) {
        // A float names a card only when it is whole: 7.0 finds card 7, while 7.5 is cut to 7,
        // finds the same card and fails the comparison.
        const double d = n->get<double>();
        auto it = data.find(static_cast<int>(d));
        if (it != data.end() && static_cast<double>(it->first) == d) return it->second;
    }
    // Reached by ids outside the catalogue and by values that do not read as a number.
    throw std::out_of_range("gacha_model: no card " + id.dump());
}

std::string GachaModel::getTitle(const json& id) { return entry(id).title; }
std::string GachaModel::getText(const json& id) { return entry(id).text; }
std::string GachaModel::getImage(const json& id) { return entry(id).image; }
int GachaModel::getRare(const json& id) { return entry(id).rare; }

}  // namespace game
