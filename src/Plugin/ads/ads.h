// Ad mediation: the one object through which the frame and the screens
// show, preload and remove ads. The game server decides, per player and
// launch, which service fills each named slot ("footer", "interstitial",
// "rewardedVideo", ...); ads routes each call to that service's wrapper and
// re-dispatches every wrapper event to its own listeners.
//
// Own events: "hidden_wall" {result, share} once the "ads/init.php" answer
// is applied; "ads-hide" after every hide; "ads-display" after a display
// that followed a hide.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "Plugin/ads/AdWrapper.h"
#include "platform/display.h"

namespace game {

using json = nlohmann::json;

class App;

class Ads : public EventEmitter {
public:
    explicit Ads(App& app);
    ~Ads() override;

    // Waits (100 ms steps) for the profile's id, posts "ads/init.php" and
    // applies the answer. Called once, by the entry point.
    void init();
    void prepare(const std::string& slot, AdWrapper::PrepareCallback argument = {});
    // Shows slot with its ad slot options (null: none). Before the answer
    // is applied the show is retried every 100 ms, ten attempts in all.
    pf::ObjectPtr show(const std::string& slot, const json& options = nullptr);
    void remove(const std::string& slot, const json& options = nullptr);
    void unreveal(const std::string& slot);
    void reveal(const std::string& slot, const json& options = nullptr);
    // Moves every showing ad but exceptSlot away, and back.
    void hide(const std::string& exceptSlot = "");
    void display(const std::string& exceptSlot = "");
    // Empties the hidden set.
    void destroy();

    // option.service: slot -> service key; the network ids.
    json option;
    json hidden_wall = true;
    // slot -> the ad slot options it was last shown with ({} without).
    json showing_ads = json::object();
    double ads_stage = 0;
    double interstitial_stage = 0;
    std::string switch_ = "banner";  // the answer's ads_switch

private:
    App& app_;
};

}  // namespace game
