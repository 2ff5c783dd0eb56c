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
    // The ten stage records (element s - 1 is stage s), without content yet.
    json& stages() {
        if (!stage_.is_array()) {
            stage_ = json::array();
            for (int s = 1; s <= 10; s++) stage_.push_back(json{{"id", s}, {"title", ""}, {"image", json::object()}});
        }
        return stage_;
    }

private:
    json stage_;
};

}  // namespace game
