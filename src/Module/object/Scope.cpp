#include "Module/object/Scope.h"

#include "App.h"

namespace game {

Scope::Scope(App& app) : app_(app) {}

Scope::~Scope() { end(); }

void Scope::end() {
    if (ending_) return;
    ending_ = true;
    // Callbacks already queued see a dead token; a new one serves what
    // starts after this end.
    *alive_ = false;
    alive_ = std::make_shared<bool>(true);
    for (pf::TimerId id : timers_) app_.runtime.cancel(id);
    timers_.clear();
    for (pf::TweenId id : tweens_) app_.transitions.cancel(id);
    tweens_.clear();
    for (const auto& f : frames_) app_.runtime.removeFrameListener(f);
    frames_.clear();
    auto cleanups = std::move(cleanups_);
    cleanups_.clear();
    for (auto& c : cleanups) c();
    ending_ = false;
}

pf::TimerId Scope::performWithDelay(double ms, pf::TimerListener fn, int iterations) {
    const pf::TimerId id = app_.runtime.performWithDelay(ms, guard(std::move(fn)), iterations);
    timers_.push_back(id);
    return id;
}

void Scope::addFrameListener(const pf::FrameListener& l) {
    app_.runtime.addFrameListener(l);
    frames_.push_back(l);
}

void Scope::removeFrameListener(const pf::FrameListener& l) {
    app_.runtime.removeFrameListener(l);
    std::erase(frames_, l);
}

pf::TweenId Scope::to(const pf::ObjectPtr& o, const pf::TweenOptions& t) {
    pf::TweenOptions options = t;
    if (options.onComplete) options.onComplete = guard(std::move(options.onComplete));
    const pf::TweenId id = app_.transitions.to(o, options);
    tweens_.push_back(id);
    return id;
}

pf::TweenId Scope::from(const pf::ObjectPtr& o, const pf::TweenOptions& t) {
    pf::TweenOptions options = t;
    if (options.onComplete) options.onComplete = guard(std::move(options.onComplete));
    const pf::TweenId id = app_.transitions.from(o, options);
    tweens_.push_back(id);
    return id;
}

void Scope::listen(EventEmitter& emitter, const Listener& l) {
    emitter.addEventListener(l);
    onEnd([&emitter, alive = emitter.lifetime(), l] {
        if (!alive.expired()) emitter.removeEventListener(l);
    });
}

void Scope::onEnd(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }

}  // namespace game
