// Vungle, through the platform's ad library: serves "rewardedVideo" with
// the kind "incentivized".
//
// init settings: {"vungle_appID"}; the build setting of the platform
// (vungleAppIdAndroid, vungleAppIdIOS) is used when none (or an empty one)
// is given. Events: an "adEnd" without error is "reward", every other event
// "unknown_event"; an "adStart" with error hides the loading overlay and
// alerts that no video can be seen.
#pragma once

#include "Plugin/ads/SdkWrapper.h"

namespace game {

class Vungle : public SdkWrapper {
public:
    explicit Vungle(App& app);

    void init(const json& settings) override;
    // Asks whether an ad is available (the answer is not used).
    void prepare(const std::string& slot, PrepareCallback argument = {}) override;
    // Shows "incentivized" and keeps the ad's handle until it ends.
    pf::ObjectPtr show(const std::string& slot, const json& options = nullptr) override;
    void remove(const std::string& slot, const json& options = nullptr) override;  // nothing

    std::string vungle_appID;
    pf::AdId adHandle = 0;  // the ad on screen, 0 when none

private:
    void onRequest(const json& event);
};

}  // namespace game
