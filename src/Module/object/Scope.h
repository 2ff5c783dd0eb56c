// The lifetime of a screen's work.
//
// A scene, view or popup owns a Scope and starts its timers, frame
// listeners, transitions and emitter listeners through it. Ending the scope
// (end(), or its destruction) cancels all of them: a late timer, tween or
// event then calls nothing. The scope can be used again after end().
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Module/object/EventEmitter.h"
#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/transition.h"

namespace game {

class App;

class Scope {
public:
    explicit Scope(App& app);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // Cancels everything started through the scope and runs the cleanups;
    // idempotent.
    void end();
    // False only while end() runs.
    bool active() const { return !ending_; }

    pf::TimerId performWithDelay(double ms, pf::TimerListener fn, int iterations = 1);
    void addFrameListener(const pf::FrameListener& l);
    void removeFrameListener(const pf::FrameListener& l);
    pf::TweenId to(const pf::ObjectPtr& o, const pf::TweenOptions& t);
    pf::TweenId from(const pf::ObjectPtr& o, const pf::TweenOptions& t);
    // Adds l to emitter; it is removed at end() (nothing to do when the
    // emitter has gone first).
    void listen(EventEmitter& emitter, const Listener& l);
    // Any other cleanup, run by end().
    void onEnd(std::function<void()> cleanup);

    // Wraps a callback so that it does nothing once the scope has ended.
    template <class F>
    auto guard(F f) {
        std::weak_ptr<bool> alive = alive_;
        return [alive, f = std::move(f)](auto&&... args) {
            if (auto a = alive.lock(); a && *a) f(std::forward<decltype(args)>(args)...);
        };
    }

private:
    App& app_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<pf::TimerId> timers_;
    std::vector<pf::TweenId> tweens_;
    std::vector<pf::FrameListener> frames_;
    std::vector<std::function<void()>> cleanups_;
    bool ending_ = false;
};

}  // namespace game
