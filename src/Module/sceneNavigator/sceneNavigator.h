// Scene navigation: the one way scenes are changed. It is the platform's
// scene manager with its operations replaced, so every change also clears
// the ads of the screen being left, preloads or shows an interstitial at the
// pace the server sets (page_interval), logs the scene as an analytics
// event, cross-fades for 230 ms unless told otherwise, and covers the areas
// beside the content in black.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/display.h"
#include "platform/scene.h"

namespace game {

using json = nlohmann::json;

class App;

class SceneNavigator {
public:
    explicit SceneNavigator(App& app);
    ~SceneNavigator();
    SceneNavigator(const SceneNavigator&) = delete;
    SceneNavigator& operator=(const SceneNavigator&) = delete;

    // options: null or a record {effect, time, params}.
    void changeScene(const std::string& scenePath, const json& options = nullptr);
    void purgeScenes();
    void openOverlayScene(const std::string& scenePath, const json& options = nullptr);
    void closeOverlayScene();
    bool reloadCurrentScene();
    void removeAllScenes();
    std::shared_ptr<pf::Scene> makeScene();
    // A scene object of a controller class (a pf::Scene that handles its
    // own lifecycle events), for the scene registry.
    template <class Controller, class... Args>
    std::shared_ptr<Controller> makeScene(Args&&... args) {
        return std::make_shared<Controller>(std::forward<Args>(args)...);
    }
    std::string currentSceneName() const;

    // Registers the module of a scene path (what loading the module does on
    // the phone): the factory runs when the scene is first needed.
    void registerScene(const std::string& scenePath, pf::SceneManager::Factory factory);
    // Registers a controller class under its kPath: the controller, made
    // with the App, is the scene object. The registry's way (scenes.cpp):
    //     nav.registerScene<HomeScene>();
    template <class Controller>
    void registerScene() {
        registerScene(Controller::kPath, [&app = app_, this](pf::SceneManager&) {
            return makeScene<Controller>(app);
        });
    }

    // The interstitial pace: the profile's page_interval, or 3 when it is
    // missing, not a number or negative; a fraction rounds up to the next
    // whole number of changes. 0 means no interstitial at all.
    long long interval() const;

    int page_num = 0;  // changeScene calls since start
    pf::ObjectPtr left_cover, right_cover;

private:
    void removeShowingAds();
    void removeCovers();

    App& app_;
};

}  // namespace game
