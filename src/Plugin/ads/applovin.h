// AppLovin, through its SDK: serves "rewardedVideo" with a rewarded ad.
//
// init settings: {"applovin_appID": the SDK key}; the build setting
// applovinSdkKey is used when none (or an empty one) is given.
// Events: every SDK event is passed on with "name" set to the SDK's
// "response" text; a "playbackEnded" of a rewarded ad without error is
// "reward". While a show is pending, a "failed" hides the loading overlay and
// alerts that no video can be seen.
#pragma once

#include "Plugin/ads/SdkWrapper.h"

namespace game {

class Applovin : public SdkWrapper {
public:
    explicit Applovin(App& app);

    void init(const json& settings) override;
    // Loads a rewarded ad; a callback given is called on every later "loaded".
    void prepare(const std::string& slot, PrepareCallback argument = {}) override;
    // Shows a loaded rewarded ad, or loads one and shows it when it arrives
    // (once). Returns null.
    pf::ObjectPtr show(const std::string& slot, const json& options = nullptr) override;
    // Clears the pending show: a video that loads later is not shown.
    void remove(const std::string& slot, const json& options = nullptr) override;

    std::string applovin_appID;
    std::string applovin_appSignature;  // not used
    bool is_rewarded = true;            // the kind of ad asked for
    PrepareCallback loaded_listener;
    bool pendingShow = false;

private:
    void onSdkEvent(const json& event);
};

}  // namespace game
