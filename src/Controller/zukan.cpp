/*
 * Binds the book's taps and the video's ads events to the scene's scope before the view is made,
 * so both end with the scope. The view, the music and the footer ad are outside it, and exit takes
 * them down by hand.
 */
#include "Controller/zukan.h"

#include "App.h"
#include "Controller/home.h"

namespace game {

ZukanScene::ZukanScene(App& app) : SceneController(app), view(app), video(app) {}

void ZukanScene::willEnter(const json&) {
    listenTaps(view, [this](const json& value) { onTap(value); });
    video.follow(scope_, app_.sound.zukan);
    view.create();
    app_.sound.switchLoop(app_.sound.zukan);
    app_.analytics.trackEvent("zukan");
    app_.ads.show("zukan_footer",
                  {{"x", 0}, {"y", app_.H - 100}, {"width", app_.W}, {"height", 100}, {"service", "nend"}});
}

void ZukanScene::onTap(const json& value) {
    if (value.is_number()) {
        // A number is passed on unchanged as the card to open; the texts below stand for the other
        // zones.
        app_.card_view.new_(value);
    } else if (value == "back") {
        app_.sceneNavigator.changeScene(HomeScene::kPath);
    } else if (value == "reward-ticket") {
        video.ticket(view.banner(), scope_);
    }
}

// The scope (the listeners, a video's overlay) has ended.
void ZukanScene::exit() {
    app_.ads.remove("footer");
    view.destroy();
    app_.sound.stopLoop();
    app_.ads.remove("zukan_footer");
}

}  // namespace game
