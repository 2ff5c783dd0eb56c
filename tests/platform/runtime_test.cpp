/*
 * Drives a Runtime on simulated time and checks what it runs, and in which order. advance() moves
 * the clock by a number of milliseconds, firing due timers, frames and queued tasks on the way,
 * while pump() runs queued tasks without moving it. Listeners write into local vectors and flags,
 * which the assertions then read. Each test builds its own Runtime, so clock, seed and error
 * counts start afresh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime.h"

using pf::Runtime;

TEST(Runtime, TimersFireInTimeOrderWithCountAndHandle) {
    Runtime rt;
    std::vector<std::pair<int, int>> seen;  // (which, count)
    pf::TimerId a = rt.performWithDelay(100, [&](const pf::TimerEvent& e) {
        EXPECT_EQ(e.time, 100.0 * e.count);
        seen.emplace_back(1, e.count);
    }, 3);
    // The listener reads b by reference. That works because performWithDelay returns, and so
    // assigns b, before advance() gives the timer its first chance to fire.
    pf::TimerId b = rt.performWithDelay(150, [&](const pf::TimerEvent& e) {
        EXPECT_EQ(e.source, b);
        seen.emplace_back(2, e.count);
    });
    rt.advance(99);
    EXPECT_TRUE(seen.empty());
    rt.advance(1000);
    // The first timer is due at 100, 200 and 300 ms and the second at 150, so its single firing
    // falls between counts 1 and 2. The clock ends at 1099, far beyond 300, which shows that the
    // limit of 3 stops the repeats.
    std::vector<std::pair<int, int>> want{{1, 1}, {2, 1}, {1, 2}, {1, 3}};
    EXPECT_EQ(seen, want);
    EXPECT_FALSE(rt.isActive(a));
    // Cancelling a timer that fired, twice, is harmless.
    EXPECT_FALSE(rt.cancel(a));
    EXPECT_FALSE(rt.cancel(b));
}

TEST(Runtime, EndlessTimerRunsUntilCancelledFromItsOwnListener) {
    Runtime rt;
    int fired = 0;
    // Declared ahead of the call so that the listener can capture it by reference and cancel its
    // own timer.
    pf::TimerId id = 0;
    id = rt.performWithDelay(50, [&](const pf::TimerEvent& e) {
        fired = e.count;
        if (e.count == 4) rt.cancel(id);
    }, 0);
    // At 50 ms a step, 10000 ms would hold 200 firings. The cancel at count 4, at 200 ms, has to
    // take effect from within the running listener.
    rt.advance(10000);
    EXPECT_EQ(fired, 4);
}

TEST(Runtime, PauseAndResumeKeepTheRemainingDelay) {
    Runtime rt;
    double firedAt = -1;
    auto id = rt.performWithDelay(100, [&](const pf::TimerEvent&) { firedAt = rt.now(); });
    // 40 of the 100 ms are used up here, so 60 remain. The pause lasts until 540; after the
    // resume, 59 ms reach 599 with no firing and one more reaches 600.
    rt.advance(40);
    rt.pause(id);
    rt.advance(500);
    EXPECT_LT(firedAt, 0);
    rt.resume(id);
    rt.advance(59);
    EXPECT_LT(firedAt, 0);
    rt.advance(1);
    EXPECT_DOUBLE_EQ(firedAt, 600);
}

TEST(Runtime, FramesRunSixtyTimesASecondAndTimersDueFirst) {
    Runtime rt;
    std::vector<std::string> order;
    auto frame = std::make_shared<std::function<void(double)>>([&](double) { order.push_back("f"); });
    rt.addFrameListener(frame);
    rt.addFrameListener(frame);  // the same listener once only
    // The delay equals one frame, about 16.67 ms, so this timer and the first frame fall due at
    // the same instant and the order between them becomes visible.
    rt.performWithDelay(1000.0 / 60.0, [&](const pf::TimerEvent&) { order.push_back("t"); });
    rt.advance(1000);
    ASSERT_EQ(rt.frameCount(), 60u);
    EXPECT_EQ(order[0], "t");
    EXPECT_EQ(order[1], "f");
    rt.removeFrameListener(frame);
    rt.advance(1000);
    // 60 frame entries plus one timer entry. The second 1000 ms add nothing because the listener
    // is gone; had the double registration counted, there would be 121.
    EXPECT_EQ(order.size(), 61u);
}

TEST(Runtime, PostedTasksRunOnPumpAndEpochFollowsVirtualTime) {
    Runtime rt;
    rt.setEpoch(1700000000);
    bool ran = false;
    rt.post([&] { ran = true; });
    rt.pump();
    EXPECT_TRUE(ran);
    rt.advance(2500);
    // Virtual milliseconds become seconds: 2500 ms add 2.5 to the epoch set above.
    EXPECT_DOUBLE_EQ(rt.epochSeconds(), 1700000002.5);
    EXPECT_EQ(rt.formatLocal("%Y").size(), 4u);
    EXPECT_EQ(rt.utcDate().year, 2023);
}

TEST(Runtime, SharedGeneratorStaysInRangeAndIsSeedable) {
    Runtime rt;
    rt.seed(7);
    std::vector<int> first;
    for (int i = 0; i < 200; i++) {
        int v = rt.randomInt(1, 6);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 6);
        first.push_back(v);
        double f = rt.random01();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
    }
    rt.seed(7);
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(rt.randomInt(1, 6), first[static_cast<std::size_t>(i)]);
        // The value is dropped, but the draw is needed: the first pass alternated randomInt and
        // random01, and the same order of calls must be repeated for the integers to line up.
        rt.random01();
    }
}

TEST(Runtime, ActivityGrowsOnlyWhenGameCodeMayHaveRun) {
    Runtime rt;
    const auto start = rt.activity();
    rt.advance(1000);  // frames with no listener: nothing ran
    EXPECT_EQ(rt.activity(), start);
    rt.performWithDelay(10, [](const pf::TimerEvent&) {});
    rt.advance(10);
    EXPECT_GT(rt.activity(), start);
    // A new baseline before each kind of work, so that growth caused by the timer can't hide a
    // task or a frame that failed to count.
    auto afterTimer = rt.activity();
    rt.post([] {});
    rt.pump();
    EXPECT_GT(rt.activity(), afterTimer);
    auto afterPost = rt.activity();
    auto frame = std::make_shared<std::function<void(double)>>([](double) {});
    rt.addFrameListener(frame);
    rt.advance(100);
    EXPECT_GT(rt.activity(), afterPost);
}

TEST(Runtime, AnExceptionInATimerFrameOrTaskIsLoggedAndTheLoopGoesOn) {
    Runtime rt;
    std::vector<std::string> lines;
    rt.errors().setSink([&](const std::string& line) { lines.push_back(line); });
    std::vector<std::string> ran;
    // Two timers due at the same instant: the first throws.
    rt.performWithDelay(100, [&](const pf::TimerEvent&) {
        ran.push_back("t1");
        throw std::runtime_error("timer broke");
    });
    rt.performWithDelay(100, [&](const pf::TimerEvent&) { ran.push_back("t2"); });
    // A repeating timer that throws every time keeps firing.
    rt.performWithDelay(200, [&](const pf::TimerEvent& e) {
        ran.push_back("r" + std::to_string(e.count));
        throw 42;  // not even a std::exception
    }, 2);
    auto bad = std::make_shared<std::function<void(double)>>([&](double) { throw std::logic_error("frame broke"); });
    int goodFrames = 0;
    auto good = std::make_shared<std::function<void(double)>>([&](double) { ++goodFrames; });
    rt.addFrameListener(bad);
    rt.addFrameListener(good);
    rt.post([] { throw std::runtime_error("task broke"); });
    rt.post([&] { ran.push_back("task2"); });

    EXPECT_NO_THROW(rt.advance(450));
    // The task queued before advance() runs ahead of the timers. t1 and t2 share 100 ms and keep
    // their order of creation, and the repeating timer follows at 200 and 400.
    EXPECT_EQ(ran, (std::vector<std::string>{"task2", "t1", "t2", "r1", "r2"}));
    ASSERT_GT(rt.frameCount(), 20u);
    // The throwing listener was added first, so an equal count means that its exception cut off no
    // later listener in the same frame.
    EXPECT_EQ(goodFrames, static_cast<int>(rt.frameCount()));  // every frame, after the throwing listener
    rt.removeFrameListener(bad);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "uncaught exception in posted task: task broke");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "uncaught exception in timer: timer broke"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "uncaught exception in timer: unknown exception"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "uncaught exception in frame listener: frame broke"),
              static_cast<long>(rt.frameCount()));
    // One line for each caught exception: one from the task, three from timers and one for each
    // frame.
    EXPECT_EQ(rt.errors().caught(), lines.size());

    // The loop still works afterwards.
    bool later = false;
    rt.performWithDelay(10, [&](const pf::TimerEvent&) { later = true; });
    rt.advance(10);
    EXPECT_TRUE(later);
}

TEST(Runtime, ErrorLinesGoToStderrWithoutASink) {
    Runtime rt;
    rt.post([] { throw std::runtime_error("to stderr"); });
    // Capture starts before pump(), since the task throws there and not in post().
    testing::internal::CaptureStderr();
    rt.pump();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("uncaught exception in posted task: to stderr"), std::string::npos) << err;
    EXPECT_EQ(rt.errors().lastError(), "uncaught exception in posted task: to stderr");
}
