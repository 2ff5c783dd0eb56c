// Chartboost, through its SDK (iOS only): "interstitial" and
// "rewardedVideo" are the SDK's kinds of those names, "wall" is "moreApps".
//
// init settings: {"chartboost_appID", "chartboost_appSignature"} (empty
// texts until given). Events: the SDK's "response" as "name" ("cached",
// "willDisplay", "didDisplay", "closed", "clicked", "reward", "failed", or
// any other as it comes); a "failed" alerts that no video can be seen and
// leaves the loading overlay to the screen.
#pragma once

#include "Plugin/ads/SdkWrapper.h"

namespace game {

class Chartboost : public SdkWrapper {
public:
    explicit Chartboost(App& app);

    void init(const json& settings) override;
    void prepare(const std::string& slot, PrepareCallback argument = {}) override;  // caches the kind
    pf::ObjectPtr show(const std::string& slot, const json& options = nullptr) override;
    // Closes the ad on screen.
    void remove(const std::string& slot, const json& options = nullptr) override;

    std::string chartboost_appID;
    std::string chartboost_appSignature;

private:
    void onSdkEvent(const json& event);
};

}  // namespace game
