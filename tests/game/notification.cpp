// Push registration through the real HTTP client against a scripted server,
// on a scripted push service; opened pushes and local notifications.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "billing_support.h"
#include "road_support.h"
#include "Plugin/notification/notification.h"

using billingtest::Heard;
using billingtest::Phone;
using billingtest::RunOptions;
using json = nlohmann::json;
using roadtest::Answer;
using roadtest::ScriptedServer;
using roadtest::settle;

namespace {

// Options for a run that talks to the given server over HTTP and to a scripted push service. The
// device is Android unless a test passes another.
RunOptions scripted(const ScriptedServer& server, pf::DeviceInfo device = pf::DeviceInfo::android()) {
    RunOptions o;
    o.device = std::move(device);
    o.host = server.host();
    o.scriptedPush = true;
    return o;
}

// A run whose registration answer is `answer`, with recovery on unless told.
game::App& registered(Phone& phone, ScriptedServer& server, const json& answer) {
    // The answer is captured by value, because the script runs later, when the request arrives. It
    // is installed before the launch so that the registration cannot meet an older script.
    server.setScript([answer](const roadtest::Received&, int) { return Answer{200, answer.dump()}; });
    game::App& app = phone.launch(scripted(server));
    app.notification.init(app.settings.pushSettings());
    // init only sends the request; the id, the recovery flag and info.json depend on the answer,
    // so callers get the app back once that has been handled.
    EXPECT_TRUE(settle(app));
    return app;
}

}  // namespace

