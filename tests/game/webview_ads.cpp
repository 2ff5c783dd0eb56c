// The web-view ad slots: boxes, link handling, moving away and back, the
// AppliPromotion wall flag, and the web rewarded video with its session
// file and return check. Headless, on the virtual clock, real files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ads_support.h"
#include "platform/crypto.h"
#include "Module/lib/Lib.h"
#include "Plugin/ads/ads.h"

using adstest::Heard;
using json = nlohmann::json;

namespace {

const std::string kFooter = "http://127.0.0.1:8080/side/pimloria/ads/page/footer";

// Gives each test a fresh app with its own files and a shortcut to that app's web-view ads object.
class WebviewAdsTest : public ::testing::Test {
protected:
    explicit WebviewAdsTest(const std::string& platform = "Android")
        : t(adstest::debugOptions(platform)), web(t->ads.webviewAds()) {}

    void init(json addresses) { web.init(addresses); }
    // Reads the analytics log as one JSON value per line. It is read again on each call, so a test
    // can compare the log before and after a step.
    std::vector<json> analytics() {
        std::vector<json> out;
        const std::string text = testsupport::readFile(t.path("analytics.log", pf::BaseDir::Documents));
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            // A last line without a newline ends at the end of the text. The step to end + 1 then
            // lands beyond the size and ends the loop.
            if (end == std::string::npos) end = text.size();
            json line = json::parse(text.substr(at, end - at), nullptr, false);
            // Lines that do not parse are left out, so a count covers readable entries only.
            if (!line.is_discarded()) out.push_back(line);
            at = end + 1;
        }
        return out;
    }
    bool sessionStored() { return testsupport::fileExists(t.path("session_id.txt", pf::BaseDir::Documents)); }
    std::string session() { return testsupport::readFile(t.path("session_id.txt", pf::BaseDir::Documents)); }

    // Has to stay above web: members are initialised in declaration order, and web refers to an
    // object owned by t.
    testsupport::TestApp t;
    game::WebviewAds& web;
};

}  // namespace

TEST_F(WebviewAdsTest, AFooterCoversItsBoxExactly) {
    init({{"footer", kFooter}});
    Heard heard(web);
    // The box is given by its top left corner, but the view's x and y are its centre: 0 + 640 / 2
    // = 320 and 1036 + 100 / 2 = 1086.
    pf::ObjectPtr v = web.show("footer", {{"x", 0}, {"y", 1136 - 100}, {"width", 640}, {"height", 100}});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->boxWidth, 640);
    EXPECT_EQ(v->boxHeight, 100);
    EXPECT_EQ(v->x, 320);
    EXPECT_EQ(v->y, 1136 - 50);
    EXPECT_EQ(t->systemUI.url(v), kFooter);
    EXPECT_EQ(v->fields["ads_type"], "footer");
    EXPECT_TRUE(web.isVisible("footer"));
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0], json({{"name", "webviewAds"}, {"phase", "showed"}, {"ads_type", "footer"}}));
    const auto events = analytics();
    ASSERT_FALSE(events.empty());
    // Searches the dumped entry as text, so the check does not depend on where in the entry the
    // values sit.
    EXPECT_NE(events.back().dump().find("ads-show"), std::string::npos);
    EXPECT_NE(events.back().dump().find("\"footer\""), std::string::npos);
}

// Options override the slot's default box field by field, so a slot with defaults can be shown
// with none, some or all of them given.
TEST_F(WebviewAdsTest, DefaultBoxesAndOptionsOverThem) {
    init({{"icon", "http://a/icon"}, {"header", "http://a/header"}, {"wall", "http://a/wall"},
          {"footer", "http://a/footer"}});
    pf::ObjectPtr icon = web.show("icon");
    EXPECT_EQ(icon->contentBounds().yMin, 578);
    EXPECT_EQ(icon->boxWidth, 640);
    EXPECT_EQ(icon->boxHeight, 120);
    pf::ObjectPtr wall = web.show("wall");
    EXPECT_EQ(wall->boxHeight, 1136);
    // 0 counts as given; a value that is no number does not.
    pf::ObjectPtr footer = web.show("footer", {{"y", 0}, {"width", "320"}, {"height", "tall"}});
    // The y of 0 is honoured and the text "320" becomes a width of 320, but "tall" cannot be read
    // as a number, so the footer's default height of 100 stays.
    EXPECT_EQ(footer->contentBounds().yMin, 0);
    EXPECT_EQ(footer->boxWidth, 320);
    EXPECT_EQ(footer->boxHeight, 100);
    // The option table keeps the width as it was passed; conversion happens only for the view.
    EXPECT_EQ(web.option["footer"]["width"], "320");
}

