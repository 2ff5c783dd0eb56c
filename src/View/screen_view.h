// The footer tab bar of the story list: the picture "Images/footer.jpg"
// along the bottom of the screen and three fields over it, left to right
// "home", "charge" and "story". A tap on a field dispatches {name: <field>}
// on this emitter, nothing else in the record. The home and gacha scenes
// listen to it while they are on screen (followFooter); the footer is only
// ever built by the story list, so they hear nothing in a live run.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "platform/display.h"

namespace game {

using json = nlohmann::json;

class App;
class StatusBar;

class ScreenView : public EventEmitter {
public:
    static constexpr const char* kPicture = "footer.jpg";  // under ImgDir
    static constexpr std::array<const char*, 3> kFields = {"home", "charge", "story"};
    static constexpr const char* kStrengthOver = "screen_view-strength-limit-over";

    explicit ScreenView(App& app) : app_(app) {}

    // Builds a new footer every time (no option changes it) with its
    // picture's left edge at 0 and its bottom edge at H, stores it in group
    // and returns it. An earlier footer is left to whoever holds it.
    pf::ObjectPtr create(const json& options = nullptr);
    // Removes group.
    void destroy();
    // Shows or hides group.
    void isVisible(bool flag);
    // Logs the record's strength; with a status bar, refreshes it, and once
    // strength has reached the counter's limit refreshes it again, sets
    // strength to 0 in the record and dispatches kStrengthOver. Nothing
    // makes a status bar for the footer, so only the log line is written.
    void reload();

    pf::ObjectPtr group;                      // the footer built last
    pf::ObjectPtr footer;                     // its picture
    std::array<pf::ObjectPtr, 3> push_field;  // the three fields, numbered 0 to 2
    std::shared_ptr<StatusBar> status_bar;    // never made

private:
    App& app_;
};

// What a screen that listens to the footer does on its event: "charge" goes
// to the dice game; "story" offers the director's random interstitial and
// goes to the story list; anything else does nothing.
void followFooter(App& app, const std::string& name);

}  // namespace game
