// The in-house ad formats (service "quarn"): four formats whose content is
// a page from the game server, chosen by slot name:
//   "wall"          a full-screen page sliding in from a side;
//   "affiliate"     a large page over a dimmed screen with a close button;
//   "interstitial"  a framed page over a dimmed screen, loaded ahead off
//                   screen so it shows at once;
//   "tobble"        a small page in a picture frame near the top left.
// Here x and y always place the centre of a page.
//
// Events: {type "quarnAds", name <format>, phase "showed" | "closed"}.
//
// Web views are native views: they lie above the game's stage (as on a
// phone) and are moved, scaled and faded with the format's own group.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Plugin/ads/AdWrapper.h"
#include "platform/display.h"
#include "platform/system_ui.h"

namespace game {

using json = nlohmann::json;

class App;

class QuarnAds : public AdWrapper {
public:
    static constexpr double kWallSlideMs = 200;
    static constexpr double kAffiliateMs = 230;
    static constexpr double kInterstitialGrowMs = 100;
    static constexpr double kInterstitialFadeMs = 230;

    explicit QuarnAds(App& app);
    ~QuarnAds() override;

    // addresses: format -> page address; an interstitial address is
    // prepared at once.
    void init(const json& addresses) override;
    // Each throws AssertionError("ads_typeを指定して下さい") for an empty
    // format and AssertionError("ads_typeが対応していません") for one other
    // than "wall", "affiliate", "interstitial" and "tobble".
    void prepare(const std::string& format, PrepareCallback argument = {}) override;
    pf::ObjectPtr show(const std::string& format, const json& options = nullptr) override;
    void remove(const std::string& format, const json& options = nullptr) override;
    void reveal(const std::string& format, const json& options = nullptr) override;
    void unreveal(const std::string& format) override;

    // options: direction "right" (default), "left", "top" or "bottom".
    void showVxWall(const json& options = nullptr);
    // options: x, y (centre), width, height.
    void showAffiliate(const json& options = nullptr);
    void removeAffiliate();
    void prepareInterstitial();
    // options: x, y (centre), width, height; they stay for later shows.
    void showInterstitial(const json& options = nullptr);
    bool removeInterstitial();
    // options: x, y (the page's centre), bg_x, bg_y (the frame's), width, height.
    void showTobble(const json& options = nullptr);
    bool removeTobble();
    void revealTobble();
    void unrevealTobble();

    bool is_shown_interstitial = false;
    bool is_shown_tobble = false;

    // For tests and screenshots.
    struct Interstitial {
        double x = 0, y = 0, width = 600, height = 500;
        bool prepared = false;
        pf::ObjectPtr view;        // parked until shown
        pf::ObjectPtr frameGroup;  // the frame picture and the close strip
        pf::ObjectPtr closeStrip;
        pf::ObjectPtr popupGroup;
        pf::ObjectPtr dim;
    };
    struct Tobble {
        double x = 100, y = 190, bg_x = 145, bg_y = 190, width = 180, height = 150;
        pf::ObjectPtr group;
        pf::ObjectPtr frame;
        pf::ObjectPtr view;
    };
    struct Wall {
        pf::ObjectPtr view;
        pf::Point start;
    };
    struct Affiliate {
        pf::ObjectPtr group, dim, view, closeButton;
        bool closing = false;
    };
    const Interstitial& interstitial() const { return interstitial_; }
    const Tobble& tobble() const { return tobble_; }
    const Wall& wall() const { return wall_; }
    const Affiliate& affiliate() const { return affiliate_; }

private:
    void checkFormat(const std::string& format) const;
    std::optional<std::string> address(const std::string& format) const;
    pf::ObjectPtr webView(double cx, double cy, double width, double height, const std::string& url,
                          pf::UrlRequestListener listener);
    void closeWall(const pf::ObjectPtr& view, bool slide, pf::Point start);
    void dispatch(const std::string& format, const char* phase);
    void removeObject(pf::ObjectPtr& object);
    void finishInterstitialClose();

    App& app_;
    std::map<std::string, std::string> urls_;
    Interstitial interstitial_;
    // The closed popup and its page while they fade out; they belong to
    // the fade alone, so a preparation or a show meanwhile leaves them be.
    struct ClosingInterstitial {
        pf::ObjectPtr popup, view;
    } closing_;
    Tobble tobble_;
    Wall wall_;
    Affiliate affiliate_;
};

}  // namespace game
