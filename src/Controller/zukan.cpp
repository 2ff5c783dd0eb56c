#include "Controller/zukan.h"

#include "App.h"
#include "Controller/sound.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Plugin/ads/ads.h"
#include "Plugin/analytics/analytics.h"
#include "View/card_view.h"

namespace game {

ZukanScene::ZukanScene(App& app) : view(app), video(app), app_(app), scope_(app) {}

void ZukanScene::onSceneEvent(pf::SceneEvent& event) {
    if (event.name == "willEnterScene") willEnter();
    else if (event.name == "exitScene") exit();
}

void ZukanScene::willEnter() {
    scope_.listen(view, makeListener([this](json& e) {
        if (e.value("name", "") == "zukan_view-tapEventListener") onTap(e.value("value", json()));
    }));
    scope_.listen(app_.ads, makeListener([this](json& e) { video.onAdsEvent(e, scope_, app_.sound.zukan); }));
    view.create();
    TicketVideo::switchMusic(app_, app_.sound.zukan);
    app_.analytics.trackEvent("zukan");
    app_.ads.show("zukan_footer",
                  {{"x", 0}, {"y", app_.H - 100}, {"width", app_.W}, {"height", 100}, {"service", "nend"}});
}

void ZukanScene::onTap(const json& value) {
    if (value.is_number()) {
        app_.card_view.new_(value);
    } else if (value == "back") {
        app_.sceneNavigator.changeScene("Controller.home");
    } else if (value == "reward-ticket") {
        video.ticket(view.banner(), scope_);
    }
}

void ZukanScene::exit() {
    app_.ads.remove("footer");
    scope_.end();
    view.destroy();
    app_.sound.stop(app_.sound.loopPlayer);
    app_.sound.loopPlayer.reset();
    app_.ads.remove("zukan_footer");
}

}  // namespace game
