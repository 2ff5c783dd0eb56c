/*
 * Wraps the runtime's delayed call so that a timer without a repeat count cancels itself.
 */
#include "Module/timer/timer.h"

#include <memory>

namespace game::timer {

pf::TimerId performWithDelay(pf::Runtime& runtime, double delayMs, pf::TimerListener listener,
                             std::optional<int> iterations) {
    if (iterations) return runtime.performWithDelay(delayMs, std::move(listener), *iterations);
    // The closure keeps runtime by reference, so runtime must outlive the timer.
    return runtime.performWithDelay(delayMs, [&runtime, listener](const pf::TimerEvent& e) {
        if (listener) listener(e);
        runtime.cancel(e.source);
    });
}

}  // namespace game::timer
