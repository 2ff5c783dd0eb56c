// The home scene, "Controller.home": the hub. From here the capsule machine
// leads to the gacha (with 1000 yen or more), the zones to the dice game and
// the collection book; the reward banner offers a ticket for a rewarded
// video, and with no money left a video pays 2000 yen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Controller/ticket_video.h"
#include "Module/object/Scope.h"
#include "Plugin/share/share.h"
#include "View/home_view.h"
#include "platform/scene.h"

namespace game {

using json = nlohmann::json;

class App;

class HomeScene : public pf::Scene {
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

protected:
    void onSceneEvent(pf::SceneEvent& event) override;

private:
    void willEnter();
    void exit();
    void onTap(const json& value);
    void gachaRule();
    void moneyReward();
    void showAdSlot();

    App& app_;
    Scope scope_;
};

}  // namespace game
