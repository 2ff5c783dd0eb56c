/*
 * Keeps the account profile in step between the server, the profile file and userInfoData. Live
 * answers and the replay of the stored profile meet in onAnswer, which writes the profile with
 * setCache and reads it back with getCache, so userInfoData is filled from the file in both cases.
 * Listeners thus hear the setCache event first, then getCache, then initListener. Logging out
 * removes the file and empties userInfoData before the scene changes.
 */
#include "Model/user_model.h"

#include <stdexcept>

#include "App.h"
#include "Controller/start.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"

namespace game {

const std::vector<UserModel::Field>& UserModel::fields() {
    // Drives the loop in getCache, and is built once, on the first call. The first name is the one
    // in userInfoData, the second the one in the profile, so the profile's uid is stored as id. A
    // nullptr fallback becomes JSON null, which stands for no default.
    static const std::vector<Field> table = {
        {"id", "uid", Kind::AsStored, nullptr},
        {"token", "token", Kind::AsStored, nullptr},
        {"item", "item", Kind::Number, 0},
        {"rare_item", "rare_item", Kind::Number, nullptr},
        {"login_num", "login_num", Kind::Number, nullptr},
        {"is_share", "is_share", Kind::AsStored, nullptr},
        {"is_review", "is_review", Kind::AsStored, nullptr},
        {"is_incentive", "is_incentive", Kind::AsStored, nullptr},
        {"ads_type", "ads_type", Kind::AsStored, "banner"},
        {"interstitial", "interstitial", Kind::Number, 1},
        {"ads_stage", "ads_stage", Kind::Number, 1},
        {"page_interval", "page_interval", Kind::Number, 3},
        {"icon_interval", "icon_interval", Kind::Number, 20},
        {"recovery_time", "recovery_time", Kind::Number, 8},
        {"recover_type", "recover_type", Kind::AsStored, "share"},
        {"is_debug", "is_debug", Kind::AsStored, nullptr},
        {"is_tested", "is_tested", Kind::AsStored, nullptr},
        {"is_rewarded", "is_rewarded", Kind::AsStored, nullptr},
        {"is_block", "is_block", Kind::Number, nullptr},
    };
    return table;
}

UserModel::UserModel(App& app) : app_(app) {}

json UserModel::deviceFields() const {
    return {{"app_ver", app_.settings.app_ver},
            {"platform", app_.device.platformName},
            {"model", app_.device.model},
            {"platform_ver", app_.device.platformVersion}};
}

void UserModel::register_() {
    json fields = deviceFields();
    if (!app_.settings.device_id.empty()) fields["__device_id"] = app_.settings.device_id;
    // The last argument starts registration again after a final failure; nothing here limits the
    // number of rounds.
    app_.qnetwork.call("user/register.php", fields, [this](const json& answer) { onAnswer(answer); },
                       [this] { register_(); });
}

void UserModel::init(const json& uid, const json& token) {
    if (auto stored = app_.lib.readText(app_.settings.userInfoDataFile)) {
        // The stored profile is dressed up as a server answer so that onAnswer can treat both
        // alike. A file that does not decode yields a discarded value, whose dump is not valid
        // JSON, so the parse in onAnswer fails and the replay is dropped.
        const json replay = {{"result", "success"},
                             {"profile", convert::decodeRecord(*stored)},
                             {"type", "cacheData"}};
        onAnswer(replay.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    // Posted after the replay, so the game already has the stored profile while it waits, and the
    // server's answer then replaces it.
    json fields = deviceFields();
    fields["token"] = token;
    fields["uid"] = uid;
    // The same identifier as at registration (the vendor identifier on iOS),
    // under the field name without underscores.
    if (!app_.settings.device_id.empty()) fields["device_id"] = app_.settings.device_id;
    app_.qnetwork.call("user/init.php", fields, [this](const json& answer) { onAnswer(answer); });
}

void UserModel::setCache(const json& profile) {
    gameAssert(!profile.is_null(), "Fatal Error : not found data");
    // The profile holds the account's token: the file is the owner's alone.
    app_.lib.writeText(app_.settings.userInfoDataFile,
                       profile.dump(-1, ' ', false, json::error_handler_t::replace),
                       pf::BaseDir::Documents, true);
    dispatchEvent(json{{"name", "user_model-setCache"}, {"data", profile}});
}

void UserModel::getCache() {
    auto text = app_.lib.readText(app_.settings.userInfoDataFile);
    if (!text) return;
    const json profile = convert::decodeRecord(*text);
    if (!profile.is_object()) return;

    json& info = app_.userInfoData;
    if (!info.is_object()) info = json::object();
    // A lasting null for the reference below to bind to when the profile lacks the key.
    static const json kNone;
    for (const Field& f : fields()) {
        auto it = profile.find(f.key);
        const json& stored = it == profile.end() ? kNone : *it;
        json value;
        // Numbers may be stored as texts: recovery_time "12" gives 12, while a missing or
        // unreadable one gives the default 8. An explicit 0 is kept as 0.
        if (f.kind == Kind::Number)
            value = convert::numberOr(stored, f.fallback);
        else if (f.fallback.is_null())
            value = stored;  // false stays false; null leaves the field absent
        else
            value = convert::present(stored) ? stored : f.fallback;
        // Erasing matters when an older profile has filled the field: without it a rare_item
        // absent from the new profile would keep its old value.
        if (value.is_null())
            info.erase(f.field);
        else
            info[f.field] = std::move(value);
    }

    // A profile without is_tested leaves isTested as it was, whereas isRewarded is rewritten from
    // each profile.
    if (convert::member(profile, "is_tested")) app_.switches.isTested = true;
    app_.switches.isRewarded = convert::member(profile, "is_rewarded") != nullptr;
    // A difference of 0 counts as present and is stored; a missing, null or false one leaves the
    // player record alone.
    if (const json* v = convert::member(profile, "charge_diff")) app_.playerInfo.set("charge_diff", *v);
    if (const json* v = convert::member(profile, "roulette_diff")) app_.playerInfo.set("roulette_diff", *v);

    dispatchEvent(json{{"name", "user_model-getCache"}, {"data", profile}});
}

// Parsing without exceptions turns broken text into a discarded value, which the other overload
// ignores because it is no object.
void UserModel::onAnswer(const std::string& text) { onAnswer(json::parse(text, nullptr, false)); }

void UserModel::onAnswer(const json& answer) {
    if (!answer.is_object() || !convert::member(answer, "result")) return;
    // An answer without a profile leaves the file, userInfoData and the
    // player record as they were, and tells nobody.
    auto profile = answer.find("profile");
    // Checked before setCache, whose assertion on a null profile therefore cannot fire from here.
    if (profile == answer.end() || !profile->is_object()) {
        app_.print("user_model: answer without a profile");
        return;
    }
    // The order is needed: getCache reads the file that setCache has just written, and the event
    // below tells listeners that userInfoData is ready.
    setCache(*profile);
    getCache();
    auto type = answer.find("type");
    dispatchEvent(json{{"name", "user_model-initListener"},
                       {"type", type == answer.end() ? json() : *type},
                       {"data", *profile}});
}

void UserModel::logout() {
    // If the file stayed, the next init would replay the old account's profile.
    app_.lib.deleteDocument(app_.settings.userInfoDataFile);
    app_.userInfoData = json::object();
    // Through the navigator, as every scene change: the ads showing go, the
    // other scenes are purged and the change is counted and logged.
    try {
        app_.sceneNavigator.changeScene(StartScene::kPath);
    } catch (const std::invalid_argument&) {
        app_.print("logout: no start scene");
    }
}

}  // namespace game
