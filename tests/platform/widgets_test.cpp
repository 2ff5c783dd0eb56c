/*
 * Runs the spinner and the scroll view on a virtual clock, feeding the scroll view taps and touch
 * phases in screen coordinates. Both widgets draw on one display, and timed scrolling goes through
 * the shared Transitions. contentY is 0 at the top and negative once scrolled, so a touch at
 * screen y meets the content at y - top - contentY.
 */
#include "platform/widgets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class WidgetsTest : public ::testing::Test {
protected:
    pf::Runtime rt{pf::Runtime::Clock::Virtual};
    pf::Display display;
    pf::Transitions tr{rt};
    pf::Widgets widgets{rt, display, tr};
};

TEST_F(WidgetsTest, SpinnerTurnsOnlyWhileStarted) {
    auto group = display.newGroup();
    auto spinner = widgets.newSpinner(group.get(), 10, 20, 100);
    auto view = spinner->view();
    // The view is placed by its centre: 10 + 100 / 2 = 60 and 20 + 100 / 2 = 70.
    EXPECT_EQ(view->x, 60);
    EXPECT_EQ(view->y, 70);
    EXPECT_FALSE(spinner->isRunning());
    rt.advance(500);
    EXPECT_EQ(view->rotation, 0);

    spinner->start();
    EXPECT_TRUE(spinner->isRunning());
    rt.advance(260);  // three steps of a twelfth of a turn
    EXPECT_EQ(view->rotation, 90);
    spinner->stop();
    rt.advance(500);
    EXPECT_EQ(view->rotation, 90);

    spinner->removeSelf();
    EXPECT_TRUE(view->removed());
    spinner->start();  // harmless once removed
    EXPECT_FALSE(spinner->isRunning());
}

TEST_F(WidgetsTest, RemovingTheParentStopsAndReleasesTheSpinner) {
    auto group = display.newGroup();
    auto spinner = widgets.newSpinner(group.get(), 0, 0, 50);
    spinner->start();
    // A weak pointer, so the test itself does not keep the view alive. The group and spinner
    // handles are dropped before the check for the same reason.
    std::weak_ptr<pf::DisplayObject> view = spinner->view();
    rt.advance(100);
    group->removeSelf();
    EXPECT_FALSE(spinner->isRunning());
    group.reset();
    spinner.reset();
    rt.advance(100);
    // Nothing, the frame listener included, holds on to the spinner's objects.
    EXPECT_TRUE(view.expired());
}

class ScrollViewTest : public WidgetsTest {
protected:
    std::shared_ptr<pf::ScrollView> view;
    std::vector<int> taps;

    // A 300 x 400 view at (20, 100) over ten 100-unit cells.
    void SetUp() override {
        pf::ScrollViewOptions o;
        o.left = 20;
        o.top = 100;
        o.width = 300;
        o.height = 400;
        o.scrollHeight = 1000;
        view = widgets.newScrollView(o);
        for (int i = 0; i < 10; ++i) {
            auto cell = display.newRect(nullptr, 0, i * 100, 300, 100);
            view->insert(cell);
            cell->addTap([this, i](pf::TouchEvent&) {
                taps.push_back(i);
                return true;
            });
        }
    }
};

TEST_F(ScrollViewTest, TapsReachTheCellUnderTheFinger) {
    // 150 is 50 below the view's top, in cell 0; 480 is 380 below it, in cell 3. 520 would be cell
    // 4, but the view ends at 500.
    display.tapAt(170, 150);
    display.tapAt(170, 480);
    display.tapAt(170, 520);  // below the view: clipped away
    EXPECT_EQ(taps, (std::vector<int>{0, 3}));
}

TEST_F(ScrollViewTest, ScrollToYTweensAndClamps) {
    view->scrollToY(-300, 200);
    EXPECT_EQ(view->contentY(), 0);
    rt.advance(101);
    EXPECT_LT(view->contentY(), -100);
    EXPECT_GT(view->contentY(), -300);
    rt.advance(120);
    EXPECT_EQ(view->contentY(), -300);
    // Screen 150 now meets the content at 150 - 100 + 300 = 350, in cell 3.
    display.tapAt(170, 150);
    EXPECT_EQ(taps, (std::vector<int>{3}));

    struct Case { double asked, expected; };
    // The range runs from 400 - 1000 = -600 to 0. Without a time the content moves inside the
    // call.
    for (Case c : {Case{-5000, -600}, Case{100, 0}, Case{-250, -250}}) {
        view->scrollToY(c.asked);
        EXPECT_EQ(view->contentY(), c.expected) << c.asked;
    }
}

TEST_F(ScrollViewTest, DragMovesTheContentWithinItsRange) {
    display.dispatchTouch("began", 170, 450);
    display.dispatchTouch("moved", 170, 445);  // under the threshold: no move
    EXPECT_EQ(view->contentY(), 0);
    // Measured from where the touch began, 250 - 450 = -200, so the five units held back are not
    // lost.
    display.dispatchTouch("moved", 170, 250);
    EXPECT_EQ(view->contentY(), -200);
    display.dispatchTouch("ended", 170, 250);
    EXPECT_EQ(view->contentY(), -200);

    display.dispatchTouch("began", 170, 150);
    // A drag adds to the position it starts from: -200 + (300 - 150) = -50.
    display.dispatchTouch("moved", 170, 300);
    EXPECT_EQ(view->contentY(), -50);
    // The view holds the touch now, even outside its box; far past the top
    // clamps to it.
    display.dispatchTouch("moved", 170, 1100);
    display.dispatchTouch("ended", 170, 1100);
    EXPECT_EQ(view->contentY(), 0);
    EXPECT_TRUE(taps.empty());
}

TEST_F(ScrollViewTest, RemovingTheHoldingGroupRemovesTheView) {
    auto holder = display.newGroup();
    pf::ScrollViewOptions o;
    o.width = 100;
    o.height = 100;
    o.scrollHeight = 500;
    auto inner = widgets.newScrollView(o, holder.get());
    auto box = inner->view();
    auto content = inner->content();
    holder->removeSelf();
    EXPECT_TRUE(box->removed());
    EXPECT_TRUE(content->removed());
    // The local pointer keeps the widget usable after removal. A removed view must start no tween,
    // so active() stays at 0.
    inner->scrollToY(-100, 100);  // harmless
    rt.advance(200);
    EXPECT_EQ(tr.active(), 0u);
}

}  // namespace
