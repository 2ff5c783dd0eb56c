// The footer tab bar of the story list. Its three fields dispatch
// {name: "home"}, {name: "charge"} and {name: "story"} on this emitter.
// The home and gacha scenes listen to it while they are on screen; the
// footer is only ever built by the story list, so they hear nothing in a
// live run.
#pragma once

#include "Module/object/EventEmitter.h"

namespace game {

class ScreenView : public EventEmitter {};

}  // namespace game
