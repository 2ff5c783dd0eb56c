// The footer tab bar of the story list. Its three fields dispatch
// {name: "home"}, {name: "charge"} and {name: "story"} on this emitter.
// The home and gacha scenes listen to it while they are on screen; the
// footer is only ever built by the story list, so they hear nothing in a
// live run.
#pragma once

#include <string>

#include "Module/object/EventEmitter.h"

namespace game {

class App;

class ScreenView : public EventEmitter {};

// What a screen that listens to the footer does on its event: "charge" goes
// to the dice game; "story" offers the director's random interstitial and
// goes to the story list; anything else does nothing.
void followFooter(App& app, const std::string& name);

}  // namespace game
