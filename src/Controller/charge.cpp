#include "Controller/charge.h"

#include <algorithm>
#include <cmath>

#include "App.h"
#include "Controller/director.h"
#include "Controller/playerInfo.h"
#include "Controller/sound.h"
#include "Model/shop_model.h"
#include "Module/lib/Lib.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Plugin/ads/ads.h"
#include "Plugin/analytics/analytics.h"
#include "Plugin/inAppBilling/transaction.h"
#include "platform/runtime.h"
#include "platform/system_ui.h"
#include "Module/convert/convert.h"
#include "Module/display/number.h"

namespace game {

ChargeScene::ChargeScene(App& app) : SceneController(app), charge_model(app), view(app, charge_model), video(app) {}

ChargeScene::~ChargeScene() { *alive_ = false; }

double ChargeScene::raise(double prize, bool fever) {
    if (prize == 0) return fever ? 200 : 100;
    return std::min(kMaxExact, prize * (fever ? 4 : 2));
}

double ChargeScene::paid(double money, double prize) { return std::clamp(money + prize, 0.0, kMaxExact); }

bool ChargeScene::reload() {
    if (app_.sceneNavigator.currentSceneName() != kPath) return false;
    app_.ads.destroy();
    return app_.sceneNavigator.reloadCurrentScene();
}

void ChargeScene::willEnter(const json&) {
    // The scene's listeners go on before the view adds its own, so on every
    // shop_model answer the deal bookkeeping runs before the counter refresh.
    scope_.listen(charge_model, makeListener([](json&) {}));  // its events change nothing here
    listenTaps(view, [this](const json& value, const json& event) { onTap(value, event); });
    // The rescue's reward first, then the ticket grant and the music.
    scope_.listen(app_.ads, makeListener([this](json& e) { onAds(e); }));
    video.follow(scope_, app_.sound.game);
    systemListener_ = pf::makeSystemEventListener([this](const pf::SystemEvent& e) { onSystem(e); });
    app_.appEvents.addListener(systemListener_);
    scope_.listen(app_.shop_model, makeListener([this](json& e) { onShop(e); }));

    view.create();
    // The shop's delivery reloads the game through this (while the scene lives).
    app_.reloadDiceGame = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto a = alive.lock(); a && *a) reload();
    };

    app_.shop_model.consumeInit(2);
    // The overlay waits for the deal answer; it goes with the visit too (at
    // exit), so a player who leaves before the answer is not left under it.
    app_.lib.showModal();
    dealOverlay_ = app_.lib.loadingModalGroup();

    showAdSlots();
    app_.sound.switchLoop(app_.sound.game);
    const json& record = app_.playerInfoData;
    if (convert::memberNumber(record, "review", 0) == 0 && convert::memberNumber(record, "play_stage", 1) == 3)
        app_.playerInfo.set("review", 1);
    app_.analytics.trackEvent("charge");
}

void ChargeScene::showAdSlots() {
    const double W = app_.W, H = app_.H;
    if (!adSlot.show(app_, app_.director.getStage())) return;
    app_.ads.show("native_ads_main", {{"x", W - 210}, {"y", H - 450}, {"width", 200}, {"height", 120}, {"service", "nend"}});
}

void ChargeScene::onTap(const json& value, const json& event) {
    if (!value.is_string()) return;
    const std::string v = value.get<std::string>();
    if (v == "bet") {
        bet();
    } else if (v == "high" || v == "low") {
        guess(v);
    } else if (v == "continue") {
        view.prize_cnt += 1;
        view.prize = raise(view.prize, view.fever_flg == 1);
        view.initDice();
    } else if (v == "finish") {
        pay();
    } else if (v == "back") {
        if (event.value("type", "") == "win") pay();
        else goHome();
    } else if (v == "retry") {
        view.prize_cnt = 0;
        view.restart();
    } else if (v == "ticket") {
        feverTicket();
    } else if (v == "reward-ticket") {
        video.ticket(view.banner(), scope_);
    } else if (v == "reward-game") {
        rescueVideo();
    } else if (v == "shop") {
        app_.ads.hide("interstitial");
        app_.sceneNavigator.openOverlayScene("Controller.shop");
    }
    // "twitter" and "line": nothing.
}

void ChargeScene::bet() {
    json& record = app_.playerInfoData;
    record["money"] = convert::numberValue(std::max(0.0, convert::memberNumber(record, "money", 0) - kBet));
    app_.playerInfo.save();
    view.initDice();
}

void ChargeScene::guess(const std::string& value) {
    ChargeView::enable(view.high, false);
    ChargeView::enable(view.low, false);
    if (view.diceTimer) app_.runtime.cancel(view.diceTimer);
    if (view.hilow) view.hilow->isVisible = false;
    view.showResult(value);
}

void ChargeScene::pay() {
    const double prize = view.prize;
    if (prize != 0) {
        json& record = app_.playerInfoData;
        record["money"] = convert::numberValue(paid(convert::memberNumber(record, "money", 0), prize));
        app_.playerInfo.save();
        app_.systemUI.showAlert("お小遣い", "はい、" + numberText(prize) + "円！大事に使うのよ", {"ミロウありがとう！"});
    }
    goHome();
}

void ChargeScene::goHome() { app_.sceneNavigator.changeScene("Controller.home"); }

void ChargeScene::notice(const std::string& message) { app_.systemUI.showAlert("フィーバー", message, {"OK"}); }

