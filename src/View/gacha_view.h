// The gacha screen: the capsule machine with its decorative capsules and
// lever, which takes one tap per visit (value "gacha"), and the machine's
// animation for the card drawn: the lever turns, the machine rocks, a
// capsule of the card's rarity drops into the exit, opens with a jingle and
// the screen turns white. One view for the run; taps go out as
// {name "gacha_view-tapEventListener", value}.
//
// Timeline from the tap: lever 0-400 ms, rocking 400-1180 ms, fall
// 1180-1580 ms, opening 1580-2180 ms (white from 1780 ms), done at 2520 ms.
// Every tween and timer of the animation runs through the view's scope, so
// destroy() cancels them all.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Module/object/EventEmitter.h"
#include "Module/object/Scope.h"
#include "platform/display.h"

namespace game {

class App;

class GachaView : public EventEmitter {
public:
    static constexpr const char* kTapEvent = "gacha_view-tapEventListener";
    static constexpr double kLeverMs = 400, kSwingMs = 60, kFallMs = 400, kOpenMs = 600;
    static constexpr double kWhiteDelayMs = 200, kWhiteMs = 400, kDoneMs = 340;
    static constexpr double kWindowWidth = 131, kWindowHeight = 149, kWindowY = 756;
    static constexpr int kDecorations = 17;

    // The capsule picture and jingle number of a rarity (1..4): 1, 5, 6, 7.
    static int capsuleOf(int rare);

    explicit GachaView(App& app);

    // Builds the screen on top of everything and returns its group; when it
    // is already built, nothing (null). Ends with moveVideoIcon().
    pf::ObjectPtr create();
    // The 17 decorative capsules in the machine group.
    void setItem();
    // Shakes / stops the decorative capsules.
    void itemAnim();
    void itemStopAnim();
    // The machine's squash pulse and the hidden arrow's bob.
    void moveVideoIcon();
    // Plays the animation for card id; onDone runs at its end.
    void gachaAnimation(int id, std::function<void()> onDone);
    // Cancels the animation's tweens and timer, stops and removes the
    // decorative capsules.
    void remove();
    // Removes the screen, then remove().
    void destroy();
    // Plays push (silent), dispatches the tapped object's value, stops taking
    // taps on the machine, shakes the capsules; the tap goes no further.
    bool tapEventListener(pf::TouchEvent& event);

    pf::ObjectPtr group;  // null while not built
    pf::ObjectPtr body;   // the machine group: capsules, machine, lever
    std::vector<pf::ObjectPtr> item;  // the decorative capsules
    pf::ObjectPtr gacha;  // the machine picture, the one tappable object
    pf::ObjectPtr lever, arrow, background;
    // The running animation's objects.
    struct Objs {
        pf::ObjectPtr window, capsule, opening, white;
    } objs;
    std::optional<int> shake_sound;  // the rocking sound's channel

private:
    void rock(int step, int capsule, std::function<void()> onDone);
    void fall(int capsule, std::function<void()> onDone);
    void open(int capsule, std::function<void()> onDone);

    App& app_;
    Scope scope_;  // the animation's tweens and its closing timer
    pf::TouchListener tap_;
    pf::TweenId rocking_ = 0;
};

}  // namespace game
