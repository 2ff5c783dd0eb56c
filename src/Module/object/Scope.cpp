#include "Module/object/Scope.h"

#include <algorithm>

#include "App.h"

namespace game {

Scope::Scope(App& app) : app_(app) {}

Scope::~Scope() { end(); }

void Scope::end() {
    if (ending_) return;
    ending_ = true;
    *alive_ = false;
    for (pf::TimerId id : timers_) app_.runtime.cancel(id);
    for (pf::TweenId id : tweens_) app_.transitions.cancel(id);
    for (const auto& l : frames_) app_.runtime.removeFrameListener(l);
    auto cleanups = std::move(cleanups_);
    for (auto& c : cleanups) c();
    timers_.clear();
    tweens_.clear();
    frames_.clear();
    cleanups_.clear();
    alive_ = std::make_shared<bool>(true);
    ending_ = false;
}

pf::TimerId Scope::performWithDelay(double ms, pf::TimerListener fn, int iterations) {
    auto id = app_.runtime.performWithDelay(ms, guard(std::move(fn)), iterations);
    timers_.push_back(id);
    return id;
}

void Scope::addFrameListener(const pf::FrameListener& l) {
    frames_.push_back(l);
    app_.runtime.addFrameListener(l);
}

void Scope::removeFrameListener(const pf::FrameListener& l) {
    app_.runtime.removeFrameListener(l);
    frames_.erase(std::remove(frames_.begin(), frames_.end(), l), frames_.end());
}

pf::TweenId Scope::to(const pf::ObjectPtr& o, const pf::TweenOptions& t) {
    pf::TweenOptions g = t;
    if (g.onComplete) g.onComplete = guard(std::move(g.onComplete));
    auto id = app_.transitions.to(o, g);
    tweens_.push_back(id);
    return id;
}

pf::TweenId Scope::from(const pf::ObjectPtr& o, const pf::TweenOptions& t) {
    pf::TweenOptions g = t;
    if (g.onComplete) g.onComplete = guard(std::move(g.onComplete));
    auto id = app_.transitions.from(o, g);
    tweens_.push_back(id);
    return id;
}

void Scope::listen(EventEmitter& emitter, const Listener& l) {
    emitter.addEventListener(l);
    EventEmitter* e = &emitter;
    cleanups_.push_back([e, l] { e->removeEventListener(l); });
}

void Scope::onEnd(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }

}  // namespace game
