// The rewarded video for a ticket (the reward banner's offer) and the
// rewarded video for pocket money, as the home scene, the collection book
// and the dice game run them. The scene keeps one for the run (the pending
// kind survives between visits), calls ticket() on the banner's tap and
// hands it every ads event while it is on screen:
//
//     at will-enter:       video.follow(scope_, app_.sound.home, [this] { moneyReward(); });
//     on the banner's tap: video.ticket(view.banner(), scope_);
//
// On "reward" with the kind "ticket": overlay off, the alert
// "チケットを手に入れました。", the overlay asked for again, and
// shop_model.share("rewarded_video-YYYYmmddHHMMSS"), which posts
// "incentive/share.php". With the kind "money" the scene's own handler runs.
// After every "reward" the music switches to the scene's cue. On "closed" a
// new video is prepared and the overlay goes; on "failed" the overlay goes.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/Scope.h"
#include "platform/audio.h"

namespace game {

using json = nlohmann::json;

class App;
class RewardBanner;

class TicketVideo {
public:
    explicit TicketVideo(App& app) : app_(app) {}

    // "" until a video is asked for, then "ticket" or "money"; never cleared.
    std::string pending;

    // The banner was tapped: kind "ticket", the loading overlay, the music
    // stopped, the rewarded video shown, and the banner slides out. The
    // overlay goes with the scene's scope too: a player who leaves the
    // screen before the video's outcome is not left under it.
    void ticket(RewardBanner& banner, Scope& scope);
    // A video for pocket money: kind "money" and the video, without the
    // overlay; the music keeps playing.
    void money();

    // One ads event. scope: the scene's, which ends an overlay that the
    // grant's own request would otherwise leave up. onMoney runs for a
    // "reward" of the kind "money".
    void onAdsEvent(const json& event, Scope& scope, const pf::SoundHandle& music,
                    const std::function<void()>& onMoney = {});

    // Hands every ads event to onAdsEvent until scope ends (listened to
    // through scope; music and onMoney as there).
    void follow(Scope& scope, pf::SoundHandle music, std::function<void()> onMoney = {});

private:
    void grantTicket(Scope& scope);
    App& app_;
};

}  // namespace game
