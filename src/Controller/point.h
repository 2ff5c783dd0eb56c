// The capped counter: a named number kept in the player record under its
// name, with an optional upper limit, a step, a fever that doubles the step
// for a while, and change events. The game makes one, app.strength, named
// "strength", whose limit is the story time of the current stage.
//
// Events, named after the counter ("strength-update-finish"):
//   <name>-update-finish   point   after a change below the limit, after
//                                  decrement and reset
//   <name>-over-finish     point   when an increase reaches or passes the
//                                  limit of a limited counter (point = limit)
//   <name>-fever-counting  time    every second of a fever: the time left,
//                                  "M:SS"
//   <name>-fever-finish            when the fever has run out
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "platform/runtime.h"

namespace game {

using json = nlohmann::json;

class App;

class Point : public EventEmitter {
public:
    static constexpr double kFeverSeconds = 120;

    // A new counter; name "point" when none is given.
    explicit Point(App& app, std::optional<std::string> name = std::nullopt);
    ~Point() override;

    const std::string& name() const { return name_; }

    // The current value; none until init or load.
    std::optional<double> point;
    // The upper bound while is_limited. Empty: there is no bound at all (a
    // stage without a story time), so even a limited counter counts on.
    std::optional<double> limit = 0;
    bool is_limited = false;
    double count = 1;       // step of autoIncrement; doubled while a fever runs
    bool is_timer = false;  // a fever runs

    // point from the record (the field of the counter's name), else the
    // limit; then load.
    void init();
    // point from the record; when the record has no value, point becomes the
    // limit (0 when there is none) and is stored in the record.
    void load();
    // Stores point in the record (playerInfo.set) when it has a value.
    void save();
    std::optional<double> get() const { return point; }
    bool setLimit();
    // save, then the update or the over event.
    void update();
    void over();

    // n: a number or a text holding one; anything else throws
    // AssertionError("Fatal Error : not found num"). A counter without a
    // value counts from 0.
    // point + n, kept while the counter is not limited (or has no bound) or
    // the sum stays below the limit; otherwise point becomes the limit and
    // the over event goes out. Returns point.
    double increment(const json& n);
    double autoIncrement() { return increment(count); }
    // point - n when that is 0 or more (returns it); otherwise point becomes
    // 0 and it returns -1. The update event goes out in both cases.
    double decrement(const json& n);

    // Doubles the step for duration seconds (120 when duration is no
    // number), counting down every second on the runtime's timers; halves
    // it again at the end. Nothing while a fever runs.
    void fever(const json& duration = nullptr);
    // point 0, the step and the limit replaced by those given, then update.
    void reset(std::optional<double> step = std::nullopt,
               std::optional<double> newLimit = std::nullopt);

private:
    std::optional<double> stored() const;
    void dispatch(const std::string& suffix, json fields = json::object());

    App& app_;
    std::string name_;
    pf::TimerId feverTimer_ = 0;
};

}  // namespace game
