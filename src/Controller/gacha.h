// The gacha scene, "Controller.gacha": the capsule machine. One tap pays
// 1000 yen and draws one card: a rarity first, each of the four with the
// same chance, then a card of that rarity, each with the same chance. The
// card is owned and the money paid, and the player record saved, before
// anything moves; the machine then plays its animation, the game changes
// back home and opens the card pop-up of the drawn card over the home
// screen. The screen has no way back: a visit is one draw.
//
// The scene is written on SceneController (Controller/scene_controller.h).
#pragma once

#include "Controller/scene_controller.h"
#include "Controller/ticket_video.h"
#include "Plugin/ads/stage_slot.h"
#include "Plugin/share/share.h"
#include "View/gacha_view.h"

namespace game {

class GachaScene : public SceneController {
public:
    static constexpr const char* kPath = "Controller.gacha";
    static constexpr double kPrice = 1000;

    explicit GachaScene(App& app);

    GachaView view;
    ShareOptions stdShare;  // the "std" share record, rebuilt at each will-enter
    // The screen asks for no video; any "reward" heard while it is up is
    // handled as a ticket video's, whatever was asked for.
    TicketVideo video;

    // The draw on the machine's tap. Below 1000 yen: the alert that offers
    // the dice game, and 0. Otherwise a rarity uniformly from 1 to 4, a card
    // uniformly between that rarity's first and last id, the card owned, the
    // money lowered by 1000 (never below 0), the record saved, and the
    // animation started; returns the card's id.
    int draw();
    // The pick alone: a rarity uniformly from 1 to 4, then a card uniformly
    // between the first and the last id of that rarity.
    int pickCard();

    const StageSlot adSlot{"gacha_footer", "icon_home"};

protected:
    void willEnter(const json& params) override;
    void exit() override;

private:
    void onTap(const json& value);
};

}  // namespace game
