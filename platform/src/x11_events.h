// A cheap look at the X11 connection of an SDL window, so the window loop
// asks SDL to fetch events only when the window system has sent some.
// Fetching (SDL_PumpEvents) reads the connection many times over and costs
// far more than a frame of an idle screen.
#pragma once

struct SDL_Window;

namespace pf::x11 {

// The window's X11 connection, or null when the window is not on X11.
void* connectionOf(SDL_Window* window);
// True when the connection has events queued or bytes waiting on its socket.
bool hasInput(void* connection);

}  // namespace pf::x11
