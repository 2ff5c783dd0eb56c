// The timer wrapper: the platform's delayed call, except that a call
// without a repeat count cancels its timer (and drops the handle it keeps)
// once the listener has run.
#pragma once

#include <optional>

#include "platform/runtime.h"

namespace game::timer {

pf::TimerId performWithDelay(pf::Runtime& runtime, double delayMs, pf::TimerListener listener,
                             std::optional<int> iterations = std::nullopt);

}  // namespace game::timer
