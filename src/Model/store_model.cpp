/*
 * Handles the shop's product list and receipt check, and turns the billing plugin's transaction
 * outcomes into the model's own events. The controller's init has to give the model a store
 * wrapper before the answer to getList can have products consumed; without one the list is still
 * announced. A purchased outcome goes through verify, which posts the receipt and has the plugin
 * settle it before listeners hear the result, while the other outcomes are passed on directly.
 */
#include "Model/store_model.h"

#include <string>
#include <vector>

#include "App.h"
#include "Module/convert/convert.h"
#include "Module/qnetwork/qnetwork.h"
#include "Plugin/inAppBilling/inAppBilling.h"

namespace game {

void StoreController::init() {
    model_.store = app_.inAppBilling.new_();
    model_.store->init();
    app_.inAppBilling.fetchUserProduct();
}

void StoreController::getList() {
    // The answer arrives later, and new_ returns controllers by value, so this one may be gone by
    // then. The handler therefore captures the model, which must outlive the request, and not the
    // controller.
    StoreModel& model = model_;
    app_.qnetwork.signedCall("store/list.php", {{"platform", app_.device.platformName}},
                          [&model](const json& answer) {
                              if (!answer.is_object()) return;
                              const json products = answer.value("product_data", json());
                              if (model.store && products.is_array()) {
                                  std::vector<std::string> ids;
                                  // Entries that are not texts are skipped: ["a", 5, "b"] gives
                                  // the ids a and b. The event below still carries the list as it
                                  // was sent.
                                  for (const auto& id : products)
                                      if (id.is_string()) ids.push_back(id.get<std::string>());
                                  model.store->consumeProducts(ids);
                              }
                              model.dispatchEvent(json{{"name", "store_model-getList"},
                                                       {"phase", "finished"},
                                                       {"data", answer.value("purchases", json())},
                                                       {"product", products},
                                                       {"res", answer}});
                          });
}

StoreModel::StoreModel(App& app) : app_(app) {
    inAppBillingTransactionListener = makeListener([this](json& event) { onTransaction(event); });
}

void StoreModel::onTransaction(json& event) {
    // A missing name reads as null, which differs from the text, so such an event is ignored and
    // the listener stays registered.
    if (event.value("name", json()) != "inAppBilling-purchase-transaction-finish") return;
    const json phase = event.value("phase", json());
    const json transaction = event.value("transaction", json());
    // The transaction is attached only when there is one, so a listener must allow for its
    // absence.
    auto pass = [&](const char* name, bool withTransaction) {
        json e = {{"name", name}, {"phase", "finish"}};
        if (withTransaction && !transaction.is_null()) e["transaction"] = transaction;
        dispatchEvent(e);
    };
    if (phase == "purchased")
        verify(event);
    else if (phase == "restored")
        pass("store_model-restoreEventListener", true);
    else if (phase == "cancelled")
        pass("store_model-cancelledEventListener", true);
    else if (phase == "failed")
        pass("store_model-failedEventListener", true);
    else if (phase == "unknown-event")
        pass("store_model-unknownEventListener", true);
    else
        pass("store_model-errorEventListener", false);
    // Reached for each phase, even when verify returned early for want of a receipt, so the next
    // purchase has to add the listener again.
    app_.inAppBilling.removeEventListener(inAppBillingTransactionListener);
}

void StoreModel::verify(const json& event) {
    // The store wrapper has formatted and saved the receipt; a purchase
    // without one has nothing to verify.
    const json receipt = event.value("receipt", json());
    const json file = event.value("receipt_file", json());
    if (!receipt.is_string() || !file.is_string()) return;
    json fields = {{"receipt", receipt}, {"platform", app_.device.platformName}};
    // Copied into the fields now, so clearing status afterwards does not change what this request
    // carries.
    if (convert::present(status)) fields["status"] = status;
    const std::string name = file.get<std::string>();
    // The handler keeps its own copies of the file name and the receipt, because the event they
    // came from is gone when the answer arrives.
    app_.qnetwork.signedCall("store/purchase.php", fields,
                          [this, name, sent = receipt.get<std::string>()](const json& decoded) {
                              // An answer that failed to parse is a discarded value; it becomes
                              // null here, so the plugin and the listeners get an ordinary JSON
                              // value.
                              const json answer = decoded.is_discarded() ? json() : decoded;
                              // Only a grant (or a receipt that can never be
                              // granted) settles it; anything else leaves it
                              // for a re-send.
                              app_.inAppBilling.settleReceipt(name, sent, answer);
                              dispatchEvent(json{{"name", "store_model-purchaseEventListener"},
                                                 {"phase", "finished"},
                                                 {"data", answer}});
                          });
}

}  // namespace game
