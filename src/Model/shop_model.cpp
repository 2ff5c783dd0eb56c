/*
 * Sends the ticket requests through one shared helper: the public methods assemble their fields
 * and hand them to post, which makes the signed call, refreshes the ticket count in the shared
 * userInfoData and then announces the answer. The count is written before the event goes out, so a
 * listener that reads userInfoData already sees the new value.
 */
#include "Model/shop_model.h"

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "Module/qnetwork/qnetwork.h"
#include "Plugin/analytics/analytics.h"

namespace game {

ShopModel::ShopModel(App& app) : StoreModel(app), app_(app) {}

void ShopModel::post(const std::string& path, const std::string& call, const json& more,
                     std::function<void()> ended) {
    app_.qnetwork.signedCall(path, more,
                          [this, call, ended](const json& answer) {
                              // The destructor runs ended on each way out of the handler,
                              // including the early return for an answer that is no object. On the
                              // normal path this comes after the event has been dispatched.
                              struct AtEnd {
                                  const std::function<void()>& f;
                                  ~AtEnd() {
                                      if (f) f();
                                  }
                              } atEnd{ended};
                              if (!answer.is_object()) return;
                              // A text is accepted too: "12" is stored as the integer 12. A
                              // missing my_item, null, 0 or "0" leaves the old count in place.
                              if (auto count = convert::toNumber(answer.value("my_item", json()));
                                  count && count->get<double>() > 0) {
                                  // Writing by key throws on a JSON list, text or number, so
                                  // anything but an object is replaced first.
                                  if (!app_.userInfoData.is_object()) app_.userInfoData = json::object();
                                  app_.userInfoData["item"] = *count;
                              }
                              json event = {{"name", "shop_model-" + call}, {"data", answer}};
                              // A null result is treated like a missing one, but false is kept and
                              // becomes the phase.
                              if (auto result = answer.find("result");
                                  result != answer.end() && !result->is_null())
                                  event["phase"] = *result;
                              dispatchEvent(event);
                          },
                          ended);
}

void ShopModel::consumeInit(const json& productId) {
    post("item/get_item.php", "consumeInit", {{"product_id", productId}});
}

void ShopModel::consumeUnmanaged(const json& productId, const json& transactionId, const json& dealToken,
                                 std::function<void()> ended) {
    post("item/consume_unmanaged.php", "consumeUnmanaged",
         {{"product_id", productId}, {"transaction_id", transactionId}, {"deal_token", dealToken}}, std::move(ended));
}

void ShopModel::consumeManaged(const json& productId, const json& status) {
    json fields = {{"product_id", productId}};
    if (!status.is_null()) fields["status"] = status;
    post("item/consume_managed.php", "consumeManaged", fields);
}

void ShopModel::share(const json& type, std::function<void()> ended) {
    json fields = json::object();
    if (!type.is_null()) {
        // value() throws on anything but an object, so without a loaded record level and stage are
        // logged as null.
        const json& record = app_.playerInfoData;
        app_.analytics.trackEvent(
            "item-get", {{"type", type},
                         {"level", record.is_object() ? record.value("level", json()) : json()},
                         {"stage", record.is_object() ? record.value("storyPhase", json()) : json()}});
        fields["type"] = type;
    }
    post("incentive/share.php", "share", fields, std::move(ended));
}

void ShopModel::reward(const json& productId) {
    // The product id 0 passes this test; null, which is the default argument, and false do not.
    gameAssert(convert::present(productId), "Fatal error : not found product_id");
    post("incentive/reward.php", "reward", {{"product_id", productId}});
}

void ShopModel::review() { post("incentive/review.php", "review", json::object()); }

}  // namespace game
