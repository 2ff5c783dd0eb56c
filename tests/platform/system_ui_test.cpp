/*
 * Drives alerts, web views, web popups and URL opening on a virtual clock that the tests advance
 * themselves. What the system shows is drawn in the display's overlay, above a game rectangle
 * whose counters tell which touches get through. Listeners copy events into a vector, so order,
 * ids and indexes can be checked once a call has returned. The browser is either off or replaced
 * by a recorder.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/system_ui.h"

using namespace pf;

namespace {

// Members are built in declaration order, so runtime and display have to stand before ui, which
// takes both. GoogleTest makes a new fixture for each test, so events and the counters start empty
// and at 0.
struct SystemUITest : ::testing::Test {
    Runtime runtime{Runtime::Clock::Virtual};
    Display display;
    SystemUI ui{runtime, display};
    std::vector<AlertEvent> events;
    AlertListener record() {
        return [this](const AlertEvent& e) { events.push_back(e); };
    }
    // A game object covering the whole content area, counting what reaches it.
    int stageTouches = 0, stageTaps = 0;
    // Touches and taps are counted separately. A count of 0 means the overlay kept that kind of
    // input to itself.
    ObjectPtr gameBackground() {
        auto bg = display.newRect(nullptr, 0, 0, 640, 1136);
        bg->addTouch([this](TouchEvent&) { stageTouches++; return true; });
        bg->addTap([this](TouchEvent&) { stageTaps++; return true; });
        return bg;
    }
    static Point centre(const ObjectPtr& o) {
        Bounds b = o->contentBounds();
        return {(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2};
    }
};

}  // namespace

TEST_F(SystemUITest, TwoAlertsStackAndClickingOneLeavesTheOther) {
    AlertId first = ui.showAlert("Title", "First message", {"No", "Yes"}, record());
    AlertId second = ui.showAlert("", "Second message", {"OK"}, record());
    ASSERT_NE(first, second);
    // A copy taken while both alerts are open. It still lists two after a click, so later counts
    // ask ui.alerts() again, while its view pointers let the test look at a closed alert's view.
    auto open = ui.alerts();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].id, first);
    EXPECT_EQ(open[0].buttons, (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(open[1].id, second);
    EXPECT_EQ(open[1].title, "");
    EXPECT_EQ(open[1].message, "Second message");
    // Newest on top.
    EXPECT_EQ(display.overlay().children().back(), open[1].view);

    EXPECT_FALSE(ui.clickAlert(first, 3));  // no such button: nothing happens
    // Buttons are numbered from 1 in the order given, so 2 is "Yes". The refused click on 3 added
    // no event, which is why exactly one is expected here.
    EXPECT_TRUE(ui.clickAlert(first, 2));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, "clicked");
    EXPECT_EQ(events[0].index, 2);
    EXPECT_EQ(events[0].id, first);
    EXPECT_TRUE(open[0].view->removed());
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_EQ(ui.alerts()[0].id, second);
    EXPECT_TRUE(open[1].view->onStage());
    EXPECT_FALSE(ui.clickAlert(first, 1));  // already closed

    EXPECT_TRUE(ui.clickTopAlert(1));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].id, second);
    EXPECT_EQ(events[1].index, 1);
    EXPECT_TRUE(ui.alerts().empty());
    EXPECT_FALSE(ui.clickTopAlert(1));
}

// 0 and 4 lie just outside the range. The throw must leave nothing behind, since the caller gets
// no id to close a half-made alert with.
TEST_F(SystemUITest, ButtonCountsOutsideOneToThreeThrow) {
    EXPECT_THROW(ui.showAlert("t", "m", {}, record()), std::invalid_argument);
    EXPECT_THROW(ui.showAlert("t", "m", {"a", "b", "c", "d"}, record()), std::invalid_argument);
    EXPECT_TRUE(ui.alerts().empty());
    EXPECT_TRUE(display.overlay().children().empty());
}

TEST_F(SystemUITest, TappingADrawnButtonClicksIt) {
    gameBackground();
    // Each round adds one event and taps the last button, so the event count and the button index
    // both equal count: with three buttons, B3 reports index 3 as the third event. Two buttons go
    // without a title, which covers that layout too.
    for (int count = 1; count <= 3; count++) {
        std::vector<std::string> buttons;
        for (int i = 1; i <= count; i++) buttons.push_back("B" + std::to_string(i));
        AlertId id = ui.showAlert(count == 2 ? "" : "Title", "Choose", buttons, record());
        auto views = ui.alerts().back().buttonViews;
        ASSERT_EQ(views.size(), static_cast<std::size_t>(count));
        // The last button of each layout (side by side or stacked).
        Point p = centre(views.back());
        display.tapAt(p.x, p.y);
        ASSERT_EQ(events.size(), static_cast<std::size_t>(count)) << count;
        EXPECT_EQ(events.back().id, id);
        EXPECT_EQ(events.back().action, "clicked");
        EXPECT_EQ(events.back().index, count);
        EXPECT_TRUE(ui.alerts().empty());
    }
    EXPECT_EQ(stageTouches, 0);
    EXPECT_EQ(stageTaps, 0);
}

TEST_F(SystemUITest, DimLayerKeepsTouchesFromTheGameUntilTheAlertCloses) {
    gameBackground();
    AlertId id = ui.showAlert("Title", "A message long enough to wrap over more than one line of the panel",
                              {"OK"}, record());
    // A corner of the screen, outside the panel, and the panel's own body.
    display.tapAt(10, 10);
    auto panel = ui.alerts()[0].view->child(1);  // the box above the dim layer
    ASSERT_TRUE(panel);
    Bounds pb = panel->contentBounds();
    EXPECT_GT(pb.yMin, 0);
    display.tapAt(pb.xMin + 5, pb.yMin + 5);
    EXPECT_EQ(stageTouches, 0);
    EXPECT_EQ(stageTaps, 0);
    EXPECT_TRUE(events.empty());

    EXPECT_TRUE(ui.cancelAlert(id));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, "cancelled");
    // Buttons count from 1, so index 0 says that none was pressed.
    EXPECT_EQ(events[0].index, 0);
    EXPECT_FALSE(ui.cancelAlert(id));
    display.tapAt(10, 10);
    EXPECT_EQ(stageTaps, 1);
}

TEST_F(SystemUITest, ListenerMayShowTheNextAlert) {
    // The listener opens an alert from inside the click that closes the first, so the list changes
    // while the click is still being handled. The old alert must go without taking the new one
    // along.
    ui.showAlert("", "one", {"Next"}, [this](const AlertEvent&) {
        ui.showAlert("", "two", {"OK"}, record());
    });
    EXPECT_TRUE(ui.clickTopAlert(1));
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_EQ(ui.alerts()[0].message, "two");
}

TEST_F(SystemUITest, WebViewShowsItsUrlFollowsMovesAndReportsRequests) {
    gameBackground();
    auto view = ui.newWebView(10, 20, 300, 200);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->kind(), Kind::Native);
    EXPECT_EQ(view->parent(), &display.overlay());
    // The arguments are left, top, width and height: the bottom edge is 20 + 200 = 220.
    Bounds b = view->contentBounds();
    EXPECT_DOUBLE_EQ(b.xMin, 10);
    EXPECT_DOUBLE_EQ(b.yMax, 220);

    std::vector<UrlRequestEvent> requests;
    ui.setUrlListener(view, [&](const UrlRequestEvent& e) { requests.push_back(e); });
    // request changes the address, the url field and the label together but sends the listener
    // nothing: requests holds just the two simulated events further down.
    ui.request(view, "https://example.com/a");
    EXPECT_EQ(ui.url(view), "https://example.com/a");
    EXPECT_EQ(view->fields["url"], "https://example.com/a");
    auto label = ui.webViewLabel(view);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "https://example.com/a");

    EXPECT_TRUE(ui.simulateUrlRequest(view, "https://example.com/b", "link"));
    // A non-zero error code is still reported to the listener and the call returns true, but the
    // address stays at the last good one.
    EXPECT_TRUE(ui.simulateUrlRequest(view, "https://example.com/c", "loaded", -1009));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].type, "link");
    EXPECT_EQ(requests[0].url, "https://example.com/b");
    EXPECT_EQ(requests[0].errorCode, 0);
    EXPECT_EQ(requests[1].type, "loaded");
    EXPECT_EQ(requests[1].errorCode, -1009);
    EXPECT_EQ(ui.url(view), "https://example.com/b");  // the failed load went nowhere

    // The view takes touches that land on it; a tap follows the page's link.
    display.tapAt(100, 100);
    EXPECT_EQ(stageTaps, 0);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].type, "link");
    EXPECT_EQ(requests[2].url, "https://example.com/b");
    EXPECT_EQ(requests[2].errorCode, 0);

    // Moving the view carries its label along on the next frame.
    view->x += 100;
    view->alpha = 0.5;
    // The label catches up when a frame runs, not when x or alpha is set. 20 ms is long enough for
    // one frame.
    runtime.advance(20);
    Point lc = centre(label), vc = centre(view);
    EXPECT_NEAR(lc.x, vc.x, 1e-9);
    EXPECT_NEAR(lc.y, vc.y, 1e-9);
    EXPECT_DOUBLE_EQ(label->alpha, 0.5);

    view->removeSelf();
    EXPECT_TRUE(label->removed());
    EXPECT_FALSE(ui.simulateUrlRequest(view, "https://example.com/d"));
    EXPECT_EQ(requests.size(), 3u);
}

TEST_F(SystemUITest, WebPopupReplacesTheLastOneAndStaysBelowAlerts) {
    std::vector<std::string> urls;
    WebViewId a = ui.showWebPopup("https://example.com/first", {0, 100, 640, 800},
                                  [&](const UrlRequestEvent& e) { urls.push_back(e.url); });
    auto first = ui.webPopup();
    ASSERT_TRUE(first);
    EXPECT_EQ(ui.webViewLabel(first)->text(), "https://example.com/first");

    // Opened between the two popups: the second popup is newer than the alert, so simply adding it
    // at the end of the overlay would cover the alert.
    AlertId alert = ui.showAlert("", "over the popup", {"OK"}, record());
    WebViewId b = ui.showWebPopup("https://example.com/second", {0, 100, 640, 800});
    EXPECT_NE(a, b);
    EXPECT_EQ(ui.webPopupId(), b);
    EXPECT_TRUE(first->removed());
    auto second = ui.webPopup();
    ASSERT_TRUE(second);
    EXPECT_EQ(ui.url(second), "https://example.com/second");
    // The alert was shown first yet stays on top and still answers taps.
    EXPECT_EQ(display.overlay().children().back(), ui.alerts()[0].view);
    Point p = centre(ui.alerts()[0].buttonViews[0]);
    display.tapAt(p.x, p.y);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, alert);

    // Replacing a popup drops the old listener too. Had it been kept, urls would now hold this
    // address.
    EXPECT_TRUE(ui.simulateUrlRequest(second, "https://example.com/next"));
    EXPECT_TRUE(urls.empty());  // the new popup has no listener
    ui.hideWebPopup();
    EXPECT_EQ(ui.webPopup(), nullptr);
    EXPECT_EQ(ui.webPopupId(), 0u);
    EXPECT_TRUE(second->removed());
    EXPECT_TRUE(display.overlay().children().empty());
}

TEST_F(SystemUITest, OpenUrlRecordsAndStatusBarToggles) {
    std::vector<std::string> lines;
    ui.log = [&](const std::string& line) { lines.push_back(line); };
    EXPECT_TRUE(ui.openURL("https://example.com/store"));
    EXPECT_TRUE(ui.openURL("mailto:support@example.com"));
    EXPECT_EQ(ui.openedUrls(), (std::vector<std::string>{"https://example.com/store", "mailto:support@example.com"}));
    EXPECT_TRUE(ui.launchedUrls().empty());  // the browser is off by default
    EXPECT_EQ(lines, (std::vector<std::string>{"open URL: https://example.com/store (not opened)",
                                               "open URL: mailto:support@example.com (not opened)"}));
    EXPECT_FALSE(ui.statusBarHidden());
    ui.setStatusBarHidden(true);
    EXPECT_TRUE(ui.statusBarHidden());
}

TEST_F(SystemUITest, OnlyWebAddressesReachTheBrowserAndOnlyWhenAllowed) {
    std::vector<std::string> launched;
    ui.browser = [&](const std::string& url) { launched.push_back(url); };
    ui.log = [](const std::string&) {};
    ui.openURL("https://example.com/off");
    EXPECT_TRUE(launched.empty());

    ui.launchBrowser = true;
    for (const char* url : {"http://example.com/a", "HTTPS://example.com/b", "line://msg/text/hi",
                            "-n http://example.com", "file:///etc/passwd", "javascript:alert(1)", "http://"})
        ui.openURL(url);
    EXPECT_EQ(launched, (std::vector<std::string>{"http://example.com/a", "HTTPS://example.com/b"}));
    EXPECT_EQ(ui.launchedUrls(), launched);
    // Refused addresses are recorded too: one sent while the browser was off plus the seven in the
    // loop make 8.
    EXPECT_EQ(ui.openedUrls().size(), 8u);
}

TEST_F(SystemUITest, AnOpenedUrlIsShownForAWhileWithoutTakingTaps) {
    gameBackground();
    ui.log = [](const std::string&) {};
    ui.openURL("line://msg/text/\nhello");
    ObjectPtr notice = ui.openUrlNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->parent(), &display.overlay());
    bool named = false;
    // The line feed in the address is expected as a question mark in the drawn text.
    for (const auto& child : notice->children())
        if (child->kind() == Kind::Text) named = child->text().find("line://msg/text/?hello") != std::string::npos;
    EXPECT_TRUE(named);
    // Taps on it reach the game beneath.
    Bounds b = notice->contentBounds();
    display.tapAt((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    EXPECT_EQ(stageTaps, 1);
    // A second URL replaces it; it goes after three seconds.
    ui.openURL("https://example.com/next");
    EXPECT_TRUE(notice->removed());
    notice = ui.openUrlNotice();
    // 2900 ms is just short of the limit and 200 more make 3100, just past it. The local pointer
    // keeps the removed notice alive, so it can still be asked.
    runtime.advance(2900);
    EXPECT_FALSE(notice->removed());
    runtime.advance(200);
    EXPECT_TRUE(notice->removed());
    EXPECT_EQ(ui.openUrlNotice(), nullptr);
}
