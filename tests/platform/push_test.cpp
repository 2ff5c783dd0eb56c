/*
 * Exercises push tags, user ids, test pushes and local notifications, first on SimulatedPush and
 * then on ScriptedPush. With SimulatedPush, callbacks wait on a Runtime with a virtual clock: a
 * test makes its requests, then calls pump() or advance() and looks at what the callbacks
 * collected. ScriptedPush takes no runtime; it keeps a log of the calls made on it and answers
 * when an emit method is called.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/push.h"
#include "platform/runtime.h"

using namespace pf;

namespace {

const std::string kAppKey = "0f8e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kSender = "123456789012";

// The runtime is declared before the push because the push is built from it; members are
// constructed in this order and destroyed in reverse.
struct PushTest : ::testing::Test {
    Runtime runtime{Runtime::Clock::Virtual};
    SimulatedPush push{runtime};
};

}  // namespace

TEST_F(PushTest, TagsAreSetReadAndDeleted) {
    push.init(kAppKey, kSender, {});
    push.sendTag("level", "3");
    // "level" is sent a second time, so 4 must replace 3 while "a" and "b" are added beside it.
    push.sendTags({{"a", "1"}, {"b", "2"}, {"level", "4"}});
    push.sendTag("c", "5");
    push.deleteTag("c");
    push.deleteTag("missing");

    std::vector<PushTags> answers;
    auto record = [&](const PushTags& t) { answers.push_back(t); };
    push.getTags(record);
    // Deleting between the two requests, before the loop runs, tells a snapshot from a late read:
    // reading at delivery would give two equal answers.
    push.deleteTags({"a", "b"});
    push.getTags(record);
    EXPECT_TRUE(answers.empty()) << "tags arrive on the event loop";
    runtime.pump();
    ASSERT_EQ(answers.size(), 2u);
    // Each answer holds the tags as they were when it was asked for.
    EXPECT_EQ(answers[0], (PushTags{{"a", "1"}, {"b", "2"}, {"level", "4"}}));
    EXPECT_EQ(answers[1], (PushTags{{"level", "4"}}));
    EXPECT_EQ(push.tags(), (PushTags{{"level", "4"}}));
}

TEST_F(PushTest, ATestPushReachesTheOpenedHandlerOnTheEventLoop) {
    // Before init a test push is refused, not queued: only the two later messages reach the
    // handler.
    EXPECT_FALSE(push.deliverTestPush("too early"));
    struct Opened { std::string message; json data; };
    std::vector<Opened> opened;
    push.init(kAppKey, kSender, [&](const std::string& m, const json& d) { opened.push_back({m, d}); });
    EXPECT_EQ(push.appKey(), kAppKey);
    EXPECT_EQ(push.senderNumber(), kSender);

    ASSERT_TRUE(push.deliverTestPush("Sale!", {{"discount", 20}}));
    ASSERT_TRUE(push.deliverTestPush("Hello"));
    EXPECT_TRUE(opened.empty());
    runtime.pump();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].message, "Sale!");
    EXPECT_EQ(opened[0].data, (json{{"discount", 20}}));
    EXPECT_EQ(opened[1].message, "Hello");
    // Data left out of the call arrives as a JSON null, not as an empty object.
    EXPECT_TRUE(opened[1].data.is_null());
}

TEST_F(PushTest, IdsAskedForBeforeInitArriveAfterItAndStayTheSame) {
    std::vector<std::pair<std::string, std::string>> ids;
    auto record = [&](const std::string& u, const std::string& t) { ids.emplace_back(u, t); };
    push.idsAvailable(record);
    runtime.pump();
    // A request made before init is held back even when the loop runs; init releases it, so two
    // answers arrive below.
    EXPECT_TRUE(ids.empty());

    push.init(kAppKey, kSender, {});
    push.idsAvailable(record);
    runtime.pump();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(std::regex_match(ids[0].first,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << ids[0].first;
    EXPECT_EQ(ids[1], ids[0]);
    EXPECT_EQ(ids[0].first, push.userId());
    EXPECT_EQ(ids[0].second.size(), 64u);
    // The id belongs to the push object, not to the runtime: a second object on the same runtime
    // gets another one.
    EXPECT_NE(SimulatedPush(runtime).userId(), push.userId());
}

TEST_F(PushTest, LocalNotificationsFireOnTheClockUnlessCancelled) {
    runtime.setEpoch(1'700'000'000);
    std::vector<NotificationEvent> fired;
    push.setNotificationListener([&](const NotificationEvent& e) { fired.push_back(e); });

    LocalNotification n;
    n.alert = "チャージページが満タンになりました！";
    n.badge = 1;
    n.custom = {{"name", "charge"}};
    NotificationId inTen = push.scheduleNotification(10, n);
    // Due at the same moment as the dated one, so a cancel that failed would show up as a second
    // event at 5000 ms.
    NotificationId cancelled = push.scheduleNotification(5, n);
    DateRecord at{};  // 2023-11-14 22:13:25 UTC, five seconds after the epoch above
    at.year = 2023, at.month = 11, at.day = 14, at.hour = 22, at.min = 13, at.sec = 25;
    NotificationId byDate = push.scheduleNotification(at, LocalNotification{"", 0, "", {{"foo", "bar"}}});
    EXPECT_NE(inTen, 0u);
    EXPECT_NE(inTen, byDate);
    EXPECT_TRUE(push.cancelNotification(cancelled));
    // A second cancel of the same id finds nothing and returns false.
    EXPECT_FALSE(push.cancelNotification(cancelled));

    runtime.advance(4999);
    EXPECT_TRUE(fired.empty());
    // 4999 + 1 = 5000 ms: a notification fires exactly when its time is reached, not one step
    // later.
    runtime.advance(1);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].id, byDate);
    EXPECT_EQ(fired[0].type, "local");
    EXPECT_EQ(fired[0].custom, (json{{"foo", "bar"}}));
    runtime.advance(5000);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].id, inTen);
    EXPECT_EQ(fired[1].alert, n.alert);
    EXPECT_EQ(fired[1].badge, 1);
    EXPECT_EQ(fired[1].custom, n.custom);
    EXPECT_TRUE(push.scheduled().empty());
    EXPECT_FALSE(push.cancelNotification(inTen));  // fired already

    push.scheduleNotification(1, n);
    push.scheduleNotification(2, n);
    push.cancelAllNotifications();
    // Runs past both delays, 1 s and 2 s; the count stays at the two events from before.
    runtime.advance(5000);
    EXPECT_EQ(fired.size(), 2u);
}

TEST(ScriptedPush, RecordsCallsAndAnswersWhenTold) {
    ScriptedPush push;
    EXPECT_FALSE(push.emitOpened("early"));
    std::vector<std::string> opened;
    push.init(kAppKey, kSender, [&](const std::string& m, const json&) { opened.push_back(m); });
    std::vector<PushTags> tags;
    push.getTags([&](const PushTags& t) { tags.push_back(t); });
    push.deleteTags({"a", "b"});
    push.sendTags({{"level", "3"}});
    NotificationId id = push.scheduleNotification(10, LocalNotification{"hi", 1, "", json::object()});
    EXPECT_TRUE(push.cancelNotification(id));
    // The failed cancel is logged too, hence two "cancelNotification" entries in the list below.
    EXPECT_FALSE(push.cancelNotification(id));

    std::vector<std::string> names;
    for (const auto& c : push.calls) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"init", "getTags", "deleteTags", "sendTags",
                                               "scheduleNotification", "cancelNotification",
                                               "cancelNotification"}));
    EXPECT_EQ(push.calls[0].args, (json{{"appKey", kAppKey}, {"senderNumber", kSender}}));
    EXPECT_EQ(push.callsNamed("deleteTags")[0].args["keys"], json::array({"a", "b"}));
    EXPECT_EQ(push.callsNamed("sendTags")[0].args["tags"], (json{{"level", "3"}}));
    EXPECT_EQ(push.callsNamed("scheduleNotification")[0].args["delaySeconds"], 10);

    // The answer is whatever the test passes in, unrelated to the tags sent or deleted above. It
    // uses up the one waiting getTags, so the next emit returns false.
    EXPECT_TRUE(push.emitTags({{"a", "1"}}));
    EXPECT_FALSE(push.emitTags({}));  // answered already
    EXPECT_EQ(tags, (std::vector<PushTags>{{{"a", "1"}}}));
    EXPECT_TRUE(push.emitOpened("Hello"));
    EXPECT_EQ(opened, (std::vector<std::string>{"Hello"}));
}
