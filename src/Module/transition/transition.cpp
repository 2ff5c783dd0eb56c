#include "Module/transition/transition.h"

#include <vector>

namespace game::transition {

void cancel(pf::Transitions& transitions, const pf::ObjectPtr& target) {
    if (!target) return;
    if (target->numChildren() > 1) {
        // A copy: a cancelled tween's completion may change the children.
        std::vector<pf::ObjectPtr> children = target->children();
        for (const pf::ObjectPtr& child : children) cancel(transitions, child);
    }
    transitions.cancel(target);
}

}  // namespace game::transition
