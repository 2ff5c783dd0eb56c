// The ad slot a screen shows by the player's stage: once the stage has
// passed ads_stage of the player record, the footer banner when the
// record's ads_switch is "banner", the icon row otherwise. Each screen
// names its two slots and where its banner sits:
//
//     home:   StageSlot{"footer", "icon_home"}
//     gacha:  StageSlot{"gacha_footer", "icon_home"}
//     dice:   StageSlot{.footer = "charge_footer", .icon = "charge_icon_home", .androidDrop = 0,
//                       .tallScreensOnly = false}
//     story:  StageSlot{.footer = "story_footer", .icon = "story_icon_home", .footerRise = 208,
//                       .tallScreensOnly = false}
//
// The banner: x 0, y H - footerRise (+ androidDrop on Android), width W,
// height 100. The icon row: x 0 + dx, y H - 208 + dy, width W, height 135,
// with (dx, dy) (0, 0) on Android and (-10, -20) elsewhere. Both with the
// service "nend".
#pragma once

#include <string>

namespace game {

class App;

struct StageSlot {
    static constexpr double kFooterHeight = 100, kIconHeight = 135, kIconRise = 208;
    static constexpr double kTallScreen = 1136;

    std::string footer;           // the banner's slot
    std::string icon;             // the icon row's slot
    double footerRise = 100;      // the banner's top, above the screen's bottom
    double androidDrop = 10;      // the banner goes this much lower on Android
    bool tallScreensOnly = true;  // shown only when H is at least 1136

    // Shows the slot when stage is greater than ads_stage of the player
    // record (read leniently, 0 without one); true when it did.
    bool show(App& app, double stage) const;
    // The stage of the player record (play_stage, 1 without one) as show's.
    bool show(App& app) const;
    // Removes both slots.
    void remove(App& app) const;
};

}  // namespace game
