/*
 * Provides two push back ends. SimulatedPush acts as a push service inside the process: it makes
 * its own player id and token, keeps tags in memory and turns local notifications into runtime
 * timers. Its id, tag and test-push answers are posted to the runtime, and each posted closure
 * checks alive_ first, so one that outlives the object does nothing. ScriptedPush has no such
 * behaviour: it records calls with their arguments, stores the callbacks, and runs them directly
 * from the emit methods.
 */
#include "platform/push.h"

#include <algorithm>
#include <ctime>

#include "platform/crypto.h"

namespace pf {

namespace {

const char kHex[] = "0123456789abcdef";

// A random (version 4) UUID in lowercase, the form push services give their
// player ids.
std::string newPlayerId() { return crypto::randomUuid(); }

// timegm reads the fields as UTC, whatever the local time zone. tm counts years from 1900 and
// months from 0, so March 2024 becomes 124 and 2.
double utcSeconds(const DateRecord& d) {
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.min;
    tm.tm_sec = d.sec;
    return static_cast<double>(timegm(&tm));
}

// These keys appear in the records ScriptedPush keeps, so renaming one changes what callsNamed
// returns.
json notificationArgs(const LocalNotification& n) {
    return {{"alert", n.alert}, {"badge", n.badge}, {"sound", n.sound}, {"custom", n.custom}};
}

json dateArgs(const DateRecord& d) {
    return {{"year", d.year}, {"month", d.month}, {"day", d.day},
            {"hour", d.hour}, {"min", d.min},     {"sec", d.sec}};
}

}  // namespace

// ---------------------------------------------------------------- desktop

SimulatedPush::SimulatedPush(Runtime& runtime) : runtime_(runtime), userId_(newPlayerId()) {}

// Posted closures are disarmed through alive_, but timer callbacks hold a bare this and make no
// such check, so every remaining timer has to be cancelled here.
SimulatedPush::~SimulatedPush() {
    *alive_ = false;
    for (auto& [id, timer] : timers_) runtime_.cancel(timer);
}

void SimulatedPush::init(const std::string& appKey, const std::string& senderNumber,
                         PushOpenedHandler handler) {
    appKey_ = appKey;
    senderNumber_ = senderNumber;
    handler_ = std::move(handler);
    initialized_ = true;
    // Registration for push comes with the start, as on the phone.
    registerForPushNotifications();
    // The token exists by now, so callbacks that waited for init receive both values. The list is
    // moved out first, so a second init does not answer them again.
    std::vector<PushIdsCallback> waiting = std::move(waitingIds_);
    waitingIds_.clear();
    for (auto& cb : waiting) postIds(std::move(cb));
}

void SimulatedPush::idsAvailable(PushIdsCallback callback) {
    if (!callback) return;
    if (initialized_)
        postIds(std::move(callback));
    else
        waitingIds_.push_back(std::move(callback));
}

void SimulatedPush::postIds(PushIdsCallback callback) {
    std::weak_ptr<bool> alive = alive_;
    // The id and token are read when the closure runs, not when it is posted. The alive check must
    // come first, since both are reached through this.
    runtime_.post([this, alive, callback = std::move(callback)] {
        auto a = alive.lock();
        if (a && *a) callback(userId_, pushToken_);
    });
}

void SimulatedPush::getTags(PushTagsCallback callback) {
    if (!callback) return;
    std::weak_ptr<bool> alive = alive_;
    // The tags are copied at the time of the call, so a sendTag made before the closure runs does
    // not show in this answer.
    runtime_.post([alive, callback = std::move(callback), tags = tags_] {
        auto a = alive.lock();
        if (a && *a) callback(tags);
    });
}

void SimulatedPush::sendTag(const std::string& key, const std::string& value) { tags_[key] = value; }

void SimulatedPush::sendTags(const PushTags& tags) {
    // Merges rather than replaces: {a:1, b:2} sent {b:3} becomes {a:1, b:3}.
    for (const auto& [key, value] : tags) tags_[key] = value;
}

void SimulatedPush::deleteTag(const std::string& key) { tags_.erase(key); }

void SimulatedPush::deleteTags(const std::vector<std::string>& keys) {
    for (const auto& key : keys) tags_.erase(key);
}

NotificationId SimulatedPush::scheduleNotification(double delaySeconds,
                                                   const LocalNotification& notification) {
    // Seconds become milliseconds, so 2.5 gives 2500; a negative delay counts as 0.
    return schedule(std::max(0.0, delaySeconds) * 1000, notification);
}

NotificationId SimulatedPush::scheduleNotification(const DateRecord& utcDate,
                                                   const LocalNotification& notification) {
    // A date 90 seconds ahead gives 90000 ms, and a past date gives 0, so it is delivered late
    // rather than refused.
    const double delay = utcSeconds(utcDate) - runtime_.epochSeconds();
    return schedule(std::max(0.0, delay) * 1000, notification);
}

// An id is in timers_ exactly while its notification is waiting; scheduled and cancelNotification
// rely on that.
NotificationId SimulatedPush::schedule(double delayMs, const LocalNotification& notification) {
    const NotificationId id = nextNotification_++;
    timers_[id] = runtime_.performWithDelay(delayMs, [this, id, notification](const TimerEvent&) {
        // Removed before the listener runs, so from inside it scheduled no longer lists this id
        // and cancelNotification returns false. With no listener set, the notification is dropped,
        // not kept for later.
        timers_.erase(id);
        if (!notificationListener_) return;
        // Runs a copy, because the listener may call setNotificationListener and so replace the
        // function that is still executing.
        NotificationListener listener = notificationListener_;
        listener(NotificationEvent{"local", notification.alert, notification.badge,
                                   notification.custom, id});
    });
    return id;
}

bool SimulatedPush::cancelNotification(NotificationId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    runtime_.cancel(it->second);
    timers_.erase(it);
    return true;
}

void SimulatedPush::cancelAllNotifications() {
    for (auto& [id, timer] : timers_) runtime_.cancel(timer);
    timers_.clear();
}

bool SimulatedPush::registerForPushNotifications() {
    // The token is made once and then kept, so repeated calls, including the one in init, do not
    // change it.
    if (pushToken_.empty()) pushToken_ = crypto::randomText(64, kHex);
    return true;
}

void SimulatedPush::setNotificationListener(NotificationListener listener) {
    notificationListener_ = std::move(listener);
}

std::vector<NotificationId> SimulatedPush::scheduled() const {
    std::vector<NotificationId> out;
    for (const auto& [id, timer] : timers_) out.push_back(id);
    return out;
}

// True means only that the message was queued. The handler is looked up when the closure runs, and
// the message is dropped if there is none.
bool SimulatedPush::deliverTestPush(const std::string& message, const json& additionalData) {
    if (!initialized_) return false;
    std::weak_ptr<bool> alive = alive_;
    runtime_.post([this, alive, message, additionalData] {
        auto a = alive.lock();
        if (!a || !*a || !handler_) return;
        // The copy lets the handler call init, which overwrites handler_, while it is still
        // running.
        PushOpenedHandler handler = handler_;
        handler(message, additionalData);
    });
    return true;
}

// ---------------------------------------------------------------- tests

std::vector<ScriptedPush::Call> ScriptedPush::callsNamed(const std::string& name) const {
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}

void ScriptedPush::init(const std::string& appKey, const std::string& senderNumber,
                        PushOpenedHandler handler) {
    // The handler is left out of the record and nothing is called back here; ids arrive only
    // through emitIds.
    calls.push_back({"init", {{"appKey", appKey}, {"senderNumber", senderNumber}}});
    handler_ = std::move(handler);
}

void ScriptedPush::idsAvailable(PushIdsCallback callback) {
    calls.push_back({"idsAvailable", json::object()});
    // Stays registered after emitIds, so one callback can be called many times, whereas
    // SimulatedPush answers each request once. A null callback is stored too and skipped when
    // emitting.
    idsCallbacks_.push_back(std::move(callback));
}

void ScriptedPush::getTags(PushTagsCallback callback) {
    calls.push_back({"getTags", json::object()});
    tagRequests_.push_back(std::move(callback));
}

// The tag methods only record; no tag store is changed, and emitTags delivers whatever its caller
// passes.
void ScriptedPush::sendTag(const std::string& key, const std::string& value) {
    calls.push_back({"sendTag", {{"key", key}, {"value", value}}});
}

void ScriptedPush::sendTags(const PushTags& tags) {
    calls.push_back({"sendTags", {{"tags", tags}}});
}

void ScriptedPush::deleteTag(const std::string& key) {
    calls.push_back({"deleteTag", {{"key", key}}});
}

void ScriptedPush::deleteTags(const std::vector<std::string>& keys) {
    calls.push_back({"deleteTags", {{"keys", keys}}});
}

// The delay is recorded as given, so -5 stays -5. No timer is started; the id just joins waiting_.
NotificationId ScriptedPush::scheduleNotification(double delaySeconds,
                                                  const LocalNotification& notification) {
    const NotificationId id = nextNotification_++;
    calls.push_back({"scheduleNotification",
                     {{"delaySeconds", delaySeconds}, {"notification", notificationArgs(notification)},
                      {"id", id}}});
    waiting_.push_back(id);
    return id;
}

NotificationId ScriptedPush::scheduleNotification(const DateRecord& utcDate,
                                                  const LocalNotification& notification) {
    const NotificationId id = nextNotification_++;
    // Recorded under the same name as the other overload; the "utcDate" key in place of
    // "delaySeconds" tells them apart.
    calls.push_back({"scheduleNotification",
                     {{"utcDate", dateArgs(utcDate)}, {"notification", notificationArgs(notification)},
                      {"id", id}}});
    waiting_.push_back(id);
    return id;
}

bool ScriptedPush::cancelNotification(NotificationId id) {
    calls.push_back({"cancelNotification", {{"id", id}}});
    // Ids are unique, so a second cancel of the same id returns false, though it is still
    // recorded. emitNotification does not remove ids, so only the cancel methods do.
    return std::erase(waiting_, id) > 0;
}

void ScriptedPush::cancelAllNotifications() {
    calls.push_back({"cancelAllNotifications", json::object()});
    waiting_.clear();
}

bool ScriptedPush::registerForPushNotifications() {
    calls.push_back({"registerForPushNotifications", json::object()});
    return registerResult;
}

void ScriptedPush::setNotificationListener(NotificationListener listener) {
    calls.push_back({"setNotificationListener", json::object()});
    notificationListener_ = std::move(listener);
}

bool ScriptedPush::emitIds(const std::string& userId, const std::string& pushToken) {
    if (idsCallbacks_.empty()) return false;
    // Loops over a copy, because a callback may call idsAvailable and grow the list; the newcomer
    // waits for the next emission.
    std::vector<PushIdsCallback> callbacks = idsCallbacks_;
    for (auto& cb : callbacks)
        if (cb) cb(userId, pushToken);
    return true;
}

bool ScriptedPush::emitTags(const PushTags& tags) {
    if (tagRequests_.empty()) return false;
    // Each call answers one getTags, oldest first. The request leaves the queue before its
    // callback runs, so a getTags made from inside joins the end.
    PushTagsCallback callback = std::move(tagRequests_.front());
    tagRequests_.erase(tagRequests_.begin());
    if (callback) callback(tags);
    return true;
}

bool ScriptedPush::emitOpened(const std::string& message, const json& additionalData) {
    if (!handler_) return false;
    PushOpenedHandler handler = handler_;
    handler(message, additionalData);
    return true;
}

// The event goes straight to the listener, without checking that its id was ever scheduled.
bool ScriptedPush::emitNotification(const NotificationEvent& event) {
    if (!notificationListener_) return false;
    NotificationListener listener = notificationListener_;
    listener(event);
    return true;
}

}  // namespace pf
