/*
 * Turns the scene manager's named events into calls of the virtual hooks and ends scope_ where a
 * visit or the scene itself is over. Other event names are ignored.
 */
#include "Controller/scene_controller.h"

#include "App.h"
#include "View/screen_view.h"

namespace game {

void SceneController::listenFooter() {
    // Bound to scope_, so it lasts for one visit and has to be set up again at the next.
    scope_.listen(app_.screen_view, makeListener([this](json& e) { followFooter(app_, e.value("name", "")); }));
}

void SceneController::onSceneEvent(pf::SceneEvent& event) {
    const std::string& name = event.name;
    if (name == "createScene") {
        create(event.params);
    } else if (name == "willEnterScene") {
        willEnter(event.params);
    } else if (name == "enterScene") {
        didEnter(event.params);
    } else if (name == "exitScene") {
        // Ended first: nothing the visit started runs while the scene
        // takes its screen down.
        scope_.end();
        exit();
    } else if (name == "didExitScene") {
        didExit();
    } else if (name == "destroyScene") {
        // Ends whatever exit or didExit put into scope_ since the visit closed.
        scope_.end();
        destroy();
    } else if (name == "overlayBegan") {
        overlayBegan(event.sceneName, event.params);
    } else if (name == "overlayEnded") {
        overlayEnded(event.sceneName);
    }
}

}  // namespace game
