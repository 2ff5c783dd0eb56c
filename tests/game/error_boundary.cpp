// The event loop as an error boundary, in a whole App: an exception escaping
// any callback the loop makes is logged where print writes, and everything
// else due still runs.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_app.h"
#include "road_support.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/qnetwork/qnetwork.h"

using json = nlohmann::json;
using roadtest::ScriptedServer;
using roadtest::settle;
using testsupport::TestApp;
using testsupport::TestAppOptions;

namespace {

// Counts lines equal to the whole text, not lines containing it. Comparing the result with 1
// therefore catches an error logged twice as well as one with a wrong prefix.
int logged(const TestApp& t, const std::string& line) {
    return static_cast<int>(std::count(t.log.begin(), t.log.end(), line));
}

}  // namespace

TEST(ErrorBoundary, ANetworkCompletionThatThrowsStopsOnlyItself) {
    ScriptedServer server;
    TestAppOptions o;  // print off: the error is logged all the same
    // Set before the app is built, since the options are handed over in its constructor.
    o.apiHost = server.host();
    TestApp t(o);
    int second = 0;
    t->qnetwork.request(t->settings.urlBase + "a.php", "POST",
                        [](const pf::HttpEvent&) { throw std::runtime_error("answer broke"); }, json::object());
    // Sent after the request whose completion throws, to show that its answer is still delivered.
    t->qnetwork.request(t->settings.urlBase + "b.php", "POST", [&](const pf::HttpEvent&) { ++second; },
                        json::object());
    // Runs the loop until the network work has settled; an exception escaping it would end the
    // test here.
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(logged(t, "uncaught exception in network completion: answer broke"), 1);
}

TEST(ErrorBoundary, ATransitionCompletionThatThrowsLetsTheOthersFinish) {
    TestApp t;
    auto a = t->display.createRect(nullptr, 0, 0, 10, 10);
    auto b = t->display.createRect(nullptr, 0, 0, 10, 10);
    pf::TweenOptions move;
    move.time = 100;
    move.x = 50;
    move.onComplete = [](const pf::ObjectPtr&) { throw std::runtime_error("tween broke"); };
    t->transitions.to(a, move);
    bool bDone = false;
    move.onComplete = [&](const pf::ObjectPtr&) { bDone = true; };
    // Both moves last 100 ms and start at the same moment, so they end together, and the throwing
    // completion must not keep the other from its final position or its callback.
    t->transitions.to(b, move);
    t->runtime.advance(200);
    EXPECT_TRUE(bDone);
    EXPECT_EQ(b->x, 50);
    EXPECT_EQ(logged(t, "uncaught exception in transition completion: tween broke"), 1);
}

TEST(ErrorBoundary, ATouchOrTapListenerThatThrowsCountsAsNotClaiming) {
    TestApp t;
    auto below = t->display.createRect(nullptr, 0, 0, 100, 100);
    // Made last, so it lies on top and its listeners are asked first.
    auto above = t->display.createRect(nullptr, 0, 0, 100, 100);
    std::vector<std::string> heard;
    below->addTap([&](pf::TouchEvent&) {
        heard.push_back("below");
        return true;
    });
    // The return type is spelled out because a lambda that only throws would be deduced as void,
    // which does not fit a listener returning bool.
    above->addTap([&](pf::TouchEvent&) -> bool { throw std::runtime_error("tap broke"); });
    above->addTouch([&](pf::TouchEvent&) -> bool { throw std::runtime_error("touch broke"); });
    below->addTouch([&](pf::TouchEvent& e) {
        heard.push_back("touch-" + e.phase);
        return true;
    });
    // True here comes from the lower rectangle: the listener that threw counts as having returned
    // false, so the event goes on to the object beneath.
    EXPECT_TRUE(t->screen.dispatchTap(50, 50));
    EXPECT_TRUE(t->screen.dispatchTouch("began", 50, 50));
    EXPECT_EQ(heard, (std::vector<std::string>{"below", "touch-began"}));
    EXPECT_EQ(logged(t, "uncaught exception in tap listener: tap broke"), 1);
    EXPECT_EQ(logged(t, "uncaught exception in touch listener: touch broke"), 1);
}

TEST(ErrorBoundary, SystemCallbacksThatThrowAreLogged) {
    TestApp t;
    // An alert's completion.
    t->systemUI.showAlert("t", "m", {"OK"}, [](const pf::AlertEvent&) { throw std::runtime_error("alert broke"); });
    EXPECT_TRUE(t->systemUI.clickTopAlert(1));
    // The alert is closed even though its listener threw, so it cannot stay on screen and be
    // answered again.
    EXPECT_TRUE(t->systemUI.alerts().empty());
    EXPECT_EQ(logged(t, "uncaught exception in alert listener: alert broke"), 1);

    // App events: the next listener still hears the resume.
    int resumes = 0;
    t->appEvents.addListener(std::make_shared<std::function<void(const pf::SystemEvent&)>>(
        [](const pf::SystemEvent&) { throw std::runtime_error("resume broke"); }));
    t->appEvents.addListener(
        std::make_shared<std::function<void(const pf::SystemEvent&)>>([&](const pf::SystemEvent&) { ++resumes; }));
    // The throwing listener was added before the counting one, and the count shows that the rest
    // of the list is still called.
    t->appEvents.emitResume();
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(logged(t, "uncaught exception in app event listener: resume broke"), 1);

    // A store answer, handed over by the loop, with a timer due after it.
    ASSERT_NE(t->store, nullptr);
    t->store->loadProducts({"a"}, [](const pf::ProductsEvent&) { throw std::runtime_error("store broke"); });
    bool timer = false;
    // Due at once and set after the store request, so a store error that broke off the loop's turn
    // would leave this flag false.
    t->runtime.performWithDelay(0, [&](const pf::TimerEvent&) { timer = true; });
    t->runtime.advance(1);
    EXPECT_TRUE(timer);
    EXPECT_EQ(logged(t, "uncaught exception in posted task: store broke"), 1);
}
