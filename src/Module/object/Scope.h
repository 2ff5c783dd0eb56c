// The lifetime of a screen's work: a scene, view or popup starts its timers,
// frame listeners, tweens and emitter listeners through the Scope it owns;
// end() (or the destruction) cancels all of them, so a late timer, tween or
// event calls nothing. The scope can be used again after end().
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

    void end();
    bool active() const { return !ending_; }

    pf::TimerId performWithDelay(double ms, pf::TimerListener fn, int iterations = 1);
    void addFrameListener(const pf::FrameListener& l);
    void removeFrameListener(const pf::FrameListener& l);
    pf::TweenId to(const pf::ObjectPtr& o, const pf::TweenOptions& t);
    pf::TweenId from(const pf::ObjectPtr& o, const pf::TweenOptions& t);
    void listen(EventEmitter& emitter, const Listener& l);
    void onEnd(std::function<void()> cleanup);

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
