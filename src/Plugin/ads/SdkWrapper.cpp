/*
 * Common base for the SDK ad wrappers, which turns each network's reports into ad events and keeps
 * rewards to one per showing. A subclass looks up the SDK kind of a slot with checkedKind, marks a
 * rewarded show with beginShowing and hands the SDK's later reports to send. rewardedShowing_
 * links the two ends, so beginShowing has to come before the first report of that show.
 */
#include "Plugin/ads/SdkWrapper.h"

#include "App.h"
#include "Module/AssertionError.h"

namespace game {

SdkWrapper::SdkWrapper(App& app, std::string name, std::string initMessage,
                       std::map<std::string, std::string> kinds)
    : app_(app), name_(std::move(name)), initMessage_(std::move(initMessage)), kinds_(std::move(kinds)) {}

// Listeners made by sdkListener may outlive the wrapper; clearing the flag stops them from calling
// into it.
SdkWrapper::~SdkWrapper() { *alive_ = false; }

const std::string& SdkWrapper::checkedKind(const std::string& slot) const {
    gameAssert(initialized, initMessage_);
    gameAssert(!slot.empty(), "ERROR : ads_typeが指定されていません");
    auto it = kinds_.find(slot);
    gameAssert(it != kinds_.end(), "ERROR : 存在しないads_typeです");
    return it->second;
}

void SdkWrapper::send(json event, const std::string& kind) {
    const json name = event.is_object() && event.contains("name") ? event["name"] : json();
    auto rewarded = kinds_.find("rewardedVideo");
    // An empty kind counts as the rewarded one. A named kind never matches in a wrapper whose
    // kinds have no "rewardedVideo".
    const bool aboutRewarded = kind.empty() || (rewarded != kinds_.end() && kind == rewarded->second);
    if (name == "reward") {
        if (!rewardedShowing_ || !aboutRewarded) {
            app_.print(name_ + ": a reward outside a rewarded video's showing is dropped");
            return;
        }
        // Cleared before the dispatch, so a listener that shows the next rewarded video at once
        // keeps the flag which that show sets.
        rewardedShowing_ = false;
    } else if ((name == "closed" || name == "failed") && aboutRewarded) {
        rewardedShowing_ = false;
    }
    dispatchEvent(event);
}

void SdkWrapper::rewardInSimulator(const std::string& slot) {
    if (slot == "rewardedVideo" && app_.device.isSimulator()) send({{"name", "reward"}});
}

void SdkWrapper::alertNoVideo() {
    app_.systemUI.showAlert("視聴失敗", "見ることができる動画がありません。しばらく経ったあとで試してください。", {"OK"});
}

pf::AdListener SdkWrapper::sdkListener(std::function<void(const json&)> fn) {
    std::weak_ptr<bool> alive = alive_;
    return [alive, fn = std::move(fn)](const json& event) {
        auto a = alive.lock();
        if (a && *a) fn(event);
    };
}

std::optional<std::string> SdkWrapper::setting(const json& settings, const char* key, bool nonEmpty) {
    if (!settings.is_object()) return std::nullopt;
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_string()) return std::nullopt;
    std::string value = it->get<std::string>();
    if (nonEmpty && value.empty()) return std::nullopt;
    return value;
}

std::string SdkWrapper::textField(const json& event, const char* key) {
    if (!event.is_object()) return "";
    auto it = event.find(key);
    return it != event.end() && it->is_string() ? it->get<std::string>() : "";
}

bool SdkWrapper::isError(const json& event) {
    if (!event.is_object()) return false;
    auto it = event.find("isError");
    // JSON values of different types compare unequal, so 0 or an empty text counts as an error as
    // well.
    return it != event.end() && !it->is_null() && *it != false;
}

}  // namespace game
