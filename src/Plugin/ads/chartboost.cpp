/*
 * Turns slot names into the Chartboost SDK's kinds and forwards cache, show and close requests to
 * it. init hands over one listener, through which the SDK's answers reach onSdkEvent; that method
 * renames each event and sends it on together with the kind it concerns. Where no SDK object
 * exists, requests to it are skipped.
 */
#include "Plugin/ads/chartboost.h"

#include "App.h"

namespace game {

Chartboost::Chartboost(App& app)
    : SdkWrapper(app, "chartboost", "ERROR : ads.init() をして下さい",
                 {{"interstitial", "interstitial"}, {"rewardedVideo", "rewardedVideo"}, {"wall", "moreApps"}}) {}

void Chartboost::init(const json& settings) {
    if (initialized) return;
    if (auto id = setting(settings, "chartboost_appID", false)) chartboost_appID = *id;
    if (auto sig = setting(settings, "chartboost_appSignature", false)) chartboost_appSignature = *sig;
    if (auto* sdk = app_.adNetworks.chartboost.get()) {
        // The listener goes in before the session starts, so answers to startSession already have
        // a receiver.
        sdk->init(chartboost_appID, chartboost_appSignature, sdkListener([this](const json& e) { onSdkEvent(e); }));
        sdk->startSession(chartboost_appID, chartboost_appSignature);
    }
    initialized = true;
}

void Chartboost::prepare(const std::string& slot, PrepareCallback) {
    const std::string kind = checkedKind(slot);
    if (auto* sdk = app_.adNetworks.chartboost.get()) sdk->cache(kind);
}

pf::ObjectPtr Chartboost::show(const std::string& slot, const json&) {
    const std::string kind = checkedKind(slot);
    // The base class is told the slot, the SDK its kind: show("wall") begins "wall" but asks the
    // SDK for "moreApps".
    beginShowing(slot);
    if (auto* sdk = app_.adNetworks.chartboost.get()) sdk->show(kind);
    rewardInSimulator(slot);
    return nullptr;
}

void Chartboost::remove(const std::string&, const json&) {
    if (auto* sdk = app_.adNetworks.chartboost.get()) sdk->closeImpression();
}

void Chartboost::onSdkEvent(const json& sdkEvent) {
    if (!sdkEvent.is_object()) return;
    json event = sdkEvent;
    if (event.contains("response")) event["name"] = event["response"];
    // Tested after the renaming above, so a "response" of "failed" counts too.
    if (textField(event, "name") == "failed") alertNoVideo();
    // The SDK names the kind each callback is about: an interstitial's
    // "closed" or a failed cache of one must not end an open rewarded video.
    const std::string kind = textField(event, "type");
    send(std::move(event), kind);
}

}  // namespace game
