// The caller's hold on one request of the request layer (qnetwork.h), on
// its own so that code which only keeps or cancels requests (a Scope, a
// screen) does not depend on the request layer itself.
#pragma once

#include <memory>
#include <utility>

namespace game {

class QNetwork;

// The caller's hold on one request. Copies share the request; an empty
// handle (default-made) is never active.
class RequestHandle {
public:
    RequestHandle() = default;
    // Stops the request for good; harmless when it has ended or was cancelled.
    void cancel();
    // True while the request may still call its listener or final-failure
    // callback: started, not cancelled, neither answered nor given up.
    bool active() const;

private:
    friend class QNetwork;
    struct Control;
    explicit RequestHandle(std::weak_ptr<Control> control) : control_(std::move(control)) {}
    std::weak_ptr<Control> control_;
};

}  // namespace game
