// The base of every scene controller: the App, the scene's Scope, and the
// scene manager's lifecycle events turned into virtual hooks.
//
// A scene is written like this (src/Controller/home.* is a full example):
//
//     // charge.h
//     class ChargeScene : public SceneController {
//     public:
//         static constexpr const char* kPath = "Controller.charge";
//         explicit ChargeScene(App& app) : SceneController(app), view(app), video(app) {}
//
//         ChargeView view;    // one view for the run, built at each visit
//         TicketVideo video;  // the rewarded videos (Controller/ticket_video.h)
//         const StageSlot adSlot{.footer = "charge_footer", .icon = "charge_icon_home",
//                                .androidDrop = 0, .tallScreensOnly = false};
//
//     protected:
//         void willEnter(const json& params) override {
//             listenTaps(view, [this](const json& value) { onTap(value); });
//             video.follow(scope_, app_.sound.game);
//             scope_.listen(app_.user_model, makeListener(...));  // anything else: through scope_
//             view.create();
//             adSlot.show(app_, app_.director.getStage());
//             app_.sound.switchLoop(app_.sound.game);
//         }
//         void exit() override {  // scope_ has already ended here
//             adSlot.remove(app_);
//             view.destroy();
//             app_.sound.stopLoop();
//         }
//
//     private:
//         void onTap(const json& value) {
//             if (value == "back") app_.sceneNavigator.changeScene(HomeScene::kPath);
//             else if (value == "reward-ticket") video.ticket(view.banner(), scope_);
//         }
//     };
//
//     // scenes.cpp, one line:
//     nav.registerScene<ChargeScene>();
//
// and every change names it by its constant: changeScene(ChargeScene::kPath).
//
// - The controller is made by the registry the first time its path is
//   needed and kept for the run, so its members survive between visits.
// - Whatever a visit starts (listeners, timers, tweens, requests, alert
//   callbacks through scope_.guard) goes through scope_. The scope ends when
//   the scene is left ("exitScene"), before exit() runs, and again when it is
//   purged ("destroyScene"): a late answer or timer never reaches a screen
//   that has gone.
// - The view (src/View/) is an EventEmitter that reports taps as
//   {name View::kTapEvent ("<name>-tapEventListener"), value}; listenTaps
//   hands the values to the scene while the visit lasts.
// - What several scenes share lives once where it belongs: the stage-gated
//   ad slot (StageSlot, Plugin/ads/stage_slot.h), the "std" share record
//   (share.stdRecord()), the loop cue (sound.switchLoop, sound.stopLoop),
//   the rewarded videos (TicketVideo), the reward banner (View/reward_banner.h),
//   the tap zones and tap-swallowing backgrounds (display.createTapZone,
//   display.swallowTaps).
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "Module/object/Scope.h"
#include "platform/scene.h"

namespace game {

using json = nlohmann::json;

class App;

class SceneController : public pf::Scene {
public:
    explicit SceneController(App& app) : app_(app), scope_(app) {}

protected:
    // The lifecycle hooks, one per scene event; each does nothing unless
    // overridden. params: the change's options' params (null without).
    virtual void create(const json& /*params*/) {}      // "createScene": the scene gets its group
    virtual void willEnter(const json& /*params*/) {}   // "willEnterScene": the visit begins
    virtual void didEnter(const json& /*params*/) {}    // "enterScene": the transition has ended
    virtual void exit() {}                              // "exitScene": after scope_ has ended
    virtual void didExit() {}                           // "didExitScene"
    virtual void destroy() {}                           // "destroyScene": purged, after scope_ has ended
    virtual void overlayBegan(const std::string& /*overlay*/, const json& /*params*/) {}
    virtual void overlayEnded(const std::string& /*overlay*/) {}

    // Calls onTap with the value of every tap the view reports (the event
    // named View::kTapEvent) until scope_ ends. onTap takes (value) or
    // (value, event), the latter for views that send more than a value.
    template <class View, class F>
    void listenTaps(View& view, F onTap) {
        listenTaps(view, View::kTapEvent, std::move(onTap));
    }
    template <class F>
    void listenTaps(EventEmitter& view, const std::string& tapEvent, F onTap) {
        scope_.listen(view, makeListener([tapEvent, onTap = std::move(onTap)](json& e) mutable {
            if (!e.is_object() || e.value("name", "") != tapEvent) return;
            const json value = e.value("value", json());
            if constexpr (std::is_invocable_v<F&, const json&, const json&>) onTap(value, e);
            else onTap(value);
        }));
    }
    // Follows the footer tab bar's "charge" and "story" events while the
    // visit lasts (followFooter of the screen view).
    void listenFooter();

    void onSceneEvent(pf::SceneEvent& event) final;

    App& app_;
    Scope scope_;
};

}  // namespace game
