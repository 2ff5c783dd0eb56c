// List and map helpers of the in-house library, on JSON values.
//
// A list is a JSON array read from position 1 (the first element) up to its
// first missing position; a null element is a missing position. A map is a
// JSON object in its own order; a key written as a whole number ("2") is a
// number key. The mixed order puts numbers before texts, numbers by value
// and texts by byte order; any other kind of value has no place in it and
// throws std::invalid_argument.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime.h"

namespace game {

using json = nlohmann::json;

namespace table {

using Predicate = std::function<bool(const json& value)>;
// Given the number of elements, the position (1-based) to take.
using Chooser = std::function<int(int length)>;

// The default chooser: a uniform draw from 1 to the length with the
// runtime's shared generator.
Chooser randomChooser(pf::Runtime& runtime);

// True when a goes before b in the mixed order.
bool mixedLess(const json& a, const json& b);

json copy(const json& map);   // same entries
json clone(const json& map);  // nested maps cloned at every depth
// Empties target, copies every entry of source into it; returns target.
json& move(const json& source, json& target);
// The keys in the mixed order (number keys as numbers; a list's positions).
json keys(const json& map);
// The largest number key above 0, or 0.
long long last(const json& map);
// The entries for which predicate holds, and the others, with their keys.
std::pair<json, json> dichotomy(const json& map, const Predicate& predicate);
json filter(const json& map, const Predicate& predicate);
// Takes a key (pick of the keys in the mixed order), removes its entry and
// gives key and value; nullopt for an empty map.
std::optional<std::pair<json, json>> pick(json& map, const Chooser& chooser);

}  // namespace table

namespace array {

using table::Chooser;
using table::Predicate;

json copy(const json& list);
json clone(const json& list);
json& move(const json& source, json& target);
json keys(const json& list);
long long last(const json& list);
// Sorts in place in the mixed order.
void mix_sort(json& list);
// value in every missing position from 1 to last(list); returns list.
json& fill(json& list, const json& value);
std::pair<json, json> dichotomy(const json& list, const Predicate& predicate);
json filter(const json& list, const Predicate& predicate);
// Each value's first occurrence, in order.
json unique(const json& list);
// Appends to first the elements of each further list, and each other value
// itself; returns first.
json& join(json& first, const std::vector<json>& further);
// Removes and gives the element at chooser(length) (by default a uniform
// draw from 1 to the length with the shared generator); null for an empty
// list or a position outside it.
json pick(json& list, const Chooser& chooser);

}  // namespace array
}  // namespace game
