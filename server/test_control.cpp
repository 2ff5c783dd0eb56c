/*
 * Keeps a list of rules that make chosen request paths answer with a set status, a delay, a
 * dropped connection or extra fields. handle adds, lists or clears rules; take is asked with a
 * request's path, merges all matching rules into one result and uses up their counts. Both share
 * the list under one mutex. A rule's remaining count is negative for no limit, otherwise the
 * number of matches still to come.
 */
#include "test_control.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace gameserver {
namespace {

// Parameters come as JSON values or, from a query string, as texts: a
// whole number in [minimum, maximum] either way, never one cut down to fit.
std::optional<int> number(const json& params, const char* key, long long minimum, long long maximum,
                          const std::string& meaning) {
    // Nothing is returned only for an absent key; a value that is present but unusable throws.
    // Callers can thus treat nothing as "not given".
    if (!params.contains(key)) return std::nullopt;
    const json& v = params[key];
    std::optional<long long> n;
    if (v.is_number_unsigned()) {
        // Compared as unsigned before the conversion, since a value above the long long range
        // could otherwise come out negative.
        if (v.get<unsigned long long>() <= static_cast<unsigned long long>(maximum)) n = v.get<long long>();
    } else if (v.is_number_integer()) {
        n = v.get<long long>();
    } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        long long parsed = 0;
        // from_chars skips no spaces and stops at the first character that does not fit, so the
        // end check refuses "12x" and "1.5".
        auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), parsed);
        if (!s.empty() && error == std::errc() && end == s.data() + s.size()) n = parsed;
    }
    if (!n || *n < minimum || *n > maximum) throw ControlError(std::string("parameter '") + key + "' must be " + meaning);
    // Cannot cut the value down, as long as callers pass bounds that fit an int.
    return static_cast<int>(*n);
}

// Indexed by the numeric value of Kind, so the order here must follow the enumerators.
const char* kindName(int kind) {
    static const char* names[] = {"status", "delay", "drop", "fields"};
    return names[kind];
}

}  // namespace

TestControl::Effects TestControl::take(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    Effects effects;
    for (auto& rule : rules_) {
        // An exact match, and stored paths have no leading '/', so the caller must pass the path
        // without one.
        if (rule.path != path && rule.path != "*") continue;
        if (rule.remaining == 0) continue;
        // A rule with times 2 goes from 2 to 1 on the first match and to 0 on the second, after
        // which it is erased below. Negative counts stay untouched.
        if (rule.remaining > 0) --rule.remaining;
        switch (rule.kind) {
            // A later rule replaces an earlier status, whereas delays add up: rules of 100 and 250
            // ms give 350.
            case Kind::Status: effects.status = rule.number; break;
            case Kind::Delay: effects.delayMs += rule.number; break;
            case Kind::Drop: effects.drop = true; break;
            case Kind::Fields: effects.extraFields.update(rule.fields); break;
        }
    }
    rules_.erase(std::remove_if(rules_.begin(), rules_.end(), [](const Rule& r) { return r.remaining == 0; }),
                 rules_.end());
    return effects;
}

json TestControl::handle(const std::string& action, const json& params) {
    if (action == "reset") {
        std::lock_guard<std::mutex> lock(mutex_);
        rules_.clear();
        return {{"result", "success"}};
    }
    if (action == "rules") {
        std::lock_guard<std::mutex> lock(mutex_);
        return {{"result", "success"}, {"rules", describe()}};
    }

    // Starts with a count of -1, which stays when 'times' is left out.
    Rule rule{Kind::Status, "", -1, 0, json()};
    if (action == "status") rule.kind = Kind::Status;
    else if (action == "delay") rule.kind = Kind::Delay;
    else if (action == "drop") rule.kind = Kind::Drop;
    else if (action == "fields") rule.kind = Kind::Fields;
    else throw ControlError("unknown control action '" + action + "'");

    if (!params.contains("path") || !params["path"].is_string() || params["path"].get<std::string>().empty()) {
        throw ControlError("parameter 'path' is required");
    }
    // Leading slashes are removed so that "/a" and "a" name the same path. A lone "/" becomes "",
    // which matches only an empty path.
    rule.path = params["path"].get<std::string>();
    while (!rule.path.empty() && rule.path.front() == '/') rule.path.erase(0, 1);
    if (auto times = number(params, "times", 1, std::numeric_limits<int>::max(),
                            "a whole number from 1 to 2147483647 (leave it out for always)")) {
        rule.remaining = *times;
    }
    switch (rule.kind) {
        case Kind::Status: {
            const std::string meaning = "an HTTP status (100-599)";
            auto status = number(params, "status", 100, 599, meaning);
            if (!status) throw ControlError("parameter 'status' must be " + meaning);
            rule.number = *status;
            break;
        }
        case Kind::Delay: {
            const std::string meaning = "0 to 600000";
            auto ms = number(params, "ms", 0, 600000, meaning);
            if (!ms) throw ControlError("parameter 'ms' must be " + meaning);
            rule.number = *ms;
            break;
        }
        case Kind::Drop: break;
        case Kind::Fields: {
            json fields = params.value("fields", json());
            // From a query string the object arrives as text. Broken JSON gives a discarded value
            // here, so it ends in the same ControlError as a wrong type.
            if (fields.is_string()) fields = json::parse(fields.get<std::string>(), nullptr, false);
            if (!fields.is_object()) throw ControlError("parameter 'fields' must be a JSON object");
            rule.fields = fields;
            break;
        }
    }
    // Locked only after all checks, so a refused request leaves the rules unchanged and parsing
    // does not hold up take.
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back(std::move(rule));
    return {{"result", "success"}, {"rules", describe()}};
}

// The caller must hold mutex_. Locking it here would deadlock, since std::mutex cannot be taken
// twice by one thread.
json TestControl::describe() const {
    json list = json::array();
    for (const auto& rule : rules_) {
        json entry = {{"kind", kindName(static_cast<int>(rule.kind))},
                      {"path", rule.path},
                      {"times", rule.remaining < 0 ? json("always") : json(rule.remaining)}};
        if (rule.kind == Kind::Status) entry["status"] = rule.number;
        if (rule.kind == Kind::Delay) entry["ms"] = rule.number;
        if (rule.kind == Kind::Fields) entry["fields"] = rule.fields;
        list.push_back(entry);
    }
    return list;
}

}  // namespace gameserver
