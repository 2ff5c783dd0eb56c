// Fault injection for end-to-end tests of the client, reachable under
// "/__control/" only when the server runs with --test-control. Each rule
// targets one path (as posted, e.g. "item/get_item.php", or "*" for every
// path) and applies a number of times or for good.
#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gameserver {

using json = nlohmann::json;

class ControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TestControl {
public:
    // What the rules do to one request, in this order: wait, then drop the
    // connection, or answer with another status, or add fields to the answer.
    struct Effects {
        int delayMs = 0;
        bool drop = false;
        std::optional<int> status;
        json extraFields = json::object();
    };

    // Takes one use of every rule that matches `path`.
    Effects take(const std::string& path);

    // Runs one control action ("status", "delay", "drop", "fields", "reset",
    // "rules") with its parameters; returns the answer. Throws ControlError
    // on an unknown action or bad parameters.
    json handle(const std::string& action, const json& params);

private:
    enum class Kind { Status, Delay, Drop, Fields };
    struct Rule {
        Kind kind;
        std::string path;
        int remaining;  // -1: always
        int number = 0;  // status or delay in ms
        json fields;
    };
    json describe() const;

    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
};

}  // namespace gameserver
