// The in-house ad formats: the interstitial's preparation, close rules and
// close strip, the tobble slot's placement, the wall's slide and links, the
// affiliate page; headless screenshots of the interstitial and the tobble.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ads_support.h"
#include "platform/renderer.h"
#include "Module/display/DisplayHelpers.h"
#include "Plugin/ads/ads.h"

using adstest::Heard;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kPage = "http://127.0.0.1:8080/side/pimloria/ads/page/";

// Gives each test an app of its own with the pictures in place, but with the ad formats not yet
// set up.
class QuarnAdsTest : public ::testing::Test {
protected:
    // q refers to an object inside t, so t must be built first. Members are built in the order of
    // their declaration, which makes the order of the two fields below matter.
    QuarnAdsTest() : t(adstest::debugOptions()), q(t->ads.quarnAds()) {
        // The generated placeholder pictures the formats load.
        for (const char* p : {"Images/ads/popup.jpg", "Images/ads/ads.png", "Plugin/ads/Images/closeIcon.png"}) {
            const fs::path to = t.path(p, pf::BaseDir::Resource);
            fs::create_directories(to.parent_path());
            // Overwriting matters when the target already holds a copy, since copy_file() would
            // otherwise fail.
            fs::copy_file(fs::path(PIMLORIA_BINARY_DIR "/assets") / p, to, fs::copy_options::overwrite_existing);
        }
    }
    // Kept out of the constructor because some tests need the state before init(), or an init()
    // without addresses.
    void init() {
        q.init({{"wall", kPage + "wall"},
                {"affiliate", kPage + "affiliate"},
                {"interstitial", kPage + "interstitial"},
                {"tobble", kPage + "tobble"}});
    }
    // Shortens the events to "name phase", for instance "wall showed", so that their order can be
    // compared in one line. A missing key gives an empty part instead of an exception.
    std::vector<std::string> phases(const Heard& h) {
        std::vector<std::string> out;
        for (const auto& e : h.events) out.push_back(e.value("name", "") + " " + e.value("phase", ""));
        return out;
    }

    testsupport::TestApp t;
    game::QuarnAds& q;
};

using Phases = std::vector<std::string>;

}  // namespace

// An empty or unknown format stops with an assertion, even before init(). Calls that are valid but
// have nothing to do for a format pass quietly and send no event.
TEST_F(QuarnAdsTest, FormatsAreChecked) {
    // The first message asks for an ads_type, the second says that the given one is not supported.
    EXPECT_EQ(testsupport::assertionMessage([&] { q.show(""); }), "ads_typeを指定して下さい");
    EXPECT_EQ(testsupport::assertionMessage([&] { q.prepare("banner"); }), "ads_typeが対応していません");
    EXPECT_EQ(testsupport::assertionMessage([&] { q.remove("footer"); }), "ads_typeが対応していません");
    init();
    Heard heard(q);
    q.prepare("tobble");
    q.prepare("wall");
    q.remove("wall");
    q.remove("affiliate");
    EXPECT_TRUE(heard.events.empty());
}

TEST_F(QuarnAdsTest, AFormatWithoutAnAddressShowsNothing) {
    q.init(json::object());
    Heard heard(q);
    for (const char* f : {"wall", "affiliate", "interstitial", "tobble"}) q.show(f);
    // Longer than the slowest opening in these tests, 240 ms for the affiliate page, so a late
    // "showed" would be heard.
    t->runtime.advance(500);
    EXPECT_TRUE(heard.events.empty());
    EXPECT_FALSE(q.is_shown_interstitial);
    EXPECT_FALSE(q.is_shown_tobble);
}

// ------------------------------------------------------------ interstitial

TEST_F(QuarnAdsTest, TheInterstitialIsParkedAheadAndShowsAtItsCentre) {
    init();
    // A reference, not a copy, so the checks below see the state as each call changes it.
    const auto& s = q.interstitial();
    ASSERT_NE(s.view, nullptr);
    // Twice the screen's width of 640, and so out of sight while it waits.
    EXPECT_EQ(s.view->x, 1280);
    EXPECT_EQ(t->systemUI.url(s.view), kPage + "interstitial");
    pf::ObjectPtr parked = s.view;
    Heard heard(q);
    q.show("interstitial");
    // show() moves the parked page in instead of making another one.
    EXPECT_EQ(s.view, parked);
    EXPECT_EQ(parked->x, 320);
    // The default centre is 56 below the middle of the 1136 high screen: 568 + 56 = 624, and 634
    // with the shift.
    EXPECT_EQ(parked->y, 568 + 56 + 10);  // Android sits 10 lower
    // "showed" is reported at the end of the opening animation, not at the call.
    EXPECT_TRUE(heard.events.empty());
    t->runtime.advance(120);
    EXPECT_EQ(phases(heard), Phases{"interstitial showed"});
    EXPECT_NEAR(s.frameGroup->xScale, 1, 1e-9);
    EXPECT_NEAR(s.dim->alpha, 1, 1e-9);
}

