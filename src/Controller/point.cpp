/*
 * Holds a number that is stored through playerInfo.set, so saving it also writes the whole record
 * and sends the record's reload event. increment and decrement work out the new value, then hand
 * over to update or over, which store it before sending the counter's own event. A fever runs
 * beside this on a repeating timer and changes the step, not the value.
 */
#include "Controller/point.h"

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"

namespace game {

namespace {

double numberArgument(const json& n) {
    auto v = convert::toNumber(n);
    gameAssert(v.has_value(), "Fatal Error : not found num");
    return v->get<double>();
}

}  // namespace

Point::Point(App& app, std::optional<std::string> name)
    : app_(app), name_(name ? std::move(*name) : "point") {}

Point::~Point() {
    // The timer's callback uses this object, so it must not outlive the counter.
    if (feverTimer_) app_.runtime.cancel(feverTimer_);
}

std::optional<double> Point::stored() const {
    const json* value = convert::member(app_.playerInfoData, name_.c_str());
    if (!value) return std::nullopt;
    auto n = convert::toNumber(*value);
    if (!n) return std::nullopt;
    return n->get<double>();
}

void Point::dispatch(const std::string& suffix, json fields) {
    fields["name"] = name_ + suffix;
    dispatchEvent(fields);
}

void Point::init() {
    point = stored();
    if (!point) point = limit;
    load();
}

void Point::load() {
    point = stored();
    if (!point) {
        point = limit.value_or(0);
        app_.playerInfo.set(name_, convert::numberValue(*point));
    }
}

void Point::save() {
    if (point) app_.playerInfo.set(name_, convert::numberValue(*point));
}

bool Point::setLimit() {
    is_limited = true;
    return true;
}

void Point::update() {
    // Stored first, so a listener that reads the record finds the new value.
    save();
    dispatch("-update-finish", {{"point", convert::numberValue(point.value_or(0))}});
}

void Point::over() {
    save();
    dispatch("-over-finish", {{"point", convert::numberValue(point.value_or(0))}});
}

double Point::increment(const json& n) {
    const double sum = point.value_or(0) + numberArgument(n);
    // With a limit of 10 and a point of 8, adding 1 gives 9 and an update; adding 2 gives 10,
    // which is not below the limit and goes to over.
    if (!is_limited || !limit || sum < *limit) {
        point = sum;
        update();
    } else {
        point = *limit;
        over();
    }
    return *point;
}

double Point::decrement(const json& n) {
    const double rest = point.value_or(0) - numberArgument(n);
    // Taking 3 from 3 returns 0 and taking 5 from 3 returns -1, so a negative result means there
    // was too little.
    if (rest >= 0) {
        point = rest;
        update();
        return rest;
    }
    point = 0;
    update();
    return -1;
}

void Point::fever(const json& duration) {
    // A second call during a fever would double the step again.
    if (is_timer) return;
    const double seconds = duration.is_number() ? duration.get<double>() : kFeverSeconds;
    count *= 2;
    is_timer = true;
    feverTimer_ = app_.runtime.performWithDelay(
        1000,
        [this, seconds](const pf::TimerEvent& e) {
            dispatch("-fever-counting", {{"time", Lib::changeSeconds(seconds - e.count)}});
            if (e.count < seconds) return;
            app_.runtime.cancel(feverTimer_);
            feverTimer_ = 0;
            is_timer = false;
            count /= 2;
            // Timer, flag and step are settled by now, so a listener can start the next fever from
            // this event.
            dispatch("-fever-finish");
        },
        0);
}

void Point::reset(std::optional<double> step, std::optional<double> newLimit) {
    point = 0;
    if (step) count = *step;
    if (newLimit) limit = *newLimit;
    update();
}

}  // namespace game
