// A scope: the lifetime of the work a screen (scene, view, popup) starts.
//
// A screen owns one scope and starts its timers, frame listeners, tweens,
// emitter listeners and requests through it. Ending the scope (end(), or
// its destruction) cancels all of them, so a late answer, timer or event
// never reaches a screen that has gone:
//
//     scope_.request(url, "POST", [this](const pf::HttpEvent& e) { ... }, fields);
//     scope_.performWithDelay(500, [this](const pf::TimerEvent&) { ... });
//
// A scene's scope is SceneController's scope_ (Controller/scene_controller.h):
// it ends whenever the scene is left ("exitScene"), before the scene's exit
// hook runs, and again if the scene is purged. A view or popup ends its own
// scope in its destroy.
//
// A callback handed to any other service is wrapped with guard(), which
// makes it do nothing once the scope has ended.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "Module/qnetwork/qnetwork.h"
#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/scene.h"
#include "platform/transition.h"

namespace game {

using json = nlohmann::json;

class App;

class Scope {
public:
    explicit Scope(App& app);
    ~Scope();  // end()
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // Cancels everything started through the scope, then runs the onEnd
    // cleanups (newest first). Idempotent; the scope can be used again
    // afterwards, for a fresh round of work.
    void end();
    // False only while end() runs.
    bool active() const { return !ending_; }

    // The runtime's timer, cancelled at end().
    pf::TimerId performWithDelay(double ms, pf::TimerListener fn, int iterations = 1);
    // The runtime's frame listener, removed at end().
    void addFrameListener(const pf::FrameListener& l);
    void removeFrameListener(const pf::FrameListener& l);
    // The transitions' tweens, cancelled at end() (no onComplete after it).
    pf::TweenId to(const pf::ObjectPtr& o, const pf::TweenOptions& t);
    pf::TweenId from(const pf::ObjectPtr& o, const pf::TweenOptions& t);
    // Adds l to emitter until end(); safe if the emitter died first.
    void listen(EventEmitter& emitter, const Listener& l);
    // The request layer's request, cancelled at end().
    RequestHandle request(const std::string& url, const std::string& method, QNetwork::Listener l,
                          const json& fields, std::function<void()> onFinalFailure = {});
    // The request layer's call and signed call, cancelled at end().
    RequestHandle call(const std::string& path, const json& fields, QNetwork::AnswerListener l,
                       std::function<void()> onFinalFailure = {});
    RequestHandle signedCall(const std::string& path, const json& fields, QNetwork::AnswerListener l,
                             std::function<void()> onFinalFailure = {});
    // Keeps a handle of a request started elsewhere and cancels it at
    // end(). Returns the handle.
    RequestHandle hold(RequestHandle handle);
    // Any other cleanup, run by end().
    void onEnd(std::function<void()> cleanup);
    // Ends the scope whenever scene gets the event eventName ("destroyScene":
    // when it is purged; "exitScene": whenever it is left). Harmless when the
    // scope has gone before the scene.
    void endOn(pf::Scene& scene, const std::string& eventName = "destroyScene");

    // Wraps a callback: the result calls f while this round of the scope
    // lasts and does nothing after end() (or after the scope is destroyed).
    template <class F>
    auto guard(F f) {
        return [alive = std::weak_ptr<int>(round_), f = std::move(f)](auto&&... args) mutable {
            if (alive.expired()) return;
            f(std::forward<decltype(args)>(args)...);
        };
    }

private:
    void prune();

    App& app_;
    bool ending_ = false;
    // Lets a scene listener that outlives this scope know it has gone.
    std::shared_ptr<Scope*> self_;
    // Replaced at every end(): guards of the ended round see it expire.
    std::shared_ptr<int> round_;
    std::vector<pf::TimerId> timers_;
    std::vector<pf::FrameListener> frames_;
    std::vector<pf::TweenId> tweens_;
    std::vector<Subscription> subscriptions_;
    std::vector<RequestHandle> requests_;
    std::vector<std::function<void()>> cleanups_;
};

}  // namespace game
