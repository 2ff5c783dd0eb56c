#include "View/screen_view.h"

#include "App.h"
#include "Controller/director.h"
#include "Module/sceneNavigator/sceneNavigator.h"

namespace game {

void followFooter(App& app, const std::string& name) {
    if (name == "charge") {
        app.sceneNavigator.purgeScenes();
        app.sceneNavigator.changeScene("Controller.charge");
    } else if (name == "story") {
        app.director.createAds(3);
        app.sceneNavigator.purgeScenes();
        app.sceneNavigator.changeScene("Controller.story");
    }
}

}  // namespace game