TEST_F(QuarnAdsTest, ASecondShowWhileUpDoesNothingAndTheCloseBringsTheNextPage) {
    init();
    q.show("interstitial");
    t->runtime.advance(120);
    pf::ObjectPtr shown = q.interstitial().view;
    pf::ObjectPtr popup = q.interstitial().popupGroup;
    // The popup must remain the same object; a second one would cover the first and leave it
    // without an owner.
    q.show("interstitial");
    EXPECT_EQ(q.interstitial().popupGroup, popup);
    Heard heard(q);
    EXPECT_TRUE(q.removeInterstitial());
    EXPECT_EQ(phases(heard), Phases{"interstitial closed"});  // at once
    // The flag and the event change at the call, while the page and the popup live on until their
    // fade ends.
    EXPECT_FALSE(q.is_shown_interstitial);
    t->runtime.advance(240);
    EXPECT_TRUE(shown->removed());
    EXPECT_TRUE(popup->removed());
    pf::ObjectPtr next = q.interstitial().view;
    ASSERT_NE(next, nullptr);
    // A page is used for one showing. The close parks a new one off screen, and the next show()
    // picks up exactly that one.
    EXPECT_NE(next, shown);
    EXPECT_EQ(next->x, 1280);
    q.show("interstitial");
    EXPECT_EQ(q.interstitial().view, next);
}

TEST_F(QuarnAdsTest, ACentreGivenOnceStaysForLaterShows) {
    init();
    q.show("interstitial", {{"x", 320}, {"y", 600}});
    t->runtime.advance(120);
    q.removeInterstitial();
    t->runtime.advance(240);
    q.show("interstitial");
    EXPECT_EQ(q.interstitial().x, 320);
    // 600 from the first call plus the shift of 10. Had the centre been forgotten, the default
    // would give 634.
    EXPECT_EQ(q.interstitial().view->y, 610);
}

TEST_F(QuarnAdsTest, CloseLinksAndOtherLinks) {
    init();
    q.show("interstitial");
    t->runtime.advance(120);
    // The format's own close link closes the popup and must not reach the browser.
    t->systemUI.simulateUrlRequest(q.interstitial().view, kPage + "interstitial.html#close", "link");
    EXPECT_FALSE(q.is_shown_interstitial);
    EXPECT_TRUE(t->systemUI.openedUrls().empty());
    // Lets the fade finish, so that the second half starts with a new page parked.
    t->runtime.advance(240);

    q.show("interstitial");
    t->runtime.advance(120);
    // This link also ends in "close" but leads elsewhere, so it opens in the browser. The popup
    // closes in this case too.
    t->systemUI.simulateUrlRequest(q.interstitial().view, "http://shop.example/close", "link");
    EXPECT_FALSE(q.is_shown_interstitial);
    EXPECT_EQ(t->systemUI.openedUrls(), std::vector<std::string>{"http://shop.example/close"});
}

