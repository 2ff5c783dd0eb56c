/*
 * Loads scenes from registered factories, switches between them with an optional cross-fade, and
 * shows at most one overlay above the current scene. Each change sends lifecycle events, and their
 * handlers may start another change at once. Scene switches and reloads therefore take a number
 * from generation_ and stop when it has moved on, while overlay code compares overlay_ with the
 * scene it started with. Views, unlike scenes, are made on first show and may be destroyed while
 * the scene stays loaded.
 */
#include "platform/scene.h"

#include <stdexcept>

namespace pf {

// ---------------------------------------------------------------- Scene

void Scene::addEventListener(const std::string& name, Listener listener) {
    if (listener) listeners_.emplace_back(name, std::move(listener));
}

// The scene's own handler runs first, then the matching listeners in the order they were added.
void Scene::dispatch(SceneEvent& event) {
    auto keep = shared_from_this();  // a handler may unload the scene
    onSceneEvent(event);
    auto listeners = listeners_;     // a handler may add listeners
    for (auto& [name, fn] : listeners)
        if (name == event.name) fn(event);
}

// A missing or wrongly typed effect or time keeps its default; params is taken whatever its type.
SceneOptions SceneOptions::fromJson(const json& options) {
    SceneOptions o;
    if (!options.is_object()) return o;
    if (auto it = options.find("effect"); it != options.end() && it->is_string())
        o.effect = it->get<std::string>();
    if (auto it = options.find("time"); it != options.end() && it->is_number())
        o.time = it->get<double>();
    if (auto it = options.find("params"); it != options.end()) o.params = *it;
    return o;
}

// ---------------------------------------------------------------- SceneManager

namespace {
// A view removed from the display counts as none, so the next show sends createScene again.
bool hasView(const Scene& s) { return s.view && !s.view->removed(); }
}  // namespace

SceneManager::SceneManager(Runtime& runtime, Display& display, Transitions& transitions)
    : runtime_(runtime), display_(display), transitions_(transitions) {
    group_ = display_.newGroup(nullptr);
}

SceneManager::~SceneManager() {
    // Timers and tweens call back into this object; none may outlive it.
    for (TweenId id : fades_) transitions_.cancel(id);
    if (overlayFade_) transitions_.cancel(overlayFade_);
    if (reloadTimer_) runtime_.cancel(reloadTimer_);
}

// Replaces only the factory. A scene already loaded from this path stays until it is unloaded.
void SceneManager::registerScene(const std::string& path, Factory factory) {
    entries_[path].factory = std::move(factory);
}

SceneManager::Entry& SceneManager::entry(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end() || !it->second.factory)
        throw std::invalid_argument("scene not found: " + path);
    return it->second;
}

// Runs the factory on first use and returns the same scene afterwards. It makes no view and sends
// no event.
std::shared_ptr<Scene> SceneManager::load(const std::string& path) {
    Entry& e = entry(path);
    if (!e.scene) {
        auto s = e.factory(*this);
        if (!s) throw std::runtime_error("scene module gave no scene: " + path);
        s->name_ = path;
        // The factory may have registered scenes, so look the entry up again.
        entries_[path].scene = s;
    }
    return entries_[path].scene;
}

bool SceneManager::registered(const std::string& path) const {
    auto it = entries_.find(path);
    return it != entries_.end() && it->second.factory;
}

bool SceneManager::loaded(const std::string& path) const {
    auto it = entries_.find(path);
    return it != entries_.end() && it->second.scene != nullptr;
}

std::shared_ptr<Scene> SceneManager::scene(const std::string& path) const {
    auto it = entries_.find(path);
    return it == entries_.end() ? nullptr : it->second.scene;
}

void SceneManager::ensureView(Scene& s) {
    if (hasView(s)) return;
    s.view = display_.newGroup(group_.get());
}

void SceneManager::destroyView(Scene& s) {
    if (s.view) s.view->removeSelf();
    s.view = nullptr;
}

