/*
 * Starts the analytics service with the running platform's key, then forwards named events to it.
 */
#include "Plugin/analytics/analytics.h"

#include "App.h"

namespace game {

Analytics::Analytics(App& app, pf::Analytics& service) : service_(service) {
    service_.init(apiKeyFor(app, app.device.platformName));
}

std::string Analytics::apiKeyFor(const App& app, const std::string& platformName) {
    if (platformName == "Android") return app.settings.analyticsApiKeyAndroid;
    if (platformName == "iPhone OS") return app.settings.analyticsApiKeyIOS;
    return {};
}

void Analytics::trackEvent(const std::string& eventName, const json& parameters) {
    json kept = json::object();
    if (parameters.is_object()) {
        // {"type": "wall", "url": null} is logged as {"type": "wall"}. Anything but an object
        // leaves kept empty, and the event is still logged.
        for (const auto& [key, value] : parameters.items())
            if (!value.is_null()) kept[key] = value;
    }
    service_.logEvent(eventName, kept);
}

}  // namespace game