// Without defaults the four values x, y, width and height are needed together. Leaving out just
// the height stops on the same assertion as giving nothing.
TEST_F(WebviewAdsTest, ASlotWithoutADefaultBoxNeedsItsWholeBox) {
    init({{"zukan_footer", "http://a/z"}});
    EXPECT_EQ(testsupport::assertionMessage([&] { web.show("zukan_footer"); }),
              "ERROR : 座標、サイズが指定されていません");
    EXPECT_EQ(testsupport::assertionMessage([&] { web.show("zukan_footer", {{"x", 0}, {"y", 0}, {"width", 10}}); }),
              "ERROR : 座標、サイズが指定されていません");
    // The assertion comes before a view is registered, so a refused show leaves the slot empty.
    EXPECT_EQ(web.view("zukan_footer"), nullptr);
    EXPECT_EQ(testsupport::assertionMessage([&] { web.show(""); }), "ERROR : ads_typeを指定して下さい");
    EXPECT_EQ(testsupport::assertionMessage([&] { web.prepare(""); }), "ERROR : ads_typeを指定してください");
}

// prepare creates no box and so needs no coordinates; it only announces whether init was given an
// address for the slot. The outcome stands under both response and phase.
TEST_F(WebviewAdsTest, PrepareReportsWhetherTheSlotHasAPage) {
    init({{"footer", kFooter}});
    Heard heard(web);
    web.prepare("footer");
    web.prepare("header");
    ASSERT_EQ(heard.events.size(), 2u);
    EXPECT_EQ(heard.events[0],
              json({{"name", "webviewAds"}, {"response", "prepared"}, {"phase", "prepared"}, {"ads_type", "footer"}}));
    EXPECT_EQ(heard.events[1],
              json({{"name", "webviewAds"}, {"response", "fail"}, {"phase", "fail"}, {"ads_type", "header"}}));
}

// A slot with no address is an ordinary outcome, unlike a slot with no box: the caller gets
// nullptr and one fail event, not an assertion.
TEST_F(WebviewAdsTest, ASlotWithoutAPageShowsNothingAndReportsFail) {
    init(json::object());
    Heard heard(web);
    EXPECT_EQ(web.show("header"), nullptr);
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0]["phase"], "fail");
    EXPECT_EQ(web.view("header"), nullptr);
}

TEST_F(WebviewAdsTest, AnAdLinkOpensTheBrowserAndRebuildsTheSlot) {
    init({{"footer", kFooter}});
    const json box = {{"x", 0}, {"y", 1036}, {"width", 640}, {"height", 100}};
    pf::ObjectPtr first = web.show("footer", box);
    // Following a link goes to the browser, and the slot gets a new view on its own page, so the
    // ad area does not end up showing the linked page.
    t->systemUI.simulateUrlRequest(first, "http://shop.example/item/42.html", "link");
    EXPECT_EQ(t->systemUI.openedUrls(), std::vector<std::string>{"http://shop.example/item/42.html"});
    EXPECT_TRUE(first->removed());
    pf::ObjectPtr second = web.view("footer");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->boxWidth, 640);
    // The rebuilt view takes the box of the original show: 1036 + 100 / 2 = 1086. Callers holding
    // the first pointer have to fetch the new one through view.
    EXPECT_EQ(second->y, 1086);
    EXPECT_EQ(t->systemUI.url(second), kFooter);
    bool action = false;
    // Looks through the whole log, because rebuilding the slot may log entries after the action.
    for (const json& e : analytics())
        if (e.dump().find("ads-action") != std::string::npos && e.dump().find("42.html") != std::string::npos)
            action = true;
    EXPECT_TRUE(action);
}

TEST_F(WebviewAdsTest, InPageAnchorsAndPageLoadsStayInTheView) {
    init({{"footer", kFooter}});
    pf::ObjectPtr v = web.show("footer");
    // Taken after show, which logs an entry of its own, so that any difference comes from the two
    // requests below.
    const std::size_t before = analytics().size();
    // An anchor within a page is not an ad click even though it arrives as a link, and a plain
    // page load is not one whatever its address.
    t->systemUI.simulateUrlRequest(v, kFooter + ".html#top", "link");
    t->systemUI.simulateUrlRequest(v, "http://elsewhere/page", "loaded");
    EXPECT_TRUE(t->systemUI.openedUrls().empty());
    EXPECT_EQ(web.view("footer"), v);
    EXPECT_EQ(analytics().size(), before);
}

