// The start scene, "Controller.start": the splash, the player record, the
// daily share flag, then the account: a login with the stored id and token
// (the stored profile is replayed at once) or a registration under the
// loading overlay. Once a profile is in place it settles what an earlier run
// left (ticket consumptions, receipts), redeems a launch link's bonus code,
// sets up the counter "strength" and goes home.
//
// Every scene follows this shape:
// - the scene is a pf::Scene subclass made by its factory in scenes.cpp and
//   kept for the run (its state survives between visits);
// - its view (src/View/) builds the screen in create() and takes it down in
//   destroy(); the view is an EventEmitter that reports taps;
// - will-enter adds the scene's listeners (to the view, the models, ads)
//   through the scene's Scope and builds the view; exit ends the Scope
//   (every listener, timer and tween the visit started) and destroys the view.
#pragma once

#include <nlohmann/json.hpp>

#include "Module/object/Scope.h"
#include "View/start_view.h"
#include "platform/scene.h"

namespace game {

using json = nlohmann::json;

class App;

class StartScene : public pf::Scene {
public:
    static constexpr const char* kPath = "Controller.start";

    explicit StartScene(App& app);

    StartView view;

protected:
    void onSceneEvent(pf::SceneEvent& event) override;

private:
    void willEnter();
    void exit();
    // On "user_model-initListener".
    void accountReady();

    App& app_;
    Scope scope_;
};

}  // namespace game
