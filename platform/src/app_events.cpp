/*
 * Turns system events into JSON and delivers them to registered listeners in the order they were
 * added. Listeners are shared pointers compared by address, so removing one takes the handle it
 * was added with; two handles wrapping the same function count as different.
 */
#include "platform/app_events.h"

#include <algorithm>

namespace pf {

json SystemEvent::toJson() const {
    json out = {{"name", "system"}, {"type", type}};
    if (type == "applicationOpen") out["url"] = url;
    return out;
}

SystemEventListener makeSystemEventListener(std::function<void(const SystemEvent&)> fn) {
    return std::make_shared<std::function<void(const SystemEvent&)>>(std::move(fn));
}

bool AppEvents::addListener(const SystemEventListener& listener) {
    if (!listener || hasListener(listener)) return false;
    listeners_.push_back(listener);
    return true;
}

bool AppEvents::removeListener(const SystemEventListener& listener) {
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it == listeners_.end()) return false;
    listeners_.erase(it);
    return true;
}

bool AppEvents::hasListener(const SystemEventListener& listener) const {
    return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

void AppEvents::emit(const SystemEvent& event) {
    // Walking a copy lets a listener add or remove others during the loop: one added now waits for
    // the next emit, and one removed before its turn is skipped.
    const std::vector<SystemEventListener> snapshot = listeners_;
    for (const auto& listener : snapshot)
        if (hasListener(listener) && *listener) {
            if (errors)
                errors->run("app event listener", [&] { (*listener)(event); });
            else
                (*listener)(event);
        }
}

}  // namespace pf
