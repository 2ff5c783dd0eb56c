// The popup request: asks the server for popup id on behalf of the player
// and, on the answer, hides the loading overlay (which it never shows).
#pragma once

#include <nlohmann/json.hpp>

namespace game {

using json = nlohmann::json;

class App;

class Popup {
public:
    explicit Popup(App& app) : app_(app) {}
    // Posts token, uid and id to urlBase + "/ads/get_popup.php".
    void get(const json& id);

private:
    App& app_;
};

}  // namespace game
