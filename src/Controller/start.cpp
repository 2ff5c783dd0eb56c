/*
 * Brings the player from launch to the home scene. willEnter shows the splash, reads the stored id
 * and token and starts a login or a registration; both lead to accountReady through the user_model
 * event, and accountReady prepares the game and changes scene.
 */
#include "Controller/start.h"

#include "App.h"
#include "Controller/home.h"
#include "Module/convert/convert.h"

namespace game {

StartScene::StartScene(App& app) : SceneController(app), view(app) {}

void StartScene::willEnter(const json&) {
    scope_.listen(app_.user_model, makeListener([this](json& e) {
        if (e.value("name", "") == "user_model-initListener") accountReady();
    }));
    view.create();
    for (const char* folder : {"deal", "receipt"})
        if (!app_.lib.existsDirectory(std::string(folder))) app_.lib.createDirectory(std::string(folder));

    json uid, token;
    if (auto text = app_.lib.readText(app_.settings.userInfoDataFile)) {
        // With exceptions off, broken text parses to a discarded value, which is not an object, so
        // a damaged file leads to registration just as a missing one does.
        const json stored = json::parse(*text, nullptr, false);
        if (stored.is_object()) {
            uid = stored.value("uid", json());
            token = stored.value("token", json());
        }
    }
    // Must precede the login: accountReady can run inside user_model.init, and it reads play_stage
    // from playerInfoData.
    app_.playerInfo.init();
    app_.share.check();
    if (convert::present(uid) && convert::present(token)) {
        // The stored profile is replayed inside this call: with one, the
        // game is on its way home before the login is posted.
        app_.user_model.init(uid, token);
    } else {
        app_.lib.showModal();
        app_.user_model.register_();
    }
}

void StartScene::accountReady() {
    app_.lib.hideModal();
    app_.director.init();
    app_.transaction.check();
    app_.inAppBilling.fetchUserProduct();
    if (app_.launchArguments.is_object()) {
        const json url = app_.launchArguments.value("url", json());
        app_.yoyaku.init({url.is_string() ? std::optional<std::string>(url.get<std::string>()) : std::nullopt, {}});
    }
    // A record without play_stage counts as stage 1.
    app_.strength.limit = app_.director.storyTime(app_.playerInfoData.value("play_stage", json(1)));
    app_.strength.is_limited = true;
    app_.strength.init();
    app_.sceneNavigator.changeScene(HomeScene::kPath, json::object());
}

// The scope (the account listener) has ended.
void StartScene::exit() { view.destroy(); }

}  // namespace game
