// Push notifications (a OneSignal-style service) and local notifications.
//
// The push service is started with its application key, the sender project
// number for Android push and a handler for opened pushes. It gives the
// device a player id (and a push token once registered) through the ids
// callback, and keeps key-value tags for the device. Local notifications are
// scheduled on the device after a delay or at a UTC date. Every callback runs
// on the event thread.
//
// SimulatedPush is the desktop's service: tags in memory, a random player id
// that stays for the object's life, local notifications on runtime timers,
// and deliverTestPush() to see the opened-push handler at work.
// ScriptedPush records calls for tests and answers when told to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime.h"

namespace pf {

using json = nlohmann::json;

using PushTags = std::map<std::string, std::string>;
// message, additional data (null when the push carries none).
using PushOpenedHandler = std::function<void(const std::string& message, const json& additionalData)>;
// player id, push token (empty until the device is registered for push).
using PushIdsCallback = std::function<void(const std::string& userId, const std::string& pushToken)>;
using PushTagsCallback = std::function<void(const PushTags& tags)>;

using NotificationId = std::uint64_t;

struct LocalNotification {
    std::string alert;  // the text shown; may be empty
    int badge = 0;
    std::string sound;  // file name; empty = the default sound
    json custom = json::object();
};

// A notification reaching the running app: a local one that fired, or a push.
struct NotificationEvent {
    std::string type;  // "local" or "remote"
    std::string alert;
    int badge = 0;
    json custom;
    NotificationId id = 0;  // local notifications
};
using NotificationListener = std::function<void(const NotificationEvent&)>;

class Push {
public:
    virtual ~Push() = default;

    // Starts the service; opened pushes go to handler.
    virtual void init(const std::string& appKey, const std::string& senderNumber,
                      PushOpenedHandler handler) = 0;
    // callback gets the ids once the service has them (after init).
    virtual void idsAvailable(PushIdsCallback callback) = 0;
    virtual void getTags(PushTagsCallback callback) = 0;
    virtual void sendTag(const std::string& key, const std::string& value) = 0;
    virtual void sendTags(const PushTags& tags) = 0;
    virtual void deleteTag(const std::string& key) = 0;
    virtual void deleteTags(const std::vector<std::string>& keys) = 0;

    // Local notifications. A handle of 0 is never given.
    virtual NotificationId scheduleNotification(double delaySeconds,
                                                const LocalNotification& notification) = 0;
    virtual NotificationId scheduleNotification(const DateRecord& utcDate,
                                                const LocalNotification& notification) = 0;
    // False when no such notification is waiting.
    virtual bool cancelNotification(NotificationId id) = 0;
    virtual void cancelAllNotifications() = 0;
    virtual bool registerForPushNotifications() = 0;
    // Notifications that reach the app while it runs.
    virtual void setNotificationListener(NotificationListener listener) = 0;
};

class SimulatedPush : public Push {
public:
    // runtime must outlive this object.
    explicit SimulatedPush(Runtime& runtime);
    ~SimulatedPush() override;

    void init(const std::string& appKey, const std::string& senderNumber,
              PushOpenedHandler handler) override;
    void idsAvailable(PushIdsCallback callback) override;
    void getTags(PushTagsCallback callback) override;  // the tags as they are at the call
    void sendTag(const std::string& key, const std::string& value) override;
    void sendTags(const PushTags& tags) override;
    void deleteTag(const std::string& key) override;
    void deleteTags(const std::vector<std::string>& keys) override;
    NotificationId scheduleNotification(double delaySeconds,
                                        const LocalNotification& notification) override;
    NotificationId scheduleNotification(const DateRecord& utcDate,
                                        const LocalNotification& notification) override;
    bool cancelNotification(NotificationId id) override;
    void cancelAllNotifications() override;
    // Gives the device a push token; true.
    bool registerForPushNotifications() override;
    void setNotificationListener(NotificationListener listener) override;

    bool initialized() const { return initialized_; }
    const std::string& appKey() const { return appKey_; }
    const std::string& senderNumber() const { return senderNumber_; }
    const std::string& userId() const { return userId_; }
    const std::string& pushToken() const { return pushToken_; }
    const PushTags& tags() const { return tags_; }
    // Local notifications still waiting, by handle.
    std::vector<NotificationId> scheduled() const;

    // Delivers a push the user opened: the handler gets it on the event
    // thread (through Runtime::post). False before init.
    bool deliverTestPush(const std::string& message, const json& additionalData = nullptr);

private:
    void postIds(PushIdsCallback callback);
    NotificationId schedule(double delayMs, const LocalNotification& notification);

    Runtime& runtime_;
    bool initialized_ = false;
    std::string appKey_, senderNumber_;
    PushOpenedHandler handler_;
    std::string userId_;
    std::string pushToken_;
    std::vector<PushIdsCallback> waitingIds_;  // asked for before init
    PushTags tags_;
    NotificationListener notificationListener_;
    NotificationId nextNotification_ = 1;
    std::map<NotificationId, TimerId> timers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A push service for tests: records every call and answers when told to.
class ScriptedPush : public Push {
public:
    struct Call {
        std::string name;  // the member function's name
        json args;         // its arguments by name
    };
    std::vector<Call> calls;
    std::vector<Call> callsNamed(const std::string& name) const;
    bool registerResult = true;  // what registerForPushNotifications returns

    void init(const std::string& appKey, const std::string& senderNumber,
              PushOpenedHandler handler) override;
    void idsAvailable(PushIdsCallback callback) override;
    void getTags(PushTagsCallback callback) override;
    void sendTag(const std::string& key, const std::string& value) override;
    void sendTags(const PushTags& tags) override;
    void deleteTag(const std::string& key) override;
    void deleteTags(const std::vector<std::string>& keys) override;
    NotificationId scheduleNotification(double delaySeconds,
                                        const LocalNotification& notification) override;
    NotificationId scheduleNotification(const DateRecord& utcDate,
                                        const LocalNotification& notification) override;
    bool cancelNotification(NotificationId id) override;
    void cancelAllNotifications() override;
    bool registerForPushNotifications() override;
    void setNotificationListener(NotificationListener listener) override;

    // Calls every ids callback given so far; false when there is none.
    bool emitIds(const std::string& userId, const std::string& pushToken);
    // Answers the oldest unanswered getTags; false when there is none.
    bool emitTags(const PushTags& tags);
    // Calls the opened-push handler; false before init.
    bool emitOpened(const std::string& message, const json& additionalData = nullptr);
    // Calls the notification listener; false when none is set.
    bool emitNotification(const NotificationEvent& event);

private:
    PushOpenedHandler handler_;
    std::vector<PushIdsCallback> idsCallbacks_;
    std::vector<PushTagsCallback> tagRequests_;
    NotificationListener notificationListener_;
    NotificationId nextNotification_ = 1;
    std::vector<NotificationId> waiting_;
};

}  // namespace pf
