// The home character's pictures: records 1 to 8 whose image is
// "Images/mirou/001.png" to "Images/mirou/008.png". The home view loads it;
// the picture on screen comes from the player record (getMirou).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"

namespace game {

using json = nlohmann::json;

class App;

class MirouModel : public EventEmitter {
public:
    explicit MirouModel(App& app);
    // {"1": {"image": "Images/mirou/001.png"}, ..., "8": {...}}
    json data = json::object();
    // The image of the record numbered by the player record's mirou_id;
    // empty when there is no such record.
    std::string getImage() const;

private:
    App& app_;
};

}  // namespace game
