// The story list's model: an emitter with nothing of its own. The story
// scene holds one; nothing listens to it or dispatches on it.
#pragma once

#include "Module/object/EventEmitter.h"

namespace game {

class StoryModel : public EventEmitter {};

}  // namespace game
