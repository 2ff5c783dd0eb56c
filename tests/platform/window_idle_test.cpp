// The window's loop draws a frame only when what it shows has changed: an
// idle screen with the system UI's permanent frame listener draws nothing.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/system_ui.h"
#include "platform/transition.h"
#include "platform/widgets.h"
#include "platform/window.h"

using namespace pf;

namespace {

struct Screen {
    Runtime runtime{Runtime::Clock::Virtual};
    Transitions transitions{runtime};
    Display display;
    SystemUI ui{runtime, display};  // adds its frame listener for good
    ObjectPtr box;

    Screen() {
        // The dummy video driver gives a real window without a display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        display.newRect(nullptr, 0, 0, 640, 1136)->setFillColor(250, 236, 214);
        box = display.newRect(nullptr, 100, 100, 200, 80);
        Display::TextOptions label;
        label.text = "idle";
        display.newText(nullptr, label);
        // A poller that never waits, so the loop's turns take no real time;
        // virtual time moves one frame per turn.
        runtime.addPoller([](int) { return false; });
    }

    // Runs the window loop, one virtual frame per turn, for `realMs` of real
    // time: the window draws at most 60 frames a second of real time, so a
    // loop that redrew on every frame would draw several in that span.
    void run(Window& w, double realMs) {
        const auto start = std::chrono::steady_clock::now();
        w.run(runtime, [&] {
            runtime.advance(runtime.frameInterval());
            return std::chrono::steady_clock::now() - start < std::chrono::duration<double, std::milli>(realMs);
        });
    }
    // Runs until the window has drawn `draws` frames in all (at most 60 a
    // second of real time), or gives up after many turns.
    bool runUntilDrawn(Window& w, std::uint64_t draws) {
        int turn = 0;
        w.run(runtime, [&] {
            runtime.advance(runtime.frameInterval());
            return w.draws() < draws && ++turn < 5'000'000;
        });
        return w.draws() >= draws;
    }
};

// A window with its first frame drawn and its opening events handled.
void settle(Screen& s, Window& w) {
    s.run(w, 50);
    w.present();
}

TEST(WindowIdle, AnIdleScreenDrawsNoFrameWhileFramesRun) {
    Screen s;
    Window w(s.display, "idle", 320, 568);
    ASSERT_TRUE(w.isOpen()) << w.error();
    settle(s, w);
    const auto drawn = w.draws();
    const auto activity = s.runtime.activity();
    const auto frames = s.runtime.frameCount();
    s.run(w, 300);
    EXPECT_GT(s.runtime.frameCount(), frames + 60);
    EXPECT_GT(s.runtime.activity(), activity);  // the system UI's frame listener did run
    EXPECT_EQ(w.draws(), drawn);                // and nothing was drawn

    // An open alert is drawn, then left alone.
    s.ui.showAlert("title", "message", {"OK"});
    ASSERT_TRUE(s.runUntilDrawn(w, drawn + 1));
    s.run(w, 200);
    EXPECT_EQ(w.draws(), drawn + 1);
}

TEST(WindowIdle, AChangeOrATransitionIsDrawnAndThenDrawingStops) {
    Screen s;
    Window w(s.display, "idle", 320, 568);
    ASSERT_TRUE(w.isOpen()) << w.error();
    settle(s, w);
    const auto drawn = w.draws();

    s.box->x += 10;  // a change made by game code
    ASSERT_TRUE(s.runUntilDrawn(w, drawn + 1));
    s.run(w, 100);
    EXPECT_EQ(w.draws(), drawn + 1);

    TweenOptions slide;
    slide.time = 1e8;  // runs through the whole test
    slide.x = 400;
    const TweenId id = s.transitions.to(s.box, slide);
    ASSERT_TRUE(s.runUntilDrawn(w, drawn + 3));  // frame after frame while it runs
    EXPECT_EQ(s.transitions.active(), 1u);
    s.transitions.cancel(id);
    w.present();
    const auto still = w.draws();
    s.run(w, 200);
    EXPECT_EQ(w.draws(), still);
}

}  // namespace
