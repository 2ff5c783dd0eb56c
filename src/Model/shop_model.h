// The ticket ledger: the six server calls through which the game reads,
// spends and earns tickets. Tickets are counted by the game server; every
// answer's my_item, when it reads as a number above 0, becomes the item of
// userInfoData (an answer never lowers the count to 0).
//
// ShopModel is the billing model with these calls added, one object, so
// its listeners hear "store_model-" and "shop_model-" events alike. Each
// call posts token and uid (when known) and its own fields, and announces
// the answer (a JSON object; any other answer is ignored) as
//     {name: "shop_model-" + call, phase: the answer's result, data: the answer}
// with phase absent when the answer has no result.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "Model/store_model.h"

namespace game {

using json = nlohmann::json;

class App;

class ShopModel : public StoreModel {
public:
    explicit ShopModel(App& app);

    // "item/get_item.php" with product_id.
    void consumeInit(const json& productId = 2);
    // "item/consume_unmanaged.php" with product_id, transaction_id, deal_token.
    // ended, when given, runs once the call is over (as for share).
    void consumeUnmanaged(const json& productId, const json& transactionId, const json& dealToken,
                          std::function<void()> ended = {});
    // "item/consume_managed.php" with product_id, and status when given.
    void consumeManaged(const json& productId, const json& status = nullptr);
    // "incentive/share.php", with type when given; a type is first logged as
    // the analytics event "item-get" (type, level, stage). ended, when
    // given, runs once the call is over: after its answer, whatever it is,
    // or once the final-failure alert has been closed.
    void share(const json& type = nullptr, std::function<void()> ended = {});
    // "incentive/reward.php" with product_id. A missing product id throws
    // AssertionError("Fatal error : not found product_id") and posts nothing.
    void reward(const json& productId = nullptr);
    // "incentive/review.php".
    void review();

private:
    void post(const std::string& path, const std::string& call, const json& more,
              std::function<void()> ended = {});

    App& app_;
};

}  // namespace game
