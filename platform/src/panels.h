// Pieces shared by the in-window system panels (alerts, the share popup).
#pragma once

#include "platform/display.h"

namespace pf::panels {

// A listener that claims every touch and tap it gets.
inline TouchListener swallow() {
    return makeTouchListener([](TouchEvent&) { return true; });
}

// A translucent black layer over the whole visible area that keeps every
// touch and tap from the game beneath while a panel is open.
inline ObjectPtr newDimLayer(Display& display, DisplayObject* parent) {
    const Screen& sc = display.screen;
    auto dim = display.newRect(parent, 0, sc.visibleTop(), sc.contentWidth, sc.actualHeight);
    dim->setFillColor(0, 0, 0, 128);
    dim->isHitTestable = true;
    dim->addEventListener("touch", swallow());
    dim->addEventListener("tap", swallow());
    return dim;
}

}  // namespace pf::panels
