#include "Module/object/EventEmitter.h"

#include <algorithm>

#include "Module/AssertionError.h"

namespace game {

// The listener list lives apart from the emitter, so that a dispatch (and a
// subscription) can outlive an emitter that a listener destroyed.
struct Subscription::Table {
    std::vector<Listener> listeners;
    bool alive = true;

    void remove(const Listener& listener) {
        auto it = std::find(listeners.begin(), listeners.end(), listener);
        if (it != listeners.end()) listeners.erase(it);
    }
};

Listener makeListener(std::function<void(json&)> fn) {
    return std::make_shared<std::function<void(json&)>>(std::move(fn));
}

Subscription::Subscription(Subscription&& other) noexcept
    : table_(std::move(other.table_)), listener_(std::move(other.listener_)) {
    other.table_.reset();
    other.listener_.reset();
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        table_ = std::move(other.table_);
        listener_ = std::move(other.listener_);
        other.table_.reset();
        other.listener_.reset();
    }
    return *this;
}

void Subscription::reset() {
    if (auto table = table_.lock(); table && table->alive && listener_) table->remove(listener_);
    table_.reset();
    listener_.reset();
}

bool Subscription::active() const {
    auto table = table_.lock();
    return table && table->alive && listener_ != nullptr;
}

EventEmitter::EventEmitter() : table_(std::make_shared<Subscription::Table>()) {}

EventEmitter::~EventEmitter() { table_->alive = false; }

int EventEmitter::addEventListener(const Listener& listener) {
    gameAssert(listener != nullptr, "ERROR : not found listener!");
    auto& list = table_->listeners;
    if (std::find(list.begin(), list.end(), listener) != list.end()) return -1;
    list.push_back(listener);
    return 1;
}

void EventEmitter::removeEventListener(const Listener& listener) { table_->remove(listener); }

Subscription EventEmitter::subscribe(const Listener& listener) {
    addEventListener(listener);
    return Subscription(table_, listener);
}

void EventEmitter::dispatchEvent(json& event) {
    // Hold the list: a listener may destroy this emitter while it runs.
    const std::shared_ptr<Subscription::Table> table = table_;
    for (std::size_t i = 0; table->alive && i < table->listeners.size(); ++i) {
        // Hold the handle: the listener may remove itself while it runs.
        Listener current = table->listeners[i];
        if (current && *current) (*current)(event);
    }
}

const std::vector<Listener>& EventEmitter::listnersTable() const { return table_->listeners; }

}  // namespace game
