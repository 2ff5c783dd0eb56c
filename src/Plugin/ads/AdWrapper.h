// The one interface every ad service follows: the SDK wrappers (admob,
// applovin, chartboost, fyber, vungle), the web-view ads and the in-house
// formats. `ads` routes each slot's calls to the wrapper of its service and
// passes on, unchanged, every event a wrapper dispatches.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "platform/display.h"

namespace game {

using json = nlohmann::json;

class AdWrapper : public EventEmitter {
public:
    // What prepare hands on: AppLovin takes it as its "loaded" callback;
    // the other services ignore it.
    using PrepareCallback = std::function<void()>;

    ~AdWrapper() override = default;

    // Starts the service once with its ids (for admob the application id
    // and a map slot -> {appId, testMode}; for the web-view ads and the
    // in-house formats a map slot -> page address). Sets initialized.
    virtual void init(const json& settings) = 0;
    // Preloads an ad of the slot's kind.
    virtual void prepare(const std::string& slot, PrepareCallback argument) = 0;
    // Shows the slot's ad with its ad slot options (null or a record). The
    // web-view ads give back the web view; the others give back null.
    virtual pf::ObjectPtr show(const std::string& slot, const json& options) = 0;
    // Takes the slot's ad away or cancels a pending show.
    virtual void remove(const std::string& slot, const json& options) = 0;
    // Web-view ads and in-house formats only: move off screen / put back.
    virtual void unreveal(const std::string& /*slot*/) {}
    virtual void reveal(const std::string& /*slot*/, const json& /*options*/) {}

    bool initialized = false;
};

}  // namespace game
