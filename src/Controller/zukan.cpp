#include "Controller/zukan.h"

#include "App.h"

namespace game {

namespace {

void switchMusic(App& app, const pf::SoundHandle& cue) {
    app.sound.stop(app.sound.loopPlayer);
    app.sound.loopPlayer.reset();
    app.sound.loopPlay(cue);
}

}  // namespace

ZukanScene::ZukanScene(App& app) : view(app), app_(app), scope_(app) {}

void ZukanScene::onSceneEvent(pf::SceneEvent& event) {
    if (event.name == "willEnterScene") willEnter();
    else if (event.name == "exitScene") exit();
}

void ZukanScene::willEnter() {
    scope_.listen(view, makeListener([this](json& e) {
        if (e.value("name", "") == "zukan_view-tapEventListener") onTap(e.value("value", json()));
    }));
    view.create();
    switchMusic(app_, app_.sound.zukan);
    app_.analytics.trackEvent("zukan");
    app_.ads.show("zukan_footer",
                  {{"x", 0}, {"y", app_.H - 100}, {"width", app_.W}, {"height", 100}, {"service", "nend"}});
}

void ZukanScene::onTap(const json& value) {
    if (value.is_number()) {
        app_.card_view.new_(value);
    } else if (value == "back") {
        app_.sceneNavigator.changeScene("Controller.home");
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
