// The tutorial overlays: each picture step's dim layer, picture, zone and
// bottom strip, the two tap filters' bands on short and tall content, the
// one-overlay and one-pointer rules, the finger's bob, and an owner that
// goes leaving nothing on screen or moving.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "Module/display/DisplayHelpers.h"
#include "View/tutorial_view.h"
#include "game_app.h"

using game::TutorialView;
using json = nlohmann::json;

namespace {

// Puts a tutorial view over a screen that counts the taps reaching it. Members are destroyed in
// reverse order, so the view goes before the app it refers to; keep it declared after t.
struct Rig {
    testsupport::TestApp t{testsupport::TestAppOptions::screens()};
    game::App& app() { return *t; }
    std::vector<std::string> reported;
    int beneath = 0;  // taps heard by the screen under the overlay
    std::unique_ptr<TutorialView> view;

    explicit Rig(double contentHeight = 1136) {
        app().screen.screen.contentHeight = contentHeight;
        // Covers the whole content and is made before any overlay, so a tap that the overlay lets
        // through lands here.
        auto under = app().display.createRect(nullptr, 0, 0, 640, contentHeight);
        under->addTap([this](pf::TouchEvent&) {
            beneath++;
            return true;
        });
        view = std::make_unique<TutorialView>(app());
        view->addEventListener(game::makeListener([this](json& e) {
            // Other events, such as the one init() sends, are left out of the list.
            if (e.value("name", "") == TutorialView::kTapEvent) reported.push_back(e.value("value", ""));
        }));
    }
    void tap(double x, double y) { app().screen.tapAt(x, y); }
};

// One picture step and what it should put on screen. dim is the black layer's opacity out of 255.
// With cx 100 and lift 300 the picture's centre is (420, 836) on content 1136 high and (420, 700)
// on 1000.
struct Step {
    std::function<void(TutorialView&)> show;
    double dim;
    const char* picture;
    double cx, lift;  // the picture's centre: (320 + cx, H - lift)
    const char* value;
    bool tappable;
};

// The second step is the odd one: its layer is fully transparent and its zone takes no taps.
const std::vector<Step> kSteps = {
    {[](TutorialView& v) { v.showTutorialCharge(); }, 200, "tutorial/1.png", 100, 300, "tutorial1", true},
    {[](TutorialView& v) { v.showTutorialChargePage1(); }, 0, "tutorial/2.png", -100, 170, "tutorial2", false},
    {[](TutorialView& v) { v.showTutorialChargePage2(); }, 200, "tutorial/3.png", -50, 300, "tutorial3", true},
    {[](TutorialView& v) { v.showTutorialGrowth(); }, 200, "tutorial/4.png", -50, 300, "tutorial4", true},
};

}  // namespace

