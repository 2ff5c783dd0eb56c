// The director: the story progression rules the rest of the game consults.
// It knows the counter limit of each story stage, tells the stage the ad
// gates use, switches test mode on at start, saves a display group as the
// share picture, and offers a random interstitial.
//
// Events: "director-next-finish" (id = the new stage),
// "director-createCampaign-finish" (value = "fever").
#pragma once

#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "platform/display.h"
#include "platform/runtime.h"

namespace game {

using json = nlohmann::json;

class App;

class Director : public EventEmitter {
public:
    static constexpr const char* kShareImage = "share.jpg";
    // The counter limit of story stages 1 to 10; there is none above.
    static constexpr std::array<double, 10> kStoryTime = {10,  40,  80,  120,  180,
                                                          240, 600, 900, 1200, 1500};

    explicit Director(App& app);
    ~Director() override;

    // The limit of a stage (a number or a text holding one); empty for any
    // stage outside 1 to 10, which has no limit.
    static std::optional<double> storyTime(const json& stage);

    // The record's play_stage (1 when absent), but 11 whenever its lap is
    // above 1.
    int getStage() const;

    // In test mode (switches.isTested): strength steps by 1000, tap zones
    // show at alpha 0.3, and the alert "Debug Mode" with the button "OK".
    // Otherwise nothing.
    void init();

    // Saves group as "share.jpg" in the documents folder (full resolution
    // when asked) on the background (1, 1, 1). A missing group throws
    // AssertionError("Fatal error : not found gorup"); a picture the
    // platform cannot save is not reported.
    void saveImage(const pf::ObjectPtr& group, bool isFullResolution);

    // Draws r from 1 to 100; when n divides r and the record's interstitial
    // is below its play_stage (defaults 0 and 1), the "interstitial" slot is
    // shown without options. A missing n throws
    // AssertionError("Fatal error : not found num").
    void createAds(const json& n);

    // Moves every showing ad off screen, remembering each with its options;
    // adsReveal puts the remembered ones back and forgets them.
    void adsUnreveal();
    void adsReveal();
    // The slots adsUnreveal took away: slot -> ad slot options.
    const json& rememberedAds() const { return rememberedAds_; }

    // Stores play_stage + 1 in the record, then "director-next-finish".
    void next();
    // A missing id throws AssertionError("Fatal error : not found id");
    // there is no stage grid to look into, so the answer is always null.
    json get(const json& id) const;

    // A per-frame check: once the time one hour back is later than the
    // record's feverTime (epoch seconds, UTC), "director-createCampaign-finish"
    // goes out and the check stops. Calling createCampaign while it runs
    // restarts it.
    void createCampaign();
    void destroyCampaign();
    bool campaignRunning() const { return campaign_ != nullptr; }

private:
    App& app_;
    pf::FrameListener campaign_;
    json rememberedAds_ = json::object();
};

}  // namespace game
