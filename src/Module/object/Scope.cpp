#include "Module/object/Scope.h"

#include <algorithm>

#include "App.h"
#include "Module/qnetwork/qnetwork.h"

namespace game {

// The int's value is not read; only its lifetime matters. self_ can hold a plain pointer to this
// because the class cannot be copied, so the address stays right while the token exists.
Scope::Scope(App& app) : app_(app), self_(std::make_shared<Scope*>(this)), round_(std::make_shared<int>(0)) {}

Scope::~Scope() { end(); }

void Scope::end() {
    if (ending_) return;
    ending_ = true;
    // Guards first: whatever the cancelling below triggers finds them dead.
    round_ = std::make_shared<int>(0);
    // Take each list before working through it, so work started by a
    // cleanup belongs to the next round instead of being lost half-way.
    auto requests = std::move(requests_);
    requests_.clear();
    for (auto& r : requests) r.cancel();
    auto timers = std::move(timers_);
    timers_.clear();
    for (auto id : timers) app_.runtime.cancel(id);
    auto frames = std::move(frames_);
    frames_.clear();
    for (auto& l : frames) app_.runtime.removeFrameListener(l);
    auto tweens = std::move(tweens_);
    tweens_.clear();
    for (auto id : tweens) app_.transitions.cancel(id);
    auto subscriptions = std::move(subscriptions_);
    subscriptions_.clear();
    subscriptions.clear();  // each removes its listener
    auto cleanups = std::move(cleanups_);
    cleanups_.clear();
    // A cleanup may destroy the owner of this scope, and the scope with it:
    // the cleanups are this call's own, but the scope is not touched again.
    const std::weak_ptr<Scope*> self = self_;
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it)
        if (*it) (*it)();
    if (!self.expired()) ending_ = false;
}

// Drops what has finished by itself, so a long-lived scope does not grow.
void Scope::prune() {
    // Frame listeners and cleanups are not pruned: they have no finished state to ask for and stay
    // until removed or until end().
    std::erase_if(timers_, [this](pf::TimerId id) { return !app_.runtime.isActive(id); });
    std::erase_if(tweens_, [this](pf::TweenId id) { return !app_.transitions.isActive(id); });
    std::erase_if(requests_, [](const RequestHandle& r) { return !r.active(); });
    std::erase_if(subscriptions_, [](const Subscription& s) { return !s.active(); });
}

pf::TimerId Scope::performWithDelay(double ms, pf::TimerListener fn, int iterations) {
    prune();
    const pf::TimerId id = app_.runtime.performWithDelay(ms, std::move(fn), iterations);
    timers_.push_back(id);
    return id;
}

void Scope::addFrameListener(const pf::FrameListener& l) {
    if (!l) return;
    app_.runtime.addFrameListener(l);
    // Pointers are compared, so a listener added twice is recorded once, and end() removes it
    // once.
    if (std::find(frames_.begin(), frames_.end(), l) == frames_.end()) frames_.push_back(l);
}

void Scope::removeFrameListener(const pf::FrameListener& l) {
    app_.runtime.removeFrameListener(l);
    std::erase(frames_, l);
}

pf::TweenId Scope::to(const pf::ObjectPtr& o, const pf::TweenOptions& t) {
    prune();
    const pf::TweenId id = app_.transitions.to(o, t);
    tweens_.push_back(id);
    return id;
}

pf::TweenId Scope::from(const pf::ObjectPtr& o, const pf::TweenOptions& t) {
    prune();
    const pf::TweenId id = app_.transitions.from(o, t);
    tweens_.push_back(id);
    return id;
}

void Scope::listen(EventEmitter& emitter, const Listener& l) {
    prune();
    subscriptions_.push_back(emitter.subscribe(l));
}

RequestHandle Scope::request(const std::string& url, const std::string& method, QNetwork::Listener l,
                             const json& fields, std::function<void()> onFinalFailure) {
    return hold(app_.qnetwork.request(url, method, std::move(l), fields, std::move(onFinalFailure)));
}

RequestHandle Scope::call(const std::string& path, const json& fields, QNetwork::AnswerListener l,
                          std::function<void()> onFinalFailure) {
    return hold(app_.qnetwork.call(path, fields, std::move(l), std::move(onFinalFailure)));
}

RequestHandle Scope::signedCall(const std::string& path, const json& fields, QNetwork::AnswerListener l,
                                std::function<void()> onFinalFailure) {
    return hold(app_.qnetwork.signedCall(path, fields, std::move(l), std::move(onFinalFailure)));
}

RequestHandle Scope::hold(RequestHandle handle) {
    prune();
    // The stored copy and the returned one reach the same request. If the caller cancels early,
    // the record turns inactive and a later prune() drops it.
    requests_.push_back(handle);
    return handle;
}

void Scope::onEnd(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }

void Scope::endOn(pf::Scene& scene, const std::string& eventName) {
    // The scene may outlive the scope, so the listener holds a weak pointer and lock() fails once
    // the scope is destroyed. end() does not replace self_, so one registration serves later
    // rounds too.
    std::weak_ptr<Scope*> self = self_;
    scene.addEventListener(eventName, [self](pf::SceneEvent&) {
        if (auto s = self.lock()) (*s)->end();
    });
}

}  // namespace game
