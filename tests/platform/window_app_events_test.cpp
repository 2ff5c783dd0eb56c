/*
 * Sends made-up SDL window events to a real Window and checks that focus and minimise changes
 * reach AppEvents listeners as one suspend or resume per change.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/app_events.h"
#include "platform/display.h"
#include "platform/window.h"

using namespace pf;

TEST(WindowAppEvents, BackgroundAndBackAreSuspendAndResumeOncePerChange) {
    // The dummy video driver gives a real window without a display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // SDL picks its video driver when video starts, so the variable has to be set before the
    // Window is built.
    Display display;
    Window w(display, "test", 320, 568);
    ASSERT_TRUE(w.isOpen()) << w.error();

    AppEvents events;
    std::vector<std::string> seen;
    events.addListener(makeSystemEventListener([&](const SystemEvent& e) { seen.push_back(e.type); }));
    auto windowEvent = [&](SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(w.sdlWindow());
        e.window.event = id;
        EXPECT_TRUE(w.handleEvent(e));
    };

    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);  // not connected yet: nothing
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_TRUE(seen.empty());

    w.setAppEvents(&events);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);  // already in front
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    windowEvent(SDL_WINDOWEVENT_MINIMIZED);  // minimising also loses focus
    windowEvent(SDL_WINDOWEVENT_RESTORED);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    windowEvent(SDL_WINDOWEVENT_MINIMIZED);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    // Seven events give four entries: FOCUS_LOST and MINIMIZED together make one suspend, RESTORED
    // and FOCUS_GAINED one resume, and the last two events one each.
    EXPECT_EQ(seen, (std::vector<std::string>{"applicationSuspend", "applicationResume", "applicationSuspend",
                                              "applicationResume"}));

    // w is declared before events and so outlives it, which is why the pointer is taken back
    // before the test ends.
    w.setAppEvents(nullptr);
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(seen.size(), 4u);
}