TEST(Notification, TheBuildSettingsHaveTheirFormAndAreNeverLogged) {
    const game::Settings s;
    // regex_match must cover the whole string, so extra characters before or after the key would
    // fail as well.
    EXPECT_TRUE(std::regex_match(s.one_signal_application_key,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    EXPECT_TRUE(std::regex_match(s.google_product_number, std::regex("[0-9]{12}")));
    EXPECT_FALSE(s.storeVerificationKey.empty());
    EXPECT_EQ(s.pushSettings(), (json{{"one_signal_application_key", s.one_signal_application_key},
                                      {"google_product_number", s.google_product_number}}));

    ScriptedServer server([](const roadtest::Received&, int) {
        return Answer{200, R"({"result":"success","id":"reg-1","tags":{"level":"1"}})"};
    });
    Phone phone;
    RunOptions o = scripted(server);
    // Debug output is switched on so that there is a log to search. On an empty log the checks for
    // the absent keys would pass without proving anything.
    o.isDebug = true;
    game::App& app = phone.launch(o);
    app.notification.init(app.settings.pushSettings());
    ASSERT_TRUE(settle(app));
    ASSERT_TRUE(phone.push->emitIds("player-9", "token-9"));
    ASSERT_FALSE(phone.log.empty());
    const std::string all = [&] {
        std::string text;
        for (const auto& line : phone.log) text += line + "\n";
        return text;
    }();
    // The player id and push token do appear in the debug log; the two build settings must not.
    EXPECT_NE(all.find("PLAYER_ID:player-9"), std::string::npos);
    EXPECT_NE(all.find("PUSH_TOKEN:token-9"), std::string::npos);
    // Searched line by line, so that a failure shows the line concerned.
    for (const auto& line : phone.log) {
        EXPECT_EQ(line.find(s.one_signal_application_key), std::string::npos) << line;
        EXPECT_EQ(line.find(s.google_product_number), std::string::npos) << line;
    }
    const auto init = phone.push->callsNamed("init");
    ASSERT_EQ(init.size(), 1u);
    // The push service receives the same two values under other names: the application key as
    // appKey and the product number as senderNumber.
    EXPECT_EQ(init[0].args, (json{{"appKey", s.one_signal_application_key}, {"senderNumber", s.google_product_number}}));
    EXPECT_TRUE(app.notification.is_initialized);
}

TEST(Notification, TheRegistrationIsKeptInInfoJsonAndSentAtTheNextStart) {
    ScriptedServer server;
    Phone phone;
    const json answer = {{"result", "success"}, {"id", "reg-7"}, {"tags", {{"level", 3}}}, {"recovery", false}};
    game::App& first = registered(phone, server, answer);
    ASSERT_EQ(server.count(), 1u);
    EXPECT_EQ(server.received()[0].path, "notification/init.php");
    // The whole map is compared, so this also proves that a first start sends no id.
    EXPECT_EQ(server.received()[0].fields,
              (gameserver::FormFields{{"platform", "Android"}, {"language", "ja"}, {"app_ver", "1"}}));
    EXPECT_EQ(first.notification.id, "reg-7");
    // The answer is stored whole, not just its id, so the next start can read the id back from
    // this file.
    EXPECT_EQ(json::parse(testsupport::readFile(phone.path("info.json"))), answer);
    EXPECT_FALSE(first.notification.is_recovery_push);

    // The device's tags become exactly the server's.
    ASSERT_TRUE(phone.push->emitTags({{"a", "1"}, {"b", "2"}}));
    const auto& calls = phone.push->calls;
    ASSERT_GE(calls.size(), 2u);
    // The old keys are deleted before the new tags are sent. In the other order, a key found in
    // both sets would be lost.
    EXPECT_EQ(calls[calls.size() - 2].name, "deleteTags");
    EXPECT_EQ(calls[calls.size() - 2].args["keys"], json({"a", "b"}));
    EXPECT_EQ(calls.back().name, "sendTags");
    // Tag values go out as strings: the server's number 3 becomes "3".
    EXPECT_EQ(calls.back().args["tags"], (json{{"level", "3"}}));

    // An answer without an id changes neither the file nor the tags.
    game::App& second = registered(phone, server, {{"result", "success"}});
    ASSERT_EQ(server.count(), 2u);
    // The same phone is launched again, so info.json is still there and its id goes out with the
    // second registration.
    EXPECT_EQ(server.received()[1].fields.at("id"), "reg-7");
    EXPECT_EQ(json::parse(testsupport::readFile(phone.path("info.json"))), answer);
    EXPECT_TRUE(phone.push->callsNamed("getTags").empty());
    // The answer brought no id, so the one read from the file stays in use.
    EXPECT_EQ(second.notification.id, "reg-7");
}

TEST(Notification, ACorruptInfoJsonOrAnAnswerThatIsNoObjectCountsAsNone) {
    ScriptedServer server;
    Phone phone;
    // Written before the launch, so the app meets the broken file when it first looks for an id.
    testsupport::writeFile(phone.path("info.json"), "{broken");
    game::App& app = registered(phone, server, json::array({1, 2}));
    ASSERT_EQ(server.count(), 1u);
    EXPECT_FALSE(server.received()[0].fields.count("id"));
    EXPECT_TRUE(app.notification.id.is_null());
    // The unreadable file is left as it was: an array holds no registration to replace it with.
    EXPECT_EQ(testsupport::readFile(phone.path("info.json")), "{broken");
    EXPECT_TRUE(app.notification.is_initialized);  // the push service starts all the same
}

TEST(Notification, TheSettingsAreCheckedAfterTheRegistrationHasGoneOut) {
    const std::string key = "00000000-0000-4000-8000-000000000000";
    struct Case {
        json settings;
        std::string error;
    };
    // Each case fails a different check: no application key, no product number, and a product
    // number given as a JSON number instead of a string.
    const std::vector<Case> cases = {
        {{{"google_product_number", "123456789012"}}, "ERROR : one_signal_application_keyが設定されていません"},
        {{{"one_signal_application_key", key}}, "ERROR : google_product_numberが設定されていません"},
        {{{"one_signal_application_key", key}, {"google_product_number", 123456789012}},
         "ERROR : google_product_numberは文字列にして設定して下さい"},
    };
    // A new phone and server for each case keep the request count below at exactly one.
    for (const auto& c : cases) {
        ScriptedServer server;
        Phone phone;
        game::App& app = phone.launch(scripted(server));
        EXPECT_EQ(testsupport::assertionMessage([&] { app.notification.init(c.settings); }), c.error);
        // The assertion stops init halfway: the registration request has already gone out, but the
        // push service has not been started.
        EXPECT_EQ(app.http.history().size(), 1u);
        EXPECT_TRUE(phone.push->callsNamed("init").empty());
        EXPECT_FALSE(app.notification.is_initialized);
        // The request is still open after the failed init, so it is brought to its end before the
        // phone and server are destroyed.
        ASSERT_TRUE(settle(app));
    }
}

TEST(Notification, AnOpenedPushShowsItsAlert) {
    struct Case {
        json data;
        std::vector<std::pair<std::string, std::string>> alerts;
    };
    // The kinds of data have an order: a discount decides the title even when a button was pressed
    // too, and a button alone shows its id in place of the message. Null data gives the general
    // title, while data with neither key shows no alert.
    const std::vector<Case> cases = {
        {nullptr, {{"OneSignal Message", "hello"}}},
        {{{"discount", 20}, {"actionSelected", "b1"}}, {{"Discount!", "hello"}}},
        {{{"actionSelected", "b1"}}, {{"Button Pressed!", "ButtonID:b1"}}},
        {{{"other", 1}}, {}},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        Phone phone;
        game::App& app = registered(phone, server, {{"result", "success"}});
        ASSERT_TRUE(phone.push->emitOpened("hello", c.data));
        EXPECT_EQ(roadtest::alerts(app), c.alerts) << c.data.dump();
    }
}

TEST(Notification, LocalNotificationsWaitForRecoveryAndUseTheServersText) {
    ScriptedServer server;
    Phone phone;
    game::App& off = registered(phone, server, {{"result", "success"}, {"id", "r"}});
    // The answer had no recovery field, so set returns without scheduling anything and without an
    // error.
    off.notification.set("charge", 60);
    EXPECT_TRUE(phone.push->callsNamed("scheduleNotification").empty());

    // recovery 0 is a value: local notifications are allowed.
    game::App& app = registered(phone, server,
                                {{"result", "success"}, {"id", "r"}, {"recovery", 0}, {"alert", {{"charge", "満タン!"}}}});
    ASSERT_TRUE(app.notification.is_recovery_push);
    // A fixed now makes the expected date below exact: 1700000000 plus the 60 seconds of delay.
    app.runtime.setEpoch(1700000000);
    Heard heard;
    app.notification.addEventListener(heard.listener);

    // The text is chosen in order: the server's alert for this name, then the caller's text, then
    // the default. Here charge takes the server's text although the caller gives one, named has
    // only the caller's, and other has neither.
    app.notification.set("charge", 60, "caller's text");
    app.notification.set("other", 30);
    app.notification.set("named", 5, "caller's text");
    // This is a copy, so the first notification's id can still be compared after more calls have
    // been recorded.
    auto scheduled = phone.push->callsNamed("scheduleNotification");
    ASSERT_EQ(scheduled.size(), 3u);
    EXPECT_EQ(scheduled[0].args["delaySeconds"], 60);
    EXPECT_EQ(scheduled[0].args["notification"]["alert"], "満タン!");
    EXPECT_EQ(scheduled[0].args["notification"]["badge"], 1);
    EXPECT_EQ(scheduled[0].args["notification"]["custom"]["name"], "charge");
    const json time = scheduled[0].args["notification"]["custom"]["time"];
    EXPECT_EQ((json{time["year"], time["month"], time["day"], time["hour"], time["min"], time["sec"]}),
              json({2023, 11, 14, 22, 14, 20}));  // 1700000060 in UTC
    EXPECT_EQ(scheduled[1].args["notification"]["alert"], game::Notification::kDefaultText);
    EXPECT_EQ(scheduled[2].args["notification"]["alert"], "caller's text");

    // Setting a name again replaces it: the inner set and the outer one both report.
    heard.events.clear();
    app.notification.set("charge", 90);
    // The old notification is cancelled by the id it was scheduled with; otherwise both the 60 and
    // the 90 second one would fire.
    EXPECT_EQ(phone.push->callsNamed("cancelNotification").at(0).args["id"], scheduled[0].args["id"]);
    EXPECT_EQ(heard.names(), (std::vector<std::string>{"notifications-remove-finish", "notifications-set-finish",
                                                       "notifications-set-finish"}));
    // charge was replaced, not added, so the log still holds charge, other and named.
    EXPECT_EQ(app.notification.notify_log.size(), 3u);

    heard.events.clear();
    // An unknown name gives -1 and no event, whereas a removal that worked gives 0 and reports the
    // name.
    EXPECT_EQ(app.notification.remove("never-set"), -1);
    EXPECT_TRUE(heard.events.empty());
    EXPECT_EQ(app.notification.remove("other"), 0);
    EXPECT_EQ(heard.events.at(0), (json{{"name", "notifications-remove-finish"}, {"value", "other"}}));
    // A missing name or time is an assertion, unlike an unknown name, which is an ordinary result.
    EXPECT_EQ(testsupport::assertionMessage([&] { app.notification.set(std::nullopt, 1); }), "ERROR : not found name");
    EXPECT_EQ(testsupport::assertionMessage([&] { app.notification.set("x", std::nullopt); }), "ERROR : not found time");
    EXPECT_EQ(testsupport::assertionMessage([&] { app.notification.remove(std::nullopt); }), "ERROR : not found name");
}

TEST(Notification, ResetClearsTheBadgeOnIOSOnly) {
    // The same call runs on both platforms, each with its own phone, so the recorded calls do not
    // mix.
    for (const auto& device : {pf::DeviceInfo::iPhone(), pf::DeviceInfo::android()}) {
        ScriptedServer server;
        Phone phone;
        game::App& app = phone.launch(scripted(server, device));
        app.notification.reset();
        const auto scheduled = phone.push->callsNamed("scheduleNotification");
        if (device.platformName != "iPhone OS") {
            EXPECT_TRUE(scheduled.empty());
            continue;
        }
        ASSERT_EQ(scheduled.size(), 1u);
        EXPECT_EQ(scheduled[0].args["delaySeconds"], 10);
        // The whole notification is compared, so a field added to or dropped from it fails here.
        // The badge of 0 is what clears the number on the icon.
        EXPECT_EQ(scheduled[0].args["notification"],
                  (json{{"alert", ""}, {"badge", 0}, {"sound", ""}, {"custom", {{"foo", "bar"}}}}));
    }
}
