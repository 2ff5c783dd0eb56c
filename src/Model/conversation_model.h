// The story mode's dialogue store, as far as the live scenes need it: the
// home and gacha views load it and use nothing of it. One object for the
// run (chatContents_model and conversation_model are the same store).
#pragma once

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"

namespace game {

using json = nlohmann::json;

class ConversationModel : public EventEmitter {
public:
    // The list last found by getData; null until then.
    json cache_data;
};

}  // namespace game
