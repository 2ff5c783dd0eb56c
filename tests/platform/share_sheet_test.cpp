/*
 * Exercises the share popup in two forms, one drawn on a Display and worked by taps, the other
 * scripted, along with the list of system event listeners. showPopup() takes a listener and opens
 * the panel; a button or an answer then closes it and calls that listener once. The tests collect
 * these calls and compare them with the expected actions. One popup may be open at a time, so each
 * has to be answered before the next can open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app_events.h"
#include "platform/display.h"
#include "platform/share_sheet.h"
#include "test_support.h"

using namespace pf;

namespace {

// Places the drawn sheet above a background that stands for the game and counts the taps that get
// through to it. The sheet is given the display, so display is declared first.
struct ShareSheetTest : ::testing::Test {
    testsupport::TempFolders dirs;
    Display display;
    SimulatedShareSheet sheet{display};
    std::vector<SharePopupEvent> events;
    int gameTaps = 0;

    void SetUp() override {
        // Points the display at temporary folders, so that a resource picture exists only if a
        // test writes it there.
        display.folders = dirs.folders();
        // A rectangle of 640 by 1136 with a touch and a tap handler. A tap that the panel lets
        // through would end up here and raise gameTaps.
        auto bg = display.newRect(nullptr, 0, 0, 640, 1136);
        bg->addTouch([](TouchEvent&) { return true; });
        bg->addTap([this](TouchEvent&) { gameTaps++; return true; });
    }
    // Each call makes a new listener, but they write to the same events vector, so popups opened
    // one after another leave one running list.
    SharePopupListener record() {
        return [this](const SharePopupEvent& e) { events.push_back(e); };
    }
    ShareOptions cardShare() {
        ShareOptions o;
        o.message = "ピムロリア #pimloria";
        o.url = "http://127.0.0.1:8080/side/pimloria/scheme.php?s=k7x";
        o.image = ShareImage{"Images/card/001.png", BaseDir::Resource};
        return o;
    }
    void tapCentre(const ObjectPtr& o) {
        // A failed ASSERT leaves this helper alone, not the test that called it; it keeps the null
        // object from being used below.
        ASSERT_TRUE(o);
        Bounds b = o->contentBounds();
        display.tapAt((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    }
};

}  // namespace

TEST_F(ShareSheetTest, TheDrawnButtonsAnswerSentOrCancelled) {
    struct Case { bool send; const char* action; };
    for (const Case& c : {Case{true, "sent"}, Case{false, "cancelled"}}) {
        events.clear();
        ASSERT_TRUE(sheet.showPopup(c.send ? "twitter" : "share", cardShare(), record()));
        // Holding the panel keeps the object alive after the sheet lets go of it, so that
        // removed() can still be asked once the popup has closed.
        ObjectPtr panel = sheet.panel();
        ASSERT_TRUE(panel && panel->onStage());
        // Outside the buttons nothing answers and nothing reaches the game.
        display.tapAt(10, 10);
        // The message lies inside the panel, the point (10, 10) outside the buttons. Neither tap
        // may answer the popup or reach the background.
        tapCentre(sheet.messageText());
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(sheet.isOpen());

        tapCentre(c.send ? sheet.sendButton() : sheet.cancelButton());
        ASSERT_EQ(events.size(), 1u) << c.action;
        EXPECT_EQ(events[0].toJson(), (json{{"name", "popup"}, {"type", "social"},
                                            {"action", c.action}, {"limitReached", false}}));
        EXPECT_FALSE(sheet.isOpen());
        EXPECT_TRUE(panel->removed());
        // The sheet gives up its button objects on closing, so a caller has to fetch them again
        // for each popup.
        EXPECT_FALSE(sheet.sendButton());
    }
    EXPECT_EQ(gameTaps, 0);
}

TEST_F(ShareSheetTest, ThePanelShowsTheTextTheLinkAndThePictureWhenItExists) {
    // Written before the popup opens, because showPopup() looks for the file when it builds the
    // panel.
    ASSERT_TRUE(testsupport::writePng(dirs.path("Images/card/001.png", BaseDir::Resource), 300, 400));
    ShareOptions options = cardShare();
    ASSERT_TRUE(sheet.showPopup("twitter", options, record()));
    EXPECT_EQ(sheet.messageText()->text(), options.message);
    ASSERT_TRUE(sheet.linkText());
    EXPECT_EQ(sheet.linkText()->text(), options.url);
    ASSERT_TRUE(sheet.picture());
    EXPECT_EQ(sheet.picture()->imagePath, dirs.path("Images/card/001.png", BaseDir::Resource));
    // Scaled to fit the panel, above the buttons.
    Bounds pic = sheet.picture()->contentBounds();
    EXPECT_LE(pic.height(), 360.5);
    // y grows downwards here, so a bottom edge smaller than the button's top edge means that the
    // picture ends above it.
    EXPECT_LT(pic.yMax, sheet.sendButton()->contentBounds().yMin);
    // One popup at a time.
    EXPECT_FALSE(sheet.showPopup("twitter", options, record()));
    EXPECT_TRUE(sheet.pressCancel());
    // The first press closed the popup, so a second finds none open, returns false and sends no
    // event.
    EXPECT_FALSE(sheet.pressCancel());

    // Without the file, or without link and picture, the popup still opens.
    options.image = ShareImage{"Images/missing.png", BaseDir::Documents};
    ASSERT_TRUE(sheet.showPopup("share", options, record()));
    EXPECT_FALSE(sheet.picture());
    EXPECT_TRUE(sheet.pressSend());
    ASSERT_TRUE(sheet.showPopup("share", ShareOptions{"only text", "", std::nullopt}, record()));
    EXPECT_FALSE(sheet.linkText());
    EXPECT_FALSE(sheet.picture());
    EXPECT_TRUE(sheet.pressSend());
    // Three popups opened and three answers came: cancelled, sent, sent.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].action, "cancelled");
    EXPECT_EQ(events[2].action, "sent");
}

TEST_F(ShareSheetTest, OnlyTheTwitterAndShareServicesOpen) {
    EXPECT_TRUE(sheet.canShowPopup("twitter"));
    EXPECT_TRUE(sheet.canShowPopup("share"));
    EXPECT_FALSE(sheet.canShowPopup("vexlo"));
    EXPECT_FALSE(sheet.showPopup("facebook", cardShare(), record()));
    EXPECT_FALSE(sheet.isOpen());
    // A refused service leaves nothing behind on the display's overlay, so no empty panel can
    // block later taps.
    EXPECT_TRUE(display.overlay().children().empty());
}

TEST_F(ShareSheetTest, AListenerMayOpenTheNextPopup) {
    ASSERT_TRUE(sheet.showPopup("twitter", cardShare(), [&](const SharePopupEvent& e) {
        events.push_back(e);
        // Succeeds only because the sheet has closed the first popup before it calls the listener.
        // If it closed afterwards, the rule of one popup at a time would refuse this one.
        EXPECT_TRUE(sheet.showPopup("share", ShareOptions{"again", "", std::nullopt}, record()));
    }));
    tapCentre(sheet.sendButton());
    ASSERT_TRUE(sheet.isOpen());
    EXPECT_EQ(sheet.messageText()->text(), "again");
    tapCentre(sheet.cancelButton());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].action, "cancelled");
}

TEST(AppEvents, ListenersHearTheSystemEventsInOrder) {
    AppEvents app;
    std::vector<std::string> heard;
    // Declared empty ahead of the first listener, which captures it by reference and removes it
    // later. It gets its value below, before any event is sent.
    SystemEventListener second;
    auto first = makeSystemEventListener([&](const SystemEvent& e) {
        heard.push_back("first:" + e.type + e.url);
        if (e.type == "applicationExit") app.removeListener(second);
    });
    second = makeSystemEventListener([&](const SystemEvent& e) { heard.push_back("second:" + e.type); });
    EXPECT_TRUE(app.addListener(first));
    // Adding a listener twice or adding null returns false and changes nothing, so each event is
    // heard once per listener.
    EXPECT_FALSE(app.addListener(first));
    EXPECT_FALSE(app.addListener(nullptr));
    EXPECT_TRUE(app.addListener(second));

    app.emitSuspend();
    app.emitResume();
    app.emitOpen("pimloria://?qcode=ABC123");
    app.emitExit();  // the first listener removes the second before its turn
    app.emitStart();
    // The second listener has no applicationExit entry. Removal during an event thus counts at
    // once, even for a listener whose turn was still to come in that same round.
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "first:applicationSuspend", "second:applicationSuspend",
                         "first:applicationResume", "second:applicationResume",
                         "first:applicationOpenpimloria://?qcode=ABC123", "second:applicationOpen",
                         "first:applicationExit", "first:applicationStart"}));
    EXPECT_FALSE(app.removeListener(second));
    EXPECT_EQ(app.listenerCount(), 1u);
    EXPECT_EQ(SystemEvent({"applicationOpen", "x://y"}).toJson(),
              (json{{"name", "system"}, {"type", "applicationOpen"}, {"url", "x://y"}}));
    // An empty url is left out of the JSON altogether, not written as an empty string.
    EXPECT_EQ(SystemEvent({"applicationSuspend", ""}).toJson(),
              (json{{"name", "system"}, {"type", "applicationSuspend"}}));
}

TEST(ScriptedShareSheet, RecordsPopupsAndAnswersTheOpenOne) {
    ScriptedShareSheet sheet;
    std::vector<SharePopupEvent> events;
    auto record = [&](const SharePopupEvent& e) { events.push_back(e); };
    EXPECT_FALSE(sheet.answer("sent"));
    ShareOptions o{"text", "http://x/scheme.php", ShareImage{"a.png", BaseDir::Documents}};
    EXPECT_TRUE(sheet.showPopup("twitter", o, record));
    // Refused, yet still recorded: calls holds what was asked for, not what opened, and so reaches
    // 2.
    EXPECT_FALSE(sheet.showPopup("facebook", o, record));
    ASSERT_EQ(sheet.calls.size(), 2u);
    EXPECT_EQ(sheet.calls[0].service, "twitter");
    EXPECT_EQ(sheet.calls[0].options.toJson(),
              (json{{"message", "text"}, {"url", "http://x/scheme.php"},
                    {"image", {{"filename", "a.png"}, {"baseDir", "documents"}}}}));
    EXPECT_TRUE(sheet.popupOpen());
    // The second argument sets limitReached in the event. Answering also closes the popup, which
    // is why the next answer returns false.
    EXPECT_TRUE(sheet.answer("sent", true));
    EXPECT_FALSE(sheet.answer("sent"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, "sent");
    EXPECT_TRUE(events[0].limitReached);
}
