// page_view: a black full-screen page that swallows every tap and touch
// (the page scene "Controller.screen" shows it), and the white-out: a white
// screen that fades in over everything in 500 ms and then calls back (the
// conversation scene's way into the explosion screen).
//
// One object for the run (app.page_view). Events:
//     {name "page_view-fade"}                 500 ms after fade()
//     {name "page_view-tapEventListener", value}   from tapEventListener
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "Module/object/Scope.h"
#include "platform/display.h"

namespace game {

using json = nlohmann::json;

class App;

class PageView : public EventEmitter {
public:
    static constexpr const char* kTapEvent = "page_view-tapEventListener";
    static constexpr const char* kFadeEvent = "page_view-fade";
    static constexpr double kWhiteOutMs = 500;
    static constexpr double kFadeMs = 500;

    explicit PageView(App& app);

    // Builds the page when there is none: `group` holding `bg`, a black
    // full-screen rectangle that takes every tap and touch.
    void create();
    // Removes the page, if any, and forgets a fade() still to come.
    void destroy();
    // A white full-screen rectangle fades from alpha 0 to 1 in 500 ms
    // (linear); then it is removed and callback is called. Ignored,
    // callback and all, while a white-out runs.
    void showWhiteOut(std::function<void()> callback);
    // Ends a running white-out where it stands: the white goes and its
    // callback is never called (the screen that asked for it has gone).
    void stopWhiteOut();
    bool whiteOutRunning() const { return whiteOut_ != nullptr; }
    // "page_view-fade" 500 ms later.
    void fade();
    // Plays the cue "push" and reports the tapped object's value.
    bool tapEventListener(pf::TouchEvent& event);

    pf::ObjectPtr group, bg;

private:
    App& app_;
    Scope pageScope_;   // the fade's timer
    Scope whiteScope_;  // the white-out's tween
    pf::ObjectPtr whiteOut_;
};

}  // namespace game
