// The scene manager: scenes named by module path, their lifecycle events,
// switches with a cross-fade, reloads, purges and one overlay scene.
//
// A scene's module is "loaded" by calling the factory registered for its
// path, the first time the scene is needed. The module then stays loaded for
// the run, except an overlay, which is unloaded when it is hidden.
//
// Lifecycle of a switch from A to B (all inside gotoScene but the last step):
// an open overlay is hidden; "exitScene" to A; "createScene" to B when B has
// no view; "didExitScene" to A; "willEnterScene" to B; and "enterScene" to B
// when its transition ends. B is current from the start of the switch.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/transition.h"

namespace pf {

class SceneManager;

struct SceneEvent {
    // "createScene", "willEnterScene", "enterScene", "exitScene",
    // "didExitScene", "destroyScene", "overlayBegan", "overlayEnded".
    std::string name;
    json params;            // the options' params (create, will-enter, enter, overlay-began)
    std::string sceneName;  // the overlay's path (overlay-began, overlay-ended)
};

// A scene object. Game code subclasses it (overriding onSceneEvent) or adds
// listeners, or both; the virtual handler runs first.
class Scene : public std::enable_shared_from_this<Scene> {
public:
    using Listener = std::function<void(SceneEvent&)>;
    Scene() = default;
    virtual ~Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Listens to one event name.
    void addEventListener(const std::string& name, Listener listener);

    // The display group the manager gives the scene; null when it has none
    // (before its first create event, or after a purge).
    ObjectPtr view;

    // The module path the scene was loaded for.
    const std::string& name() const { return name_; }
    // True once the scene has received enter (cleared when it is purged).
    bool entered() const { return entered_; }

    void dispatch(SceneEvent& event);

protected:
    virtual void onSceneEvent(SceneEvent&) {}

private:
    friend class SceneManager;
    std::string name_;
    bool entered_ = false;
    std::vector<std::pair<std::string, Listener>> listeners_;
};

struct SceneOptions {
    std::string effect;  // "" = none; any other name cross-fades
    double time = 500;   // ms of the transition
    json params;         // handed to create, will-enter and enter

    // From a record {effect, time, params}; null or a non-record gives the
    // defaults.
    static SceneOptions fromJson(const json& options);
};

class SceneManager {
public:
    using Factory = std::function<std::shared_ptr<Scene>(SceneManager&)>;

    SceneManager(Runtime& runtime, Display& display, Transitions& transitions);
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    // Registers the module for a path. The factory runs when the scene is
    // first needed and must return the scene object (newScene or a subclass).
    void registerScene(const std::string& path, Factory factory);
    // A fresh scene object, for factories.
    std::shared_ptr<Scene> newScene() const { return std::make_shared<Scene>(); }

    // Switches to path; a switch to the current scene reloads it (through
    // reloadScene). Throws std::invalid_argument for a path never registered.
    void gotoScene(const std::string& path, const SceneOptions& options = {});
    // Shows path as the overlay above the current scene, which stays current.
    void showOverlay(const std::string& path, const SceneOptions& options = {});

    // Replaceable operations. Each public call, including the manager's own
    // internal ones (a switch hides an overlay and reloads the current scene
    // through them), goes to the hook when it is set and to the manager's
    // own version (base...) otherwise. A hook calls base... to run the
    // manager's version.
    struct Hooks {
        std::function<bool()> reloadScene;
        std::function<void()> hideOverlay;
        std::function<void(const std::string&)> purgeScene;
        std::function<void()> purgeAll;
        std::function<void()> removeAll;
    };
    Hooks hooks;

    // Reloads the current scene; false when there is none.
    bool reloadScene();
    void hideOverlay();
    // Destroys a scene that has entered and is not current: it gets the
    // destroy event and loses its view; its module stays loaded.
    void purgeScene(const std::string& path);
    // purgeScene for every other scene.
    void purgeAll();
    // Every scene but the current one (and an open overlay): destroyed when it
    // has a view, and unloaded, so its next use runs its factory again.
    void removeAll();

    // The end of the run: stops a switch or an overlay's fade where it
    // stands and drops every scene object, the current one and an open
    // overlay included (the overlay first), without lifecycle events: a
    // scene's destruction ends what it started. Their views leave the stage.
    void unloadAll();

    bool baseReloadScene();
    void baseHideOverlay();
    void basePurgeScene(const std::string& path);
    void basePurgeAll();
    void baseRemoveAll();

    // The path of the scene last switched to, never an overlay's; "" at first.
    std::string getCurrentSceneName() const { return current_; }
    // The open overlay's path, or "".
    std::string getOverlayName() const { return overlayName_; }
    // True while the module for path is loaded.
    bool loaded(const std::string& path) const;
    // True when a module is registered for path.
    bool registered(const std::string& path) const;
    // The loaded scene object for path, or null.
    std::shared_ptr<Scene> scene(const std::string& path) const;

    // The group on the stage that holds the scenes' views.
    ObjectPtr scenesGroup() const { return group_; }

private:
    struct Entry {
        Factory factory;
        std::shared_ptr<Scene> scene;
    };
    Entry& entry(const std::string& path);
    std::shared_ptr<Scene> load(const std::string& path);
    void ensureView(Scene& scene);
    void destroyView(Scene& scene);
    void send(const std::shared_ptr<Scene>& scene, const std::string& name,
              const json& params = nullptr, const std::string& sceneName = "");
    void stopSceneTransition();
    void stopOverlayTransition();
    void reloadStep(std::uint64_t generation, int step);

    Runtime& runtime_;
    Display& display_;
    Transitions& transitions_;
    ObjectPtr group_;
    std::map<std::string, Entry> entries_;
    std::string current_;
    std::string overlayName_;
    std::shared_ptr<Scene> overlay_;
    // Bumped by each switch and reload, so steps of an older one stop.
    std::uint64_t generation_ = 0;
    std::vector<TweenId> fades_;
    ObjectPtr fadingOut_, fadingIn_;
    TimerId reloadTimer_ = 0;
    TweenId overlayFade_ = 0;
};

}  // namespace pf