TEST(TutorialView, EachPictureStepDimsShowsItsPictureAndReportsByItsRule) {
    for (const double H : {1136.0, 1000.0}) {
        for (const Step& s : kSteps) {
            SCOPED_TRACE(testing::Message() << s.value << " on " << H);
            Rig r(H);
            s.show(*r.view);
            auto g = r.view->tutorialGroup;
            ASSERT_TRUE(g);
            // The children are read by position below: the dim layer, the group with the picture,
            // then the tap zone.
            ASSERT_EQ(g->children().size(), 3u);
            const auto& dim = g->children()[0];
            const pf::Bounds d = dim->contentBounds();
            EXPECT_DOUBLE_EQ(d.xMin, 0);
            EXPECT_DOUBLE_EQ(d.yMin, 0);
            EXPECT_DOUBLE_EQ(d.xMax, 640);
            // The last 108 of the content stay undimmed; on 1136 the layer ends at 1028.
            EXPECT_DOUBLE_EQ(d.yMax, H - 108);
            // alpha runs from 0 to 1, so a dim of 200 is stored as about 0.784.
            EXPECT_NEAR(dim->alpha * 255, s.dim, 1e-9);
            EXPECT_EQ(dim->fill.r + dim->fill.g + dim->fill.b, 0) << "black";

            const auto& pictures = g->children()[1];
            EXPECT_DOUBLE_EQ(pictures->xScale, 0.2);
            // The picture grows from 0.2 to full size within this time. Its bounds are measured
            // only afterwards, because they change with the scale.
            r.app().runtime.advance(320);
            EXPECT_DOUBLE_EQ(pictures->xScale, 1);
            const auto& picture = pictures->children().at(0);
            EXPECT_NE(picture->imagePath.find(s.picture), std::string::npos);
            const pf::Bounds p = picture->contentBounds();
            EXPECT_NEAR((p.xMin + p.xMax) / 2, 320 + s.cx, 1e-6);
            EXPECT_NEAR((p.yMin + p.yMax) / 2, H - s.lift, 1e-6);

            const auto& zone = g->children()[2];
            // The zone is never drawn but can still take taps: being visible and being hit are
            // separate settings here.
            EXPECT_FALSE(zone->isVisible);
            EXPECT_EQ(zone->isHitTestable, s.tappable);
            const pf::Bounds z = zone->contentBounds();
            EXPECT_DOUBLE_EQ(z.width(), 640);
            EXPECT_DOUBLE_EQ(z.height(), H);

            // above the bottom strip: the step, or (second step) nothing
            r.tap(50, 100);
            // on the bottom strip: the step, or the screen beneath
            r.tap(50, H - 50);
            // Two taps give two reports, since a tap does not take the overlay away; that is left
            // to hideTutorial().
            const std::vector<std::string> want = s.tappable ? std::vector<std::string>(2, s.value) : std::vector<std::string>();
            EXPECT_EQ(r.reported, want);
            // In the second step just the tap on the strip gets through. The one at (50, 100)
            // falls within the dim layer's bounds and is heard by nobody.
            EXPECT_EQ(r.beneath, s.tappable ? 0 : 1);

            // g keeps the group alive, so it can still be asked whether it was removed once the
            // view has let go of it.
            r.view->hideTutorial();
            EXPECT_FALSE(r.view->tutorialGroup);
            EXPECT_TRUE(g->removed());
        }
    }
}

// A filter is nothing but invisible bands that catch taps; what lies outside them stays usable.
TEST(TutorialView, TheFiltersBandsFollowTheContentHeight) {
    struct Case {
        double H;
        bool dango;
        std::vector<std::pair<double, double>> bands;  // top, bottom
        const char* value;
    };
    // The lower band is 672 high in both cases. On content 1000 high it runs from 428 to 1100,
    // past the bottom edge, but its middle, 764, is still on the content and can be tapped.
    for (const Case& c : {Case{1000, true, {{0, 150}, {428, 1100}}, "factory_filter"},
                          Case{1136, true, {{0, 150}, {464, 1136}}, "factory_filter"},
                          Case{1000, false, {{0, 470}}, "sugoroku_filter"},
                          Case{1136, false, {{0, 470}}, "sugoroku_filter"}}) {
        SCOPED_TRACE(testing::Message() << c.value << " on " << c.H);
        Rig r(c.H);
        if (c.dango) r.view->showTutorialOfDango();
        else r.view->showTutorialOdfSugoroku();
        const auto& zones = r.view->tutorialGroup->children();
        ASSERT_EQ(zones.size(), c.bands.size()) << "no picture, no dim layer";
        for (std::size_t k = 0; k < zones.size(); k++) {
            const pf::Bounds b = zones[k]->contentBounds();
            EXPECT_DOUBLE_EQ(b.xMin, 0);
            EXPECT_DOUBLE_EQ(b.xMax, 640);
            EXPECT_DOUBLE_EQ(b.yMin, c.bands[k].first);
            EXPECT_DOUBLE_EQ(b.yMax, c.bands[k].second);
            EXPECT_FALSE(zones[k]->isVisible);
        }
        // a tap inside each band is the filter's; one between them reaches the screen
        for (const auto& [top, bottom] : c.bands) r.tap(320, (top + bottom) / 2);
        EXPECT_EQ(r.reported, std::vector<std::string>(c.bands.size(), c.value));
        EXPECT_EQ(r.beneath, 0);
        // 300 lies in the gap between the two bands on either height, and 600 lies below the
        // single band that ends at 470.
        r.tap(320, c.dango ? 300 : 600);
        EXPECT_EQ(r.beneath, 1);
    }
}

