/*
 * Offers a video through an alert and runs the caller's action according to the events the ads
 * object sends back. watchMovie stores the options and starts listening before the alert opens;
 * onAdEvent then picks the action by event name. Each handled event puts off the listener's
 * removal, so a related event that follows shortly is still heard.
 */
#include "Controller/reward.h"

#include "App.h"
#include "Plugin/ads/ads.h"
#include "Module/lib/Lib.h"

namespace game {

Reward::Reward(App& app) : app_(app) {
    // Made once and kept, because removal has to name the same listener that was added.
    adListener_ = makeListener([this](json& event) { onAdEvent(event); });
}

Reward::~Reward() {
    app_.runtime.cancel(leaveTimer_);
    app_.ads.removeEventListener(adListener_);
}

void Reward::watchMovie(const RewardOptions& options) {
    options_ = options;
    if (!options_.message) options_.message = "ポップアップタイトル";
    if (!options_.sub_message) options_.sub_message = "動画を見ますか？";
    if (!options_.get_message) options_.get_message = "動画を見る";
    if (!options_.endAction) options_.endAction = [] { Lib::returnTrue(); };
    if (!options_.cancelAction) options_.cancelAction = [] { Lib::returnTrue(); };
    // A leave still pending from the last video would take away the
    // listener this prompt's video needs: its reward would be lost.
    app_.runtime.cancel(leaveTimer_);
    leaveTimer_ = 0;
    app_.ads.addEventListener(adListener_);
    app_.systemUI.showAlert(*options_.message, *options_.sub_message, {*options_.get_message, "戻る"},
                            [this](const pf::AlertEvent& e) {
                                // Buttons count from 1, so the second one, "戻る", has index 2 and
                                // starts no video.
                                if (e.action == "clicked" && e.index == 1) app_.ads.show("rewardedVideo");
                            });
}

void Reward::onAdEvent(const json& event) {
    const std::string name = event.is_object() ? event.value("name", std::string()) : std::string();
    if (name == "reward") {
        if (options_.endAction) options_.endAction();
        leaveLater();
    } else if (name == "cancel") {
        if (options_.cancelAction) options_.cancelAction();
        leaveLater();
    } else if (name == "close") {
        app_.ads.prepare("rewardedVideo");
        leaveLater();
    }
}

void Reward::leaveLater() {
    // Restarts the wait: a reward at 0 ms and a close at 500 ms take the listener away at 2500 ms.
    app_.runtime.cancel(leaveTimer_);
    leaveTimer_ = app_.runtime.performWithDelay(kLeaveAfterMs, [this](const pf::TimerEvent&) {
        leaveTimer_ = 0;
        app_.ads.removeEventListener(adListener_);
    });
}

}  // namespace game
