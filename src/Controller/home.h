// The home scene, "Controller.home": the hub. From here the capsule machine
// leads to the gacha (with 1000 yen or more), the zones to the dice game and
// the collection book; the reward banner offers a ticket for a rewarded
// video, and with no money left a video pays 2000 yen.
#pragma once

#include <string>
#include <vector>

#include "Controller/scene_controller.h"
#include "Controller/ticket_video.h"
#include "Plugin/ads/stage_slot.h"
#include "Plugin/share/share.h"
#include "View/home_view.h"

namespace game {

class HomeScene : public SceneController {
public:
    static constexpr const char* kPath = "Controller.home";
    static constexpr double kGachaPrice = 1000;
    static constexpr double kMoneyReward = 2000;

    explicit HomeScene(App& app);

    HomeView view;
    TicketVideo video;        // the pending video kind lives for the run
    ShareOptions stdShare;    // the "std" share record, rebuilt at each will-enter
    std::vector<int> effectChannels;  // the random effects of this visit
    pf::TimerId effectTimer = 0;
    const StageSlot adSlot{"footer", "icon_home"};

protected:
    void willEnter(const json& params) override;
    void exit() override;

private:
    void onTap(const json& value);
    void gachaRule();
    void moneyReward();
};

}  // namespace game