void ChargeScene::feverTicket() {
    if (convert::memberNumber(app_.userInfoData, "item", 0) <= 0) {
        app_.systemUI.showAlert("☆チケット☆", "チケットがありません。まずは動画を見てチケットを集めましょう！！", {"閉じる"});
        return;
    }
    app_.systemUI.showAlert("フィーバー", "フィーバーチケット使ったら、お小遣いの上がり方が倍になるよ！使う？",
                            {"使う！", "また後で"}, scope_.guard([this](const pf::AlertEvent& e) {
                                if (e.action == "clicked" && e.index == 1) spendTicket();
                            }));
}

// One spend at a time, and only with a known deal: a confirmation while a
// spend is on its way, or before the deal answer gave both the consume
// count and the deal token, spends nothing and says why. So does a deal
// file that cannot be written: without it a spend whose answer is lost
// could not be settled at the next start, so the ticket is kept and fever
// stays off.
void ChargeScene::spendTicket() {
    if (spending) {
        notice("いまチケットを使っているところだよ。終わるまで待ってね。");
        return;
    }
    const json transactionId = convert::present(consume_count) && convert::present(deal_token)
                                   ? app_.transaction.new_(consume_count)
                                   : json(-1);
    if (!transactionId.is_string()) {
        notice("チケットの準備がまだできていないよ。少し待ってからもう一度使ってね。");
        return;
    }
    if (app_.transaction.save(transactionId, deal_token) == Transaction::kNotWritten) {
        notice("チケットを使えなかったよ。端末の空き容量を確かめてから、もう一度使ってね。");
        return;
    }
    app_.userInfoData["item"] = convert::numberValue(convert::memberNumber(app_.userInfoData, "item", 0) - 1);
    view.fever_flg = 1;
    view.fever();
    spending = true;
    spentToken_ = deal_token;
    deal_token = nullptr;  // spent, or refused and given back, by the answer
    std::weak_ptr<bool> alive = alive_;
    app_.shop_model.consumeUnmanaged(-1, transactionId, spentToken_, [this, alive] {
        if (auto a = alive.lock(); a && *a) spending = false;
    });
}

void ChargeScene::rescueVideo() {
    video.pending = "rescue";
    app_.lib.showModal(scope_);
    app_.sound.stopLoop();
    app_.ads.show("rewardedVideo");
}

// The rescue's "reward"; the ticket video's, the music after every
// "reward", and "closed" and "failed" are TicketVideo's, as on every screen
// with the banner.
void ChargeScene::onAds(const json& event) {
    if (event.value("name", "") == "reward" && video.pending == "rescue") {
        app_.lib.hideModal();
        app_.systemUI.showAlert("視聴完了", "ゲームを続行します。", {"OK"});
        view.showWin();  // prize and count are those from before the lost guess
    }
}

void ChargeScene::onShop(const json& event) {
    const std::string name = event.value("name", "");
    const json answer = event.value("data", json::object());
    if (name == "shop_model-consumeInit") {
        app_.lib.hideModal();
        consume_count = answer.is_object() ? answer.value("consume_count", json()) : json();
        deal_token = answer.is_object() ? answer.value("deal_token", json()) : json();
    } else if (name == "shop_model-consumeUnmanaged") {
        const json result = answer.is_object() ? answer.value("result", json()) : json();
        const json reason = answer.is_object() ? answer.value("reason", json("")) : json("");
        app_.analytics.trackEvent("consumeUnmanaged", {{"result", result}, {"reason", reason.is_null() ? json("") : reason}});
        app_.lib.hideModal();
        if (result == "success") {
            const json& record = app_.playerInfoData;
            app_.analytics.trackEvent("item-concume",
                                      {{"level", record.value("level", json())}, {"stage", record.value("storyPhase", json())}});
            app_.transaction.destroy(spentToken_);
            deal_token = answer.value("next_deal_token", json());
        } else {
            // The deal file stays for the next start and the deal stays
            // the same.
            deal_token = spentToken_;
        }
        spentToken_ = nullptr;
        spending = false;
    }
}

void ChargeScene::onSystem(const pf::SystemEvent& event) {
    if (event.type == "applicationSuspend") {
        suspendTime = app_.runtime.epochSeconds();
    } else if (event.type == "applicationResume") {
        if (is_review && suspendTime && app_.runtime.epochSeconds() - *suspendTime > kReviewAfterSeconds) {
            is_review = false;
            suspendTime.reset();
            app_.playerInfo.set("review", 1);
        }
    }
}

// The scope (the listeners) has ended.
void ChargeScene::exit() {
    adSlot.remove(app_);
    app_.ads.remove("native_ads_main");
    for (const char* kind : {"icon_", "native_ads_"})
        for (const char* place : {"top_left", "top_center", "top_right", "center_right", "center_left", "bottom_left",
                                  "bottom_center", "bottom_right"})
            app_.ads.remove(std::string(kind) + place);
    app_.appEvents.removeListener(systemListener_);
    systemListener_ = nullptr;
    if (auto overlay = dealOverlay_.lock(); overlay && overlay == app_.lib.loadingModalGroup()) app_.lib.hideModal();
    dealOverlay_.reset();
    charge_model.stopTimer();
    view.destroy();
    app_.sound.stopLoop();
}

void ChargeScene::didExit() {
    if (view.diceTimer) app_.runtime.cancel(view.diceTimer);
    view.diceTimer = 0;
}

}  // namespace game
