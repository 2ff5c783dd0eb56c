/*
 * Animates display object properties over time. to() and from() turn options into start and end
 * values per property, and Impl::add() queues them as a tween and attaches one shared frame
 * listener. On each frame onFrame() walks the queue, step() writes eased values into the object,
 * and a finished tween leaves the queue before its completion runs. Cancelling and pausing act on
 * the same queue, and the listener is detached once a frame leaves it empty.
 */
#include "platform/transition.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/runtime.h"

namespace pf {

namespace {

constexpr double kBack = 1.70158;

// Four parabolas joined where they reach 1; the later three dip to 0.75, 0.9375 and 0.984375. For
// t = 0.5 the second applies: t becomes about -0.0455 and the result is 0.765625.
double outBounce(double t) {
    if (t < 1 / 2.75) return 7.5625 * t * t;
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
}

}  // namespace

double ease(Easing e, double t) {
    using std::numbers::pi;
    switch (e) {
        case Easing::Linear: return t;
        case Easing::InQuad: return t * t;
        case Easing::OutQuad: return t * (2 - t);
        case Easing::InOutQuad: return t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t;
        case Easing::InQuart: return t * t * t * t;
        case Easing::OutQuart: {
            double u = t - 1;
            return 1 - u * u * u * u;
        }
        case Easing::InSine: return 1 - std::cos(t * pi / 2);
        // Dips below 0 before rising: t = 0.5 gives about -0.088, so a tweened value first moves
        // away from its target.
        case Easing::InBack: return t * t * ((kBack + 1) * t - kBack);
        case Easing::OutBack: {
            double u = t - 1;
            return u * u * ((kBack + 1) * u + kBack) + 1;
        }
        case Easing::InOutBack: {
            const double s = kBack * 1.525;
            double u = t * 2;
            if (u < 1) return 0.5 * (u * u * ((s + 1) * u - s));
            u -= 2;
            return 0.5 * (u * u * ((s + 1) * u + s) + 2);
        }
        case Easing::OutBounce: return outBounce(t);
        case Easing::OutElastic: {
            if (t <= 0) return 0;
            // The formula would give about 1.0005 at t = 1, so the end is pinned. In between it
            // overshoots: t = 0.1 gives 1.25.
            if (t >= 1) return 1;
            const double period = 0.3;
            return std::pow(2, -10 * t) * std::sin((t - period / 4) * (2 * pi) / period) + 1;
        }
    }
    return t;
}

namespace {

// The tweened properties, in one order, as pointers to the object's fields.
using Field = double DisplayObject::*;
constexpr Field kFields[] = {&DisplayObject::x,      &DisplayObject::y,
                             &DisplayObject::xScale, &DisplayObject::yScale,
                             &DisplayObject::alpha,  &DisplayObject::rotation};
constexpr std::size_t kFieldCount = std::size(kFields);

// Must stay in the order of kFields: index i pairs an option with the field it drives, so a new
// property needs an entry at the same position in both.
std::optional<double> TweenOptions::*const kTargets[] = {
    &TweenOptions::x,      &TweenOptions::y,     &TweenOptions::xScale,
    &TweenOptions::yScale, &TweenOptions::alpha, &TweenOptions::rotation};

}  // namespace

struct Transitions::Impl {
    struct Tween {
        TweenId id = 0;
        // Weak, so a queued tween does not keep its object alive; onFrame() drops the tween once
        // the object is gone.
        std::weak_ptr<DisplayObject> object;
        double start = 0;  // runtime time of the call
        double time = 0, delay = 0;
        Easing easing = Easing::Linear;
        std::optional<double> from[kFieldCount];
        // An empty entry means the tween leaves that property alone.
        std::optional<double> target[kFieldCount];
        bool begun = false;
        bool done = false;
        bool paused = false;
        double pausedAt = 0;
        std::string tag;
        std::function<void(const ObjectPtr&)> onComplete;
    };

    explicit Impl(Runtime& rt) : runtime(rt) {}

    Runtime& runtime;
    FrameListener frame;
    bool listening = false;
    // Starts at 1 because add() returns 0 when it queues nothing.
    TweenId nextId = 1;
    std::vector<std::shared_ptr<Tween>> tweens;

    void listen() {
        if (listening) return;
        listening = true;
        runtime.addFrameListener(frame);
    }

    // The argument must not refer to an element of tweens, since the erase would shift or destroy
    // it while in use. The done flag reaches snapshots that still hold the tween.
    void drop(const std::shared_ptr<Tween>& t) {
        t->done = true;
        tweens.erase(std::remove(tweens.begin(), tweens.end(), t), tweens.end());
    }

    TweenId add(const ObjectPtr& object, const TweenOptions& o,
                const std::optional<double> (&target)[kFieldCount],
                const std::optional<double> (&from)[kFieldCount]) {
        if (!object || object->removed()) return 0;
        auto t = std::make_shared<Tween>();
        t->id = nextId++;
        t->object = object;
        t->start = runtime.now();
        t->time = std::max(0.0, o.time);
        t->delay = std::max(0.0, o.delay);
        t->easing = o.easing;
        t->tag = o.tag;
        t->onComplete = o.onComplete;
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            t->target[i] = target[i];
            t->from[i] = from[i];
        }
        tweens.push_back(t);
        listen();
        return t->id;
    }