void SceneManager::send(const std::shared_ptr<Scene>& s, const std::string& name,
                        const json& params, const std::string& sceneName) {
    // Lets callers pass scene(current_) even when no scene is current.
    if (!s) return;
    // Set before the handlers run. basePurgeScene() passes over scenes that were never entered.
    if (name == "enterScene") s->entered_ = true;
    SceneEvent ev{name, params, sceneName};
    s->dispatch(ev);
}

// Ends a running cross-fade or reload where it stands: the views take their
// final alphas and no enter follows.
void SceneManager::stopSceneTransition() {
    for (TweenId id : fades_) transitions_.cancel(id);
    fades_.clear();
    if (fadingOut_ && !fadingOut_->removed()) fadingOut_->alpha = 0;
    if (fadingIn_ && !fadingIn_->removed()) fadingIn_->alpha = 1;
    fadingOut_.reset();
    fadingIn_.reset();
    if (reloadTimer_) runtime_.cancel(reloadTimer_);
    reloadTimer_ = 0;
}

void SceneManager::stopOverlayTransition() {
    if (overlayFade_) transitions_.cancel(overlayFade_);
    overlayFade_ = 0;
}

void SceneManager::gotoScene(const std::string& path, const SceneOptions& options) {
    entry(path);  // an unknown path changes nothing
    // Going to the current scene is a reload, and its events do not carry these options.
    if (!current_.empty() && path == current_) {
        reloadScene();
        return;
    }
    // Loaded before any state changes, so a factory that throws leaves the current scene in place.
    auto next = load(path);
    // Done while current_ is still the old scene, which is the one that gets overlayEnded.
    if (overlay_) hideOverlay();

    // If this switch is 7 and a handler starts another, generation_ becomes 8 and superseded()
    // turns true here.
    const std::uint64_t gen = ++generation_;
    stopSceneTransition();
    auto old = current_.empty() ? nullptr : scene(current_);
    current_ = path;
    display_.sceneChanged();
    // A handler that starts another switch or a reload takes over; this one
    // stops at that point.
    auto superseded = [&] { return gen != generation_; };

    if (old) {
        send(old, "exitScene");
        if (superseded()) return;
    }
    if (!hasView(*next)) {
        ensureView(*next);
        send(next, "createScene", options.params);
        if (superseded()) return;
    }
    if (old) {
        send(old, "didExitScene");
        if (superseded()) return;
    }
    send(next, "willEnterScene", options.params);
    if (superseded()) return;

    // The willEnterScene handler may have removed the view. This gives the scene an empty one
    // without a second createScene.
    ensureView(*next);
    ObjectPtr in = next->view;
    ObjectPtr out = old && hasView(*old) && old->view != in ? old->view : nullptr;
    in->toFront();
    // The effect's name is not looked at further: any non-empty effect with a positive time
    // cross-fades.
    if (options.effect.empty() || options.time <= 0) {
        in->alpha = 1;
        if (out) out->alpha = 0;
        send(next, "enterScene", options.params);
        return;
    }

    // Cross-fade: the old view goes from 1 to 0 while the new one comes
    // from 0 to 1; enter follows the end of the fade.
    TweenOptions fade;
    fade.time = options.time;
    if (out) {
        out->alpha = 1;
        fade.alpha = 0;
        fades_.push_back(transitions_.to(out, fade));
        fadingOut_ = out;
    }
    in->alpha = 0;
    fade.alpha = 1;
    // The fade may end after the scene is unloaded. A weak pointer does not keep it alive, and
    // params is copied because options is only a reference.
    std::weak_ptr<Scene> weak = next;
    json params = options.params;
    fade.onComplete = [this, gen, weak, params](const ObjectPtr&) {
        if (gen != generation_) return;
        fades_.clear();
        fadingIn_.reset();
        // Only the new view's tween has a completion callback, so it settles the old view's alpha
        // as well.
        if (fadingOut_ && !fadingOut_->removed()) fadingOut_->alpha = 0;
        fadingOut_.reset();
        if (auto s = weak.lock()) send(s, "enterScene", params);
    };
    fades_.push_back(transitions_.to(in, fade));
    fadingIn_ = in;
}

