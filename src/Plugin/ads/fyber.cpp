/*
 * Plays rewarded videos from a stock that it tries to keep filled: one video is requested at init,
 * and another after each dismissal or currency answer. show plays without checking whether a video
 * has arrived; if none can start, the SDK's answer leads to the alert. Events are renamed through
 * a fixed table before they go to the listeners.
 */
#include "Plugin/ads/fyber.h"

#include <map>

#include "App.h"

namespace game {

Fyber::Fyber(App& app)
    : SdkWrapper(app, "fyber", "ERROR : ads.init() をして下さい", {{"rewardedVideo", "rewardedVideo"}}) {}

void Fyber::init(const json& settings) {
    if (initialized) return;
    if (auto id = setting(settings, "fyber_appID", false)) fyber_appID = *id;
    if (auto token = setting(settings, "fyber_token", false)) fyber_token = *token;
    if (auto* sdk = app_.adNetworks.fyber.get()) {
        sdk->init(fyber_appID, fyber_token, sdkListener([this](const json& e) { onSdkEvent(e); }));
        sdk->requestVideo();
    }
    initialized = true;
}

// The callback is dropped; the arrival is announced by the "cached" event.
void Fyber::prepare(const std::string& slot, PrepareCallback) {
    checkedKind(slot);
    if (auto* sdk = app_.adNetworks.fyber.get()) sdk->requestVideo();
}

pf::ObjectPtr Fyber::show(const std::string& slot, const json&) {
    checkedKind(slot);
    beginShowing(slot);
    if (auto* sdk = app_.adNetworks.fyber.get()) sdk->playVideo();
    rewardInSimulator(slot);
    return nullptr;
}

void Fyber::remove(const std::string&, const json&) {}

void Fyber::onSdkEvent(const json& sdkEvent) {
    if (!sdkEvent.is_object()) return;
    // The names on the right are what listeners compare with, so their spelling has to stay as it
    // is.
    static const std::map<std::string, std::string> names = {
        {"DidReceivedVideo", "cached"},
        {"DidFailedToReceiveVideo", "faildCached"},
        {"DidStartVideo", "startVideo"},
        {"FailedToStartVideo", "faildVideo"},
        {"DismissVideo", "dismissVideo"},
        {"ReceivedVirtualCurrency", "reward"},
        {"FailedToReceiveVirtualCurrency", "filadReward"},
    };
    json event = sdkEvent;
    const std::string message = textField(event, "message");
    // The table wins over "response": "ReceivedVirtualCurrency" becomes "reward" whatever the
    // response says. With neither a match nor a response, the event keeps the name it came with,
    // if it had one.
    auto it = names.find(message);
    if (it != names.end())
        event["name"] = it->second;
    else if (event.contains("response"))
        event["name"] = event["response"];
    if (message == "FailedToStartVideo")
        app_.systemUI.showAlert("", "現在動画を準備中です。しばらく時間をおいて試してください", {"OK"});
    // The request goes out before the event is sent, so listeners run with the next video already
    // asked for.
    if (message == "DismissVideo" || message == "ReceivedVirtualCurrency" ||
        message == "FailedToReceiveVirtualCurrency") {
        if (auto* sdk = app_.adNetworks.fyber.get()) sdk->requestVideo();
    }
    send(std::move(event));
}

}  // namespace game
