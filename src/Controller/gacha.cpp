/*
 * Runs a paid card draw as one screen. Taps from the view arrive as text values, and the machine's
 * tap leads through the money check, the pick and the record update to the animation, whose
 * callback changes scene and opens the drawn card. The player record is the only lasting state;
 * the listeners and the alert's answer belong to the visit's scope and end with it.
 */
#include "Controller/gacha.h"

#include <algorithm>

#include "App.h"
#include "Controller/home.h"
#include "Controller/scenes.h"
#include "Module/convert/convert.h"

namespace game {

GachaScene::GachaScene(App& app) : SceneController(app), view(app), video(app) { video.pending = "ticket"; }

void GachaScene::willEnter(const json&) {
    listenTaps(view, [this](const json& value) { onTap(value); });
    listenFooter();
    video.follow(scope_, app_.sound.gacha);

    view.create();

    stdShare = app_.share.stdRecord();
    adSlot.show(app_);
    app_.sound.switchLoop(app_.sound.gacha);
    app_.analytics.trackEvent("gacha");
}

void GachaScene::onTap(const json& value) {
    if (!value.is_string()) return;
    const std::string v = value.get<std::string>();
    if (v == "gacha") {
        draw();
    } else if (v == "back") {
        app_.sceneNavigator.changeScene(HomeScene::kPath);
    } else if (v == "reward") {
        app_.lib.showModal();
        app_.sound.stopLoop();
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
                                    // Buttons count from 1, so index 1 is the yes button; the
                                    // other answer changes nothing.
                                    if (e.action == "clicked" && e.index == 1)
                                        app_.sceneNavigator.changeScene(kChargePath);
                                }));
        return 0;
    }
    const int id = pickCard();
    // Card ids start at 1 and the list is indexed from 0, so it is padded with zeros up to the id:
    // for id 5 and a list of 3, two zeros are added and slot 4 becomes 1. A card already owned is
    // simply set to 1 again, and the price is still paid.
    json cards = record.value("gacha_data", json::array());
    if (!cards.is_array()) cards = json::array();
    while (cards.size() < static_cast<std::size_t>(id)) cards.push_back(0);
    cards[id - 1] = 1;
    record["gacha_data"] = cards;
    record["money"] = convert::numberValue(std::max(0.0, money - kPrice));
    app_.playerInfo.save();

    view.gachaAnimation(id, [this, id] {
        app_.sceneNavigator.changeScene(HomeScene::kPath);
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
    // Draws over every id from first to last, so the card keeps the chosen rarity only while the
    // ids of one rarity form an unbroken run.
    return app_.runtime.randomInt(first, last);
}

// The scope (the listeners, the machine's alert) has ended.
void GachaScene::exit() {
    adSlot.remove(app_);
    view.destroy();
    app_.sound.stopLoop();
}

}  // namespace game
