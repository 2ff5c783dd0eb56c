// The story list's screen, story_view: the background, the header, the
// player's profile picture in its frame, a scrolling column of the ten
// stages (an open stage shows its short name, a locked one a lock), the
// footer tab bar (ScreenView) and, at the top-left corner, a hidden zone
// that resets the player record in test mode after a 5 s hold. An open
// stage's popup shows the stage's "before" picture, which a tap on it
// toggles with the "after" picture, and zones to close it and to share the
// stage to Twitter and LINE.
//
// One view for the run. Taps go out as
//     {name "story_view-tapEventListener", value, params}
// with value "unlock" (params: the stage record), "lock", "explosion",
// "close", "twitter" or "line". Everything the screen and its popup start
// (the list's scroll, the popup's moves, the reset timer, the listener on
// the dialogue store) ends with destroy; so does an open popup.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "Module/object/Scope.h"
#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/widgets.h"

namespace game {

using json = nlohmann::json;

class App;

class StoryView : public EventEmitter {
public:
    static constexpr const char* kTapEvent = "story_view-tapEventListener";
    static constexpr const char* kShowPopupFinish = "story_view-showPopup-finish";
    static constexpr const char* kHidePopupFinish = "story_view-hidePopup-finish";
    static constexpr const char* kDir = "story/";  // under ImgDir
    static constexpr const char* kNoName = "？？？";
    static constexpr double kListTop = 450, kScrollTo = -350, kScrollMs = 100;
    static constexpr double kProfileY = 280, kCellStep = 140, kLabelRise = 4, kLabelSize = 40;
    static constexpr double kScrollFactor = 1.2;
    static constexpr double kResetZone = 100, kResetHoldMs = 5000;
    static constexpr double kDimAlpha = 200.0 / 255.0;
    static constexpr double kPictureGap = 20;
    static constexpr double kPopInFrom = 0.2, kPopInMs = 300, kFadeMs = 500, kCloseMs = 200;

    explicit StoryView(App& app);

    // Builds the screen when it is not built and returns its group (not
    // inside the scene's group); otherwise nothing (null). Sets cleared = 1
    // on every stage record below the director's stage.
    pf::ObjectPtr create();
    // Removes the screen and an open popup and ends everything they started.
    void destroy();

    // Opens the popup of stage stageId when none is open; otherwise nothing.
    void showPopup(const json& stageId);
    // Toggles the popup between its two pictures; a tap during a fade
    // always turns it back.
    void showEffect();
    // Closes the open popup (shrinks and fades it, then removes it); nothing
    // when none is open.
    void hidePopup();
    // Plays push (unless the value is "explosion") and dispatches the
    // tapped object's value and params; claims the tap.
    bool tapEventListener(pf::TouchEvent& event);

    // The stage records the list shows (the dialogue store's).
    json& stages();

    pf::ObjectPtr group;                       // null while not built
    pf::ObjectPtr contents;                    // the cells, inside the list
    std::shared_ptr<pf::ScrollView> scrollView;
    pf::ObjectPtr footer;                      // the footer's group
    pf::ObjectPtr resetZone;
    pf::ObjectPtr popupGroup;                  // the open popup, null when none
    pf::ObjectPtr effectGroup;                 // the popup's content
    pf::ObjectPtr before, after;               // the popup's two pictures
    bool resetHeld = false;                    // a touch began on the reset zone
    pf::TimerId resetTimer = 0;

private:
    pf::ObjectPtr createCell(const json& record);
    pf::ObjectPtr popupZone(double cx, double cy, double w, double h, const char* value);
    bool resetTouch(pf::TouchEvent& event);
    void closePopupNow();

    App& app_;
    Scope scope_;       // the screen's scroll, reset timer and store listener
    Scope popupScope_;  // the popup's moves
};

}  // namespace game
