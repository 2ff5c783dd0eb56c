#include "Module/object/EventEmitter.h"

#include <algorithm>

#include "Module/AssertionError.h"

namespace game {

Listener makeListener(std::function<void(json&)> fn) {
    return std::make_shared<std::function<void(json&)>>(std::move(fn));
}

int EventEmitter::addEventListener(const Listener& listener) {
    gameAssert(listener != nullptr, "ERROR : not found listener!");
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return -1;
    listeners_.push_back(listener);
    return 1;
}

void EventEmitter::removeEventListener(const Listener& listener) {
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end()) listeners_.erase(it);
}

void EventEmitter::dispatchEvent(json& event) {
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
        // Hold the handle: the listener may remove itself while it runs.
        Listener current = listeners_[i];
        if (current && *current) (*current)(event);
    }
}

}  // namespace game
