// The transition wrapper: cancelling the transitions of a group with more
// than one child cancels those of each child first (opening child groups
// the same way), then the group's own.
#pragma once

#include "platform/display.h"
#include "platform/transition.h"

namespace game::transition {

void cancel(pf::Transitions& transitions, const pf::ObjectPtr& target);

}  // namespace game::transition
