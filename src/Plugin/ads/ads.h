// Ad mediation: the one object through which the frame and the screens
// show, preload and remove ads. The game server decides, per player and
// launch, which service fills each named slot ("footer", "interstitial",
// "rewardedVideo", ...); ads routes each call to that service's wrapper and
// re-dispatches every wrapper event to its own listeners.
//
// Own events: "hidden_wall" {result, share} once the "ads/init.php" answer
// is applied; "ads-hide" after every hide; "ads-display" after a display
// that followed a hide.
//
// Service keys: "chartboost", "fyber" (iOS only), "vungle", "applovin",
// "admob", "nend" and "applipromotion" (both the web-view ads), "quarn"
// (the in-house formats). A slot whose service has no wrapper on this
// platform is treated as a slot without a service: nothing is shown.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "Module/object/Scope.h"
#include "Plugin/ads/AdWrapper.h"
#include "platform/display.h"
#include "platform/runtime.h"

namespace game {

using json = nlohmann::json;

class App;
class WebviewAds;
class QuarnAds;

class Ads : public EventEmitter {
public:
    // Show attempts before the answer is applied: the first call and nine
    // retries, 100 ms apart.
    static constexpr int kShowAttempts = 10;
    static constexpr double kShowRetryMs = 100;
    static constexpr double kUserIdWaitMs = 100;
    // The in-house interstitial comes up this long after it was asked for.
    static constexpr double kQuarnInterstitialDelayMs = 800;
    // After an AdMob interstitial shows on iOS, the other ads come back after this.
    static constexpr double kAdmobRedisplayMs = 500;

    explicit Ads(App& app);
    ~Ads() override;
    Ads(const Ads&) = delete;
    Ads& operator=(const Ads&) = delete;

    // Waits (100 ms steps) for the profile's id, posts "ads/init.php" and
    // applies the answer. Called once, by the entry point; later calls do
    // nothing.
    void init();
    // Preloads through the slot's service, also before configuration.
    void prepare(const std::string& slot, AdWrapper::PrepareCallback argument = {});
    // Shows slot with its ad slot options (null: none). Before the answer
    // is applied the show is retried every 100 ms, ten attempts in all.
    // An empty slot throws AssertionError("指定されたads_typeがありません").
    // Returns the web view only for a web-view service with return_obj true.
    pf::ObjectPtr show(const std::string& slot, const json& options = nullptr);
    // Cancels the slot's pending show (retry or delayed in-house
    // interstitial), removes the ad and forgets the slot in showing_ads.
    void remove(const std::string& slot, const json& options = nullptr);
    // An empty slot throws AssertionError("ERROR : ads_typeを指定して下さい").
    void unreveal(const std::string& slot);
    void reveal(const std::string& slot, const json& options = nullptr);
    // Moves every showing ad but exceptSlot away, and back.
    void hide(const std::string& exceptSlot = "");
    void display(const std::string& exceptSlot = "");
    // Empties the hidden set.
    void destroy();
    // Forwards of web-view operations that do not exist; nothing calls them.
    void slideShow(const std::string& slot);
    void slideHide(const std::string& slot);

    // The listener ads adds to every wrapper: passes each event on
    // unchanged (after hiding the other ads around an AdMob interstitial
    // on iOS).
    void eventHandler(json& event);
    // The in-house formats' second listener: a wall, affiliate page or
    // interstitial pushes every other showing ad off screen while it is up.
    void quarnAdsListener(json& event);

    // True once the answer has been applied.
    bool configured() const { return configured_; }
    // The wrapper of a service key on this platform; null when none.
    AdWrapper* wrapper(const std::string& service) const;
    // Puts w in place of the wrapper of service (tests, and platforms
    // with a service of their own); ads listens to it from now on.
    void setWrapper(const std::string& service, std::unique_ptr<AdWrapper> w);
    WebviewAds& webviewAds() { return *webviewAds_; }
    QuarnAds& quarnAds() { return *quarnAds_; }
    // The slots hide moved away, with their options.
    const json& hiddenSet() const { return hidden_; }
    bool displayed() const { return displayed_; }
    // The slot's show retry record {count, option}, null when none.
    json retryRecord(const std::string& slot) const;

    // option.service: slot -> service key; the network ids.
    json option;
    json hidden_wall = true;
    // slot -> the ad slot options it was last shown with ({} without).
    json showing_ads = json::object();
    double ads_stage = 0;
    double interstitial_stage = 0;
    std::string switch_ = "banner";  // the answer's ads_switch
    // Fixed cross-promotion lists; nothing reads them.
    json native_icon, native_chara;

private:
    struct Retry {
        int count = 0;
        json option;
        pf::TimerId timer = 0;
    };
    struct Entry {
        std::string service;
        std::unique_ptr<AdWrapper> wrapper;
        Listener listener;  // eventHandler on this wrapper
        Listener quarnListener;
    };

    std::string serviceOf(const std::string& slot) const;
    void waitForUser();
    void post();
    void apply(const json& answer);
    void startServices(const json& webviewUrls, const json& quarnUrls, const json& admobSlots);
    void showNow(const std::string& slot, const json& options);
    void place(const std::string& service, std::unique_ptr<AdWrapper> w);
    void routed(const char* operation, const std::string& slot, const std::function<void()>& call);
    void attach(Entry& entry);
    void detach(Entry& entry);
    void cancelTimer(pf::TimerId& id);
    // The work started for one slot (its show retry, the delayed in-house
    // interstitial); remove ends it.
    Scope& slotScope(const std::string& slot);

    App& app_;
    Scope scope_;  // the wait for the user id, the request, the AdMob re-display
    std::map<std::string, std::unique_ptr<Scope>> slotScopes_;
    std::vector<Entry> wrappers_;  // in listening order
    WebviewAds* webviewAds_ = nullptr;
    QuarnAds* quarnAds_ = nullptr;
    bool initCalled_ = false;
    bool configured_ = false;
    std::map<std::string, Retry> retries_;
    pf::TimerId quarnDelay_ = 0;
    json hidden_ = json::object();
    bool displayed_ = true;
};

}  // namespace game
