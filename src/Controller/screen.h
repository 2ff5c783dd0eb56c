#pragma once

#include <nlohmann/json.hpp>

#include "Controller/scene_controller.h"

namespace game {

using json = nlohmann::json;

class App;

// The page scene, "Controller.screen": the black page of page_view. Entered
// without a "prologue" or "epilogue" type, it purges the other scenes 500
// ms later and stays on the page.
class PageScene : public SceneController {
public:
    static constexpr const char* kPath = "Controller.screen";
    explicit PageScene(App& app) : SceneController(app) {}

    json params;  // the last entry's params

protected:
    void willEnter(const json& params) override;
    void exit() override;
};

}  // namespace game
