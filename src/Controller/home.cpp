/*
 * Connects the hub screen's taps to the other scenes, the reward video and sharing. Entering
 * attaches the listeners, builds the view and starts the ad, the music and a timer for random
 * effects; leaving undoes what the scope does not end by itself. The money in the player record
 * decides where the capsule machine leads, and a video's payment is written back to that same
 * field.
 */
#include "Controller/home.h"

#include "App.h"
#include "Controller/gacha.h"
#include "Controller/scenes.h"
#include "Controller/zukan.h"
#include "Module/convert/convert.h"

namespace game {

HomeScene::HomeScene(App& app) : SceneController(app), view(app), video(app) {}

void HomeScene::willEnter(const json&) {
    listenTaps(view, [this](const json& value) { onTap(value); });
    listenFooter();
    video.follow(scope_, app_.sound.home, [this] { moneyReward(); });

    view.create();

    stdShare = app_.share.stdRecord();
    adSlot.show(app_);
    app_.sound.switchLoop(app_.sound.home);
    app_.analytics.trackEvent("home");

    // Drawn once per visit, so the effects of one visit share a single interval between 3 and 10
    // seconds.
    const int r = app_.runtime.randomInt(3000, 10000);
    effectTimer = scope_.performWithDelay(
        r,
        [this](const pf::TimerEvent&) {
            // Channels are kept so that exit can stop effects still sounding; when nothing was
            // played there is none to keep.
            if (auto channel = app_.sound.randomPlay()) effectChannels.push_back(*channel);
        },
        0);
}

void HomeScene::onTap(const json& value) {
    if (!value.is_string()) return;
    const std::string v = value.get<std::string>();
    if (v == "gacha") gachaRule();
    else if (v == "game") app_.sceneNavigator.changeScene(kChargePath);
    else if (v == "zukan") app_.sceneNavigator.changeScene(ZukanScene::kPath);
    else if (v == "reward-ticket") video.ticket(view.banner(), scope_);
    else if (v == "twitter") app_.share.twitter(stdShare);
    else if (v == "line") app_.share.line(stdShare);
}

void HomeScene::gachaRule() {
    // Three cases: 1000 opens the gacha, 400 suggests the dice game, 0 or a missing amount offers
    // a video. GachaScene::draw checks its own kPrice again, so the two prices must change
    // together, or players let in here could be turned down there.
    const double money = convert::memberNumber(app_.playerInfoData, "money", 0);
    if (money >= kGachaPrice) {
        app_.sceneNavigator.changeScene(GachaScene::kPath);
        return;
    }
    auto firstButton = [](std::function<void()> action) {
        // Acts only on a real click of button 1; cancelling or closing the alert does nothing.
        return [action = std::move(action)](const pf::AlertEvent& e) {
            if (e.action == "clicked" && e.index == 1) action();
        };
    };
    if (money <= 0) {
        app_.systemUI.showAlert("ガチャ", "お小遣いが足りないよ。動画でも見てお小遣い貯めておいで！",
                                {"動画を見る", "キャンセル"},
                                scope_.guard(firstButton([this] { video.money(); })));
    } else {
        app_.systemUI.showAlert(
            "ガチャ", "お小遣いが足りないよ。お小遣い稼ぎしなさい", {"お小遣いを稼ぐ！", "キャンセル"},
            scope_.guard(firstButton([this] { app_.sceneNavigator.changeScene(kChargePath); })));
    }
}

void HomeScene::moneyReward() {
    app_.lib.hideModal();
    app_.systemUI.showAlert("お小遣い", "はい、お小遣い2000円！大事に使うのよ", {"OK"});
    // Adds to what is there: 300 becomes 2300. The record is saved before the label, which may not
    // exist, is refreshed.
    const double money = convert::memberNumber(app_.playerInfoData, "money", 0) + kMoneyReward;
    app_.playerInfoData["money"] = convert::numberValue(money);
    app_.playerInfo.save();
    if (view.money) view.money->text(money);
}

// The scope (the listeners and the random-effect timer) has ended.
void HomeScene::exit() {
    adSlot.remove(app_);
    view.destroy();
    app_.sound.stopLoop();
    // stopLoop does not cover the effects' own channels, so each is stopped here. The timer ended
    // with the scope and cannot add another after the list is cleared.
    for (int channel : effectChannels) app_.sound.stop(channel);
    effectChannels.clear();
    effectTimer = 0;
}

}  // namespace game
