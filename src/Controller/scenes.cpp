#include "Controller/scenes.h"

#include "App.h"
#include "Controller/charge.h"
#include "Controller/gacha.h"
#include "Controller/home.h"
#include "Controller/start.h"
#include "Controller/zukan.h"

namespace game {

// One line per scene: its module path and the controller the module makes.
// The manager calls the factory the first time the scene is needed and
// keeps the controller, and so its state, for the run.
void registerScenes(App& app) {
    SceneNavigator& nav = app.sceneNavigator;
    nav.registerScene("Controller.start", [&app](pf::SceneManager&) { return app.sceneNavigator.makeScene<StartScene>(app); });
    nav.registerScene("Controller.home", [&app](pf::SceneManager&) { return app.sceneNavigator.makeScene<HomeScene>(app); });
    nav.registerScene("Controller.gacha", [&app](pf::SceneManager&) { return app.sceneNavigator.makeScene<GachaScene>(app); });
    nav.registerScene(ChargeScene::kPath, [&app](pf::SceneManager&) { return app.sceneNavigator.makeScene<ChargeScene>(app); });
    nav.registerScene("Controller.zukan", [&app](pf::SceneManager&) { return app.sceneNavigator.makeScene<ZukanScene>(app); });
}

}  // namespace game