TEST_F(QuarnAdsTest, TheCloseStripIsTheFramesBottomEightyUnitsAndTheRestOfTheScreenIgnoresTaps) {
    init();
    q.show("interstitial");
    t->runtime.advance(120);
    // The frame is centred at 320, 568. Its 780 units of height end at 568 + 390 = 958, so the
    // strip runs from 878 to 958, and 600 units of width give 20 to 620.
    const pf::Bounds strip = q.interstitial().closeStrip->contentBounds();
    EXPECT_NEAR(strip.xMin, 20, 1e-6);
    EXPECT_NEAR(strip.xMax, 620, 1e-6);
    EXPECT_NEAR(strip.yMax, 568 + 390, 1e-6);  // the frame picture is 780 high
    EXPECT_NEAR(strip.yMin, 568 + 390 - 80, 1e-6);
    bool beneath = false;
    pf::ObjectPtr under = t->display.createRect(nullptr, 0, 0, 640, 1136);
    // Lies under the popup and covers the whole screen, so a tap that the popup lets through would
    // set the flag.
    under->toBack();
    under->addTap([&](pf::TouchEvent&) {
        beneath = true;
        return true;
    });
    // 1100 is below the frame's lower edge at 958, but still on the screen.
    t->screen.tapAt(320, 1100);  // dimmed screen outside the frame
    EXPECT_TRUE(q.is_shown_interstitial);
    EXPECT_FALSE(beneath);
    // The middle of the strip, at 918. This tap closes the popup and must not reach the rectangle
    // either.
    t->screen.tapAt(320, 568 + 390 - 40);
    EXPECT_FALSE(q.is_shown_interstitial);
    EXPECT_FALSE(beneath);
}

// Code that waits for "closed" gets its event even when no ad was up, exactly one for each call.
TEST_F(QuarnAdsTest, RemoveWithNothingUpOnlyClearsTheFlagAndReportsClosed) {
    init();
    Heard heard(q);
    for (const std::string format : {"interstitial", "tobble"}) {
        heard.events.clear();
        const bool result = format == "interstitial" ? q.removeInterstitial() : q.removeTobble();
        EXPECT_TRUE(result) << format;
        ASSERT_EQ(heard.events.size(), 1u) << format;
        EXPECT_EQ(heard.events[0], json({{"type", "quarnAds"}, {"name", format}, {"phase", "closed"}}));
    }
    EXPECT_FALSE(q.is_shown_interstitial);
    EXPECT_FALSE(q.is_shown_tobble);
}

// A show during the close's fade gets a fresh page, framed and closable.
TEST_F(QuarnAdsTest, AShowDuringTheCloseFadeShowsAWholeClosablePopup) {
    init();
    q.show("interstitial");
    t->runtime.advance(120);
    pf::ObjectPtr oldPage = q.interstitial().view, oldPopup = q.interstitial().popupGroup;
    q.removeInterstitial();
    // Still inside the 240 ms fade, so the old page and popup exist when the new ones are made.
    t->runtime.advance(100);
    q.show("interstitial");
    // Time enough for the old fade to end as well; its clean-up must remove the old objects and
    // leave the new ones alone.
    t->runtime.advance(1000);
    const auto& s = q.interstitial();
    EXPECT_TRUE(oldPage->removed());
    EXPECT_TRUE(oldPopup->removed());
    ASSERT_TRUE(q.is_shown_interstitial);
    ASSERT_NE(s.view, nullptr);
    EXPECT_FALSE(s.view->removed());
    EXPECT_NEAR(s.view->alpha, 1, 1e-9);
    EXPECT_EQ(s.view->x, 320);
    ASSERT_NE(s.popupGroup, nullptr);
    EXPECT_NEAR(s.popupGroup->alpha, 1, 1e-9);
    // The frame must hang in the new popup. In the old one it would have gone when that was
    // removed.
    EXPECT_EQ(s.frameGroup->parent(), s.popupGroup.get());
    EXPECT_EQ(s.closeStrip->parent(), s.frameGroup.get());
    t->screen.tapAt(320, 568 + 390 - 40);
    EXPECT_FALSE(q.is_shown_interstitial);
}

// The scene navigation removes the interstitial and then prepares the next
// one: the shown page still fades out, and nothing stays behind.
TEST_F(QuarnAdsTest, APreparationDuringTheCloseFadeKeepsTheFadeAndLeavesNothingBehind) {
    init();
    // Taken after init(), with a page already parked, which is the same state that each round
    // should return to.
    const std::size_t before = t->screen.stage().numChildren();
    // Repeated because objects left behind would add up from round to round.
    for (int round = 0; round < 5; ++round) {
        q.show("interstitial");
        t->runtime.advance(120);
        pf::ObjectPtr page = q.interstitial().view, popup = q.interstitial().popupGroup,
                      frame = q.interstitial().frameGroup;
        q.remove("interstitial");
        // Called while the shown page is still fading: the new page must take its place in the
        // state without ending that fade.
        q.prepare("interstitial");
        // 200 ms is short of the fade's end at 240 ms, so the popup is still there and partly
        // transparent.
        t->runtime.advance(200);  // past the in-back easing's first rise
        EXPECT_FALSE(page->removed()) << round;
        EXPECT_FALSE(popup->removed()) << round;
        EXPECT_EQ(frame->parent(), popup.get()) << round;
        EXPECT_GT(popup->alpha, 0) << round;
        EXPECT_LT(popup->alpha, 1) << round;
        // At 300 ms the fade is over, and the old page and popup must be gone.
        t->runtime.advance(100);
        EXPECT_TRUE(page->removed()) << round;
        EXPECT_TRUE(popup->removed()) << round;
        EXPECT_EQ(t->screen.stage().numChildren(), before) << round;
    }
}