// Moving away parks the view at 1280, 2272, twice the 640 by 1136 screen, and remembers where it
// was. The second call returns -1 and must not save again, or reveal would put the view back at
// the parked position.
TEST_F(WebviewAdsTest, UnrevealTwiceKeepsTheFirstPlaceAndRevealPutsItBack) {
    init({{"footer", kFooter}});
    pf::ObjectPtr v = web.show("footer");
    EXPECT_EQ(web.unrevealSlot("footer"), 0);
    EXPECT_EQ(v->x, 1280);
    EXPECT_EQ(v->y, 2272);
    EXPECT_EQ(web.unrevealSlot("footer"), -1);
    web.reveal("footer");
    EXPECT_EQ(v->x, 320);
    EXPECT_EQ(v->y, 1086);
    // A view never moved away stays where it is.
    web.reveal("footer");
    EXPECT_EQ(v->y, 1086);
}

// Removing is repeatable: a slot already emptied, or one that was not shown at all, is left as it
// is.
TEST_F(WebviewAdsTest, RemoveTakesTheViewAndClearsTheFlag) {
    init({{"footer", kFooter}});
    pf::ObjectPtr v = web.show("footer");
    web.remove("footer");
    EXPECT_TRUE(v->removed());
    EXPECT_FALSE(web.isVisible("footer"));
    EXPECT_EQ(web.view("footer"), nullptr);
    web.remove("footer");  // nothing left: unchanged
    web.remove("never_shown");
}

// The slot holds a single view. If the second show did not take the first one down, that view
// would stay on screen with no slot pointing to it, out of reach of remove.
TEST_F(WebviewAdsTest, AShowOfASlotAlreadyUpReplacesItsViewSoRemoveLeavesNone) {
    init({{"footer", kFooter}});
    pf::ObjectPtr first = web.show("footer");
    pf::ObjectPtr second = web.show("footer");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->removed());
    EXPECT_FALSE(second->removed());
    EXPECT_EQ(web.view("footer"), second);
    web.remove("footer");
    EXPECT_TRUE(second->removed());
}

TEST_F(WebviewAdsTest, AppliPromotionPagesShowOnlyWhileTheirWallIsOpen) {
    // Built from the app's settings, so these addresses match the host the model compares against.
    const std::string host = "http://" + t->settings.appliPromotionHost;
    init({{"wall", host + "/wall/index.html"}, {"footer", kFooter}});
    EXPECT_EQ(web.show("wall"), nullptr);  // the wall flag is off
    // A wall link from another slot's page on Android turns the flag on.
    pf::ObjectPtr footer = web.show("footer");
    // Called directly rather than through a simulated request so that the return value can be
    // checked: false tells the view to stop. The last member is the error code, 0 meaning none.
    web.handleUrlRequest("footer", footer, {"link", host + "/wall/go", 0});
    EXPECT_TRUE(web.wallFlag());
    pf::ObjectPtr wall = web.show("wall");
    ASSERT_NE(wall, nullptr);
    // The same link again turns it off and stops: the wall's view goes.
    EXPECT_FALSE(web.handleUrlRequest("footer", footer, {"link", host + "/wall/go", 0}));
    EXPECT_FALSE(web.wallFlag());
    EXPECT_TRUE(wall->removed());
    // "open" opens the browser and stops.
    EXPECT_FALSE(web.handleUrlRequest("footer", footer, {"link", host + "/open/app", 0}));
    EXPECT_EQ(t->systemUI.openedUrls().back(), host + "/open/app");
    // An error stops any request.
    EXPECT_FALSE(web.handleUrlRequest("footer", footer, {"loaded", kFooter, -1}));
}

// ------------------------------------------------------------ web rewarded video

