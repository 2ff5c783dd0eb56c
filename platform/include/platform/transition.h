// Tweens of display object properties on the runtime's frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"

namespace pf {

class Runtime;

enum class Easing {
    Linear, OutBack, InBack, InOutQuad, InQuad, OutBounce, OutElastic, OutQuart, InSine, InQuart,
    OutQuad, InOutBack
};
// Standard Penner curve: t in [0, 1] -> progress (may overshoot).
double ease(Easing e, double t);

struct TweenOptions {
    double time = 500;   // ms
    double delay = 0;    // ms
    Easing easing = Easing::Linear;
    std::optional<double> x{}, y{}, xScale{}, yScale{}, alpha{}, rotation{};
    std::string tag{};
    std::function<void(const ObjectPtr&)> onComplete{};
};

using TweenId = std::uint64_t;

class Transitions {
public:
    Transitions(Runtime& runtime);
    ~Transitions();
    // "to": tween from the current values to the given ones. "from": the
    // object jumps to the given values and tweens back to its current ones.
    TweenId to(const ObjectPtr& object, const TweenOptions& options);
    TweenId from(const ObjectPtr& object, const TweenOptions& options);
    bool cancel(TweenId id);            // harmless when finished or cancelled
    void cancel(const ObjectPtr& object);
    void cancelTag(const std::string& tag);
    void pauseAll(); void resumeAll();
    std::size_t active() const;
    bool isActive(TweenId id) const;  // false once finished or cancelled
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pf
