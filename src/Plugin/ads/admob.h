// AdMob, through the platform's ad library: "interstitial" is an
// interstitial, "banner", "header" and "footer" are banners.
//
// init settings: {"nend_appID": the AdMob application id,
//                 "slots": {slot: {"appId": ..., "testMode": ...}}}
// Events: the ad library's request events ("name" "adsRequest"), every phase,
// errors included, passed on as they came; after a "shown" without error the
// last shown slot is loaded again first.
#pragma once

#include "Plugin/ads/SdkWrapper.h"

namespace game {

class Admob : public SdkWrapper {
public:
    explicit Admob(App& app);

    void init(const json& settings) override;
    // Loads the slot under its own name with its appId and testMode.
    void prepare(const std::string& slot, PrepareCallback argument = {}) override;
    // Shows the slot's kind at x, y of the options (0 when missing or not a
    // number) with the slot's appId and testMode. Returns null.
    pf::ObjectPtr show(const std::string& slot, const json& options = nullptr) override;
    // Hides the ad library's ad on screen, whichever it is.
    void remove(const std::string& slot, const json& options = nullptr) override;

    std::string appID;                 // the AdMob application id
    json slots = json::object();       // slot -> {appId, testMode}
    std::string lastSlot;              // the slot shown last
    json lastOptions;                  // and its options

private:
    json slotParams(const std::string& slot) const;
    void onRequest(const json& event);
};

}  // namespace game
