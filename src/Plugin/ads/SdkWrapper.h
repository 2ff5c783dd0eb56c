// What the five SDK wrappers (admob, applovin, chartboost, fyber, vungle)
// share: the refusals of prepare and show, the "no video" alert, the
// simulator check and the passing on of the SDK's outcomes as ad events.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Plugin/ads/AdWrapper.h"
#include "platform/ad_networks.h"

namespace game {

class App;

class SdkWrapper : public AdWrapper {
public:
    ~SdkWrapper() override;

    // The slot whose ad this wrapper showed last and that has not ended yet
    // ("reward", "closed" or "failed" ends it); empty when none.
    const std::string& showingSlot() const { return showing_; }

protected:
    // kinds: slot served -> the SDK's kind of ad. initMessage: the refusal
    // before init.
    SdkWrapper(App& app, std::string name, std::string initMessage,
               std::map<std::string, std::string> kinds);

    // The SDK kind of slot. Refuses, with AssertionError, a call before
    // init ("ERROR : ads.init() をして下さい"), without a slot ("ERROR :
    // ads_typeが指定されていません") or for a slot this wrapper does not serve
    // ("ERROR : 存在しないads_typeです").
    const std::string& checkedKind(const std::string& slot) const;

    // Notes that slot is being shown.
    void beginShowing(const std::string& slot) { showing_ = slot; }
    // Dispatches an ad event. A "reward" goes out only while the
    // "rewardedVideo" this wrapper showed is on; "reward", "closed" and
    // "failed" end the showing, so a second "reward" of one showing grants
    // nothing.
    void send(json event);
    // In the simulator environment the rewarded-video networks report a
    // reward right after the show.
    void rewardInSimulator(const std::string& slot);

    // "視聴失敗" / "見ることができる動画がありません。しばらく経ったあとで試してください。"
    void alertNoVideo();
    // An SDK listener that calls fn while this wrapper exists.
    pf::AdListener sdkListener(std::function<void(const json&)> fn);

    // The text under key of an init settings record, when it is a text
    // (and, with nonEmpty, not empty).
    static std::optional<std::string> setting(const json& settings, const char* key, bool nonEmpty);
    static std::string textField(const json& event, const char* key);
    // An event's "isError": set when present with any value but false and null.
    static bool isError(const json& event);

    App& app_;
    std::string name_;

private:
    std::string initMessage_;
    std::map<std::string, std::string> kinds_;
    std::string showing_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game
