/*
 * Reads JSON values in two ways that differ at gaps. The table functions go past a null and keep
 * each entry's key or position, while the array functions that select, sort or append stop at the
 * first null. The two meet in table::pick, which sorts the keys in the mixed order and lets
 * array::pick choose among them, so a chooser's number means the same key for the same entries.
 */
#include "Module/table/table.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

namespace game {

namespace {

// The key as the mixed order sees it: a whole number for "2", else the text.
json keyValue(const std::string& key) {
    // The round trip through std::to_string keeps a key as text unless it is the plain spelling of
    // its number: "2" becomes 2, while "02" and "-0" stay text. asMapKey relies on this to get the
    // original key back.
    long long n = 0;
    const char* end = key.data() + key.size();
    auto [p, ec] = std::from_chars(key.data(), end, n);
    if (ec == std::errc() && p == end && !key.empty() && std::to_string(n) == key) return n;
    return key;
}

// Elements from position 1 up to the first missing one.
std::size_t length(const json& list) {
    if (!list.is_array()) return 0;
    // [5,null,7] has length 1, although last gives 3 for it.
    std::size_t n = 0;
    while (n < list.size() && !list[n].is_null()) n++;
    return n;
}

json asMapKey(const json& key) { return key.is_string() ? key : json(key.dump()); }

}  // namespace

namespace table {

Chooser randomChooser(pf::Runtime& runtime) {
    // The chooser holds runtime by reference, so runtime must outlive it.
    return [&runtime](int length) { return runtime.randomInt(1, length); };
}

bool mixedLess(const json& a, const json& b) {
    auto rank = [](const json& v) {
        if (v.is_number()) return 0;
        if (v.is_string()) return 1;
        throw std::invalid_argument("no place in the mixed order for " + v.dump());
    };
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    if (ra == 0) return a.get<double>() < b.get<double>();
    return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
}

json copy(const json& map) { return map; }
json clone(const json& map) { return map; }

json& move(const json& source, json& target) {
    // Copying first lets source and target be the same value; a separate source is left unchanged.
    json entries = source;
    target = std::move(entries);
    return target;
}

json keys(const json& map) {
    json out = json::array();
    if (map.is_object()) {
        for (auto it = map.begin(); it != map.end(); ++it) out.push_back(keyValue(it.key()));
    } else if (map.is_array()) {
        for (std::size_t i = 0; i < map.size(); i++)
            if (!map[i].is_null()) out.push_back(i + 1);
    }
    std::stable_sort(out.begin(), out.end(), mixedLess);
    return out;
}

long long last(const json& map) {
    long long best = 0;
    for (const json& k : keys(map))
        if (k.is_number_integer() && k.get<long long>() > best) best = k.get<long long>();
    return best;
}

std::pair<json, json> dichotomy(const json& map, const Predicate& predicate) {
    if (map.is_array()) {
        // A list read as a map: every element keeps its position, so each
        // side has nulls where the other side's elements (and gaps) were.
        json yes = json::array(), no = json::array();
        // Writing past the end of a JSON array fills the skipped positions with null: [4,7,6]
        // split by evenness gives [4,null,6] and [null,7].
        for (std::size_t i = 0; i < map.size(); i++)
            if (!map[i].is_null()) (predicate(map[i]) ? yes : no)[i] = map[i];
        return {yes, no};
    }
    json yes = json::object(), no = json::object();
    if (map.is_object())
        for (auto it = map.begin(); it != map.end(); ++it)
            (predicate(it.value()) ? yes : no)[it.key()] = it.value();
    return {yes, no};
}

json filter(const json& map, const Predicate& predicate) { return dichotomy(map, predicate).first; }

std::optional<std::pair<json, json>> pick(json& map, const Chooser& chooser) {
    json ks = keys(map);
    // A chooser position outside the key list comes back as null and ends as nullopt, with map
    // unchanged.
    json key = array::pick(ks, chooser);
    if (key.is_null()) return std::nullopt;
    json value;
    if (map.is_array()) {
        std::size_t i = key.get<std::size_t>() - 1;
        value = map[i];
        // Set to null, not erased, so that the later elements keep their positions.
        map[i] = nullptr;
    } else {
        json k = asMapKey(key);
        value = map[k.get<std::string>()];
        map.erase(k.get<std::string>());
    }
    return std::make_pair(key, value);
}

}  // namespace table

namespace array {

json copy(const json& list) { return table::copy(list); }
json clone(const json& list) { return table::clone(list); }
json& move(const json& source, json& target) { return table::move(source, target); }
json keys(const json& list) { return table::keys(list); }
long long last(const json& list) { return table::last(list); }

void mix_sort(json& list) {
    if (!list.is_array()) return;
    // Only the part before the first gap is sorted, as mixedLess throws on a null:
    // [3,"a",1,null,0] becomes [1,3,"a",null,0].
    std::size_t n = length(list);
    std::stable_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n), table::mixedLess);
}

json& fill(json& list, const json& value) {
    if (!list.is_array()) return list;
    // last finds the highest filled position, so trailing nulls stay: [1,null,3,null] filled with
    // 0 gives [1,0,3,null].
    long long upTo = last(list);
    for (long long i = 0; i < upTo; i++)
        if (list[static_cast<std::size_t>(i)].is_null()) list[static_cast<std::size_t>(i)] = value;
    return list;
}

// Unlike in table::dichotomy, the sides are packed: [4,7,6] split by evenness gives [4,6] and [7].
std::pair<json, json> dichotomy(const json& list, const Predicate& predicate) {
    json yes = json::array(), no = json::array();
    for (std::size_t i = 0, n = length(list); i < n; i++) (predicate(list[i]) ? yes : no).push_back(list[i]);
    return {yes, no};
}

json filter(const json& list, const Predicate& predicate) { return dichotomy(list, predicate).first; }

json unique(const json& list) {
    json out = json::array();
    // JSON equality compares numbers by value, so [1,1.0,"1"] gives [1,"1"].
    for (std::size_t i = 0, n = length(list); i < n; i++)
        if (std::find(out.begin(), out.end(), list[i]) == out.end()) out.push_back(list[i]);
    return out;
}

json& join(json& first, const std::vector<json>& further) {
    // A first that is not a list loses its value here. Joining [1] with [2,null,3], 4 and [[5]]
    // gives [1,2,4,[5]]: each list is read up to its gap and opened one level only.
    if (!first.is_array()) first = json::array();
    for (const json& v : further) {
        if (v.is_array())
            for (std::size_t i = 0, n = length(v); i < n; i++) first.push_back(v[i]);
        else
            first.push_back(v);
    }
    return first;
}

json pick(json& list, const Chooser& chooser) {
    const std::size_t n = length(list);
    if (n == 0) return nullptr;
    const int at = chooser(static_cast<int>(n));
    if (at < 1 || static_cast<std::size_t>(at) > n) return nullptr;
    json value = list[static_cast<std::size_t>(at) - 1];
    // Erasing moves the later elements down, so no gap is left.
    list.erase(static_cast<std::size_t>(at) - 1);
    return value;
}

}  // namespace array
}  // namespace game
