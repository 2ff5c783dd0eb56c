#include "Module/sceneNavigator/sceneNavigator.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "App.h"
#include "Module/convert/convert.h"
#include "Module/display/DisplayHelpers.h"
#include "Plugin/ads/ads.h"
#include "Plugin/analytics/analytics.h"

namespace game {

namespace {

constexpr long long kDefaultInterval = 3;
constexpr double kFadeMs = 230;

// Options as the scene manager takes them: the default cross-fade unless the
// caller names an effect of its own (a time given without an effect is
// replaced too).
json withDefaultFade(const json& options) {
    if (!options.is_object()) return {{"time", kFadeMs}, {"effect", "crossFade"}};
    if (options.contains("effect")) return options;
    json o = options;
    o["time"] = kFadeMs;
    o["effect"] = "crossFade";
    return o;
}

}  // namespace

SceneNavigator::SceneNavigator(App& app) : app_(app) {
    // The manager's own reload, purge and removal (also those it makes
    // inside a switch to the current scene) go through the replacements.
    pf::SceneManager::Hooks& h = app_.scenes.hooks;
    h.reloadScene = [this] { return reloadCurrentScene(); };
    h.purgeAll = [this] { purgeScenes(); };
    h.removeAll = [this] { removeAllScenes(); };
}

SceneNavigator::~SceneNavigator() {
    pf::SceneManager::Hooks& h = app_.scenes.hooks;
    h.reloadScene = nullptr;
    h.purgeAll = nullptr;
    h.removeAll = nullptr;
}

long long SceneNavigator::interval() const {
    const std::optional<double> n = convert::memberNumber(app_.userInfoData, "page_interval");
    if (!n) return kDefaultInterval;
    const double v = *n;
    if (!std::isfinite(v) || v < 0) return kDefaultInterval;
    if (v >= 9e18) return 0;  // no change count ever reaches it
    // The interval is a whole number of changes. A fraction rounds up (2.5
    // is every third change, 0.5 every change): an interstitial never comes
    // more often than the server's figure allows, and only 0 turns it off.
    return static_cast<long long>(std::ceil(v));
}

void SceneNavigator::removeShowingAds() {
    std::vector<std::string> slots;
    for (auto it = app_.ads.showing_ads.begin(); it != app_.ads.showing_ads.end(); ++it)
        slots.push_back(it.key());
    for (const std::string& slot : slots) app_.ads.remove(slot);
    app_.ads.destroy();
}

void SceneNavigator::removeCovers() {
    app_.display.removeDisplayObject(left_cover);
    app_.display.removeDisplayObject(right_cover);
    left_cover = nullptr;
    right_cover = nullptr;
}

void SceneNavigator::purgeScenes() {
    removeShowingAds();
    app_.scenes.basePurgeAll();
    removeCovers();
    long long every = interval();
    if (every != 0 && (page_num + 1) % every != 0) app_.ads.prepare("interstitial");
}

void SceneNavigator::changeScene(const std::string& scenePath, const json& options) {
    // A scene that does not exist changes nothing: the screen stays as it
    // is, its ads included, rather than losing them before the switch fails.
    if (!app_.scenes.registered(scenePath)) throw std::invalid_argument("scene not found: " + scenePath);
    purgeScenes();
    app_.analytics.trackEvent(scenePath);
    app_.scenes.gotoScene(scenePath, pf::SceneOptions::fromJson(withDefaultFade(options)));
    page_num++;
    long long every = interval();
    if (every != 0 && page_num % every == 0) app_.ads.show("interstitial");

    // A change made inside this one's switch (a scene moving on from its
    // own will-enter) made covers already: those go, these stay.
    removeCovers();
    left_cover = app_.display.createRect(nullptr, -app_.W / 2, 0, app_.W / 2, app_.H);
    right_cover = app_.display.createRect(nullptr, app_.W, 0, app_.W / 2, app_.H);
    left_cover->setFillColor(0, 0, 0);
    right_cover->setFillColor(0, 0, 0);
}

void SceneNavigator::openOverlayScene(const std::string& scenePath, const json& options) {
    if (!app_.scenes.registered(scenePath)) throw std::invalid_argument("scene not found: " + scenePath);
    app_.analytics.trackEvent(scenePath);
    app_.scenes.showOverlay(scenePath, pf::SceneOptions::fromJson(options));
}

void SceneNavigator::closeOverlayScene() { app_.scenes.hideOverlay(); }

bool SceneNavigator::reloadCurrentScene() {
    removeShowingAds();
    return app_.scenes.baseReloadScene();
}

void SceneNavigator::removeAllScenes() {
    removeShowingAds();
    app_.scenes.baseRemoveAll();
    removeCovers();
}

std::shared_ptr<pf::Scene> SceneNavigator::makeScene() { return app_.scenes.newScene(); }

std::string SceneNavigator::currentSceneName() const { return app_.scenes.getCurrentSceneName(); }

void SceneNavigator::registerScene(const std::string& scenePath, pf::SceneManager::Factory factory) {
    app_.scenes.registerScene(scenePath, std::move(factory));
}

}  // namespace game
