#include "Controller/ticket_video.h"

#include "App.h"
#include "View/reward_banner.h"

namespace game {

void TicketVideo::follow(Scope& scope, pf::SoundHandle music, std::function<void()> onMoney) {
    scope.listen(app_.ads, makeListener([this, &scope, music = std::move(music), onMoney = std::move(onMoney)](json& e) {
        onAdsEvent(e, scope, music, onMoney);
    }));
}

void TicketVideo::ticket(RewardBanner& banner, Scope& scope) {
    pending = "ticket";
    app_.lib.showModal(scope);
    app_.sound.stopLoop();
    app_.ads.show("rewardedVideo");
    banner.hideReward();
}

void TicketVideo::money() {
    pending = "money";
    app_.ads.show("rewardedVideo");
}

void TicketVideo::onAdsEvent(const json& event, Scope& scope, const pf::SoundHandle& music,
                             const std::function<void()>& onMoney) {
    const std::string name = event.value("name", "");
    if (name == "reward") {
        if (pending == "ticket") grantTicket(scope);
        else if (pending == "money" && onMoney) onMoney();
        app_.sound.switchLoop(music);
    } else if (name == "closed") {
        app_.ads.prepare("rewardedVideo");
        app_.lib.hideModal();
    } else if (name == "failed") {
        app_.lib.hideModal();
    }
}

void TicketVideo::grantTicket(Scope& scope) {
    app_.lib.hideModal();
    app_.systemUI.showAlert("", app_.settings.charge_potion_name + "を手に入れました。", {"OK"});
    const std::string type = "rewarded_video-" + app_.runtime.formatLocal("%Y%m%d%H%M%S");
    // The overlay of the video is normally still fading out, and this asks
    // for nothing. When it does bring one up (no overlay was there), it goes
    // again once the grant's call is over, answered or given up, so the
    // screen never stays covered; an overlay put up since by someone else
    // stays.
    const bool hadOverlay = app_.lib.loadingModalGroup() != nullptr;
    app_.lib.showModal(scope);
    std::function<void()> ended;
    if (!hadOverlay && app_.lib.loadingModalGroup()) {
        std::weak_ptr<pf::DisplayObject> mine = app_.lib.loadingModalGroup();
        ended = scope.guard([this, mine] {
            if (auto overlay = mine.lock(); overlay && overlay == app_.lib.loadingModalGroup()) app_.lib.hideModal();
        });
    }
    app_.shop_model.share(type, ended);
}

}  // namespace game
