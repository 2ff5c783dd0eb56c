// The splash of the start scene: a black layer over the whole screen that
// swallows taps and touches, and the launch picture above it
// ("Default-568h@2x.png" when H >= 1136, else "Default@2x.png"), its
// top-left corner at (0, SH) on Android and (0, 0) elsewhere. It is not part
// of the scene's own group, so the scene's fade does not move it.
#pragma once

#include "Module/object/EventEmitter.h"
#include "Module/object/Scope.h"
#include "platform/display.h"

namespace game {

class App;

class StartView : public EventEmitter {
public:
    static constexpr double kFadeMs = 200;

    explicit StartView(App& app) : app_(app), scope_(app) {}

    // Builds the splash and returns its group; null when one exists.
    pf::ObjectPtr create();
    // Fades the splash out in 200 ms, then removes and forgets it.
    void destroy();

    pf::ObjectPtr group;
    pf::ObjectPtr picture;  // the launch picture

private:
    App& app_;
    // The fade-out outlives the scene's exit; this ends it only with the view.
    Scope scope_;
};

}  // namespace game
