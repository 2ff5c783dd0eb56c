/*
 * Follows an analytics event from trackEvent to what the service receives. The first test uses the
 * app's default service and reads its analytics.log back as JSON. The second puts a scripted
 * service into the options before the app starts, then reads the keys and events that service
 * collected. The last searches both outputs, the log file and the printed lines, for the key.
 */
#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "game_app.h"

using game::json;
using testsupport::TestApp;

namespace {

// Each line must be one whole JSON value: a blank or cut line makes json::parse throw, which fails
// the test. Empty text gives an empty vector.
std::vector<json> logLines(TestApp& t) {
    std::vector<json> out;
    std::istringstream in(testsupport::readFile(t.path("analytics.log", pf::BaseDir::Documents)));
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
}

// An App on a scripted service; the service stays readable through the App.
struct Scripted {
    // Left unstarted because the service can only be swapped through options passed to start, and
    // those are built in the constructor.
    testsupport::TestApp t{testsupport::TestApp::NotStarted{}};
    game::App* app = nullptr;
    // Not owned: the app gets the unique_ptr, so this pointer is good only while t lives.
    pf::ScriptedAnalytics* service = nullptr;

    explicit Scripted(pf::DeviceInfo device) {
        testsupport::TestAppOptions o;
        o.device = device;
        o.adjust = [this](game::AppOptions& a) {
            auto s = std::make_unique<pf::ScriptedAnalytics>();
            // Taken before the move, which leaves s null.
            service = s.get();
            a.analytics = std::move(s);
        };
        app = &t.start(std::move(o));
    }
};

bool keyForm(const std::string& key) {
    if (key.size() != 20) return false;
    // Unsigned, since isupper and isdigit are undefined for negative char values.
    for (unsigned char c : key)
        if (!std::isupper(c) && !std::isdigit(c)) return false;
    return true;
}

}  // namespace

TEST(Analytics, TheGamesEventsGoToTheSimulatorsLogWithTheirParameters) {
    TestApp t;
    struct Case {
        const char* name;
        json given, recorded;
    };
    const std::vector<Case> cases = {
        {"Controller.home", json::object(), json::object()},
        {"home", json::object(), json::object()},
        {"gacha", nullptr, json::object()},
        {"charge", json::object(), json::object()},
        {"zukan", json::object(), json::object()},
        {"story", json::object(), json::object()},
        // level is never in the record: it is left out, the rest is kept.
        {"item-get", {{"type", "purchase"}, {"level", nullptr}, {"stage", 2}},
         {{"type", "purchase"}, {"stage", 2}}},
        {"purchase", {{"product_id", "ticket_10"}}, {{"product_id", "ticket_10"}}},
        {"consumeUnmanaged", {{"result", 1}, {"reason", "ok"}}, {{"result", 1}, {"reason", "ok"}}},
        {"item-concume", {{"level", nullptr}, {"stage", 1}}, {{"stage", 1}}},
        {"ads-show", {{"type", "banner"}, {"url", "http://a/b"}}, {{"type", "banner"}, {"url", "http://a/b"}}},
        {"ads-action", {{"type", "wall"}, {"url", "http://a/c"}}, {{"type", "wall"}, {"url", "http://a/c"}}},
        {"share", {{"type", "twitter"}, {"page", "gacha"}}, {{"type", "twitter"}, {"page", "gacha"}}},
    };
    for (const auto& k : cases) t->analytics.trackEvent(k.name, k.given);
    // Called with no parameters at all, which adds one line after the table's: 13 cases give 14
    // lines.
    t->analytics.trackEvent("home");

    auto lines = logLines(t);
    // An assertion that stops the test, because the loop indexes lines by case and back() needs a
    // line to be there.
    ASSERT_EQ(lines.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(lines[i]["event"], cases[i].name);
        EXPECT_EQ(lines[i]["params"], cases[i].recorded);
        EXPECT_TRUE(lines[i]["time"].is_number());
    }
    EXPECT_EQ(lines.back()["event"], "home");
}

TEST(Analytics, StartedOnceWithThePlatformsKey) {
    Scripted android(pf::DeviceInfo::android());
    Scripted iphone(pf::DeviceInfo::iPhone());
    // Only the platform name differs from the Android device, so any other result comes from the
    // name.
    auto desktop = pf::DeviceInfo::android();
    desktop.platformName = "Linux";
    Scripted other(desktop);

    const auto& settings = android.app->settings;
    EXPECT_TRUE(keyForm(settings.analyticsApiKeyAndroid));
    EXPECT_TRUE(keyForm(settings.analyticsApiKeyIOS));
    EXPECT_NE(settings.analyticsApiKeyAndroid, settings.analyticsApiKeyIOS);
    // Comparing with a vector of one element checks the key and also that init ran exactly once.
    EXPECT_EQ(android.service->initKeys, std::vector<std::string>{settings.analyticsApiKeyAndroid});
    EXPECT_EQ(iphone.service->initKeys, std::vector<std::string>{settings.analyticsApiKeyIOS});
    EXPECT_EQ(other.service->initKeys, std::vector<std::string>{""});

    android.app->analytics.trackEvent("item-get", {{"type", "purchase"}, {"level", nullptr}});
    ASSERT_EQ(android.service->events.size(), 1u);
    EXPECT_EQ(android.service->events[0].params, (json{{"type", "purchase"}}));
}

TEST(Analytics, TheKeyIsNeverLogged) {
    // Debug options turn print on; with print silent, the loop over t.log would have no lines to
    // check.
    TestApp t(testsupport::TestAppOptions::debug());
    t->analytics.trackEvent("home");
    const std::string key = t->settings.analyticsApiKeyAndroid;
    EXPECT_EQ(testsupport::readFile(t.path("analytics.log", pf::BaseDir::Documents)).find(key),
              std::string::npos);
    for (const auto& line : t.log) EXPECT_EQ(line.find(key), std::string::npos) << line;
}
