// The web-view ads: the wrapper of the two web-page ad services, "nend"
// and "applipromotion". Each slot's ad is a page from the address the ads
// answer gave, shown in a native web view over the slot's box; a tapped ad
// link opens in the system browser and the slot is rebuilt with a fresh
// page. The slot "rewardedVideo" is the web rewarded video: the page opens
// in the browser with a session id kept in "session_id.txt", and the app is
// sent back by a URL whose hash proves the view (SHA-256 of the session id
// followed by the URL's solt).
//
// Events (all re-dispatched by ads):
//   {name "webviewAds", phase "showed", ads_type}          a web view was made
//   {name "webviewAds", response/phase "prepared", ads_type} prepare, page known
//   {name "webviewAds", response/phase "fail", ads_type}    prepare, no page
//   {type "webviewAds", name "reward"}                      return URL checked good
//   {type "webviewAds", name "failed"}                      return URL checked bad
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Plugin/ads/AdWrapper.h"
#include "platform/app_events.h"
#include "platform/display.h"
#include "platform/system_ui.h"

namespace game {

using json = nlohmann::json;

class App;

class WebviewAds : public AdWrapper {
public:
    static constexpr const char* kSessionFile = "session_id.txt";
    static constexpr std::size_t kSessionLength = 7;
    static constexpr const char* kSessionAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

    explicit WebviewAds(App& app);
    ~WebviewAds() override;

    // addresses: slot -> page address; replaces the slot map.
    void init(const json& addresses) override;
    // Dispatches "prepared" when the slot has a page address, else "fail".
    // An empty slot throws AssertionError("ERROR : ads_typeを指定してください").
    void prepare(const std::string& slot, PrepareCallback argument = {}) override;
    // Shows the slot's page in its box (the slot's default box, with the
    // options' x, y, width, height over it). Returns the slot's web view.
    // An empty slot throws AssertionError("ERROR : ads_typeを指定して下さい"),
    // an incomplete box AssertionError("ERROR : 座標、サイズが指定されていません").
    pf::ObjectPtr show(const std::string& slot, const json& options = nullptr) override;
    void remove(const std::string& slot, const json& options = nullptr) override;
    // Moves the slot's web view off screen, remembering where it was; -1
    // when it was off screen already, else 0.
    int unrevealSlot(const std::string& slot);
    void unreveal(const std::string& slot) override { unrevealSlot(slot); }
    void reveal(const std::string& slot, const json& options = nullptr) override;

    // Opens pageAddress + "?session=" + a fresh session id in the browser
    // (iOS and Android only; elsewhere nothing happens).
    void showRewardedVideo(const std::string& pageAddress);
    // Checks a return URL against the stored session id: "reward" (and the
    // session file goes) or "failed" (the file stays).
    void endedRewardedVideo(const std::string& returnUrl);

    // No caller: asks the server for the slot's page address ("ads/get.php").
    void prepare_prev(const std::string& slot);
    // No caller; nothing to reload.
    void reload() {}

    // The link handling of a slot's web view; false tells the web view to
    // stop the request.
    bool handleUrlRequest(const std::string& slot, const pf::ObjectPtr& view,
                          const pf::UrlRequestEvent& event);

    // The slot's current web view, null when none.
    pf::ObjectPtr view(const std::string& slot) const;
    std::optional<std::string> url(const std::string& slot) const;
    bool isVisible(const std::string& slot) const;
    bool wallFlag() const { return wallFlag_; }

    // slot -> the ad slot options of its last show that had options.
    json option = json::object();

private:
    struct Slot {
        std::optional<std::string> url;
        bool isVisible = false;
        pf::ObjectPtr view;
        std::optional<pf::Point> remembered;  // where unreveal took it from
    };
    struct Box {
        std::optional<double> x, y, width, height;
    };
    struct Pending {
        Box box;
        json options;
    };

    Box boxFor(const std::string& slot, const json& options) const;
    pf::ObjectPtr finishShow(const std::string& slot, const Box& box, const json& options);
    bool onAdHost(const std::string& url) const;
    void removeView(Slot& slot);
    void onSystemEvent(const pf::SystemEvent& event);

    App& app_;
    std::map<std::string, Slot> slots_;
    std::map<std::string, Pending> pending_;  // shows waiting for "prepared"
    bool wallFlag_ = false;
    pf::SystemEventListener openListener_;
};

}  // namespace game
