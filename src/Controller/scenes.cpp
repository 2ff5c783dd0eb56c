#include "Controller/scenes.h"

#include "App.h"
#include "Controller/charge.h"
#include "Controller/conversation.h"
#include "Controller/gacha.h"
#include "Controller/home.h"
#include "Controller/screen.h"
#include "Controller/shop.h"
#include "Controller/start.h"
#include "Controller/zukan.h"
#include "Module/sceneNavigator/sceneNavigator.h"

namespace game {

// One line per scene: the controller, registered under its kPath. The
// manager makes the controller the first time the scene is needed and keeps
// it, and so its state, for the run.
void registerScenes(App& app) {
    SceneNavigator& nav = app.sceneNavigator;
    nav.registerScene<StartScene>();
    nav.registerScene<HomeScene>();
    nav.registerScene<GachaScene>();
    nav.registerScene<ChargeScene>();
    nav.registerScene<ShopScene>();
    nav.registerScene<ZukanScene>();
    nav.registerScene<ConversationScene>();
    nav.registerScene<PageScene>();
}

}  // namespace game
