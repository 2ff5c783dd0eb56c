// Fyber, through its SDK (iOS only): serves "rewardedVideo".
//
// init settings: {"fyber_appID", "fyber_token"}, each taken only when
// present (empty texts until then); the start requests the first video.
// Events, by the SDK's "message": "DidReceivedVideo" -> "cached",
// "DidFailedToReceiveVideo" -> "faildCached", "DidStartVideo" ->
// "startVideo", "FailedToStartVideo" -> "faildVideo" (after an alert),
// "DismissVideo" -> "dismissVideo", "ReceivedVirtualCurrency" -> "reward",
// "FailedToReceiveVirtualCurrency" -> "filadReward"; any other message: the
// SDK's "response". After a dismissal and after either currency answer the
// next video is requested.
#pragma once

#include "Plugin/ads/SdkWrapper.h"

namespace game {

class Fyber : public SdkWrapper {
public:
    explicit Fyber(App& app);

    void init(const json& settings) override;
    void prepare(const std::string& slot, PrepareCallback argument = {}) override;  // requests a video
    pf::ObjectPtr show(const std::string& slot, const json& options = nullptr) override;  // plays it
    void remove(const std::string& slot, const json& options = nullptr) override;  // nothing

    std::string fyber_appID;
    std::string fyber_token;

private:
    void onSdkEvent(const json& event);
};

}  // namespace game
