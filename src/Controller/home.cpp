#include "Controller/home.h"

#include "App.h"
#include "Controller/charge.h"

namespace game {

HomeScene::HomeScene(App& app) : view(app), video(app), app_(app), scope_(app) {}

void HomeScene::onSceneEvent(pf::SceneEvent& event) {
    if (event.name == "willEnterScene") willEnter();
    else if (event.name == "exitScene") exit();
}

void HomeScene::willEnter() {
    scope_.listen(view, makeListener([this](json& e) {
        if (e.value("name", "") == "home_view-tapEventListener") onTap(e.value("value", json()));
    }));
    scope_.listen(app_.screen_view, makeListener([this](json& e) { followFooter(app_, e.value("name", "")); }));
    scope_.listen(app_.ads, makeListener([this](json& e) {
        video.onAdsEvent(e, scope_, app_.sound.home, [this] { moneyReward(); });
    }));

    view.create();

    stdShare = ShareOptions{};
    stdShare.type = "std";
    stdShare.message = "みんなロメッタにな～れ〜┏(^o ^┏)┓\n\n普通のシチュエーションもフィルターを通せば...\n#ヴァネリコ";
    const json stage = app_.playerInfoData.value("play_stage", json(1));
    stdShare.stage = stage.is_number() ? stage.get<int>() : 1;
    stdShare.image = pf::ShareImage{};
    stdShare.image->filename = "Images/share/banner/" + stage.dump() + ".jpg";
    stdShare.url = app_.settings.urlBase + "scheme.php";
    stdShare.listener = [](const json&) {};

    showAdSlot();
    TicketVideo::switchMusic(app_, app_.sound.home);
    app_.analytics.trackEvent("home");

    const int r = app_.runtime.randomInt(3000, 10000);
    effectTimer = scope_.performWithDelay(
        r,
        [this](const pf::TimerEvent&) {
            if (auto channel = app_.sound.randomPlay()) effectChannels.push_back(*channel);
        },
        0);
}

void HomeScene::showAdSlot() {
    const json& record = app_.playerInfoData;
    const double stage = record.value("play_stage", json(1)).get<double>();
    const double adsStage = record.value("ads_stage", json(0)).get<double>();
    if (!(stage > adsStage) || app_.H < 1136) return;
    const bool android = app_.device.platformName == "Android";
    const double dx = android ? 0 : -10, dy = android ? 0 : -20, a = android ? 10 : 0;
    if (record.value("ads_switch", json()) == "banner") {
        app_.ads.show("footer", {{"x", 0}, {"y", app_.H - 100 + a}, {"width", app_.W}, {"height", 100},
                                 {"service", "nend"}});
    } else {
        app_.ads.show("icon_home", {{"x", 0 + dx}, {"y", app_.H - 208 + dy}, {"width", app_.W},
                                    {"height", 135}, {"service", "nend"}});
    }
}

void HomeScene::onTap(const json& value) {
    if (!value.is_string()) return;
    const std::string v = value.get<std::string>();
    if (v == "gacha") gachaRule();
    else if (v == "game") app_.sceneNavigator.changeScene(ChargeScene::kPath);
    else if (v == "zukan") app_.sceneNavigator.changeScene("Controller.zukan");
    else if (v == "reward-ticket") video.ticket(view.banner(), scope_);
    else if (v == "twitter") app_.share.twitter(stdShare);
    else if (v == "line") app_.share.line(stdShare);
}

void HomeScene::gachaRule() {
    const double money = app_.playerInfoData.value("money", json(0)).get<double>();
    if (money >= kGachaPrice) {
        app_.sceneNavigator.changeScene("Controller.gacha");
        return;
    }
    auto firstButton = [](std::function<void()> action) {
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
            scope_.guard(firstButton([this] { app_.sceneNavigator.changeScene(ChargeScene::kPath); })));
    }
}

void HomeScene::moneyReward() {
    app_.lib.hideModal();
    app_.systemUI.showAlert("お小遣い", "はい、お小遣い2000円！大事に使うのよ", {"OK"});
    const double money = app_.playerInfoData.value("money", json(0)).get<double>() + kMoneyReward;
    app_.playerInfoData["money"] = numberValue(money);
    app_.playerInfo.save();
    if (view.money) view.money->text(money);
}

void HomeScene::exit() {
    app_.ads.remove("footer");
    app_.ads.remove("icon_home");
    scope_.end();  // the listeners and the random-effect timer
    view.destroy();
    app_.sound.stop(app_.sound.loopPlayer);
    app_.sound.loopPlayer.reset();
    for (int channel : effectChannels) app_.sound.stop(channel);
    effectChannels.clear();
    effectTimer = 0;
}

}  // namespace game