TEST(TutorialView, ASecondOverlayWaitsForTheFirstToGo) {
    std::vector<std::function<void(TutorialView&)>> shows;
    for (const Step& s : kSteps) shows.push_back(s.show);
    shows.push_back([](TutorialView& v) { v.showTutorialOfDango(); });
    shows.push_back([](TutorialView& v) { v.showTutorialOdfSugoroku(); });
    Rig r;
    for (std::size_t first = 0; first < shows.size(); first++) {
        SCOPED_TRACE(first);
        shows[first](*r.view);
        auto shown = r.view->tutorialGroup;
        const std::size_t parts = shown->children().size();
        // The list includes the overlay already shown, so asking for the same one twice must
        // change nothing either.
        for (const auto& show : shows) show(*r.view);
        EXPECT_EQ(r.view->tutorialGroup, shown);
        // The count catches parts added to the group already on screen, which comparing the
        // pointer alone would miss.
        EXPECT_EQ(shown->children().size(), parts);
        EXPECT_EQ(r.app().screen.stage().children().back(), shown) << "nothing more on screen";
        // Without this the next round's first overlay would be refused and the old one tested
        // again.
        r.view->hideTutorial();
    }
    r.view->hideTutorial();  // none shown: nothing
}

TEST(TutorialView, TheFingerBobsAtTheFirstPlaceUntilHidden) {
    Rig r;
    auto& app = r.app();
    r.view->showFinger(200, 700);
    auto finger = r.view->fingerGroup;
    ASSERT_TRUE(finger);
    // The second place is ignored while a pointer is up; it does not move the finger.
    r.view->showFinger(400, 300);
    EXPECT_EQ(r.view->fingerGroup, finger);
    const pf::Bounds at = finger->contentBounds();
    // The place given is the picture's upper left corner, not its centre.
    EXPECT_DOUBLE_EQ(at.xMin, 200);
    EXPECT_DOUBLE_EQ(at.yMin, 700);
    EXPECT_NE(finger->imagePath.find("tutorial/finger.png"), std::string::npos);
    const double y0 = finger->y;
    // A full bob takes 1200 ms: 50 up in the first 600 and back in the next. Three rounds show
    // that it repeats without drifting.
    for (int round = 0; round < 3; round++) {
        app.runtime.advance(600);
        EXPECT_NEAR(finger->y, y0 - 50, 1);
        app.runtime.advance(600);
        EXPECT_NEAR(finger->y, y0, 1);
    }
    r.view->hideFinger();
    EXPECT_FALSE(r.view->fingerGroup);
    EXPECT_TRUE(finger->removed());
    // The bob would go on without end, so hiding has to cancel its transition as well as remove
    // the picture.
    EXPECT_EQ(app.transitions.active(), 0u);
    r.view->showFinger(400, 300);  // a new pointer after the first has gone
    EXPECT_DOUBLE_EQ(r.view->fingerGroup->contentBounds().xMin, 400);
}

TEST(TutorialView, HidingMidPopInAndLosingTheViewLeaveNothing) {
    Rig r;
    auto& app = r.app();
    r.view->showTutorialCharge();
    // At 100 ms the pop-in is still under way, so hiding has to stop a transition that is running.
    app.runtime.advance(100);
    r.view->hideTutorial();
    EXPECT_EQ(app.transitions.active(), 0u);

    r.view->showTutorialGrowth();
    r.view->showFinger(100, 100);
    app.runtime.advance(100);
    // Copies are taken first, because the view's own pointers are gone after the reset.
    auto overlay = r.view->tutorialGroup, finger = r.view->fingerGroup;
    // Destroying the view alone, with no call to hide anything, has to clear both the overlay and
    // the finger.
    r.view.reset();
    EXPECT_TRUE(overlay->removed());
    EXPECT_TRUE(finger->removed());
    EXPECT_EQ(app.transitions.active(), 0u);
    // Runs on well past the pop-in and a whole bob, so that any callback left over from the
    // destroyed view would get its turn here.
    app.runtime.advance(2000);
}

TEST(TutorialView, InitSaysItIsReady) {
    Rig r;
    std::vector<json> heard;
    // Joins the rig's own listener and keeps whole events, so the check below also proves that
    // init() sends exactly one, carrying nothing but its name.
    r.view->addEventListener(game::makeListener([&](json& e) { heard.push_back(e); }));
    r.view->init();
    EXPECT_EQ(heard, std::vector<json>{json({{"name", "tutorial_view-init-finish"}})});
}
