/*
 * Starts the ads and notification services, then enters the start scene, while a listener on the
 * ads events waits for the server's switch and sets the app's switches when it comes.
 */
#include "Entry.h"

#include "App.h"
#include "Controller/start.h"
#include "Module/convert/convert.h"

namespace game {

void onHiddenWall(App& app, const json& event) {
    if (event.value("name", "") != "hidden_wall") return;
    // An event without a result reads as null here, which counts as off.
    if (convert::present(event.value("result", json()))) {
        app.switches.isDeveloped = true;
        app.ads.show("interstitial");
    } else {
        app.review.prepare();
        app.shop_view.prepare();
        app.switches.isDeveloped = false;
    }
    app.switches.share_data = event.value("share", json());
}

void start(App& app) {
    app.systemUI.setStatusBarHidden(true);

    app.hiddenWallListener = makeListener([&app](json& e) { onHiddenWall(app, e); });
    // Added before init, so an event sent during the ads' own start-up is already heard.
    app.ads.addEventListener(app.hiddenWallListener);
    app.ads.init();

    // Registered at once, before there is an account.
    app.notification.init(app.settings.pushSettings());

    app.sceneNavigator.purgeScenes();
    app.sceneNavigator.changeScene(StartScene::kPath);

    if (app.switches.isDebug) app.performance = std::make_unique<Performance>(app);
}

}  // namespace game
