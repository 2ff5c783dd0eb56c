/*
 * Checks the easing curves by value, then runs tweens on a virtual clock and reads the object's
 * properties between advances. A call to to() only registers a tween: values move and callbacks
 * run when advance() reaches a frame. The times fit 60 frames a second, so an advance goes a
 * little past the frame wanted: 51 ms covers the one at 50, 101 the one at 100. Final values are
 * compared exactly.
 */
#include "platform/transition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/runtime.h"

namespace {

using pf::Easing;

class TransitionTest : public ::testing::Test {
protected:
    pf::Runtime rt{pf::Runtime::Clock::Virtual};
    pf::Display display;
    pf::Transitions tr{rt};
    pf::ObjectPtr rect = display.newRect(nullptr, 0, 0, 10, 10);
    // Tests read x and y as distances from 0, such as 50 for half way to 100, so the starting
    // point is fixed here whatever position newRect gives.
    void SetUp() override { rect->x = rect->y = 0; }
};

struct EaseCase {
    Easing easing;
    double t;
    double expected;
};

TEST(Ease, EndsAndKnownValues) {
    const Easing all[] = {Easing::Linear,    Easing::OutBack,   Easing::InBack,  Easing::InOutQuad,
                          Easing::InQuad,    Easing::OutBounce, Easing::OutElastic,
                          Easing::OutQuart,  Easing::InSine,    Easing::InQuart, Easing::OutQuad,
                          Easing::InOutBack};
    for (Easing e : all) {
        EXPECT_NEAR(pf::ease(e, 0), 0, 1e-12) << static_cast<int>(e);
        EXPECT_NEAR(pf::ease(e, 1), 1, 1e-12) << static_cast<int>(e);
    }
    // OutQuad, OutQuart and OutBack mirror their In curves: InQuart gives 0.5^4 = 0.0625 at one
    // half, OutQuart 1 - 0.0625 = 0.9375. InOutQuad at a quarter is 2 * 0.25 * 0.25 = 0.125. Back
    // curves leave the range 0 to 1, so tweened values can too.
    const EaseCase cases[] = {
        {Easing::Linear, 0.3, 0.3},
        {Easing::InQuad, 0.5, 0.25},
        {Easing::OutQuad, 0.5, 0.75},
        {Easing::InOutQuad, 0.25, 0.125},
        {Easing::InOutQuad, 0.75, 0.875},
        {Easing::InQuart, 0.5, 0.0625},
        {Easing::OutQuart, 0.5, 0.9375},
        {Easing::InSine, 0.5, 1 - std::cos(std::numbers::pi / 4)},
        {Easing::InBack, 0.5, -0.0876975},
        {Easing::OutBack, 0.5, 1.0876975},
        {Easing::InOutBack, 0.5, 0.5},
        {Easing::InOutBack, 0.25, -0.0996818},
        {Easing::OutBounce, 0.5, 0.765625},
        {Easing::OutBounce, 0.9, 0.988125},
        {Easing::OutElastic, 0.5, 1.015625},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(pf::ease(c.easing, c.t), c.expected, 1e-6)
            << static_cast<int>(c.easing) << " at " << c.t;
}

TEST_F(TransitionTest, OutBackOvershootsAndEndsExactly) {
    rect->xScale = rect->yScale = 0.2;
    int completed = 0;
    pf::TweenOptions o;
    o.time = 300;
    o.easing = Easing::OutBack;
    o.xScale = 1;
    o.yScale = 1;
    o.onComplete = [&](const pf::ObjectPtr& obj) {
        completed++;
        EXPECT_EQ(obj, rect);
    };
    tr.to(rect, o);
    double highest = 0;
    // Twenty-nine steps of 10 ms stop at 290, before the end at 300. OutBack peaks about a tenth
    // past its target, so going from 0.2 to 1 the scale reaches about 0.2 + 0.8 * 1.1 = 1.08,
    // above the 1.05 asked for.
    for (int ms = 0; ms < 290; ms += 10) {
        rt.advance(10);
        highest = std::max(highest, rect->xScale);
    }
    EXPECT_GT(highest, 1.05);
    EXPECT_EQ(completed, 0);
    rt.advance(30);
    EXPECT_EQ(rect->xScale, 1.0);
    EXPECT_EQ(rect->yScale, 1.0);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(tr.active(), 0u);
}

TEST_F(TransitionTest, LinearFadeIsHalfWayAtHalfTimeOnAnyKindOfObject) {
    auto native = std::make_shared<pf::DisplayObject>(display, pf::Kind::Native);
    display.adopt(nullptr, native);
    for (const auto& obj : {rect, native}) {
        obj->alpha = 1;
        pf::TweenOptions o;
        o.time = 200;
        o.alpha = 0;
        tr.to(obj, o);
    }
    rt.advance(101);  // the last frame falls at 100 ms
    EXPECT_NEAR(rect->alpha, 0.5, 1e-9);
    EXPECT_NEAR(native->alpha, 0.5, 1e-9);
    rt.advance(120);
    EXPECT_EQ(rect->alpha, 0.0);
    EXPECT_EQ(native->alpha, 0.0);
}

TEST_F(TransitionTest, DelayHoldsAndStartValuesAreTakenWhenTheTweenBegins) {
    rect->x = 0;
    pf::TweenOptions o;
    o.time = 100;
    o.delay = 100;
    o.x = 100;
    tr.to(rect, o);
    rt.advance(99);
    EXPECT_EQ(rect->x, 0);
    rect->x = 20;  // moved during the delay: the tween starts from here
    rt.advance(52);  // last frame at 150 ms, half way
    // Half way from 20 to 100 is 60. Had the start been taken when to() was called, it would be
    // 50.
    EXPECT_NEAR(rect->x, 60, 1e-6);
    rt.advance(70);
    EXPECT_EQ(rect->x, 100);
}

TEST_F(TransitionTest, OnCompleteComesWithTheFrameThatEndsTheTween) {
    int completed = 0;
    pf::TweenOptions o;
    o.time = 100;
    o.x = 50;
    o.onComplete = [&](const pf::ObjectPtr&) { completed++; };
    tr.to(rect, o);
    rt.advance(99);
    EXPECT_EQ(completed, 0);
    rt.advance(18);
    EXPECT_EQ(completed, 1);
    rt.advance(500);
    EXPECT_EQ(completed, 1);

    pf::TweenOptions now;
    now.time = 0;
    now.y = 7;
    now.onComplete = [&](const pf::ObjectPtr&) { completed++; };
    tr.to(rect, now);
    // Even a time of 0 waits for a frame, so a caller can finish its own work before onComplete
    // runs.
    EXPECT_EQ(rect->y, 0);  // not inside the call
    rt.advance(17);
    EXPECT_EQ(rect->y, 7);
    EXPECT_EQ(completed, 2);
}

TEST_F(TransitionTest, CancelByHandleObjectOrTagStopsWhereItStands) {
    enum class By { Handle, Object, Tag };
    for (By by : {By::Handle, By::Object, By::Tag}) {
        auto a = display.newRect(nullptr, 0, 0, 10, 10);
        auto b = display.newRect(nullptr, 0, 0, 10, 10);
        bool aDone = false, bDone = false;
        pf::TweenOptions o;
        o.time = 100;
        o.x = 100;
        o.tag = "mine";
        o.onComplete = [&](const pf::ObjectPtr&) { aDone = true; };
        pf::TweenId id = tr.to(a, o);
        // The options are changed and used again, so to() must have kept its own copy for a:
        // cancelTag("mine") still has to find that tween.
        o.tag = "other";
        o.onComplete = [&](const pf::ObjectPtr&) { bDone = true; };
        tr.to(b, o);
        rt.advance(51);
        double at = a->x;
        if (by == By::Handle) {
            EXPECT_TRUE(tr.cancel(id));
        } else if (by == By::Object) {
            tr.cancel(a);
        } else {
            tr.cancelTag("mine");
        }
        rt.advance(200);
        EXPECT_EQ(a->x, at) << static_cast<int>(by);
        EXPECT_FALSE(aDone);
        EXPECT_EQ(b->x, 100);  // the other tween is untouched
        EXPECT_TRUE(bDone);
        EXPECT_FALSE(tr.cancel(id));  // harmless once gone
        EXPECT_EQ(tr.active(), 0u);
    }
}

TEST_F(TransitionTest, FromJumpsThenReturnsToTheCurrentValues) {
    rect->alpha = 1;
    rect->y = 300;
    pf::TweenOptions o;
    o.time = 100;
    o.alpha = 0;
    o.y = 100;
    // from() swaps the ends: the options give the start, applied inside the call, and the present
    // values become the target. y goes from 100 to 300, so it is 200 at half time.
    tr.from(rect, o);
    EXPECT_EQ(rect->alpha, 0);
    EXPECT_EQ(rect->y, 100);
    rt.advance(51);
    EXPECT_NEAR(rect->y, 200, 1e-6);
    rt.advance(100);
    EXPECT_EQ(rect->alpha, 1);
    EXPECT_EQ(rect->y, 300);
}

TEST_F(TransitionTest, RemovedObjectIsLeftAloneAndNotCompleted) {
    bool done = false;
    pf::TweenOptions o;
    o.time = 100;
    o.x = 100;
    o.onComplete = [&](const pf::ObjectPtr&) { done = true; };
    tr.to(rect, o);
    rt.advance(51);
    double at = rect->x;
    // Left on the display, the object would reach x = 100. Removal drops its tween without
    // onComplete, and active() falls to 0.
    rect->removeSelf();
    rt.advance(200);
    EXPECT_EQ(rect->x, at);
    EXPECT_FALSE(done);
    EXPECT_EQ(tr.active(), 0u);
}

TEST_F(TransitionTest, TweensStartedAndCancelledInsideOnCompleteAreSafe) {
    auto other = display.newRect(nullptr, 0, 0, 10, 10);
    bool otherDone = false, chainDone = false;
    pf::TweenOptions slow;
    slow.time = 300;
    slow.x = 300;
    slow.onComplete = [&](const pf::ObjectPtr&) { otherDone = true; };
    pf::TweenId slowId = tr.to(other, slow);

    pf::TweenOptions first;
    first.time = 100;
    first.x = 100;
    first.onComplete = [&](const pf::ObjectPtr& obj) {
        // Cancels one tween and starts another while the frame that ended the first is still being
        // handled, so the set of tweens changes under the code that steps it.
        tr.cancel(slowId);
        pf::TweenOptions back;
        back.time = 100;
        back.x = 0;
        back.onComplete = [&](const pf::ObjectPtr&) { chainDone = true; };
        tr.to(obj, back);
    };
    tr.to(rect, first);
    rt.advance(101);  // the frame at 100 ms ends the first tween
    EXPECT_EQ(rect->x, 100);
    double otherAt = other->x;
    // The clock reaches 301 ms: the way back ends at 200, and the slow tween would have ended at
    // 300 had it not been cancelled.
    rt.advance(200);
    EXPECT_EQ(rect->x, 0);
    EXPECT_TRUE(chainDone);
    EXPECT_EQ(other->x, otherAt);
    EXPECT_FALSE(otherDone);
}

TEST_F(TransitionTest, PauseAllFreezesAndResumeAllContinues) {
    pf::TweenOptions o;
    o.time = 100;
    o.x = 100;
    tr.to(rect, o);
    rt.advance(51);  // x = 50
    tr.pauseAll();
    // Paused time does not count. Only 50 ms were left, so a tween that kept running would have
    // ended here. After resuming, 20 ms are too few and 40 more are enough.
    rt.advance(500);
    EXPECT_NEAR(rect->x, 50, 1e-6);
    tr.resumeAll();
    rt.advance(20);
    EXPECT_LT(rect->x, 100);
    rt.advance(40);
    EXPECT_EQ(rect->x, 100);
}

}  // namespace