TEST_F(WebviewAdsTest, TheRewardedVideoOpensThePageWithAFreshSessionId) {
    init({{"rewardedVideo", "http://a/video"}});
    web.show("rewardedVideo");
    const std::string id = session();
    // Seven characters from lower-case letters and digits. The same id is stored in the file and
    // sent in the address, which lets a later return be checked against it.
    ASSERT_EQ(id.size(), 7u);
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
    EXPECT_EQ(t->systemUI.openedUrls(), std::vector<std::string>{"http://a/video?session=" + id});
    web.show("rewardedVideo");
    EXPECT_EQ(t->systemUI.openedUrls().back(), "http://a/video?session=" + session());
    EXPECT_NE(session(), id);  // replaced (7 characters of 36 each: a repeat is negligible)
}

TEST_F(WebviewAdsTest, AForgedReturnFailsAndKeepsTheSessionTheGoodOnePaysOnce) {
    init({{"rewardedVideo", "http://a/video"}});
    Heard heard(web);
    web.show("rewardedVideo");
    const std::string id = session();
    // A valid return carries the SHA-256 of the stored id followed by the salt. This one hashes a
    // made-up id with the same salt, so it does not match.
    const std::string forged = pf::crypto::sha256Hex("zzzzzzz" + std::string("s4lt"));
    t->appEvents.emitOpen("pimloria://video?solt=s4lt&hash=" + forged);
    ASSERT_EQ(heard.events.size(), 1u);
    // Video events put the outcome under name and webviewAds under type, whereas slot events carry
    // webviewAds as their name.
    EXPECT_EQ(heard.events[0], json({{"type", "webviewAds"}, {"name", "failed"}}));
    // A failed return must not use up the session, or a bogus link could cost the player the
    // reward for a video still being watched.
    EXPECT_TRUE(sessionStored());

    const std::string good = pf::crypto::sha256Hex(id + "s4lt");
    t->appEvents.emitOpen("pimloria://video?session=" + id + "&solt=s4lt&hash=" + good);
    ASSERT_EQ(heard.events.size(), 2u);
    EXPECT_EQ(heard.events[1], json({{"type", "webviewAds"}, {"name", "reward"}}));
    // The file is deleted with the reward, and that is what makes the id good for one payment: the
    // repeat below has nothing left to match.
    EXPECT_FALSE(sessionStored());

    // The same return again proves nothing any more.
    t->appEvents.emitOpen("pimloria://video?solt=s4lt&hash=" + good);
    ASSERT_EQ(heard.events.size(), 3u);
    EXPECT_EQ(heard.events[2]["name"], "failed");
}

// A return needs both solt and hash with a value. Otherwise it is some other link to the app, so
// it causes no event, not even failed, and leaves the session for the real return.
TEST_F(WebviewAdsTest, ReturnsWithoutBothValuesAreIgnored) {
    init({{"rewardedVideo", "http://a/video"}});
    Heard heard(web);
    web.show("rewardedVideo");
    for (const char* url : {"pimloria://video?solt=abc", "pimloria://video?hash=abc", "pimloria://video?solt=&hash=abc",
                            "pimloria://open?qcode=X"})
        t->appEvents.emitOpen(url);
    // Coming back to the app without a link is no return from the video either.
    t->appEvents.emitResume();
    EXPECT_TRUE(heard.events.empty());
    EXPECT_TRUE(sessionStored());
}

TEST_F(WebviewAdsTest, AnEmptySessionFileProvesNothing) {
    t->lib.writeText("session_id.txt", "");
    Heard heard(web);
    // Here the hash covers the salt alone. With no stored id there is nothing to prove, so a hash
    // that anyone could work out from the address must not pay.
    web.endedRewardedVideo("x?solt=ab&hash=" + pf::crypto::sha256Hex("ab"));
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0]["name"], "failed");
}

class WebviewAdsDesktop : public WebviewAdsTest {
protected:
    // The app is built as an Android one and the platform name is changed afterwards, so the check
    // has to look at the name when show is called.
    WebviewAdsDesktop() : WebviewAdsTest("Android") { t->device.platformName = "Mac OS X"; }
};

// Elsewhere show ends quietly: no browser, no session file to be redeemed later and no fail event
// for listeners to react to.
TEST_F(WebviewAdsDesktop, ARewardedVideoElsewhereThanAPhoneDoesNothing) {
    init({{"rewardedVideo", "http://a/video"}});
    Heard heard(web);
    web.show("rewardedVideo");
    EXPECT_TRUE(t->systemUI.openedUrls().empty());
    EXPECT_FALSE(sessionStored());
    EXPECT_TRUE(heard.events.empty());
}