    // Advances one tween to time now; returns true when it has just finished.
    bool step(Tween& t, DisplayObject& obj, double now) {
        double elapsed = now - t.start - t.delay;
        if (elapsed < 0) return false;
        if (!t.begun) {
            // Start values are taken when the tween begins, after its delay,
            // so that tweens queued with delays chain from each other's ends.
            t.begun = true;
            for (std::size_t i = 0; i < kFieldCount; ++i)
                if (t.target[i] && !t.from[i]) t.from[i] = obj.*kFields[i];
        }
        // A zero time counts as finished, which also keeps the division below from running with
        // it. With start 1000, delay 200, time 400 and now 1500, elapsed is 300 and ease() gets
        // 0.75. The last step writes the target itself, free of rounding.
        bool finished = t.time <= 0 || elapsed >= t.time;
        double p = finished ? 1 : ease(t.easing, elapsed / t.time);
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            if (!t.target[i]) continue;
            obj.*kFields[i] = finished ? *t.target[i] : *t.from[i] + (*t.target[i] - *t.from[i]) * p;
        }
        obj.display().nextSerial();
        return finished;
    }

    void onFrame(double now) {
        // A snapshot: tweens started during this frame begin on the next one,
        // and cancelled ones are skipped through their done flag.
        auto snapshot = tweens;
        for (auto& t : snapshot) {
            if (t->done || t->paused) continue;
            // The strong reference keeps the object alive through the step and its completion
            // callback.
            ObjectPtr obj = t->object.lock();
            if (!obj || obj->removed()) {
                drop(t);
                continue;
            }
            if (!step(*t, *obj, now)) continue;
            // Taken out and dropped first, so the callback sees this tween as no longer active and
            // may start or cancel others.
            auto done = std::move(t->onComplete);
            drop(t);
            if (done) runtime.errors().run("transition completion", [&] { done(obj); });
        }
        // Tested after the callbacks, so a tween started by one keeps the listener attached.
        // Paused tweens stay queued and keep it too.
        if (tweens.empty() && listening) {
            listening = false;
            runtime.removeFrameListener(frame);
        }
    }
};

Transitions::Transitions(Runtime& runtime) : impl_(std::make_unique<Impl>(runtime)) {
    Impl* impl = impl_.get();
    impl_->frame = std::make_shared<std::function<void(double)>>(
        [impl](double now) { impl->onFrame(now); });
}

// The listener captures a raw Impl pointer, so it has to be detached before impl_ is destroyed.
Transitions::~Transitions() {
    if (impl_->listening) impl_->runtime.removeFrameListener(impl_->frame);
}

TweenId Transitions::to(const ObjectPtr& object, const TweenOptions& options) {
    std::optional<double> target[kFieldCount];
    std::optional<double> from[kFieldCount];
    for (std::size_t i = 0; i < kFieldCount; ++i) target[i] = options.*kTargets[i];
    return impl_->add(object, options, target, from);
}

// Runs from the given values back to the current ones. With x at 100 and an option of 0, x becomes
// 0 at once, stays there through any delay, then moves to 100. The current value must be read
// before it is overwritten.
TweenId Transitions::from(const ObjectPtr& object, const TweenOptions& options) {
    if (!object || object->removed()) return 0;
    std::optional<double> target[kFieldCount];
    std::optional<double> from[kFieldCount];
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        const auto& given = options.*kTargets[i];
        if (!given) continue;
        target[i] = object.get()->*kFields[i];
        from[i] = *given;
        object.get()->*kFields[i] = *given;
    }
    object->display().nextSerial();
    return impl_->add(object, options, target, from);
}

// Leaves the object at the values it has reached and does not call onComplete.
bool Transitions::cancel(TweenId id) {
    for (auto& t : impl_->tweens) {
        if (t->id == id) {
            auto keep = t;  // drop() erases the element t refers to
            impl_->drop(keep);
            return true;
        }
    }
    return false;
}

void Transitions::cancel(const ObjectPtr& object) {
    // An expired tween object also locks to null, so a null argument would otherwise match those
    // tweens.
    if (!object) return;
    auto snapshot = impl_->tweens;
    for (auto& t : snapshot)
        if (t->object.lock() == object) impl_->drop(t);
}

void Transitions::cancelTag(const std::string& tag) {
    auto snapshot = impl_->tweens;
    for (auto& t : snapshot)
        if (t->tag == tag) impl_->drop(t);
}

void Transitions::pauseAll() {
    double now = impl_->runtime.now();
    for (auto& t : impl_->tweens) {
        // Keeps the first pause time when called twice. Tweens added later are not paused.
        if (t->paused) continue;
        t->paused = true;
        t->pausedAt = now;
    }
}

void Transitions::resumeAll() {
    double now = impl_->runtime.now();
    for (auto& t : impl_->tweens) {
        if (!t->paused) continue;
        t->paused = false;
        // Shifts the start by the length of the pause: started at 1000, paused at 1300 and resumed
        // at 2000, it becomes 1700, so elapsed is still 300.
        t->start += now - t->pausedAt;
    }
}

std::size_t Transitions::active() const { return impl_->tweens.size(); }

bool Transitions::isActive(TweenId id) const {
    for (const auto& t : impl_->tweens)
        if (t->id == id) return true;
    return false;
}

}  // namespace pf
