// A desktop window that shows the display as a phone screen: letterboxed in
// a resizable window, the mouse standing in for a finger.
//
// The visible content area follows the window: a window taller than 640:1136
// shows more content height (display.screen.actualHeight grows), a wider one
// gets black bars at the sides. A mouse press, drag and release become touch
// phases "began", "moved" and "ended" at content coordinates, and a release
// within 10 content units of the press also becomes a tap.
//
// With app events set, the window going to the background (focus lost or
// minimised) is the application's suspend, and coming back (focus gained or
// restored) its resume, each reported once per change.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/app_events.h"
#include "platform/display.h"
#include "platform/renderer.h"
#include "platform/runtime.h"

struct SDL_Surface;
struct SDL_Window;
union SDL_Event;

namespace pf {

class Window {
public:
    // Opens the window at a logical size of width x height. Without a video
    // device this fails quietly: isOpen() is false and error() says why.
    Window(Display& display, const std::string& title, int width = 405, int height = 720);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool isOpen() const { return renderer_ != nullptr; }
    const std::string& error() const { return error_; }

    // Runs the loop on the runtime's real clock until the window is closed
    // or keepRunning (when set) returns false: events, one runtime turn, and
    // a frame drawn when input or a window change arrived, or when something
    // ran and changed what is drawn (the display's draw digest), at most 60
    // a second. An idle screen draws nothing. Returns 0, or 1 when the
    // window is not open.
    int run(Runtime& runtime, std::function<bool()> keepRunning = {});

    // Handles one SDL event; false when it asks to quit.
    bool handleEvent(const SDL_Event& event);
    // Draws what changed since the last frame (all of it after a window
    // change) and presents it now.
    void present();
    // Whether frames reach the screen through the window's surface, drawn
    // by the software renderer, rather than through a renderer of the
    // window (SDL_RENDER_DRIVER=software, or no accelerated renderer).
    bool drawsToSurface() const { return surfaceMode_; }
    // Frames drawn since the window opened.
    std::uint64_t draws() const { return draws_; }
    // Rereads the window size into display.screen and the renderer.
    void updateScreen();
    // Window coordinates (as SDL reports the mouse) to content coordinates.
    Point windowToContent(int x, int y) const;

    // Where suspend and resume go; null (the default): nowhere. Must
    // outlive the window while set.
    void setAppEvents(AppEvents* events) { appEvents_ = events; }

    Renderer* renderer() { return renderer_.get(); }
    SDL_Window* sdlWindow() { return window_; }

    // Release within this many content units of the press counts as a tap.
    static constexpr double kTapSlop = 10;

private:
    void present(const DrawState& state);
    void outputSize(int& w, int& h);
    Display& display_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
    bool videoInit_ = false;
    std::string error_;
    bool pressed_ = false;
    Point press_;
    bool dirty_ = true;
    bool exposed_ = true;              // the window's pixels must all be shown again
    bool surfaceMode_ = false;
    SDL_Surface* scratch_ = nullptr;   // what the software renderer is made on
    std::uint64_t drawnDigest_ = 0;  // the display's draw digest at the last draw
    std::uint64_t draws_ = 0;
    AppEvents* appEvents_ = nullptr;
    bool suspended_ = false;
};

}  // namespace pf
