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

    // True from a show of "rewardedVideo" until that showing ends (its
    // "reward", "closed" or "failed"), whatever else the network shows or
    // caches meanwhile.
    bool rewardedShowing() const { return rewardedShowing_; }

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

    // Notes that slot is being shown; only a "rewardedVideo" opens the
    // rewarded showing, another slot's show leaves it as it is.
    void beginShowing(const std::string& slot) {
        if (slot == "rewardedVideo") rewardedShowing_ = true;
    }
    // Dispatches an ad event. kind is the SDK kind the event is about, as
    // the SDK reports it (Chartboost's "type"), or empty when the SDK does
    // not say (the other networks serve rewarded videos only). A "reward"
    // goes out only while a rewarded showing is on and only when the event
    // is about the rewarded kind; "reward", "closed" and "failed" of the
    // rewarded kind end the showing, so one showing grants once. An event
    // about another kind (an interstitial closed, a failed cache of one)
    // leaves the rewarded showing open.
    void send(json event, const std::string& kind = "");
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
    bool rewardedShowing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game
