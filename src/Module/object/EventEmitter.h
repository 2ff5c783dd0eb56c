// The event emitter: the base object of modules, models and views.
//
// Modules talk by adding listeners to each other's emitters and dispatching
// events. A listener is a shared handle to a function, so the same listener
// can be recognised (added once only) and removed again. Every listener gets
// every event of the emitter and tests the event's "name" itself.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace game {

using json = nlohmann::json;

// The event is handed by reference: every listener of one dispatch sees the
// same map, including changes made by the listeners before it.
using Listener = std::shared_ptr<std::function<void(json&)>>;

// Wraps a function in a listener handle.
Listener makeListener(std::function<void(json&)> fn);

class EventEmitter {
public:
    EventEmitter() = default;
    virtual ~EventEmitter() = default;
    EventEmitter(const EventEmitter&) = delete;
    EventEmitter& operator=(const EventEmitter&) = delete;

    // Appends listener and returns 1; returns -1 (list unchanged) when the
    // same handle is already present. A null listener throws
    // AssertionError("ERROR : not found listener!").
    int addEventListener(const Listener& listener);
    // Removes listener; the ones after it move up. Unknown listeners are ignored.
    void removeEventListener(const Listener& listener);
    // Calls the listeners in list order, walking by position: after the one at
    // position i it calls whatever stands at i + 1 at that moment. A listener
    // that removes itself (or one before it) therefore makes this dispatch
    // skip the listener that followed it. An exception ends the dispatch.
    void dispatchEvent(json& event);
    void dispatchEvent(json&& event) { dispatchEvent(event); }

    // The listeners in order (the system's listnersTable).
    const std::vector<Listener>& listnersTable() const { return listeners_; }

    // Expires when the emitter is destroyed, so that whoever removes a
    // listener later can tell it has gone.
    std::weak_ptr<const void> lifetime() const { return alive_; }

private:
    std::vector<Listener> listeners_;
    std::shared_ptr<const void> alive_ = std::make_shared<char>();
};

}  // namespace game
