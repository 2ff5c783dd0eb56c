/*
 * Runs one visit to the shop, from the product list to the delivered item. A buy tap goes through
 * onTap and goods to the store, and the answers return as events of shop_model: purchased reads
 * the verified purchase and may ask for delivery, then delivered writes the boost and saves the
 * record. The steps share the status tag, set in goods and cleared in delivered, and the fields
 * iab_exp and iab_rare, which delivered writes and goods reads to refuse a repeat purchase.
 */
#include "Controller/shop.h"

#include <cmath>
#include <cstdio>

#include "App.h"
#include "Controller/playerInfo.h"
#include "Model/shop_model.h"
#include "Module/convert/convert.h"
#include "Module/lib/Lib.h"
#include "Module/print/Print.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Module/vxutil/vxutil.h"
#include "Plugin/ads/ads.h"
#include "Plugin/analytics/analytics.h"
#include "Plugin/inAppBilling/inAppBilling.h"
#include "View/shop_view.h"
#include "platform/system_ui.h"

namespace game {

namespace {

// A lenient number of a map, 0 when it is not there.
double numberIn(const json& record, const char* key) { return convert::memberNumber(record, key, 0); }

// Unlike numberIn, this keeps a missing id apart from 0: an empty result fails each id test. Ids
// compare as doubles, so 2 and 2.0 are the same product.
std::optional<double> asNumber(const json& value) {
    auto n = convert::toNumber(value);
    if (!n) return std::nullopt;
    return n->get<double>();
}

}  // namespace

std::string ShopScene::statusTag(double drawn, double lap, double storyPhase) {
    char buf[64];
    // The widths are minimums, not limits: a lap of 1000 makes the tag one character longer. Three
    // long long values of up to 20 characters each and the end mark take 61 bytes, which buf
    // holds.
    std::snprintf(buf, sizeof buf, "%05lld%03lld%02lld", static_cast<long long>(drawn),
                  static_cast<long long>(lap), static_cast<long long>(storyPhase));
    return buf;
}

void ShopScene::willEnter(const json&) {
    // The scene's listeners go on before the view adds its own, so on
    // shop_model the scene acts first: it delivers before the view alerts.
    listenTaps(app_.shop_view, [this](const json& value, const json& event) { onTap(value, event); });
    // The store is made only when the view reports that it is built. create runs after this
    // listener is added, so the event is caught even if it is sent during that call.
    scope_.listen(app_.shop_view, makeListener([this](json& e) {
        if (e.value("name", "") != "shop_view-create-finish") return;
        store.emplace(app_.store_model.new_());
        store->init();
        store->getList();
    }));
    scope_.listen(app_.shop_model, makeListener([this](json& e) { onModelEvent(e); }));
    app_.shop_view.create();
    // Tied to the visit: a list that never comes does not leave the
    // overlay up after the shop has closed.
    app_.lib.showModal(scope_);
}

void ShopScene::exit() { app_.shop_view.destory(); }

void ShopScene::onTap(const json& value, const json& event) {
    const json params = event.value("params", json());
    if (value == "back") {
        back();
    } else if (value == "goods") {
        goods(params);
    } else if (value == "reward") {
        // The link is optional: without a string url nothing opens, yet the reward call is still
        // made, with a null product_id when params is not an object.
        if (const json* url = convert::member(params, "url"); url && url->is_string())
            app_.systemUI.openURL(url->get<std::string>());
        app_.shop_model.reward(params.is_object() ? params.value("product_id", json()) : json());
    }
}

void ShopScene::back() {
    app_.ads.display("interstitial");
    // Closing the overlay unloads this scene, so this call comes last and nothing after it may use
    // a member.
    app_.sceneNavigator.closeOverlayScene();
}

void ShopScene::alert(const std::string& message) { app_.systemUI.showAlert("", message, {"OK"}); }

void ShopScene::goods(const json& row) {
    // One purchase at a time: the modal is up from the buy tap until the
    // store or the server has answered it.
    if (app_.shop_view.hasLoadingModal()) {
        app_.print("shop: a purchase is in progress; the tap is ignored");
        return;
    }
    const json& record = app_.playerInfoData;
    const std::string tag = statusTag(app_.runtime.randomInt(1, 10000), numberIn(record, "lap"),
                                      numberIn(record, "storyPhase"));
    const std::optional<double> id = asNumber(row.is_object() ? row.value("id", json()) : json());
    const double exp = numberIn(record, "iab_exp"), rare = numberIn(record, "iab_rare");
    // Row ids differ from the product_id of the answers: row 4 is checked against iab_exp 3, the
    // level that item 8 sets. A higher level covers the lower one: with iab_exp 3 rows 2 and 4 are
    // both refused, with 2 only row 2. A row without a numeric id never counts as owned.
    const bool owned = id && ((*id == 2 && exp >= 2) || (*id == 4 && exp >= 3) || (*id == 3 && rare >= 3) ||
                              (*id == 5 && rare >= 5));
    if (owned) {
        alert(app_.switches.isDeveloped ? "ゲームクリアまで購入できません" : "既に購入済みです");
        return;
    }
    // Stored only once the refusals are past, so a refused tap leaves the tag of an earlier
    // purchase as it was.
    app_.store_model.status = tag;
    app_.shop_view.showLoadingModal();
    if (app_.store_model.store)
        app_.store_model.store->purchase(vxutil::tostring(row.is_object() ? row.value("store_id", json()) : json()));
    app_.inAppBilling.addEventListener(app_.store_model.inAppBillingTransactionListener);
}

void ShopScene::onModelEvent(const json& event) {
    const std::string name = event.value("name", "");
    if (name == "store_model-purchaseEventListener") {
        purchased(event.value("data", json()));
    } else if (name == "shop_model-consumeManaged") {
        delivered(event);
    } else if (name == "inAppBilling-purchase-transaction-finish") {
        // Only inAppBilling sends this; kept for a model that would pass it on.
        app_.shop_view.closeLoadingModal();
        if (app_.device.platformName == "iPhone OS") app_.lib.showModal(scope_);
    }
}

void ShopScene::purchased(const json& answer) {
    const json status = app_.store_model.status;
    // A missing or non-numeric item leaves the count in userInfoData unchanged.
    if (const json* item = convert::member(answer, "item"))
        if (auto n = convert::toNumber(*item)) app_.userInfoData["item"] = *n;
    const json productId = answer.is_object() ? answer.value("product_id", json()) : json();
    app_.analytics.trackEvent("purchase", {{"product_id", productId}});
    app_.shop_view.closeLoadingModal();

    const std::optional<double> id = asNumber(productId);
    if (id && (*id == 2 || *id == 8)) {
        app_.lib.showModal(scope_);
        // id has a value only when toNumber succeeded on productId, so this dereference always
        // finds one.
        app_.shop_model.consumeManaged(*convert::toNumber(productId));
    } else if (id && (*id == 6 || *id == 9)) {
        app_.lib.showModal(scope_);
        app_.shop_model.consumeManaged(*convert::toNumber(productId), status);
    } else if (id && *id == 1) {
        const json& record = app_.playerInfoData;
        app_.analytics.trackEvent("item-get", {{"type", "purchase"},
                                               {"level", record.value("level", json())},
                                               {"stage", record.value("storyPhase", json())}});
        alert(app_.settings.charge_potion_name + "をGETしました");
    } else {
        alert("通信環境がよくありません");
    }
}

void ShopScene::delivered(const json& event) {
    const json data = event.value("data", json());
    const std::optional<double> id = asNumber(data.is_object() ? data.value("item_id", json()) : json());
    json& record = app_.playerInfoData;
    std::string message;
    if (id && *id == 2) {
        record["iab_exp"] = 2;
        message = "経験値の本を手に入れました。\n\n常に経験値が2倍になります。";
    } else if (id && *id == 6) {
        record["iab_rare"] = 3;
        message = "レア香水を手に入れました。\n\nレアなアイコンの出現率が3倍になります。";
    } else if (id && *id == 8) {
        record["iab_exp"] = 3;
        message = "経験値3倍の本を手に入れました。\n\n常に経験値が3倍になります。";
    } else if (id && *id == 9) {
        record["iab_rare"] = 5;
        message = "激レア香水を手に入れました。\n\nレアなアイコンの出現率が5倍になります。";
    }
    // An empty message marks an item_id that no branch knows: the raw event is shown and no boost
    // changes, but hiding the overlay, saving and clearing the tag still follow.
    if (message.empty()) {
        alert(event.dump());
    } else {
        // A filled message means item_id was read from data, so data is an object here, as value
        // requires.
        app_.analytics.trackEvent("consumeUnmanaged", {{"result", data.value("result", json())},
                                                      {"reason", data.value("reason", json())}});
        app_.systemUI.showAlert("", message, {"OK"}, scope_.guard([this](const pf::AlertEvent& e) {
                                    if (e.action == "clicked") afterItemAlert();
                                }));
    }
    app_.lib.hideModal();
    // Comes after the boost fields are written, so that the saved record includes them.
    app_.playerInfo.save();
    app_.store_model.status = nullptr;
}

void ShopScene::afterItemAlert() {
    app_.ads.destroy();
    if (app_.sceneNavigator.currentSceneName() == kDiceGame) {
        // Reloading the dice game closes the overlay and enters it afresh.
        if (app_.reloadDiceGame)
            app_.reloadDiceGame();
        else
            app_.sceneNavigator.reloadCurrentScene();
    } else {
        // The shop opens only over the dice game; anywhere else the item's
        // alert only closes it, and the screen beneath stays as it is.
        app_.sceneNavigator.closeOverlayScene();
    }
}

}  // namespace game
