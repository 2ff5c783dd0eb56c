/*
 * Registers the device with the game server, starts the push service and books local notifications
 * by name. init sends the stored id; the answer comes back through onAnswer, which fills id, alert
 * and is_recovery_push and hands the tags to replaceTags. These fields steer the rest: set
 * schedules nothing without is_recovery_push and prefers a text from alert, and replaceTags does
 * nothing before is_initialized. notify_log ties a name to its scheduled notification, so that set
 * can replace it and remove can cancel it.
 */
#include "Plugin/notification/notification.h"

#include <cmath>
#include <ctime>
#include <vector>

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "Module/vxutil/vxutil.h"
#include "Module/lib/Lib.h"
#include "Module/qnetwork/qnetwork.h"

namespace game {

namespace {

// The UTC date at epoch seconds, as a date record.
json utcDateRecord(double epochSeconds) {
    // floor rounds down for negative times too, where a plain cast would go towards zero: -0.5
    // becomes -1.
    const std::time_t t = static_cast<std::time_t>(std::floor(epochSeconds));
    std::tm tm{};
    gmtime_r(&t, &tm);
    // gmtime_r counts years from 1900, and months, weekdays and days of the year from 0. The
    // record starts the last three at 1, so January is month 1 and Sunday is wday 1.
    return {{"year", tm.tm_year + 1900}, {"month", tm.tm_mon + 1}, {"day", tm.tm_mday},
            {"hour", tm.tm_hour},        {"min", tm.tm_min},       {"sec", tm.tm_sec},
            {"wday", tm.tm_wday + 1},    {"yday", tm.tm_yday + 1}, {"isdst", false}};
}

}  // namespace

Notification::Notification(App& app) : app_(app) {
    app_.push->setNotificationListener([this](const pf::NotificationEvent& e) {
        app_.print("notification", e.type, e.alert, e.badge, e.custom);
    });
}

void Notification::init(const json& settings) {
    if (auto text = app_.lib.readText(kInfoFile)) {
        const json info = convert::decodeRecord(*text);
        if (info.is_object()) {
            const json stored = info.value("id", json());
            if (stored.is_string() || stored.is_number()) id = stored;
        }
    }

    json fields = {{"platform", app_.device.platformName},
                   {"language", app_.device.language},
                   {"app_ver", app_.settings.app_ver}};
    if (!id.is_null()) fields["id"] = id;
    app_.qnetwork.call("notification/init.php", fields, [this](const json& answer) { onAnswer(answer); });

    app_.push->idsAvailable([this](const std::string& userId, const std::string& pushToken) {
        app_.print("PLAYER_ID:" + userId);
        if (!pushToken.empty()) app_.print("PUSH_TOKEN:" + pushToken);
    });

    const json key = settings.is_object() ? settings.value("one_signal_application_key", json()) : json();
    const json number = settings.is_object() ? settings.value("google_product_number", json()) : json();
    // The request above has already gone out when these checks run: a throw here stops the push
    // service's start, not the registration, and is_initialized stays false.
    gameAssert(convert::present(key), "ERROR : one_signal_application_keyが設定されていません");
    gameAssert(convert::present(number), "ERROR : google_product_numberが設定されていません");
    gameAssert(number.is_string(), "ERROR : google_product_numberは文字列にして設定して下さい");

    app_.push->init(vxutil::tostring(key), number.get<std::string>(),
                    [this](const std::string& message, const json& data) { onOpened(message, data); });
    is_initialized = true;
}

void Notification::onAnswer(const json& answer) {
    if (!answer.is_object()) return;
    // An answer without an id leaves info.json alone, so the next start still reads the earlier
    // one. recovery and alert are taken up either way.
    if (const json* registration = convert::member(answer, "id")) {
        id = *registration;
        if (const json* tags = convert::member(answer, "tags")) replaceTags(*tags);
        app_.lib.writeText(kInfoFile, answer.dump());
    }
    if (convert::member(answer, "recovery")) is_recovery_push = true;
    if (const json* texts = convert::member(answer, "alert"); texts && texts->is_object()) alert = *texts;
}

void Notification::replaceTags(const json& tags) {
    if (!is_initialized || !tags.is_object()) return;
    pf::PushTags wanted;
    for (const auto& [key, value] : tags.items()) wanted[key] = vxutil::tostring(value);
    // wanted is captured by value because the callback may run after this method has returned. The
    // current keys are deleted before the new tags are sent; the other way round, the delete would
    // take new ones with it. With a=1 and b=2 current and b=3 wanted, a and b are deleted, then
    // b=3 is sent.
    app_.push->getTags([this, wanted](const pf::PushTags& current) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : current) keys.push_back(key);
        if (!keys.empty()) app_.push->deleteTags(keys);
        app_.push->sendTags(wanted);
    });
}

void Notification::onOpened(const std::string& message, const json& additionalData) {
    if (additionalData.is_null()) {
        app_.systemUI.showAlert("OneSignal Message", message, {"OK"});
        return;
    }
    if (convert::member(additionalData, "discount")) {
        app_.systemUI.showAlert("Discount!", message, {"OK"});
    } else if (const json* button = convert::member(additionalData, "actionSelected")) {
        app_.systemUI.showAlert("Button Pressed!", "ButtonID:" + vxutil::tostring(*button), {"OK"});
    }
}

void Notification::set(const std::optional<std::string>& name, std::optional<double> delaySeconds,
                       const std::optional<std::string>& text) {
    gameAssert(name.has_value(), "ERROR : not found name");
    gameAssert(delaySeconds.has_value(), "ERROR : not found time");
    if (!is_recovery_push) return;

    if (notify_log.count(*name)) {
        // remove erases the entry, so the nested call finds the name free and takes the scheduling
        // branch.
        remove(name);
        set(name, delaySeconds, text);
    } else {
        pf::LocalNotification n;
        const json* serverText = convert::member(alert, name->c_str());
        n.alert = serverText && serverText->is_string() ? serverText->get<std::string>()
                                                        : text.value_or(kDefaultText);
        n.badge = 1;
        n.custom = {{"name", *name}, {"time", utcDateRecord(app_.runtime.epochSeconds() + *delaySeconds)}};
        notify_log[*name] = app_.push->scheduleNotification(*delaySeconds, n);
    }
    dispatchEvent(json{{"name", "notifications-set-finish"}, {"value", *name}});
}

int Notification::remove(const std::optional<std::string>& name) {
    gameAssert(name.has_value(), "ERROR : not found name");
    auto it = notify_log.find(*name);
    if (it == notify_log.end()) return -1;
    app_.push->cancelNotification(it->second);
    // Erased before the event goes out, so a listener that sets the same name again finds it free.
    notify_log.erase(it);
    dispatchEvent(json{{"name", "notifications-remove-finish"}, {"value", *name}});
    return 0;
}

// Does not look at is_recovery_push. The notification's id is not kept in notify_log, so remove
// cannot cancel it.
void Notification::reset() {
    if (app_.device.platformName != "iPhone OS") return;
    pf::LocalNotification n;
    n.badge = 0;
    n.custom = {{"foo", "bar"}};
    app_.push->scheduleNotification(kResetDelaySeconds, n);
}

bool Notification::registerForPush() { return app_.push->registerForPushNotifications(); }

}  // namespace game
