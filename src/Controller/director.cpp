/*
 * Answers questions about story progress from the player record and acts on them: the stage lookup
 * reads play_stage and lap, and the ad gate compares play_stage with interstitial. Stage advances
 * and the end of the campaign wait reach other code as events. Two pieces of state outlive a call:
 * the ads taken off screen, held for the matching reveal, and the frame listener, registered until
 * its condition is met or it is removed.
 */
#include "Controller/director.h"

#include <cmath>

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "platform/renderer.h"

namespace game {

Director::Director(App& app) : app_(app) {}

// The frame listener's lambda captures this, so it has to be unregistered before the object goes.
Director::~Director() { destroyCampaign(); }

std::optional<double> Director::storyTime(const json& stage) {
    auto n = convert::toNumber(stage);
    if (!n) return std::nullopt;
    const double s = n->get<double>();
    // Everything but a whole stage within the table is refused before the cast to an index: "3"
    // gives slot 2 and the limit 80, while 2.5, 0 and 11 give nothing.
    if (s != std::floor(s) || s < 1 || s > static_cast<double>(kStoryTime.size()))
        return std::nullopt;
    return kStoryTime[static_cast<std::size_t>(s) - 1];
}

int Director::getStage() const {
    const json& record = app_.playerInfoData;
    if (convert::memberNumber(record, "lap", 0) > 1) return 11;
    return static_cast<int>(convert::memberNumber(record, "play_stage", 1));
}

void Director::init() {
    if (!app_.switches.isTested) return;
    app_.strength.count = 1000;
    app_.switches.HitTestAlha = 0.3;
    app_.systemUI.showAlert("", "Debug Mode", {"OK"});
}

void Director::saveImage(const pf::ObjectPtr& group, bool isFullResolution) {
    gameAssert(group != nullptr, "Fatal error : not found gorup");
    // The colour is given as (1, 1, 1) on the platform's 0-255 scale.
    pf::saveObjectAsImage(app_.screen, group, app_.files.path(kShareImage, pf::BaseDir::Documents),
                          pf::Color{1, 1, 1, 255}, isFullResolution);
}

void Director::createAds(const json& n) {
    gameAssert(convert::present(n), "Fatal error : not found num");
    const int r = app_.runtime.randomInt(1, 100);
    auto divisor = convert::toNumber(n);
    // A zero or non-numeric n ends here silently. With n = 4, r hits on 25 of its 100 values; with
    // n above 100, on none.
    if (!divisor || divisor->get<double>() == 0) return;
    if (std::fmod(r, divisor->get<double>()) != 0) return;
    const json& record = app_.playerInfoData;
    if (convert::memberNumber(record, "interstitial", 0) < convert::memberNumber(record, "play_stage", 1))
        app_.showRemoteAds("interstitial");
}

void Director::adsUnreveal() {
    const json showing = app_.ads.showing_ads;
    for (const auto& [slot, options] : showing.items()) {
        rememberedAds_[slot] = options;
        app_.ads.unreveal(slot);
    }
}

void Director::adsReveal() {
    const json remembered = rememberedAds_;
    // Emptied before the reveals, so a second call in a row finds nothing to put back.
    rememberedAds_ = json::object();
    for (const auto& [slot, options] : remembered.items()) app_.ads.reveal(slot, options);
}

void Director::next() {
    const json stage = convert::numberValue(convert::memberNumber(app_.playerInfoData, "play_stage", 1) + 1);
    app_.playerInfo.set("play_stage", stage);
    dispatchEvent(json{{"name", "director-next-finish"}, {"id", stage}});
}

json Director::get(const json& id) const {
    gameAssert(convert::present(id), "Fatal error : not found id");
    return nullptr;
}

void Director::createCampaign() {
    destroyCampaign();
    campaign_ = std::make_shared<std::function<void(double)>>([this](double) {
        const auto feverTime = convert::memberNumber(app_.playerInfoData, "feverTime");
        // With feverTime 10000 the check still waits at 13600 and fires once the clock is past it.
        // Without a feverTime it keeps waiting.
        if (!feverTime || app_.runtime.epochSeconds() - 3600 <= *feverTime) return;
        destroyCampaign();
        dispatchEvent(json{{"name", "director-createCampaign-finish"}, {"value", "fever"}});
    });
    app_.runtime.addFrameListener(campaign_);
}

void Director::destroyCampaign() {
    if (!campaign_) return;
    app_.runtime.removeFrameListener(campaign_);
    campaign_.reset();
}

}  // namespace game
