/*
 * Passes ad requests to the AppLovin SDK and takes its answers back through one listener. init
 * registers onSdkEvent, and the SDK's own "init" answer starts the first load. show plays an ad
 * that is already loaded, or leaves pendingShow set for the "loaded" branch to act on. Where no
 * SDK object exists, the calls still update their flags but load and play nothing.
 */
#include "Plugin/ads/applovin.h"

#include "App.h"
#include "Module/lib/Lib.h"

namespace game {

Applovin::Applovin(App& app)
    : SdkWrapper(app, "applovin", "ERROR : ads.init() をして下さい", {{"rewardedVideo", "rewarded"}}),
      applovin_appID(app.settings.applovinSdkKey) {}

void Applovin::init(const json& settings) {
    if (initialized) return;
    if (auto key = setting(settings, "applovin_appID", true)) applovin_appID = *key;
    if (auto* sdk = app_.adNetworks.applovin.get())
        sdk->init(applovin_appID, true, sdkListener([this](const json& e) { onSdkEvent(e); }));
    initialized = true;
}

void Applovin::prepare(const std::string& slot, PrepareCallback argument) {
    checkedKind(slot);
    is_rewarded = true;
    if (argument) loaded_listener = std::move(argument);
    if (auto* sdk = app_.adNetworks.applovin.get()) sdk->load(is_rewarded);
}

pf::ObjectPtr Applovin::show(const std::string& slot, const json&) {
    checkedKind(slot);
    // Set before the SDK is asked, so a "loaded" answer finds the request waiting whenever it
    // comes.
    pendingShow = true;
    is_rewarded = true;
    beginShowing(slot);
    if (auto* sdk = app_.adNetworks.applovin.get()) {
        if (sdk->isLoaded(is_rewarded))
            sdk->show(is_rewarded);
        else
            sdk->load(is_rewarded);  // the "loaded" answer shows it
    }
    rewardInSimulator(slot);
    return nullptr;
}

void Applovin::remove(const std::string&, const json&) { pendingShow = false; }

void Applovin::onSdkEvent(const json& sdkEvent) {
    if (!sdkEvent.is_object()) return;
    json event = sdkEvent;
    const std::string phase = textField(event, "phase");
    auto* sdk = app_.adNetworks.applovin.get();
    if (phase == "init") {
        if (sdk) sdk->load(true);
    } else if (phase == "loaded") {
        if (pendingShow && sdk) sdk->show(is_rewarded);
        if (loaded_listener) {
            // Called through a copy, since the callback may itself call prepare and replace
            // loaded_listener while it runs.
            PrepareCallback callback = loaded_listener;
            callback();
        }
    } else if (phase == "failed") {
        if (pendingShow) {
            app_.lib.hideModal();
            alertNoVideo();
        }
    } else if (phase == "displayed" || phase == "playbackBegan") {
        pendingShow = false;
    } else if (phase == "hidden" || phase == "playbackEnded") {
        pendingShow = false;
        // "reward" is written to "response" here and copied to "name" below, so the order matters:
        // {phase "playbackEnded", type "incentivizedInterstitial"} without an error goes out named
        // "reward".
        if (phase == "playbackEnded" && textField(event, "type") == "incentivizedInterstitial" &&
            !isError(event))
            event["response"] = "reward";
    }
    if (event.contains("response")) event["name"] = event["response"];
    send(std::move(event));
}

}  // namespace game
