// Full-screen tutorial overlays that a caller lays over its screen: four
// picture steps (three for the dice game, one for growth), a bobbing
// finger pointer and two invisible tap filters. Nothing in the game shows
// them (the dice game has its own two-picture tutorial); they are here for
// a caller that wants them.
//
// One overlay at a time: every show operation does nothing while an
// overlay is shown (the finger: while a pointer is shown). A tap on a
// zone dispatches {name "tutorial_view-tapEventListener", value} and goes
// no further; the caller decides what follows (normally hideTutorial and
// the next step). The overlays are independent of scenes: the caller
// removes them before its scene exits, and the view's destruction removes
// whatever is still shown. The overlay's moves carry the tag "tutorial",
// the pointer's "tutorial_finger"; hiding cancels every move of its tag.
//
// A picture step, bottom to top: a black dim layer over the content from
// (0, 0) to (content width, content height - 108) that takes every tap and
// touch, the step's picture (growing from 0.2 to full in 300 ms) and an
// invisible zone over the whole content carrying the step's value. In the
// second step the zone takes no taps and the dim layer is transparent, so
// a tap on the bottom strip reaches the screen beneath.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "platform/display.h"

namespace game {

using json = nlohmann::json;

class App;

class TutorialView : public EventEmitter {
public:
    static constexpr const char* kTapEvent = "tutorial_view-tapEventListener";
    static constexpr const char* kInitFinish = "tutorial_view-init-finish";
    static constexpr const char* kTag = "tutorial";
    static constexpr const char* kFingerTag = "tutorial_finger";
    static constexpr double kBottomStrip = 108;
    static constexpr double kDimAlpha = 200.0 / 255.0;
    static constexpr double kPopInFrom = 0.2, kPopInMs = 300;
    static constexpr double kFingerRise = 50, kFingerMs = 600;
    // The tap filters' bands.
    static constexpr double kDangoTop = 150, kDangoBand = 672, kDangoShortLift = 100, kDangoShortBelow = 1036;
    static constexpr double kSugorokuTop = 470;

    explicit TutorialView(App& app);
    ~TutorialView() override;
    TutorialView(const TutorialView&) = delete;
    TutorialView& operator=(const TutorialView&) = delete;

    // The picture steps.
    void showTutorialCharge();       // "tutorial1"
    void showTutorialChargePage1();  // "tutorial2", its zone takes no taps
    void showTutorialChargePage2();  // "tutorial3"
    void showTutorialGrowth();       // "tutorial4"
    // The tap filters: "factory_filter" over the top 150 and a 672-high band
    // (top at content height - 672, or - 572 below a content height of
    // 1036); "sugoroku_filter" over the top 470.
    void showTutorialOfDango();
    void showTutorialOdfSugoroku();
    // Removes the overlay shown (its moves tagged "tutorial" cancelled).
    void hideTutorial();

    // The finger picture with its top-left corner at (x, y), bobbing 50 up
    // and back down, 600 ms each way, without end (moves tagged
    // "tutorial_finger").
    void showFinger(double x, double y);
    void hideFinger();

    // Dispatches "tutorial_view-init-finish".
    void init();

    pf::ObjectPtr tutorialGroup;  // the overlay shown, null when none
    pf::ObjectPtr fingerGroup;    // the pointer shown, null when none

private:
    struct Step {
        double dimAlpha;
        const char* picture;  // under ImgDir
        double dx, lift;      // the picture's centre: (width / 2 + dx, height - lift)
        const char* value;
        bool tappable;
    };
    void showStep(const Step& step);
    pf::ObjectPtr zone(double left, double top, double width, double height, const char* value, bool tappable);
    void bob(const pf::ObjectPtr& finger, double baseY, bool up);
    double contentWidth() const;
    double contentHeight() const;

    App& app_;
};

}  // namespace game