// A hook that is set replaces the base version. Calls from inside the class also come through
// these wrappers, so the hook sees the overlay hidden by gotoScene() and each purge made by
// purgeAll().
bool SceneManager::reloadScene() { return hooks.reloadScene ? hooks.reloadScene() : baseReloadScene(); }
void SceneManager::hideOverlay() { hooks.hideOverlay ? hooks.hideOverlay() : baseHideOverlay(); }
void SceneManager::purgeScene(const std::string& path) {
    hooks.purgeScene ? hooks.purgeScene(path) : basePurgeScene(path);
}
void SceneManager::purgeAll() { hooks.purgeAll ? hooks.purgeAll() : basePurgeAll(); }
void SceneManager::removeAll() { hooks.removeAll ? hooks.removeAll() : baseRemoveAll(); }

// False means there is no loaded current scene. True also covers a reload that an exitScene
// handler has replaced with another change.
bool SceneManager::baseReloadScene() {
    if (current_.empty()) return false;
    if (overlay_) hideOverlay();
    const std::uint64_t gen = ++generation_;
    stopSceneTransition();
    auto s = scene(current_);
    if (!s) return false;
    send(s, "exitScene");
    if (gen != generation_) return true;
    reloadTimer_ = runtime_.performWithDelay(1, [this, gen](const TimerEvent&) { reloadStep(gen, 1); });
    return true;
}

// The reload's later steps, each 1 ms after the one before: did-exit, create
// (only when the scene has no view), will-enter, enter. None carries params.
void SceneManager::reloadStep(std::uint64_t gen, int step) {
    // This timer has fired, so its id must not be cancelled later.
    reloadTimer_ = 0;
    if (gen != generation_) return;
    auto s = scene(current_);
    if (!s) return;
    int next = 0;
    switch (step) {
        case 1:
            send(s, "didExitScene");
            // Tested after the didExitScene handlers, which may drop the view to have it rebuilt.
            // With a view, enter comes 3 ms after exit; without one, 4 ms.
            next = hasView(*s) ? 3 : 2;
            break;
        case 2:
            ensureView(*s);
            s->view->alpha = 1;
            send(s, "createScene");
            next = 3;
            break;
        case 3:
            send(s, "willEnterScene");
            next = 4;
            break;
        default:
            if (hasView(*s)) s->view->alpha = 1;
            send(s, "enterScene");
            return;
    }
    if (gen != generation_) return;
    reloadTimer_ =
        runtime_.performWithDelay(1, [this, gen, next](const TimerEvent&) { reloadStep(gen, next); });
}

void SceneManager::showOverlay(const std::string& path, const SceneOptions& options) {
    // Throws for an unknown path before the overlay on show is touched.
    entry(path);
    if (overlay_) hideOverlay();
    stopOverlayTransition();
    // Loaded after the hide, which drops the old scene, so showing the same overlay again builds a
    // new one.
    auto ov = load(path);
    overlay_ = ov;
    overlayName_ = path;
    // True once a handler has hidden or replaced this overlay. generation_ is left alone, so a
    // cross-fade beneath carries on.
    auto gone = [&] { return overlay_ != ov; };

    if (!hasView(*ov)) {
        ensureView(*ov);
        send(ov, "createScene", options.params);
        if (gone()) return;
    }
    send(ov, "willEnterScene", options.params);
    if (gone()) return;
    ensureView(*ov);
    ov->view->toFront();

    // Shared by the instant and the faded path. It holds its own copies because it may run after
    // showOverlay() has returned.
    auto began = [this, ov, path, params = options.params] {
        send(ov, "enterScene", params);
        if (overlay_ != ov) return;
        send(scene(current_), "overlayBegan", params, path);
    };
    if (options.effect.empty() || options.time <= 0) {
        ov->view->alpha = 1;
        began();
        return;
    }
    TweenOptions fade;
    fade.time = options.time;
    fade.alpha = 1;
    fade.onComplete = [this, began](const ObjectPtr&) {
        // Cleared first, so that a handler hiding the overlay does not cancel a finished tween.
        overlayFade_ = 0;
        began();
    };
    ov->view->alpha = 0;
    overlayFade_ = transitions_.to(ov->view, fade);
}

