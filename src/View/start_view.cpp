/*
 * Shows the launch splash and fades it out, with group doubling as the built flag: create during
 * the fade still returns null.
 */
#include "View/start_view.h"

#include "App.h"

namespace game {

pf::ObjectPtr StartView::create() {
    if (group) return nullptr;
    group = app_.screen.newGroup(nullptr);
    auto black = app_.display.createRect(group, 0, 0, app_.W, app_.H);
    black->setFillColor(0, 0, 0);
    app_.display.swallowTaps(black);
    const char* file = app_.H >= 1136 ? "Default-568h@2x.png" : "Default@2x.png";
    const double top = app_.device.platformName == "Android" ? app_.SH : 0;
    picture = app_.display.createImage(group, file, 0, top);
    return group;
}

void StartView::destroy() {
    if (!group) return;
    pf::TweenOptions fade;
    fade.time = kFadeMs;
    fade.alpha = 0;
    fade.onComplete = [this, splash = group](const pf::ObjectPtr&) {
        app_.display.removeDisplayObject(splash);
        // The callback keeps its own pointer to the splash it faded, so it forgets group only if
        // that still is the same one.
        if (group == splash) {
            group = nullptr;
            picture = nullptr;
        }
    };
    scope_.to(group, fade);
}

}  // namespace game
