// The analytics bridge: starts the platform's analytics service with the API
// key of the platform the app runs on (the Android key on "Android", the iOS
// key on "iPhone OS", no key anywhere else) and records the game's named
// events through it. Fire and forget: nothing is read back.
//
// Events the game records: each scene change and overlay (its module path,
// "Controller.home"), "home", "gacha", "charge", "zukan", "story",
// "item-get" (type, level, stage), "purchase" (product_id),
// "consumeUnmanaged" (result, reason), "item-concume" (level, stage),
// "ads-show" and "ads-action" (type, url), "share" (type, page).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/analytics.h"

namespace game {

using json = nlohmann::json;

class App;

class Analytics {
public:
    // Starts service once, with the key of app.device's platform. service
    // must outlive this object.
    Analytics(App& app, pf::Analytics& service);

    // The key the service is started with on platformName ("" for none).
    static std::string apiKeyFor(const App& app, const std::string& platformName);

    // Records one event. parameters: a map of texts and numbers; a member
    // whose value is missing (null) is left out of the event, the others
    // are kept. Null parameters count as none.
    void trackEvent(const std::string& eventName, const json& parameters = json::object());

    pf::Analytics& service() { return service_; }

private:
    pf::Analytics& service_;
};

}  // namespace game
