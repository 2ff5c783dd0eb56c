/*
 * Finds the Xlib connection behind an SDL window and tells, without blocking or reading from it,
 * whether events wait there.
 */
#include "x11_events.h"

#include <poll.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace pf::x11 {

void* connectionOf(SDL_Window* window) {
    if (!window) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

bool hasInput(void* connection) {
    auto* display = static_cast<::Display*>(connection);
    // Events Xlib has already read leave the socket quiet, so poll alone would miss them.
    if (XEventsQueued(display, QueuedAlready) > 0) return true;
    pollfd socket{ConnectionNumber(display), POLLIN, 0};
    return ::poll(&socket, 1, 0) > 0;
}

}  // namespace pf::x11
