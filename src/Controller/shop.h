// The shop overlay, "Controller.shop": sells the server's products over the
// dice game. It is opened with the navigator's openOverlayScene (no control
// of the game opens it; tests and the headless driver's "overlay" command
// do) and lives from will-enter to exit; closing it unloads it, so every
// opening starts with a fresh controller.
//
// Opening: the view pops in under the loading overlay; then a store
// controller starts the store (re-sending leftover receipts) and asks
// "store/list.php" for the products, which the view lists.
//
// A buy tap ("goods") refuses what the boost fields say is owned, else
// stores the status tag, shows the purchase modal and asks the store to buy
// the row's store_id. The server's verification answer is delivered by its
// product_id: tickets (1) at once, the items 2, 6, 8 and 9 through
// "item/consume_managed.php"; the item's alert reloads the dice game.
//
// Choices of ours where the game leaves them open:
// - A buy tap while the purchase modal is up is ignored (one purchase at a
//   time; the store's one-shot listener is already waiting).
// - Closing ("back") works whatever is in flight: the purchase modal and
//   the loading overlay go with the shop.
// - An item's alert while the current scene is not the dice game closes
//   the overlay and changes no scene.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Controller/scene_controller.h"
#include "Controller/scenes.h"
#include "Model/store_model.h"

namespace game {

using json = nlohmann::json;

class App;

class ShopScene : public SceneController {
public:
    static constexpr const char* kPath = "Controller.shop";
    static constexpr const char* kDiceGame = kChargePath;

    explicit ShopScene(App& app) : SceneController(app) {}

    // The status tag: drawn (1 to 10000) in 5 digits, lap in 3 and
    // storyPhase in 2, with leading zeros: 42, 0, 1 give "0004200001".
    static std::string statusTag(double drawn, double lap, double storyPhase);

    // The store controller made at this opening, once the view has popped in.
    std::optional<StoreController> store;

protected:
    void willEnter(const json& params) override;
    void exit() override;

private:
    void onTap(const json& value, const json& event);
    void onModelEvent(const json& event);
    void goods(const json& row);
    void back();
    void purchased(const json& answer);
    void delivered(const json& event);
    void afterItemAlert();
    void alert(const std::string& message);
};

}  // namespace game
