/*
 * Carries ad slots to the platform's ad library and loads a shown slot again for its next use.
 * init stores the ids and registers the listener; prepare and show then pass the slot's parameters
 * to the library, and request events come back through onRequest, which relies on the lastSlot
 * that show recorded. With a null library the slot checks still run, but no ad is loaded or shown.
 */
#include "Plugin/ads/admob.h"

#include "App.h"

namespace game {

Admob::Admob(App& app)
    : SdkWrapper(app, "admob", "ERROR : ads.init() をして下さい",
                 {{"interstitial", "interstitial"}, {"banner", "banner"}, {"header", "banner"},
                  {"footer", "banner"}}) {}

void Admob::init(const json& settings) {
    if (initialized) return;
    if (auto id = setting(settings, "nend_appID", false)) appID = *id;
    if (settings.is_object() && settings.contains("slots") && settings["slots"].is_object())
        slots = settings["slots"];
    if (auto* library = app_.adNetworks.admob.get())
        library->init("admob", appID, sdkListener([this](const json& e) { onRequest(e); }));
    initialized = true;
}

// An unknown slot still yields both keys, as null, so the record keeps one shape.
json Admob::slotParams(const std::string& slot) const {
    json params = {{"appId", nullptr}, {"testMode", nullptr}};
    auto it = slots.find(slot);
    if (it != slots.end() && it->is_object()) {
        if (it->contains("appId")) params["appId"] = (*it)["appId"];
        if (it->contains("testMode")) params["testMode"] = (*it)["testMode"];
    }
    return params;
}

void Admob::prepare(const std::string& slot, PrepareCallback) {
    // Called for its refusals alone; the library loads under the slot name, not the kind.
    checkedKind(slot);
    if (auto* library = app_.adNetworks.admob.get()) library->load(slot, slotParams(slot));
}

pf::ObjectPtr Admob::show(const std::string& slot, const json& options) {
    const std::string kind = checkedKind(slot);
    // Recorded before the library is called, so a "shown" arriving during that call already
    // reloads this slot.
    lastSlot = slot;
    lastOptions = options;
    auto coordinate = [&](const char* key) {
        if (!options.is_object()) return 0.0;
        auto it = options.find(key);
        return it != options.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    json params = slotParams(slot);
    params["x"] = coordinate("x");
    params["y"] = coordinate("y");
    beginShowing(slot);
    if (auto* library = app_.adNetworks.admob.get()) library->show(kind, params);
    return nullptr;
}

void Admob::remove(const std::string&, const json&) {
    if (auto* library = app_.adNetworks.admob.get()) library->hide();
}

void Admob::onRequest(const json& event) {
    if (textField(event, "name") != "adsRequest") return;  // not the ad library's request event
    const bool failed = isError(event);
    // Before the first show lastSlot is empty, and checkedKind would refuse it.
    if (textField(event, "phase") == "shown" && !failed && !lastSlot.empty()) prepare(lastSlot);
    send(event);
}

}  // namespace game