// ------------------------------------------------------------ tobble

TEST_F(QuarnAdsTest, TobblePlacementTable) {
    struct Case {
        json options;
        pf::Point page, frame;
    };
    // The columns are the options, the page's centre and the frame's centre. Without options the
    // frame sits 45 to the right of the page; with x given it is 35, so 200 gives 235. bg_x and
    // bg_y place the frame independently of the page.
    const std::vector<Case> cases = {
        {nullptr, {100, 190}, {145, 190}},
        {{{"x", 200}, {"y", 300}}, {200, 300}, {235, 300}},
        {{{"x", 200}, {"y", 300}, {"bg_x", 10}, {"bg_y", 20}}, {200, 300}, {10, 20}},
    };
    for (const auto& c : cases) {
        // A new app for each case, so that no placement is carried over from the one before.
        testsupport::TestApp fresh(adstest::debugOptions());
        auto& tq = fresh->ads.quarnAds();
        tq.init({{"tobble", kPage + "tobble"}});
        tq.show("tobble", c.options);
        ASSERT_NE(tq.tobble().view, nullptr) << c.options.dump();
        EXPECT_EQ(tq.tobble().view->x, c.page.x) << c.options.dump();
        EXPECT_EQ(tq.tobble().view->y, c.page.y) << c.options.dump();
        EXPECT_EQ(tq.tobble().frame->x, c.frame.x) << c.options.dump();
        EXPECT_EQ(tq.tobble().frame->y, c.frame.y) << c.options.dump();
        EXPECT_EQ(tq.tobble().view->boxWidth, 180);
        EXPECT_EQ(tq.tobble().view->boxHeight, 150);
    }
}

TEST_F(QuarnAdsTest, TobbleMovesOnlyItsPageAwayAndBackAndStaysUntilRemoved) {
    init();
    Heard heard(q);
    q.show("tobble");
    q.show("tobble");  // up already
    q.unreveal("tobble");
    // Twice the screen's width and height, 2 × 640 and 2 × 1136. The page is moved away, not
    // removed, and the frame stays where it is.
    EXPECT_EQ(q.tobble().view->x, 1280);
    EXPECT_EQ(q.tobble().view->y, 2272);
    EXPECT_EQ(q.tobble().frame->x, 145);
    q.reveal("tobble");
    EXPECT_EQ(q.tobble().view->x, 100);
    t->systemUI.simulateUrlRequest(q.tobble().view, "http://shop.example/x", "link");
    EXPECT_EQ(t->systemUI.openedUrls().size(), 1u);
    // Unlike the interstitial, the tobble stays up after a link has opened the browser.
    EXPECT_TRUE(q.is_shown_tobble);
    pf::ObjectPtr group = q.tobble().group;
    q.remove("tobble");
    EXPECT_TRUE(group->removed());
    EXPECT_FALSE(q.is_shown_tobble);
    // One "showed" for two calls of show(): the second found the slot already up.
    EXPECT_EQ(phases(heard), (Phases{"tobble showed", "tobble closed"}));
    q.unreveal("tobble");  // none showing: nothing
}

// ------------------------------------------------------------ wall

