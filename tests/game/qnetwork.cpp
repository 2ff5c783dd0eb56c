/*
 * Drives the app's request layer against a loopback server with scripted answers, or against a
 * closed port, and moves the app's clock by hand to reach retries and time limits. A 200 goes to
 * the listener and then to the answer hooks; repeated failures end in an alert and, once that is
 * closed, in the final callback; a cancel silences both. The state kept for a URL has two
 * counters: count1 for attempts without a status, count2 for answers that failed. Tests alternate
 * settle(), which lets an answer in, with advance(), which fires the timers, so an answer must be
 * in before the clock moves on to its retry.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_app.h"
#include "loopback_server.h"
#include "road_support.h"
#include "Controller/start.h"

using roadtest::Answer;
using roadtest::Received;
using roadtest::ScriptedServer;
using roadtest::settle;
using testsupport::TestApp;
using testsupport::TestAppOptions;
using json = nlohmann::json;

namespace {

// Title and text of the alert shown when a request is given up. Both kinds of failure, bad answers
// and no status, end in this same alert.
const std::pair<std::string, std::string> kFailureAlert = {"通信エラー", "電波のいい環境で再度お試し下さい。"};

// The host has to be set before the app is built, because url() reads the finished base address
// from the app's settings.
TestAppOptions at(const std::string& host, bool debug = false) {
    TestAppOptions o = debug ? TestAppOptions::debug() : TestAppOptions();
    o.apiHost = host;
    return o;
}

// Request state is looked up by the full URL, so a test must hand the same string to request() and
// to state().
std::string url(TestApp& t, const std::string& path = "test/path.php") { return t->settings.urlBase + path; }

// Records the calls of the answer hooks, in order.
std::vector<std::string>& recordHooks(TestApp& t, std::vector<std::string>& calls) {
    // The hooks keep a reference to the vector, so it must live as long as an answer can still
    // arrive. get<std::string>() throws on a value that is no string, so a null or false that
    // reached a hook would not pass unnoticed.
    t->showRemotePopup = [&calls](const json& u) { calls.push_back("popup:" + u.get<std::string>()); };
    t->showRemoteAds = [&calls](const json& s) { calls.push_back("ads:" + s.get<std::string>()); };
    // This replaces the real logout, so a test of what logging out clears must not call
    // recordHooks().
    t->logout = [&calls] { calls.push_back("logout"); };
    return calls;
}

std::string boundaryOfBody(const std::string& body) {
    // The body starts with CR LF CR LF "--" and the boundary.
    const auto start = body.find("--") + 2;
    // Takes the text between the first "--" and the next line end. For "\r\n\r\n--abc\r\n" the
    // dashes are at 4, start is 6, the line end is at 9, and the 3 characters "abc" come back.
    return body.substr(start, body.find("\r\n", start) - start);
}

}  // namespace

// One plain successful call, followed from the listener and hooks to the bytes the server
// received.
TEST(QNetwork, A200CallsTheListenerOnceThenTheHooks) {
    ScriptedServer server([](const Received&, int) {
        return Answer{200, R"({"result":"ok","remote_popup":"http://popup/list.json","ads_type":"interstitial"})"};
    });
    TestApp t(at(server.host()));
    std::vector<std::string> calls;
    recordHooks(t, calls);
    int events = 0;
    t->qnetwork.request(url(t), "POST",
                        [&](const pf::HttpEvent& e) {
                            ++events;
                            EXPECT_EQ(e.status, 200);
                            EXPECT_FALSE(e.isError);
                            // Written to the same vector as the hooks, so one list shows the order
                            // of listener and hooks.
                            calls.push_back("listener:" + e.response);
                        },
                        {{"platform", "Android"}, {"ver", 1}, {"uid", nullptr}});
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(events, 1);
    ASSERT_EQ(calls.size(), 3u);
    // rfind() from position 0 can match only at the start, which makes this a "begins with" check.
    EXPECT_EQ(calls[0].rfind("listener:{\"result\":\"ok\"", 0), 0u);
    EXPECT_EQ(calls[1], "popup:http://popup/list.json");
    EXPECT_EQ(calls[2], "ads:interstitial");

    // What went out: the fields (a null one left out) and exactly our headers.
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "test/path.php");
    ASSERT_TRUE(got[0].parsed);
    // The number 1 arrives as the text "1", since form fields carry text.
    EXPECT_EQ(got[0].fields, (gameserver::FormFields{{"platform", "Android"}, {"ver", "1"}}));
    const auto& h = got[0].headers;
    EXPECT_EQ(h.find("MIME-Version")->second, "1.0");
    // The expected boundary is read from the body because it changes with each attempt; what
    // matters is that header and body agree.
    EXPECT_EQ(h.find("Content-Type")->second, "multipart/form-data; boundary=" + boundaryOfBody(got[0].body));
    EXPECT_EQ(h.find("Content-Length")->second, std::to_string(got[0].body.size()));
    EXPECT_EQ(h.count("User-Agent"), 0u);
    // The lookup above shows one entry only; the count is what would reveal a second
    // Content-Length.
    EXPECT_EQ(h.count("Content-Length"), 1u);

    // Answered: no more attempts, no alert, whatever the timers do.
    t->runtime.advance(120000);
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(server.count(), 1u);
    EXPECT_TRUE(t->systemUI.alerts().empty());
}

// An empty listener fails before anything is sent or stored: no HTTP call is recorded, and the URL
// has no state, which state() reports as a null pointer.
TEST(QNetwork, MissingListenerStopsTheCall) {
    TestApp t;
    EXPECT_EQ(testsupport::assertionMessage([&] { t->qnetwork.request(url(t), "POST", {}, json::object()); }),
              "Error: Not found Listener ");
    EXPECT_TRUE(t->http.history().empty());
    EXPECT_EQ(t->qnetwork.state(url(t)), nullptr);
}

// Runs a table of answers through a 200 and compares the hooks called. The listener hears every
// one of them once, even those that call no hook.
TEST(QNetwork, HooksFollowTheAnswer) {
    struct Case {
        std::string answer;
        bool debug;
        std::vector<std::string> calls;
    };
    // A true forced_logout replaces both other hooks, while false changes nothing. Debug mode
    // drops the popup but keeps the ads. Null or false values count as absent, and an array or
    // text that is no JSON calls no hook, even with an ads_type inside.
    const std::vector<Case> cases = {
        {R"({"remote_popup":"u","ads_type":"s"})", false, {"popup:u", "ads:s"}},
        {R"({"remote_popup":"u","ads_type":"s","forced_logout":true})", false, {"logout"}},
        {R"({"remote_popup":"u","ads_type":"s","forced_logout":false})", false, {"popup:u", "ads:s"}},
        {R"({"remote_popup":"u","ads_type":"s"})", true, {"ads:s"}},
        {R"({"remote_popup":"u"})", false, {"popup:u"}},
        {R"({"ads_type":"rewardedVideo"})", false, {"ads:rewardedVideo"}},
        {R"({"remote_popup":null,"ads_type":false})", false, {}},
        {R"({"result":"success"})", false, {}},
        {R"([{"ads_type":"s"}])", false, {}},
        {"not json {\"ads_type\":\"s\"}", false, {}},
    };
    std::string body;
    // The server holds body by reference, so a single server gives each case its own answer,
    // provided body is set before the request goes out.
    ScriptedServer server([&body](const Received&, int) { return Answer{200, body}; });
    for (const auto& c : cases) {
        body = c.answer;
        TestApp t(at(server.host(), c.debug));
        std::vector<std::string> calls;
        recordHooks(t, calls);
        int heard = 0;
        t->qnetwork.request(url(t), "POST", [&](const pf::HttpEvent&) { ++heard; }, json::object());
        ASSERT_TRUE(settle(*t));
        EXPECT_EQ(heard, 1) << c.answer;
        EXPECT_EQ(calls, c.calls) << c.answer << " debug " << c.debug;
        if (c.debug) {
            bool logged = false;
            // The tabs around the name matter: in the raw answer ads_type stands between quotes,
            // so a log line that merely repeats the answer does not match.
            for (const auto& line : t.log) logged = logged || line.find("\tads_type\t") != std::string::npos;
            EXPECT_TRUE(logged);
        }
    }
}

// Uses the app's own logout, without recordHooks(), and checks what it leaves behind, with and
// without a start scene to go to.
TEST(QNetwork, ForcedLogoutClearsTheProfileAndReturnsToTheStartScene) {
    ScriptedServer server([](const Received&, int) { return Answer{200, R"({"forced_logout":true})"}; });
    for (bool startRegistered : {true, false}) {
        TestApp t(at(server.host()));
        int starts = 0;
        // A stand-in start scene, or none at all (an empty factory).
        pf::SceneManager::Factory factory;
        if (startRegistered) {
            factory = [&starts](pf::SceneManager& m) {
                ++starts;
                return m.newScene();
            };
        }
        t->scenes.registerScene(game::StartScene::kPath, factory);
        // The saved file and the profile in memory are both filled first; otherwise the checks
        // that they are cleared would pass without any logout.
        t->lib.writeText("userInfo.txt", R"({"uid":"1","token":"t"})");
        t->userInfoData = {{"id", "1"}, {"token", "t"}};
        t->qnetwork.request(url(t), "POST", [](const pf::HttpEvent&) {}, json::object());
        ASSERT_TRUE(settle(*t));
        EXPECT_FALSE(t->files.exists("userInfo.txt", pf::BaseDir::Documents));
        EXPECT_EQ(t->userInfoData, json::object());
        // With an empty factory no scene is entered and the name stays "", yet file and profile
        // are cleared just the same.
        EXPECT_EQ(t->scenes.getCurrentSceneName(), startRegistered ? game::StartScene::kPath : "");
        EXPECT_EQ(starts, startRegistered ? 1 : 0);
    }
}

// Follows a request through ten answers of 500: nine waits of 6 s, then the alert instead of an
// eleventh attempt.
TEST(QNetwork, OtherStatusesAreRetriedSixSecondsApartAndAlertedAtTheTenth) {
    ScriptedServer server([](const Received&, int) { return Answer{500, "{}"}; });
    TestApp t(at(server.host()));
    int heard = 0, finalFailures = 0;
    const std::string u = url(t);
    t->qnetwork.request(u, "POST", [&](const pf::HttpEvent&) { ++heard; }, {{"uid", "7"}},
                        [&] { ++finalFailures; });
    // On pass n the nth answer comes in and count2 is n. The clock then stops 1 ms short of 6 s,
    // where still n requests have been made, and the last millisecond makes it n + 1.
    for (int n = 1; n <= 10; ++n) {
        ASSERT_TRUE(settle(*t));
        ASSERT_EQ(t->qnetwork.state(u)->count2, n);
        ASSERT_EQ(server.count(), static_cast<std::size_t>(n));
        // The tenth failure schedules nothing, so there is no retry to time after it.
        if (n == 10) break;
        EXPECT_TRUE(t->systemUI.alerts().empty());
        t->runtime.advance(5999);
        // The app's own history is read here because it shows an attempt as soon as it starts,
        // while the server's count has to wait for the connection.
        EXPECT_EQ(t->http.history().size(), static_cast<std::size_t>(n)) << "attempt " << n + 1 << " early";
        t->runtime.advance(1);
        EXPECT_EQ(t->http.history().size(), static_cast<std::size_t>(n + 1)) << "attempt " << n + 1 << " late";
    }
    // The two counters are separate: an answer with a bad status leaves count1 alone.
    EXPECT_EQ(t->qnetwork.state(u)->count1, 0);
    EXPECT_EQ(roadtest::alerts(*t), (std::vector<std::pair<std::string, std::string>>{kFailureAlert}));
    EXPECT_EQ(t->systemUI.alerts()[0].buttons, std::vector<std::string>{"OK"});
    t->runtime.advance(120000);
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(server.count(), 10u);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(finalFailures, 0);  // told only once the alert is closed
    // Button 1 is the alert's only one, OK.
    ASSERT_TRUE(t->systemUI.clickTopAlert(1));
    EXPECT_EQ(finalFailures, 1);
    EXPECT_EQ(heard, 0);

    // Every attempt carried a body with a boundary of its own.
    std::vector<std::string> boundaries;
    for (const auto& r : server.received()) {
        EXPECT_TRUE(r.parsed);
        EXPECT_EQ(r.fields.at("uid"), "7");
        const std::string b = boundaryOfBody(r.body);
        EXPECT_EQ(r.headers.find("Content-Type")->second, "multipart/form-data; boundary=" + b);
        // Compared with each earlier boundary, not just the previous one, so a repeat anywhere
        // among the ten attempts fails.
        for (const auto& seen : boundaries) EXPECT_NE(b, seen);
        boundaries.push_back(b);
    }
}

// The same course for attempts that get no status at all, with their own limits: 50 ms between
// attempts and the alert at the hundredth.
TEST(QNetwork, NoStatusIsRetriedAfterFiftyMsAndAlertedAtTheHundredth) {
    // Nothing listens on a closed port, so connecting fails without a status. Debug mode is on for
    // the log lines counted at the end.
    TestApp t(at("127.0.0.1:" + std::to_string(testsupport::closedPort()), true));
    int heard = 0;
    const std::string u = url(t);
    t->qnetwork.request(u, "POST", [&](const pf::HttpEvent&) { ++heard; }, json::object());
    for (int n = 1; n <= 100; ++n) {
        ASSERT_TRUE(settle(*t));
        ASSERT_EQ(t->qnetwork.state(u)->count1, n);
        if (n == 100) break;
        ASSERT_TRUE(t->systemUI.alerts().empty()) << n;
        // The hundredth attempt starts after 99 waits of 50 ms, at 4950 ms, so the first attempt's
        // 30 s timer has no part in these failures.
        t->runtime.advance(49);
        ASSERT_EQ(t->http.history().size(), static_cast<std::size_t>(n));
        t->runtime.advance(1);
        ASSERT_EQ(t->http.history().size(), static_cast<std::size_t>(n + 1));
    }
    EXPECT_EQ(roadtest::alerts(*t), (std::vector<std::pair<std::string, std::string>>{kFailureAlert}));
    // Passes the 30 s timers as well; neither they nor a retry may start attempt 101.
    t->runtime.advance(60000);
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(t->http.history().size(), 100u);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(t->qnetwork.state(u)->count2, 0);
    std::size_t logged = 0;
    // The comparison adds 1 for a line that holds the text and 0 otherwise. One such line is
    // expected per failed attempt.
    for (const auto& line : t.log) logged += line.find("\tnetwork error!!\t") != std::string::npos;
    EXPECT_EQ(logged, 100u);
}

// The last attempt before the limit can still succeed, and then there is no alert.
TEST(QNetwork, NinetyNineAttemptsWithoutStatusThenA200CallTheListener) {
    const int port = testsupport::closedPort();
    TestApp t(at("127.0.0.1:" + std::to_string(port)));
    int heard = 0;
    const std::string u = url(t);
    t->qnetwork.request(u, "POST", [&](const pf::HttpEvent& e) { heard += e.status == 200; }, json::object());
    for (int n = 1; n <= 99; ++n) {
        ASSERT_TRUE(settle(*t));
        ASSERT_EQ(t->qnetwork.state(u)->count1, n);
        // The last pass leaves the clock alone, so the hundredth attempt is still 50 ms away while
        // the server is opened.
        if (n < 99) t->runtime.advance(50);
    }
    // The server comes up on that port before the hundredth attempt.
    ScriptedServer server({}, port);
    t->runtime.advance(50);
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(server.count(), 1u);
    EXPECT_EQ(t->http.history().size(), 100u);
    // Success does not reset the counter; it keeps the 99 failures.
    EXPECT_EQ(t->qnetwork.state(u)->count1, 99);
    EXPECT_TRUE(t->systemUI.alerts().empty());
}

// A timer set by an attempt runs for 30 s and then cuts off whichever attempt is the URL's latest,
// not necessarily its own.
TEST(QNetwork, TheFirstAttemptsTimerCutsOffTheLatestAttemptWhichIsTriedAgain) {
    // Four answers of 500, 6 s apart; the fifth attempt (at 24 s) hangs and
    // every later one answers 500 again.
    ScriptedServer server([](const Received&, int n) {
        Answer a{500, "{}"};
        // n counts from 0, so 4 is the fifth request.
        a.hold = n == 4;
        return a;
    });
    TestApp t(at(server.host()));
    const std::string u = url(t);
    int heard = 0, finalFailures = 0;
    t->qnetwork.request(u, "POST", [&](const pf::HttpEvent&) { ++heard; }, json::object(),
                        [&] { ++finalFailures; });
    // Four passes of 6 s bring the clock to 24 s, the moment the fifth attempt starts.
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(settle(*t));
        t->runtime.advance(6000);
    }
    // The held attempt cannot finish, so the wait is for its arrival at the server instead of for
    // its answer.
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == 5; }));
    t->runtime.advance(5999);  // 29 999 ms after the first attempt
    EXPECT_EQ(t->http.pending(), 1u);
    t->runtime.advance(1);
    // Cut off, and counted as an attempt that got no status...
    EXPECT_EQ(t->http.pending(), 0u);
    EXPECT_EQ(t->qnetwork.state(u)->count1, 1);
    server.release();
    // ...so it is tried again 50 ms later, and the request goes on to its
    // tenth answer other than 200 and the alert.
    t->runtime.advance(49);
    EXPECT_EQ(t->http.pending(), 0u);
    EXPECT_EQ(server.count(), 5u);
    t->runtime.advance(1);
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == 6; }));
    // Four answers of 500 came before the cut-off. These five passes bring in the fifth to ninth,
    // and the settle() after the loop the tenth.
    for (int n = 5; n <= 9; ++n) {
        ASSERT_TRUE(settle(*t));
        t->runtime.advance(6000);
    }
    ASSERT_TRUE(settle(*t));
    // Ten answers of 500 plus the attempt that was cut off. That one counts in count1 only and
    // does not use up one of the ten.
    EXPECT_EQ(server.count(), 11u);
    EXPECT_EQ(heard, 0);
    ASSERT_EQ(t->systemUI.alerts().size(), 1u);
    EXPECT_EQ(t->systemUI.alerts()[0].title, kFailureAlert.first);
    EXPECT_EQ(finalFailures, 0);
    t->systemUI.clickTopAlert(1);
    EXPECT_EQ(finalFailures, 1);
}

// Three requests to one URL: A at 0 s, B at 10 s, C at 31 s. A's timers would end at 30 s and 36
// s, B's first at 40 s. Only the 36 s one is cancelled, by A's 200, so the other two hit the
// request that came later.
TEST(QNetwork, A200CancelsOnlyTheLatestTimerAndEarlierTimersOutliveTheirRequest) {
    // A: 500 at 0 s, 200 at 6 s. Every later attempt hangs until release.
    ScriptedServer server([](const Received&, int n) {
        if (n == 0) return Answer{500, "{}"};
        if (n == 1) return Answer{200, R"({"result":"ok"})"};
        Answer a;
        a.hold = true;
        return a;
    });
    TestApp t(at(server.host()));
    const std::string u = url(t);
    int heardA = 0, heardB = 0, heardC = 0;
    t->qnetwork.request(u, "POST", [&](const pf::HttpEvent&) { ++heardA; }, json::object());
    ASSERT_TRUE(settle(*t));
    t->runtime.advance(6000);
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(heardA, 1);  // its 6 s attempt's timer is cancelled, the first one's is not

    t->runtime.advance(4000);  // 10 s
    t->qnetwork.request(u, "POST", [&](const pf::HttpEvent&) { ++heardB; }, json::object());
    // A had left count2 at 1, so 0 shows that B did not take over A's counters.
    EXPECT_EQ(t->qnetwork.state(u)->count2, 0);  // a fresh state for the URL
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == 3; }));
    t->runtime.advance(19999);  // 29.999 s
    EXPECT_EQ(t->http.pending(), 1u);
    t->runtime.advance(1);  // 30 s: A's first timer cuts off B, which tries again
    EXPECT_EQ(t->http.pending(), 0u);
    t->runtime.advance(50);
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == 4; }));
    EXPECT_EQ(t->http.pending(), 1u);

    t->runtime.advance(950);  // 31 s
    t->qnetwork.request(u, "POST", [&](const pf::HttpEvent&) { ++heardC; }, json::object());
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == 5; }));
    t->runtime.advance(5000);  // 36 s: A's second timer was cancelled by its 200
    // B's second attempt and C's first are both open. Had the 36 s timer survived, it would have
    // cut off C, the latest.
    EXPECT_EQ(t->http.pending(), 2u);
    t->runtime.advance(3999);
    EXPECT_EQ(t->http.pending(), 2u);
    t->runtime.advance(1);  // 40 s: B's first timer cuts off C, which tries again
    // What is left is B's second attempt: the timer spares it because C's attempt is newer,
    // although B set the timer.
    EXPECT_EQ(t->http.pending(), 1u);
    t->runtime.advance(50);
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == 6; }));

    server.release();
    // The held answers now go out and both listeners are called, so being cut off once cost
    // neither request its result.
    ASSERT_TRUE(t->runtime.waitFor([&] { return heardB == 1 && heardC == 1; }));
    t->runtime.advance(120000);
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(heardA, 1);
    // Two attempts for each of the three requests.
    EXPECT_EQ(server.count(), 6u);
    EXPECT_TRUE(t->systemUI.alerts().empty());
}

TEST(QNetwork, AnAnswerNestedTooDeeplyIsTakenAsAFailedOne) {
    // The brackets balance, so the answer is valid JSON and its depth alone is what gets it
    // refused.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    ScriptedServer server([&](const Received&, int n) {
        if (n == 0) return Answer{200, R"({"result":"success","profile":)" + deep + "}"};
        return Answer{200, R"({"result":"success"})"};
    });
    TestApp t(at(server.host()));
    std::vector<std::string> heard;
    t->qnetwork.request(url(t), "POST", [&](const pf::HttpEvent& e) { heard.push_back(e.response); },
                        json::object());
    ASSERT_TRUE(settle(*t));
    EXPECT_TRUE(heard.empty());
    // Counted in count2 although the status was 200, which gives it the 6 s wait and not the 50 ms
    // one.
    EXPECT_EQ(t->qnetwork.state(url(t))->count2, 1);
    t->runtime.advance(6000);  // retried like an answer other than 200
    ASSERT_TRUE(settle(*t));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], R"({"result":"success"})");
}

// Cancels during the wait between two attempts, when no HTTP call is open and just the retry is
// pending.
TEST(QNetwork, ACancelledRequestMakesNoRetryAndCallsNothing) {
    ScriptedServer server([](const Received&, int) { return Answer{500, R"({"ads_type":"s"})"}; });
    TestApp t(at(server.host()));
    std::vector<std::string> calls;
    recordHooks(t, calls);
    const std::string u = url(t);
    game::RequestHandle handle = t->qnetwork.request(
        u, "POST", [&](const pf::HttpEvent&) { calls.push_back("listener"); }, json::object(),
        [&] { calls.push_back("final"); });
    EXPECT_TRUE(handle.active());
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(t->qnetwork.state(u)->count2, 1);
    handle.cancel();  // while it waits 6 s for the retry
    EXPECT_FALSE(handle.active());
    handle.cancel();  // twice is harmless
    t->runtime.advance(120000);
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(server.count(), 1u);
    // Covers the hooks, the listener and the final callback together, as all of them write to
    // calls.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(t->systemUI.alerts().empty());
    EXPECT_EQ(t->qnetwork.state(u)->count2, 1);
    // A handle that belongs to no request is inactive, and cancelling it does nothing.
    EXPECT_FALSE(game::RequestHandle().active());
    game::RequestHandle().cancel();
}

// Cancelling stops the request but not its 30 s timer, which goes on to act on the next request to
// the same URL.
TEST(QNetwork, ACancelledRequestsTimerStillCutsOffTheURLsLatestAttempt) {
    // Every attempt hangs until release.
    ScriptedServer server([](const Received&, int) {
        Answer a;
        a.hold = true;
        return a;
    });
    TestApp t(at(server.host()));
    const std::string u = url(t);
    int heardA = 0, heardB = 0;
    auto a = t->qnetwork.request(u, "POST", [&](const pf::HttpEvent&) { ++heardA; }, json::object());
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == 1; }));
    a.cancel();
    // The cancel closes the open attempt at once, even though the server still holds its answer.
    EXPECT_EQ(t->http.pending(), 0u);
    t->runtime.advance(10000);
    t->qnetwork.request(u, "POST", [&](const pf::HttpEvent&) { ++heardB; }, json::object());
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == 2; }));
    t->runtime.advance(20000);  // 30 s: A's timer cuts off B, which is tried again
    // B started at 10 s and would reach its own limit at 40 s, so a cut-off at 30 s can only come
    // from A's timer. It is counted in B's state.
    EXPECT_EQ(t->qnetwork.state(u)->count1, 1);
    t->runtime.advance(50);
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == 3; }));
    server.release();
    ASSERT_TRUE(t->runtime.waitFor([&] { return heardB == 1; }));
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(heardA, 0);
}

// A request that has been given up is inactive, but its final callback still waits for the alert
// to be closed. A cancel in between must drop that callback.
TEST(QNetwork, CancelledAfterTheFinalAlertTheCallbackIsNotCalled) {
    ScriptedServer server([](const Received&, int) { return Answer{500, "{}"}; });
    TestApp t(at(server.host()));
    int finalFailures = 0;
    auto handle = t->qnetwork.request(url(t), "POST", [](const pf::HttpEvent&) {}, json::object(),
                                      [&] { ++finalFailures; });
    for (int n = 1; n <= 10; ++n) {
        ASSERT_TRUE(settle(*t));
        if (n < 10) t->runtime.advance(6000);
    }
    ASSERT_EQ(t->systemUI.alerts().size(), 1u);
    EXPECT_FALSE(handle.active());  // given up
    handle.cancel();
    ASSERT_TRUE(t->systemUI.clickTopAlert(1));
    EXPECT_EQ(finalFailures, 0);
}

TEST(QNetwork, AListenerThatCancelsItsRequestStopsTheHooks) {
    ScriptedServer server([](const Received&, int) {
        return Answer{200, R"({"remote_popup":"u","ads_type":"s"})"};
    });
    TestApp t(at(server.host()));
    std::vector<std::string> calls;
    recordHooks(t, calls);
    // Declared before the request so that the listener can refer to it. The assignment is complete
    // by the time the answer arrives.
    game::RequestHandle handle;
    handle = t->qnetwork.request(url(t), "POST",
                                 [&](const pf::HttpEvent&) {
                                     calls.push_back("listener");
                                     EXPECT_FALSE(handle.active());  // answered
                                     // The handle is already inactive here, yet the cancel still
                                     // counts: it keeps the popup and ads hooks from running after
                                     // the listener.
                                     handle.cancel();
                                 },
                                 json::object());
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(calls, std::vector<std::string>{"listener"});
}

// signedCall() adds to the caller's fields and hands the listener decoded JSON, where request()
// hands it the raw event.
TEST(QNetwork, ASignedCallAddsTheProfilesTokenAndUidAndDecodesTheAnswerOnce) {
    std::string body = R"({"result":"success","ads_type":"s"})";
    ScriptedServer server([&body](const Received&, int) { return Answer{200, body}; });
    TestApp t(at(server.host()));
    std::vector<std::string> calls;
    recordHooks(t, calls);
    struct Case {
        json profile;
        json fields;
        gameserver::FormFields sent;
    };
    // The profile's id is sent as uid and its token as token; other entries such as item stay
    // behind. A null or missing value is left out, and a null profile acts like an empty one.
    const std::vector<Case> cases = {
        {{{"id", "12"}, {"token", "tk"}, {"item", 3}}, {{"product_id", "p"}},
         {{"product_id", "p"}, {"token", "tk"}, {"uid", "12"}}},
        {{{"id", 12}}, json::object(), {{"uid", "12"}}},  // no token: none sent
        {json::object(), {{"a", 1}}, {{"a", "1"}}},
        {nullptr, {{"a", 1}}, {{"a", "1"}}},
        {{{"id", nullptr}, {"token", "tk"}}, json::object(), {{"token", "tk"}}},
        // The caller's own field of that name is kept.
        {{{"id", "12"}, {"token", "tk"}}, {{"uid", "other"}}, {{"token", "tk"}, {"uid", "other"}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        t->userInfoData = cases[i].profile;
        std::vector<json> heard;
        t->qnetwork.signedCall("item/get_item.php", cases[i].fields, [&](const json& a) { heard.push_back(a); });
        ASSERT_TRUE(settle(*t));
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0], json::parse(body));
        const auto got = server.received();
        // The server keeps the requests of all the cases, so the last entry is the current one.
        EXPECT_EQ(got.back().path, "item/get_item.php");
        EXPECT_EQ(got.back().fields, cases[i].sent) << i;
    }
    EXPECT_EQ(calls.size(), cases.size());  // the hooks saw the same answer

    // An answer that is no JSON reaches the listener as a discarded value.
    body = "<html>busy</html>";
    std::vector<json> heard;
    // The profile of the last case, with id and token, is still set. That the server gets just
    // token "x" shows that call() adds nothing to its fields.
    t->qnetwork.call("user/init.php", {{"token", "x"}}, [&](const json& a) { heard.push_back(a); });
    ASSERT_TRUE(settle(*t));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].is_discarded());
    EXPECT_EQ(server.received().back().fields, (gameserver::FormFields{{"token", "x"}}));
    EXPECT_EQ(testsupport::assertionMessage([&] { t->qnetwork.signedCall("a.php", json::object(), {}); }),
              "Error: Not found Listener ");
}
