#include "View/screen_view.h"

#include "App.h"
#include "Controller/scenes.h"

namespace game {

void followFooter(App& app, const std::string& name) {
    if (name == "charge") {
        app.sceneNavigator.purgeScenes();
        app.sceneNavigator.changeScene(kChargePath);
    } else if (name == "story") {
        app.director.createAds(3);
        app.sceneNavigator.purgeScenes();
        app.sceneNavigator.changeScene(kStoryPath);
    }
}

}  // namespace game
