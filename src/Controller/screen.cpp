#include "Controller/screen.h"

#include "App.h"
#include "Controller/sound.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "View/page_view.h"

namespace game {

void PageScene::willEnter(const json& p) {
    scope_.listen(app_.page_view, makeListener([this](json& e) {
        // Taps on the page ("page_view-tapEventListener") change nothing.
        if (e.value("name", "") == PageView::kFadeEvent) app_.sceneNavigator.purgeScenes();
    }));
    params = p;
    app_.page_view.create();
    const json type = params.is_object() ? params.value("type", json()) : json();
    app_.print("Controller.screen", params);
    if (type == "prologue" || type == "epilogue") return;
    app_.page_view.fade();
}

// The scope (the page's listener) has ended.
void PageScene::exit() {
    app_.page_view.destroy();
    app_.sound.stopLoop();
}

}  // namespace game
