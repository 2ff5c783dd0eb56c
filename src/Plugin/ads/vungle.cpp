/*
 * Translates between the game's ad interface and the platform's ad library. init hands over the
 * app id and a listener; show starts the ad and keeps its handle; the library's events then come
 * back through onRequest, which renames them and sends them on. Each library call is skipped when
 * there is no library.
 */
#include "Plugin/ads/vungle.h"

#include "App.h"
#include "Module/lib/Lib.h"

namespace game {

Vungle::Vungle(App& app)
    : SdkWrapper(app, "vungle", "ERROR : vungle.init() をして下さい", {{"rewardedVideo", "incentivized"}}),
      vungle_appID(app.device.platformName == "Android" ? app.settings.vungleAppIdAndroid
                                                         : app.settings.vungleAppIdIOS) {}

void Vungle::init(const json& settings) {
    if (initialized) return;
    if (auto id = setting(settings, "vungle_appID", true)) vungle_appID = *id;
    if (auto* library = app_.adNetworks.vungle.get())
        library->init("vungle", vungle_appID, sdkListener([this](const json& e) { onRequest(e); }));
    // Set even without a library, so a later init returns early and cannot change the id.
    initialized = true;
}

void Vungle::prepare(const std::string& slot, PrepareCallback) {
    checkedKind(slot);
    if (auto* library = app_.adNetworks.vungle.get()) library->isAdAvailable();
}

pf::ObjectPtr Vungle::show(const std::string& slot, const json&) {
    const std::string kind = checkedKind(slot);
    beginShowing(slot);
    if (auto* library = app_.adNetworks.vungle.get()) adHandle = library->show(kind, json::object());
    rewardInSimulator(slot);
    return nullptr;
}

void Vungle::remove(const std::string&, const json&) {}

void Vungle::onRequest(const json& sdkEvent) {
    if (!sdkEvent.is_object()) return;
    json event = sdkEvent;
    const std::string type = textField(event, "type");
    const bool failed = isError(event);
    event["name"] = "unknown_event";
    if (type == "adStart" && failed) {
        app_.lib.hideModal();
        alertNoVideo();
    } else if (type == "adEnd") {
        // The handle is cleared whether the ad ended well or not; the reward needs an end without
        // error.
        adHandle = 0;
        if (!failed) event["name"] = "reward";
    }
    send(std::move(event));
}

}  // namespace game
