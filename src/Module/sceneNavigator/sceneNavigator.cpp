#include "Module/sceneNavigator/sceneNavigator.h"

#include "App.h"

namespace game {

SceneNavigator::SceneNavigator(App& app) : app_(app) {}
SceneNavigator::~SceneNavigator() = default;

void SceneNavigator::changeScene(const std::string& scenePath, const json& options) {
    app_.scenes.gotoScene(scenePath, pf::SceneOptions::fromJson(options));
    page_num++;
}

void SceneNavigator::purgeScenes() { app_.scenes.purgeAll(); }

void SceneNavigator::openOverlayScene(const std::string& scenePath, const json& options) {
    app_.scenes.showOverlay(scenePath, pf::SceneOptions::fromJson(options));
}

void SceneNavigator::closeOverlayScene() { app_.scenes.hideOverlay(); }
bool SceneNavigator::reloadCurrentScene() { return app_.scenes.reloadScene(); }
void SceneNavigator::removeAllScenes() { app_.scenes.removeAll(); }
std::shared_ptr<pf::Scene> SceneNavigator::makeScene() { return app_.scenes.newScene(); }
std::string SceneNavigator::currentSceneName() const { return app_.scenes.getCurrentSceneName(); }

void SceneNavigator::registerScene(const std::string& scenePath, pf::SceneManager::Factory factory) {
    app_.scenes.registerScene(scenePath, std::move(factory));
}

}  // namespace game
