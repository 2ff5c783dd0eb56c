/*
 * Runs endless tween loops on display objects: a squash, a bob and a jitter. An object must first
 * be registered with new_; each effect then adds a Loop to its State and chains steps, where the
 * end of one tween starts the next. The State owns the loops while the tween callbacks hold them
 * weakly, so clearing the State's list is what ends a loop. stopAnim does that and cancels the
 * running tweens, and stopWith ties it to the end of a scope.
 */
#include "Plugin/anim/anim.h"

#include <algorithm>
#include <stdexcept>

#include "App.h"
#include "Module/object/Scope.h"

namespace game {

namespace {

constexpr double kPulseMs = 300;  // each squash and release step
constexpr double kBobMs = 300;    // each down and up step
constexpr double kBobDepth = 16;  // units downwards
constexpr double kJitterMs = 40;  // each out and back step
constexpr int kJitterMax = 10;    // units right and down, inclusive

}  // namespace

Anim::Anim(App& app) : app_(app) {}

// States are keyed by raw address, which a new object may reuse after the old one is freed.
// Comparing the locked pointer keeps the new object from inheriting the old state.
Anim::State* Anim::state(const pf::ObjectPtr& object) {
    auto it = states_.find(object.get());
    if (it == states_.end() || it->second.object.lock() != object) return nullptr;
    return &it->second;
}

const Anim::State* Anim::state(const pf::ObjectPtr& object) const {
    auto it = states_.find(object.get());
    if (it == states_.end() || it->second.object.lock() != object) return nullptr;
    return &it->second;
}

// Drops entries whose object is freed or removed, so the map does not grow with dead addresses.
void Anim::prune() {
    std::erase_if(states_, [](const auto& entry) {
        auto object = entry.second.object.lock();
        return !object || object->removed();
    });
}

void Anim::new_(const pf::ObjectPtr& object) {
    prune();
    if (!object || object->removed()) return;
    State& s = states_[object.get()];
    if (s.object.lock() != object) s = State{};  // an earlier object at the same address
    s.object = object;
    // For an object already registered only the tween ids are emptied; its loops stay and keep
    // running.
    s.trans.clear();
}

bool Anim::isAnimated(const pf::ObjectPtr& object) const { return object && state(object); }

// Throws for null as well as for an unregistered object, so the effects can pass either straight
// in.
Anim::State& Anim::animated(const pf::ObjectPtr& object) {
    State* s = object ? state(object) : nullptr;
    if (!s) throw std::logic_error("anim: the object has not been made animated (new_)");
    return *s;
}

std::vector<pf::TweenId> Anim::trans(const pf::ObjectPtr& object) const {
    const State* s = object ? state(object) : nullptr;
    return s ? s->trans : std::vector<pf::TweenId>{};
}

// Plays one tween and calls next when it completes. Both ids are recorded: loop->current for this
// loop, and trans for all running tweens of the object.
void Anim::step(const pf::ObjectPtr& object, const std::shared_ptr<Loop>& loop,
                pf::TweenOptions tween, Next next) {
    State* s = state(object);
    if (!s || object->removed()) return;
    std::weak_ptr<pf::DisplayObject> weakObject = object;
    std::weak_ptr<Loop> weakLoop = loop;
    tween.onComplete = [this, weakObject, weakLoop, next = std::move(next)](const pf::ObjectPtr&) {
        auto o = weakObject.lock();
        auto l = weakLoop.lock();
        // Stopped, or its object is gone: the loop ends here.
        if (!o || !l || o->removed()) return;
        // The finished id leaves before next adds its own, so trans does not fill up over an
        // endless loop.
        if (State* st = state(o)) std::erase(st->trans, l->current);
        next(o, l);
    };
    pf::TweenId id = app_.transitions.to(object, tween);
    // An id of 0 is not recorded as a running tween.
    if (id == 0) return;
    loop->current = id;
    s->trans.push_back(id);
}

void Anim::punipuni(const pf::ObjectPtr& object, const PunipuniOptions& options) {
    app_.print(json{{"xScale", options.xScale}, {"yScale", options.yScale}, {"delay", options.delay}});
    if (object && object->removed()) return;
    State& s = animated(object);
    auto loop = std::make_shared<Loop>();
    // The new loop joins any already running instead of replacing them, so a second call without
    // stopAnim has two loops driving the same scale.
    s.loops.push_back(loop);
    squash(object, loop, options);
}

void Anim::squash(const pf::ObjectPtr& object, const std::shared_ptr<Loop>& loop,
                  PunipuniOptions options) {
    ++loop->squashes;
    pf::TweenOptions t;
    t.time = kPulseMs;
    // Odd squashes start at once and even ones wait: counts 1, 2, 3, 4 get delays 0, delay, 0,
    // delay. The pulses therefore come in pairs with a pause inside each.
    t.delay = loop->squashes % 2 == 0 ? options.delay : 0;
    t.xScale = options.xScale;
    t.yScale = options.yScale;
    step(object, loop, t, [this, options](const pf::ObjectPtr& o, const std::shared_ptr<Loop>& l) {
        pf::TweenOptions release;
        release.time = kPulseMs;
        // The release goes to scale 1, not to the scale the object had before the effect.
        release.xScale = 1;
        release.yScale = 1;
        step(o, l, release, [this, options](const pf::ObjectPtr& o2, const std::shared_ptr<Loop>& l2) {
            squash(o2, l2, options);
        });
    });
}

void Anim::updown(const pf::ObjectPtr& object) {
    if (object && object->removed()) return;
    State& s = animated(object);
    auto loop = std::make_shared<Loop>();
    s.loops.push_back(loop);
    // The height at this moment becomes the resting place for every cycle. From y 100 the object
    // moves to 116 and back to 100, with no drift from one cycle to the next.
    down(object, loop, object->y);
}

void Anim::down(const pf::ObjectPtr& object, const std::shared_ptr<Loop>& loop, double y0) {
    pf::TweenOptions t;
    t.time = kBobMs;
    t.y = y0 + kBobDepth;
    step(object, loop, t, [this, y0](const pf::ObjectPtr& o, const std::shared_ptr<Loop>& l) {
        pf::TweenOptions up;
        up.time = kBobMs;
        up.y = y0;
        step(o, l, up, [this, y0](const pf::ObjectPtr& o2, const std::shared_ptr<Loop>& l2) {
            down(o2, l2, y0);
        });
    });
}

void Anim::shake(const pf::ObjectPtr& object) {
    if (object && object->removed()) return;
    State& s = animated(object);
    auto loop = std::make_shared<Loop>();
    s.loops.push_back(loop);
    out(object, loop, object->x, object->y);
}

void Anim::out(const pf::ObjectPtr& object, const std::shared_ptr<Loop>& loop, double x0,
               double y0) {
    pf::TweenOptions t;
    t.time = kJitterMs;
    // Each axis draws its own offset, measured from the start point: x0 50 gives a target from 50
    // to 60. The step back always aims at x0, y0, so the offsets do not add up.
    t.x = x0 + app_.runtime.randomInt(0, kJitterMax);
    t.y = y0 + app_.runtime.randomInt(0, kJitterMax);
    step(object, loop, t, [this, x0, y0](const pf::ObjectPtr& o, const std::shared_ptr<Loop>& l) {
        pf::TweenOptions back;
        back.time = kJitterMs;
        back.x = x0;
        back.y = y0;
        step(o, l, back, [this, x0, y0](const pf::ObjectPtr& o2, const std::shared_ptr<Loop>& l2) {
            out(o2, l2, x0, y0);
        });
    });
}

void Anim::stopAnim(const pf::ObjectPtr& object) {
    // A removed object's loops have ended already.
    if (object && object->removed()) {
        if (State* gone = state(object)) {
            gone->loops.clear();
            gone->trans.clear();
        }
        return;
    }
    State& s = animated(object);
    for (pf::TweenId id : s.trans) app_.transitions.cancel(id);
    // A step that left trans when new_ emptied it is still its loop's current.
    for (const auto& loop : s.loops) app_.transitions.cancel(loop->current);
    // Dropping the loops makes any late completion callback return early. The object stays
    // registered, so a new effect can start without new_, but its scale and position are not reset
    // here.
    s.loops.clear();
    s.trans.clear();
}

void Anim::stopWith(Scope& scope, const pf::ObjectPtr& object) {
    if (!object) return;
    std::weak_ptr<pf::DisplayObject> weak = object;
    scope.onEnd([this, weak] {
        // The weak pointer keeps the scope from prolonging the object's life. isAnimated is asked
        // first because stopAnim throws for an unregistered object. This Anim must still exist
        // when the scope ends.
        if (auto o = weak.lock(); o && isAnimated(o)) stopAnim(o);
    });
}

}  // namespace game