void SceneManager::baseHideOverlay() {
    if (!overlay_) return;
    stopOverlayTransition();
    // The members are cleared before any event goes out. A handler that calls hideOverlay() again
    // finds nothing to hide, and one that shows a new overlay is not undone here.
    auto ov = overlay_;
    std::string path = overlayName_;
    overlay_.reset();
    overlayName_.clear();
    send(ov, "exitScene");
    send(ov, "didExitScene");
    send(ov, "destroyScene");
    destroyView(*ov);
    ov->entered_ = false;
    // Unloaded: the next show runs the module's factory afresh.
    if (auto it = entries_.find(path); it != entries_.end() && it->second.scene == ov)
        it->second.scene.reset();
    send(scene(current_), "overlayEnded", nullptr, path);
}

void SceneManager::basePurgeScene(const std::string& path) {
    auto s = scene(path);
    // The current scene, the overlay and scenes never entered are left alone. A purged scene stays
    // loaded without a view, so its next show sends createScene to the same object.
    if (!s || path == current_ || s == overlay_ || !s->entered_) return;
    s->entered_ = false;
    send(s, "destroyScene");
    destroyView(*s);
}

void SceneManager::basePurgeAll() {
    // Paths are collected first, because destroyScene handlers may change entries_ during the
    // purge.
    std::vector<std::string> paths;
    for (auto& [path, e] : entries_)
        if (e.scene && path != current_) paths.push_back(path);
    for (auto& p : paths) purgeScene(p);
}

void SceneManager::baseRemoveAll() {
    std::vector<std::string> paths;
    for (auto& [path, e] : entries_)
        if (e.scene && path != current_ && e.scene != overlay_) paths.push_back(path);
    for (auto& p : paths) {
        auto s = scene(p);
        if (!s) continue;
        // Goes by the view, not by entered_ as a purge does, so a scene created but never entered
        // is told too. The scene is then dropped and its next load runs the factory.
        if (hasView(*s)) send(s, "destroyScene");
        destroyView(*s);
        s->entered_ = false;
        if (auto it = entries_.find(p); it != entries_.end() && it->second.scene == s)
            it->second.scene.reset();
    }
}

void SceneManager::unloadAll() {
    // Makes pending fade callbacks and reload steps stop at their generation check. No lifecycle
    // events are sent from here.
    ++generation_;
    stopSceneTransition();
    stopOverlayTransition();
    std::vector<std::shared_ptr<Scene>> gone;
    if (overlay_) gone.push_back(std::move(overlay_));
    overlay_.reset();
    overlayName_.clear();
    for (auto& [path, e] : entries_)
        if (e.scene && (gone.empty() || e.scene != gone.front())) gone.push_back(e.scene);
    // All references held here are dropped before the first destructor runs, so code called from a
    // destructor finds no scene loaded.
    for (auto& [path, e] : entries_) e.scene.reset();
    current_.clear();
    for (auto& s : gone) {
        // Held apart from the scene so that the view is still on display while the destructor runs
        // and is removed afterwards.
        ObjectPtr view = s->view;
        s.reset();  // the scene's destructor runs here, unless another holder keeps it
        if (view) view->removeSelf();
    }
}

}  // namespace pf
