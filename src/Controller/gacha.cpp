#include "Controller/gacha.h"

#include <algorithm>

#include "App.h"
#include "Module/convert/convert.h"
#include "Controller/playerInfo.h"
#include "Controller/sound.h"
#include "Model/gacha_model.h"
#include "Module/lib/Lib.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Plugin/ads/ads.h"
#include "Plugin/analytics/analytics.h"
#include "Plugin/share/share.h"
#include "View/card_view.h"
#include "View/screen_view.h"
#include "Controller/point.h"

namespace game {

GachaScene::GachaScene(App& app) : view(app), video(app), app_(app), scope_(app) { video.pending = "ticket"; }

void GachaScene::onSceneEvent(pf::SceneEvent& event) {
    if (event.name == "willEnterScene") willEnter();
    else if (event.name == "exitScene") exit();
}

void GachaScene::willEnter() {
    scope_.listen(view, makeListener([this](json& e) {
        if (e.value("name", "") == "gacha_view-tapEventListener") onTap(e.value("value", json()));
    }));
    scope_.listen(app_.screen_view, makeListener([this](json& e) { followFooter(app_, e.value("name", "")); }));
    scope_.listen(app_.ads, makeListener([this](json& e) { video.onAdsEvent(e, scope_, app_.sound.gacha); }));

    view.create();

    stdShare = ShareOptions{};
    stdShare.type = "std";
    stdShare.message = "みんなロメッタにな～れ〜┏(^o ^┏)┓\n\n普通のシチュエーションもフィルターを通せば...\n#ヴァネリコ";
    const json stage = numberValue(convert::memberNumber(app_.playerInfoData, "play_stage", 1));
    stdShare.stage = stage.is_number_integer() ? stage.get<int>() : 1;
    stdShare.image = pf::ShareImage{"Images/share/banner/" + stage.dump() + ".jpg"};
    stdShare.url = app_.settings.urlBase + "scheme.php";
    stdShare.listener = [](const json&) {};

    showAdSlot();
    TicketVideo::switchMusic(app_, app_.sound.gacha);
    app_.analytics.trackEvent("gacha");
}

void GachaScene::showAdSlot() {
    const json& record = app_.playerInfoData;
    if (!(convert::memberNumber(record, "play_stage", 1) > convert::memberNumber(record, "ads_stage", 0)) || app_.H < 1136) return;
    const bool android = app_.device.platformName == "Android";
    const double dx = android ? 0 : -10, dy = android ? 0 : -20, a = android ? 10 : 0;
    if (record.value("ads_switch", json()) == "banner") {
        app_.ads.show("gacha_footer", {{"x", 0}, {"y", app_.H - 100 + a}, {"width", app_.W}, {"height", 100},
                                       {"service", "nend"}});
    } else {
        app_.ads.show("icon_home", {{"x", 0 + dx}, {"y", app_.H - 208 + dy}, {"width", app_.W}, {"height", 135},
                                    {"service", "nend"}});
    }
}

void GachaScene::onTap(const json& value) {
    if (!value.is_string()) return;
    const std::string v = value.get<std::string>();
    if (v == "gacha") {
        draw();
    } else if (v == "back") {
        app_.sceneNavigator.changeScene("Controller.home");
    } else if (v == "reward") {
        app_.lib.showModal();
        app_.sound.stop(app_.sound.loopPlayer);
        app_.sound.loopPlayer.reset();
        app_.ads.show("rewardedVideo");
    } else if (v == "twitter") {
        app_.share.twitter(stdShare);
    } else if (v == "line") {
        app_.share.line(stdShare);
    }
}

int GachaScene::draw() {
    json& record = app_.playerInfoData;
    const double money = convert::memberNumber(record, "money", 0);
    if (money < kPrice) {
        app_.systemUI.showAlert("お小遣い", "お小遣いが足りません。ゲームをしてお小遣いを増やしますか？", {"はい", "いいえ"},
                                scope_.guard([this](const pf::AlertEvent& e) {
                                    if (e.action == "clicked" && e.index == 1)
                                        app_.sceneNavigator.changeScene("Controller.charge");
                                }));
        return 0;
    }
    const int id = pickCard();
    json cards = record.value("gacha_data", json::array());
    if (!cards.is_array()) cards = json::array();
    while (cards.size() < static_cast<std::size_t>(id)) cards.push_back(0);
    cards[id - 1] = 1;
    record["gacha_data"] = cards;
    record["money"] = numberValue(std::max(0.0, money - kPrice));
    app_.playerInfo.save();

    view.gachaAnimation(id, [this, id] {
        app_.sceneNavigator.changeScene("Controller.home");
        app_.card_view.new_(id);
    });
    return id;
}

int GachaScene::pickCard() {
    const int rare = app_.runtime.randomInt(1, GachaModel::kRarities);
    int first = 0, last = 0;
    for (const auto& [id, card] : app_.gacha_model.getContents()) {
        if (card.rare != rare) continue;
        if (!first) first = id;
        last = id;
    }
    return app_.runtime.randomInt(first, last);
}

void GachaScene::exit() {
    app_.ads.remove("gacha_footer");
    app_.ads.remove("icon_home");
    scope_.end();
    view.destroy();
    app_.sound.stop(app_.sound.loopPlayer);
    app_.sound.loopPlayer.reset();
}

}  // namespace game
