// The account: registration, login and the server profile.
//
// The last profile the server sent is kept whole in the documents file
// "userInfo.txt" (settings.userInfoDataFile) and copied into
// app.userInfoData, whose id and token every signed call carries.
//
// Every answer of "user/register.php" and "user/init.php", and the replay
// of the stored profile at login, goes through the same handling: an
// answer that is a JSON object with a result (any value but null and
// false) and a profile object stores that profile (setCache), fills
// userInfoData from it (getCache) and sends "user_model-initListener".
//
// Events: "user_model-setCache" (data = the profile written),
// "user_model-getCache" (data = the profile read back),
// "user_model-initListener" (type = the answer's type, data = its profile).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"

namespace game {

using json = nlohmann::json;

class App;

class UserModel : public EventEmitter {
public:
    enum class Kind { Number, AsStored };
    struct Field {
        const char* field;  // in userInfoData
        const char* key;    // in the profile
        Kind kind;
        json fallback;      // null: no default, the field stays absent
    };
    // The 19 fields of userInfoData.
    static const std::vector<Field>& fields();

    explicit UserModel(App& app);

    // Posts "user/register.php" with app_ver, platform, model,
    // platform_ver and __device_id (when the device has one). When the
    // request fails for good, registration starts again once the failure
    // alert has been closed, so a first start never stays on the splash.
    // (register is a C++ keyword, hence the underscore.)
    void register_();
    // Replays the stored profile at once (type "cacheData"), then posts
    // "user/init.php" with token, uid, app_ver, platform, model,
    // platform_ver and device_id (when the device has one).
    void init(const json& uid, const json& token);
    // Writes profile to the profile file, then "user_model-setCache". A null
    // profile throws AssertionError("Fatal Error : not found data").
    void setCache(const json& profile);
    // Fills userInfoData from the profile file (nothing without a file, or
    // when it holds no JSON object), sets the test-mode and rewarded
    // switches, stores charge_diff and roulette_diff in the player record,
    // then "user_model-getCache".
    void getCache();
    // The answer handling shared by register, init and the replay.
    void onAnswer(const std::string& text);
    void onAnswer(const json& answer);

    // The log-out a forced_logout answer calls for: the profile file is
    // deleted, userInfoData emptied, and the game returns to the start
    // scene "Controller.start" when that scene is registered.
    void logout();

private:
    json deviceFields() const;
    App& app_;
};

}  // namespace game
