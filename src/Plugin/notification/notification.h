// Push notifications: the device's registration with the game server's push
// registry, the push service's start and tags, opened pushes, and local
// notifications.
//
// init posts "notification/init.php" with the registration id kept from the
// last run ("info.json" in the documents folder), keeps the id and the whole
// answer in "info.json", makes the push service's tags exactly the server's
// and starts the push service; an opened push shows a system alert. Local
// notifications (set, remove, reset) are scheduled only once an answer has
// carried recovery.
//
// Events: "notifications-set-finish" and "notifications-remove-finish", each
// with value = the notification's name.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "platform/push.h"

namespace game {

using json = nlohmann::json;

class App;

class Notification : public EventEmitter {
public:
    static constexpr const char* kInfoFile = "info.json";
    static constexpr const char* kDefaultText = "チャージページが満タンになりました！";
    static constexpr double kResetDelaySeconds = 10;

    // Listens to the platform's notification events (it only logs them).
    explicit Notification(App& app);

    json id;                        // the registration id; null until known
    bool is_initialized = false;    // the push service has been started
    bool is_recovery_push = false;  // an answer carried recovery
    std::map<std::string, pf::NotificationId> notify_log;  // name -> scheduled notification
    json alert = json::object();    // name -> text, from the server

    // settings: {one_signal_application_key: a UUID text,
    //            google_product_number: 12 digits as a text}.
    // Posts the registration, then checks the settings: a missing key throws
    // AssertionError("ERROR : one_signal_application_keyが設定されていません"),
    // a missing number "ERROR : google_product_numberが設定されていません", a
    // number that is not a text "ERROR : google_product_numberは文字列にして設定して下さい";
    // then starts the push service.
    void init(const json& settings);

    // Schedules a local notification after delaySeconds (only while
    // is_recovery_push), replacing one of the same name; its text is the
    // server's alert for the name, else text, else kDefaultText. A missing
    // name throws AssertionError("ERROR : not found name"), a missing delay
    // "ERROR : not found time".
    void set(const std::optional<std::string>& name, std::optional<double> delaySeconds,
             const std::optional<std::string>& text = std::nullopt);
    // Cancels the notification of that name: 0, or -1 (nothing dispatched)
    // when none is scheduled. A missing name throws
    // AssertionError("ERROR : not found name").
    int remove(const std::optional<std::string>& name);
    // iOS: a silent notification in 10 s that sets the badge to 0.
    void reset();
    // Asks the platform to register for push notifications.
    bool registerForPush();

    // What an opened push shows (public for tests).
    void onOpened(const std::string& message, const json& additionalData);

private:
    void onAnswer(const json& answer);
    void replaceTags(const json& tags);

    App& app_;
};

}  // namespace game