TEST_F(QuarnAdsTest, TheWallSlidesInFromTheRightAndOutByItsCloseLink) {
    init();
    Heard heard(q);
    q.show("wall");
    pf::ObjectPtr v = q.wall().view;
    ASSERT_NE(v, nullptr);
    // The page starts half a screen beyond the right edge, 640 + 320, and slides to the centre at
    // 320.
    EXPECT_EQ(v->x, 960);
    // The wall reports "showed" when its slide starts, where the interstitial waits for the end.
    EXPECT_EQ(phases(heard), Phases{"wall showed"});
    t->runtime.advance(220);
    EXPECT_NEAR(v->x, 320, 1e-9);
    EXPECT_NEAR(v->y, 568, 1e-9);
    q.remove("wall");  // the wall leaves only by its links
    EXPECT_FALSE(v->removed());
    t->systemUI.simulateUrlRequest(v, kPage + "wall/close", "link");
    // No "closed" yet: it comes when the wall has slid out, and the page is removed by then.
    EXPECT_EQ(phases(heard), Phases{"wall showed"});
    t->runtime.advance(220);
    EXPECT_TRUE(v->removed());
    EXPECT_EQ(phases(heard), (Phases{"wall showed", "wall closed"}));
}

TEST_F(QuarnAdsTest, AWallStoreLinkOpensTheBrowserAndClosesAtOnce) {
    init();
    Heard heard(q);
    q.showVxWall({{"direction", "left"}});
    pf::ObjectPtr v = q.wall().view;
    // Coming from the left, the start is mirrored: half a screen before the left edge.
    EXPECT_EQ(v->x, -320);
    t->systemUI.simulateUrlRequest(v, "http://store.example/app", "link");
    // There is no slide out for a store link; the page goes and "closed" is reported without the
    // clock moving.
    EXPECT_TRUE(v->removed());
    EXPECT_EQ(t->systemUI.openedUrls(), std::vector<std::string>{"http://store.example/app"});
    EXPECT_EQ(phases(heard), (Phases{"wall showed", "wall closed"}));
}

// ------------------------------------------------------------ affiliate

TEST_F(QuarnAdsTest, AnAffiliateProductLinkOpensTheBrowserAndClosesAtTheStartOfTheShrink) {
    init();
    Heard heard(q);
    q.show("affiliate");
    // A copy this time: it keeps the pointers of this showing, so the objects can still be checked
    // after the close.
    const auto a = q.affiliate();
    ASSERT_NE(a.view, nullptr);
    EXPECT_EQ(a.view->x, 320);
    // 50 below the middle of the screen, 568 + 50.
    EXPECT_EQ(a.view->y, 618);
    EXPECT_EQ(a.view->boxWidth, 540);
    EXPECT_EQ(a.view->boxHeight, 936);
    // The page starts at a tenth of its size and grows to full size within 240 ms.
    EXPECT_NEAR(a.view->xScale, 0.1, 1e-9);
    t->runtime.advance(240);
    EXPECT_NEAR(a.view->xScale, 1, 1e-9);
    EXPECT_NEAR(a.dim->alpha, 1, 1e-9);
    t->systemUI.simulateUrlRequest(a.view, "http://shop.example/product/1", "link");
    // "closed" is reported as the shrink begins, so a listener hears it while the group is still
    // on the screen.
    EXPECT_EQ(phases(heard), (Phases{"affiliate showed", "affiliate closed"}));
    EXPECT_FALSE(a.group->removed());
    t->runtime.advance(300);
    EXPECT_TRUE(a.group->removed());
    EXPECT_TRUE(a.view->removed());
    EXPECT_EQ(t->systemUI.openedUrls(), std::vector<std::string>{"http://shop.example/product/1"});
}

TEST_F(QuarnAdsTest, TheAffiliateCloseButtonClosesIt) {
    init();
    Heard heard(q);
    q.show("affiliate");
    t->runtime.advance(240);
    // The point 550, 60 lies on the close button near the top right corner.
    t->screen.tapAt(640 - 90, 60);
    EXPECT_EQ(phases(heard), (Phases{"affiliate showed", "affiliate closed"}));
}

// ------------------------------------------------------------ screenshots

TEST_F(QuarnAdsTest, ScreenshotOfTheInterstitialAndTheTobble) {
    init();
    // Both formats are up at the same time, so one picture shows the two together.
    q.show("tobble");
    q.show("interstitial");
    // Past the 120 ms opening, so the interstitial is drawn at full size.
    t->runtime.advance(150);
    const std::string out = PIMLORIA_BINARY_DIR "/screenshots/quarn_interstitial.png";
    fs::create_directories(fs::path(out).parent_path());
    ASSERT_TRUE(pf::renderToPNG(t->screen, out));
    // Only checks that a file with some content was written; what the picture shows is left to the
    // eye.
    EXPECT_TRUE(fs::file_size(out) > 0);
}
