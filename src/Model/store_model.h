// The billing model: the shop's product list and the verification of a
// purchase by the game server.
//
// The ticket ledger (ShopModel) is this very object with its server calls
// added, so a listener hears the events of both: names beginning
// "store_model-" here, "shop_model-" there.
//
// Events:
//   "store_model-getList"               phase "finished", data (purchases),
//                                       product (product_data), res (the answer)
//   "store_model-purchaseEventListener" phase "finished", data (the decoded
//                                       answer of "store/purchase.php")
//   "store_model-restoreEventListener", "-cancelledEventListener",
//   "-failedEventListener"              phase "finish", transaction
//   "store_model-unknownEventListener"  phase "finish"
//   "store_model-errorEventListener"    phase "finish"
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "Plugin/inAppBilling/inAppBilling.h"

namespace game {

using json = nlohmann::json;

class App;
class StoreModel;

// What the shop makes once its popup has opened: init, then getList.
class StoreController {
public:
    StoreController(App& app, StoreModel& model) : app_(app), model_(model) {}

    // Sets the model's store to a new store wrapper, starts it, then
    // re-sends leftover receipts.
    void init();
    // Posts "store/list.php"; on the answer asks the store to consume the
    // answer's product_data, then "store_model-getList".
    void getList();

private:
    App& app_;
    StoreModel& model_;
};

class StoreModel : public EventEmitter {
public:
    explicit StoreModel(App& app);

    // Set by the shop before a purchase and cleared after it; sent with the
    // verification while it is set (a text; null when unset).
    json status;
    // The store wrapper of the latest controller init.
    std::shared_ptr<StoreWrapper> store;

    // A new store controller. (new is a C++ keyword.)
    StoreController new_() { return StoreController(app_, *this); }

    // One-shot: the shop adds it to app.inAppBilling right after each
    // purchase. It ignores every event but
    // "inAppBilling-purchase-transaction-finish"; on that one it verifies a
    // purchase (the receipt already saved) or passes the outcome on as a
    // store_model event, then removes itself.
    Listener inAppBillingTransactionListener;

private:
    void onTransaction(json& event);
    void verify(const json& event);

    App& app_;
};

}  // namespace game
