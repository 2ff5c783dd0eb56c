// The reward banner that the home screen, the collection book and the dice
// game carry: a picture of ミロウ with a bobbing speech bubble that slides
// in from the right from time to time and offers a rewarded video for a
// ticket. Each of those views owns one and builds it in its create().
//
// Timing: the first slide in comes 16 to 120 s after create(); the banner
// stays 20 s (from the start of its slide in), is away 120 s (from the start
// of its slide out), and so on. Every timer and slide runs through the
// banner's own scope; destroy(), which the owning view's destroy calls,
// ends them all, so the next visit starts the cycle afresh.
#pragma once

#include <functional>

#include "Module/object/Scope.h"
#include "platform/display.h"

namespace game {

class App;

class RewardBanner {
public:
    static constexpr double kShownX = 360;
    static constexpr double kSlideMs = 500;
    static constexpr double kStayMs = 20000;
    static constexpr double kAwayMs = 120000;
    static constexpr double kFirstMinMs = 16000, kFirstMaxMs = 120000;
    static constexpr double kBobMs = 300;  // each half of the bubble's 600 ms cycle

    explicit RewardBanner(App& app);

    // Builds the banner group (value "reward-ticket") in parent, parked at
    // (W + 200, H - 400), with tap as its tap listener, and starts the
    // first timer and the bubble's bob.
    pf::ObjectPtr create(const pf::ObjectPtr& parent, std::function<bool(pf::TouchEvent&)> tap);
    // Ends every timer and slide of the banner, removes its group and
    // forgets it; create() builds it again. Harmless when not built.
    void destroy();
    // Slides in to x = 360 (out-quart), hiding again 20 s later.
    void showReward();
    // Slides out to x = W + 200 (in-back), back again 120 s later. A call
    // ends the pending timer of the cycle, so a tapped banner returns once.
    void hideReward();

    pf::ObjectPtr group;
    pf::ObjectPtr bubble;  // the speech bubble ("Images/reward_tweet.png")

private:
    void next(double ms, void (RewardBanner::*step)());
    void bob(bool down);

    App& app_;
    Scope scope_;
    pf::TimerId cycle_ = 0;
};

}  // namespace game
