// The event emitter: the base object of modules, models and views.
//
// Modules talk by adding listeners to each other's emitters and dispatching
// events. A listener is a shared handle to a function, so the same listener
// can be recognised (added once only) and removed again. Every listener gets
// every event of the emitter and tests the event's "name" itself.
//
// Code with a shorter life than the emitter holds its listener through a
// Subscription (subscribe), which removes it when the holder goes:
//
//     sub_ = app.user_model.subscribe(makeListener([this](json& e) { ... }));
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

class EventEmitter;

// Holds one listener on one emitter and removes it when destroyed or reset.
// Movable, not copyable. Safe when the emitter has gone first.
class Subscription {
public:
    Subscription() = default;
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Removes the listener now (nothing when already removed or the emitter
    // has gone); the subscription is empty afterwards.
    void reset();
    // True while it holds a listener on an emitter that still exists.
    bool active() const;
    const Listener& listener() const { return listener_; }

private:
    friend class EventEmitter;
    struct Table;
    Subscription(std::weak_ptr<Table> table, Listener listener)
        : table_(std::move(table)), listener_(std::move(listener)) {}
    std::weak_ptr<Table> table_;
    Listener listener_;
};

class EventEmitter {
public:
    EventEmitter();
    virtual ~EventEmitter();
    EventEmitter(const EventEmitter&) = delete;
    EventEmitter& operator=(const EventEmitter&) = delete;

    // Appends listener and returns 1; returns -1 (list unchanged) when the
    // same handle is already present. A null listener throws
    // AssertionError("ERROR : not found listener!").
    int addEventListener(const Listener& listener);
    // Removes listener; the ones after it move up. Unknown listeners are ignored.
    void removeEventListener(const Listener& listener);
    // Adds listener like addEventListener and returns the subscription that
    // removes it again. A listener already present is still removed when the
    // subscription ends.
    [[nodiscard]] Subscription subscribe(const Listener& listener);
    // Calls the listeners in list order, walking by position: after the one at
    // position i it calls whatever stands at i + 1 at that moment. A listener
    // that removes itself (or one before it) therefore makes this dispatch
    // skip the listener that followed it. An exception ends the dispatch.
    // A listener may destroy the emitter: the dispatch then ends after it.
    void dispatchEvent(json& event);
    void dispatchEvent(json&& event) { dispatchEvent(event); }

    // The listeners in order (the system's listnersTable).
    const std::vector<Listener>& listnersTable() const;

private:
    std::shared_ptr<Subscription::Table> table_;
};

}  // namespace game
