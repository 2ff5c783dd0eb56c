/*
 * Steps the animation loops frame by frame on the runtime's clock and samples the object after
 * each frame. Most tests start from Animated, which makes a rectangle and registers it with new_,
 * then start a loop and pass frames a callback that collects extremes, start times or positions.
 * Later tests check what stopping, registering again and removing the object do to running loops.
 * Where it matters that nothing is left running, they also read the app's count of active
 * transitions.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_app.h"
#include "Module/display/DisplayHelpers.h"
#include "Plugin/anim/anim.h"

using testsupport::TestApp;

namespace {

// About 16.67 ms, the sampling step; a change is seen only at the next frame, so expected times
// need a tolerance of some frames.
constexpr double kFrame = 1000.0 / 60.0;

// The object is declared after the app and so is released before it. The constructor must call
// new_, because the loop methods throw on an object that was not registered.
struct Animated {
    TestApp t;
    pf::ObjectPtr obj;

    explicit Animated(testsupport::TestAppOptions o = {}) : t(o) {
        obj = t->display.createRect(nullptr, 100, 200, 40, 40);  // centre (120, 220)
        t->anim.new_(obj);
    }
    double now() { return t->runtime.now(); }
    // Calls look after every frame for ms.
    void frames(double ms, const std::function<void()>& look) {
        // The span rounds up to whole frames: 20 ms takes two, about 33.3 ms. A span of zero runs
        // none.
        const double end = now() + ms;
        while (now() < end) {
            t->runtime.advance(kFrame);
            look();
        }
    }
};

}  // namespace

TEST(Anim, PunipuniPulsesOnceThenInPairsWithThePauseBetween) {
    struct Case {
        game::PunipuniOptions options;
        double xScale, yScale, delay;
    };
    const Case cases[] = {
        {{}, 1.06, 0.96, 1000},
        {{.xScale = 1.02, .yScale = 0.99}, 1.02, 0.99, 1000},  // the home character
        {{.delay = 300}, 1.06, 0.96, 300},                      // the dice buttons
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.delay);
        Animated a;
        a.t->anim.punipuni(a.obj, k.options);
        double xMax = 1, yMin = 1;
        std::vector<double> starts;
        // A pulse start is a frame off rest that follows a frame at rest. Pulses back to back
        // count separately only because both scales are exactly 1 on a sampled frame between them.
        bool resting = true;
        // Long enough for the fourth start: with a delay of 1000 the window is 5000 ms and that
        // start is due at 3800.
        a.frames(2 * (1200 + k.delay) + 600, [&] {
            xMax = std::max(xMax, a.obj->xScale);
            yMin = std::min(yMin, a.obj->yScale);
            const bool atRest = a.obj->xScale == 1 && a.obj->yScale == 1;
            if (resting && !atRest) starts.push_back(a.now());
            resting = atRest;
        });
        EXPECT_DOUBLE_EQ(xMax, k.xScale);
        EXPECT_DOUBLE_EQ(yMin, k.yScale);
        // Pulses of 600 ms: 1st at once, the 2nd after the pause, the 3rd
        // straight after it, the 4th after the pause again.
        ASSERT_GE(starts.size(), 4u);
        // A delay of 1000 gives 0, 1600, 2200 and 3800; a delay of 300 gives 0, 900, 1500 and
        // 2400. These are clock times, so the loop must start on a fresh app.
        const double expected[] = {0, 600 + k.delay, 1200 + k.delay, 1800 + 2 * k.delay};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(starts[i], expected[i], 4 * kFrame) << i;
    }
}

TEST(Anim, PunipuniLogsItsOptions) {
    Animated a(testsupport::TestAppOptions::debug());
    // No delay is given, so finding 1000 in the log shows that the default is printed along with
    // the chosen scales.
    a.t->anim.punipuni(a.obj, {.xScale = 1.02, .yScale = 0.99});
    std::string all;
    for (const auto& line : a.t.log) all += line + "\n";
    EXPECT_NE(all.find("1.02"), std::string::npos) << all;
    EXPECT_NE(all.find("1000"), std::string::npos) << all;
}

TEST(Anim, UpdownBobsSixteenUnitsBelowItsPlace) {
    Animated a;
    const double y0 = a.obj->y;
    a.t->anim.updown(a.obj);
    double lo = y0, hi = y0;
    int bottoms = 0;
    bool wasBottom = false;
    a.frames(2500, [&] {
        lo = std::min(lo, a.obj->y);
        hi = std::max(hi, a.obj->y);
        const bool bottom = a.obj->y == y0 + 16;
        // Counts only the frame that arrives at the bottom, so staying there for several frames
        // adds one.
        bottoms += bottom && !wasBottom;
        wasBottom = bottom;
    });
    EXPECT_DOUBLE_EQ(lo, y0);
    EXPECT_DOUBLE_EQ(hi, y0 + 16);
    EXPECT_EQ(bottoms, 4);  // every 600 ms: near 300, 900, 1500, 2100
    EXPECT_DOUBLE_EQ(a.obj->x, 120);
}

TEST(Anim, ShakeJittersToTheLowerRightAndStopAnimLeavesItWhereItIs) {
    Animated a;
    // A fixed seed makes the random offsets the same on each run.
    a.t->runtime.seed(3);
    a.t->anim.shake(a.obj);
    // Checks each frame against a 10 by 10 box whose upper left corner is the given place, and
    // returns how many different positions were seen. More than five shows real movement, as an
    // object standing still would give one.
    auto within = [&](double x0, double y0) {
        std::set<std::pair<double, double>> seen;
        a.frames(1000, [&] {
            EXPECT_GE(a.obj->x, x0);
            EXPECT_LE(a.obj->x, x0 + 10);
            EXPECT_GE(a.obj->y, y0);
            EXPECT_LE(a.obj->y, y0 + 10);
            seen.insert({a.obj->x, a.obj->y});
        });
        return seen.size();
    };
    EXPECT_GT(within(120, 220), 5u);

    // Halfway through an out step.
    a.frames(20, [] {});
    // Stopping does not put the object back, so it may rest up to 10 units off its first place on
    // either axis.
    a.t->anim.stopAnim(a.obj);
    EXPECT_TRUE(a.t->anim.trans(a.obj).empty());
    EXPECT_EQ(a.t->transitions.active(), 0u);
    const double x1 = a.obj->x, y1 = a.obj->y;
    a.frames(200, [] {});
    EXPECT_EQ(a.obj->x, x1);
    EXPECT_EQ(a.obj->y, y1);

    // A new shake jitters about the new place.
    a.t->anim.shake(a.obj);
    // The box now starts at the stopped position: shake takes its origin from where the object is
    // when called. Repeated shaking and stopping can therefore drift to the lower right.
    EXPECT_GT(within(x1, y1), 5u);
}

TEST(Anim, StopAnimEndsEveryLoopOnTheObject) {
    Animated a;
    a.t->anim.punipuni(a.obj);
    a.t->anim.updown(a.obj);
    a.t->anim.shake(a.obj);
    EXPECT_EQ(a.t->anim.trans(a.obj).size(), 3u);  // one running step per loop
    a.frames(1000, [] {});
    // new_ again empties trans; the loops go on, and stopAnim still ends them.
    a.t->anim.new_(a.obj);
    EXPECT_TRUE(a.t->anim.trans(a.obj).empty());
    a.frames(100, [] {});
    a.t->anim.stopAnim(a.obj);
    EXPECT_EQ(a.t->transitions.active(), 0u);
    const double x = a.obj->x, y = a.obj->y, s = a.obj->xScale;
    // Longer than the default pause of 1000 ms in punipuni, so a delayed step that survived the
    // stop would show.
    a.frames(2000, [] {});
    EXPECT_EQ(a.obj->x, x);
    EXPECT_EQ(a.obj->y, y);
    EXPECT_EQ(a.obj->xScale, s);

    // Stopping an object with nothing running does nothing else.
    a.t->anim.stopAnim(a.obj);
    EXPECT_TRUE(a.t->anim.trans(a.obj).empty());
}

TEST(Anim, LoopsEndWithARemovedObjectWithoutTouchingIt) {
    using Start = std::function<void(game::Anim&, const pf::ObjectPtr&)>;
    const std::vector<std::pair<const char*, Start>> loops = {
        {"punipuni", [](game::Anim& m, const pf::ObjectPtr& o) { m.punipuni(o, {.delay = 300}); }},
        {"updown", [](game::Anim& m, const pf::ObjectPtr& o) { m.updown(o); }},
        {"shake", [](game::Anim& m, const pf::ObjectPtr& o) { m.shake(o); }},
    };
    for (const auto& [name, start] : loops) {
        // For punipuni, 150 falls inside the first pulse and 620 in the pause that runs from 600
        // to 900.
        for (double removeAt : {150.0, 300.0, 620.0}) {  // mid-step and at step ends
            SCOPED_TRACE(std::string(name) + " " + std::to_string(removeAt));
            Animated a;
            // The object sits in a group so that it is removed through its parent, not by a direct
            // call.
            auto screen = a.t->screen.newGroup();
            auto obj = a.t->display.createRect(screen, 0, 0, 40, 40);
            a.t->anim.new_(obj);
            start(a.t->anim, obj);
            a.frames(removeAt, [] {});
            a.t->display.removeDisplayObject(screen);  // the screen goes with its pictures
            ASSERT_TRUE(obj->removed());
            // The shared pointer keeps the removed object readable, so later writes by a loop
            // would be noticed.
            const double x = obj->x, y = obj->y, xs = obj->xScale, ys = obj->yScale;
            a.frames(3000, [&] {
                EXPECT_EQ(obj->x, x);
                EXPECT_EQ(obj->y, y);
                EXPECT_EQ(obj->xScale, xs);
                EXPECT_EQ(obj->yScale, ys);
            });
            EXPECT_EQ(a.t->transitions.active(), 0u);
            // Nothing starts on it again, and stopping it is harmless.
            start(a.t->anim, obj);
            // Unlike an object never given to new_, a removed one does not make these calls throw.
            a.t->anim.stopAnim(obj);
            EXPECT_EQ(a.t->transitions.active(), 0u);
        }
    }
}

TEST(Anim, MethodsNeedAnAnimatedObject) {
    // A bare app, because Animated would already have registered its object.
    TestApp t;
    auto plain = t->display.createRect(nullptr, 0, 0, 10, 10);
    EXPECT_FALSE(t->anim.isAnimated(plain));
    EXPECT_THROW(t->anim.updown(plain), std::logic_error);
    EXPECT_THROW(t->anim.stopAnim(plain), std::logic_error);
    t->anim.new_(plain);
    EXPECT_TRUE(t->anim.isAnimated(plain));
    EXPECT_TRUE(t->anim.trans(plain).empty());
}
