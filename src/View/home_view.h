// The home screen: the room and ミロウ by collection size, the desk, the
// capsule machine (value "gacha"), the buttons' art with the dice-game zone
// ("game") and the collection-book zone ("zukan"), the pocket money, the
// reward banner and now and then a random item. One view for the run; taps
// go out as {name "home_view-tapEventListener", value}.
#pragma once

#include <memory>

#include "Module/display/number.h"
#include "Module/object/EventEmitter.h"
#include "View/reward_banner.h"
#include "platform/display.h"

namespace game {

class App;

class HomeView : public EventEmitter {
public:
    static constexpr const char* kTapEvent = "home_view-tapEventListener";
    static constexpr double kZoneWidth = 290, kZoneHeight = 120;

    explicit HomeView(App& app);

    // Builds the screen on top of everything and returns its group; when it
    // is already built, nothing (null).
    pf::ObjectPtr create();
    // Removes the screen and the banner with every timer and slide of it.
    void destroy();
    void showReward() { banner_.showReward(); }
    void hideReward() { banner_.hideReward(); }
    // Squash pulse on ミロウ, bob on the message bubble.
    void moveVideoIcon();
    // Plays push (silent), dispatches the tapped object's value, stops the tap.
    bool tapEventListener(pf::TouchEvent& event);

    pf::ObjectPtr group;                  // null while not built
    std::shared_ptr<NumberImage> money;   // the pocket money
    pf::ObjectPtr reward;                 // the reward banner's group
    // Parts the scene and tests look at.
    pf::ObjectPtr background, mirou, machine, bubble, gameZone, zukanZone, item;
    RewardBanner& banner() { return banner_; }

private:
    pf::ObjectPtr tapZone(double centreX, double centreY, const char* value);

    App& app_;
    RewardBanner banner_;
};

}  // namespace game
