// The dice game, "Controller.charge": where the player earns pocket money
// for the gacha. A turn costs 100 yen (what is left when less). The house
// throws two dice; the player's two spin until the guess "high" (the
// player's sum beats the house's) or "low". A right guess lets the player
// continue (the prize doubles; from 0 it becomes 100) or finish (the prize
// is paid and the game goes home); a wrong guess loses the prize and the
// streak. A ticket switches on fever, in which a continue quadruples the
// prize (from 0: 200); spending one goes through the server's ticket
// ledger with a deal file. After a lost turn the game may offer a rescue
// video that undoes the loss, at most once until the next retry.
//
// A SceneController (Controller/scene_controller.h) with its view
// charge_view. Prize and money never pass kMaxExact, the largest whole
// number a JSON reader keeps exact.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Controller/scene_controller.h"
#include "Controller/ticket_video.h"
#include "Model/charge_model.h"
#include "Plugin/ads/stage_slot.h"
#include "View/charge_view.h"
#include "platform/app_events.h"

namespace game {

using json = nlohmann::json;

class App;

class ChargeScene : public SceneController {
public:
    static constexpr const char* kPath = "Controller.charge";
    static constexpr double kBet = 100;
    static constexpr double kMaxExact = 9007199254740991.0;  // 2^53 - 1
    static constexpr double kReviewAfterSeconds = 10;

    explicit ChargeScene(App& app);
    ~ChargeScene() override;

    // What a delivery in the shop overlay does to the dice game: while it
    // is the current scene, every ad is destroyed and the scene is reloaded
    // (the overlay closes, the screen is built afresh in Betting, with
    // prize, count and fever reset and the rescue offer, deal token and
    // consume count kept). False, and nothing done, when another scene is
    // current.
    bool reload();

    // The prize after a continue: doubled (from 0: 100), or in fever
    // quadrupled (from 0: 200); never above kMaxExact.
    static double raise(double prize, bool fever);
    // money + prize, never below 0 nor above kMaxExact.
    static double paid(double money, double prize);

    ChargeModel charge_model;  // the energy counter; nothing starts it
    ChargeView view;
    // The video purpose lives for the run: "ticket" (the banner's video),
    // "rescue" (the offer after a loss), "" before the first.
    TicketVideo video;
    // The deal of the latest "item/get_item.php" answer (null until known);
    // the deal token is null too while a spend is on its way.
    json consume_count, deal_token;
    bool spending = false;  // a ticket spend posted and not yet over
    bool is_review = false;  // nothing in the game turns it on
    std::optional<double> suspendTime;
    const StageSlot adSlot{.footer = "charge_footer", .icon = "charge_icon_home", .androidDrop = 0,
                           .tallScreensOnly = false};

protected:
    void willEnter(const json& params) override;
    void exit() override;
    void didExit() override;

private:
    void onTap(const json& value, const json& event);
    void onAds(const json& event);
    void onShop(const json& event);
    void onSystem(const pf::SystemEvent& event);
    void showAdSlots();
    void bet();
    void guess(const std::string& value);
    void pay();
    void goHome();
    void feverTicket();
    void spendTicket();
    void rescueVideo();
    void notice(const std::string& message);

    pf::SystemEventListener systemListener_;
    std::weak_ptr<pf::DisplayObject> dealOverlay_;  // the overlay shown for the deal answer
    json spentToken_;  // the deal token of the spend on its way
    // Seen by the end of a spend's call, which may come after a visit: the
    // scene lives for the run, but not beyond the App.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game
