#include "platform/window.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <SDL2/SDL.h>

#include "x11_events.h"

namespace pf {

Window::Window(Display& display, const std::string& title, int width, int height) : display_(display) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = std::string("cannot start video: ") + SDL_GetError();
        return;
    }
    videoInit_ = true;
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        error_ = std::string("cannot open window: ") + SDL_GetError();
        return;
    }
    // Pictures and texts are drawn at content size and scaled to the window.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // A GPU renderer draws into a texture that keeps the frame and copies
    // it whole to the window, which costs it little. Without one, the
    // software renderer draws into such a texture too, and only the
    // rectangles that changed are copied into the window's surface and
    // sent to the screen (SDL_UpdateWindowSurfaceRects): copying and
    // sending the whole window every frame is most of the work there.
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool software = driver && SDL_strcasecmp(driver, "software") == 0;
    if (!software) sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!sdlRenderer_) {
        // The window's surface sent as it is (on X11 by shared memory), not
        // through a GL texture that SDL would otherwise put behind it: with
        // no GPU that texture is uploaded and drawn whole at every update,
        // the very cost the changed rectangles save.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        scratch_ = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_RGB888);
        if (scratch_) sdlRenderer_ = SDL_CreateSoftwareRenderer(scratch_);
        surfaceMode_ = sdlRenderer_ != nullptr;
    }
    if (!sdlRenderer_) {
        error_ = std::string("cannot create renderer: ") + SDL_GetError();
        return;
    }
    int w = 0, h = 0;
    outputSize(w, h);
    renderer_ = std::make_unique<Renderer>(display_, sdlRenderer_, w, h);
    display_.textureMemory = [this] { return renderer_ ? renderer_->textureMemory() : 0; };
    updateScreen();
}

Window::~Window() {
    display_.textureMemory = nullptr;
    renderer_.reset();  // its textures belong to the SDL renderer
    if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
    if (scratch_) SDL_FreeSurface(scratch_);
    if (window_) SDL_DestroyWindow(window_);
    if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The window's size in pixels: its surface's, or its renderer's output
// (asked with the frame texture set aside, which would answer its own).
void Window::outputSize(int& w, int& h) {
    w = h = 0;
    if (surfaceMode_) {
        if (SDL_Surface* s = SDL_GetWindowSurface(window_)) {
            w = s->w;
            h = s->h;
        }
        return;
    }
    SDL_Texture* target = SDL_GetRenderTarget(sdlRenderer_);
    if (target) SDL_SetRenderTarget(sdlRenderer_, nullptr);
    SDL_GetRendererOutputSize(sdlRenderer_, &w, &h);
    if (target) SDL_SetRenderTarget(sdlRenderer_, target);
}

void Window::updateScreen() {
    if (!renderer_) return;
    int w = 0, h = 0;
    outputSize(w, h);
    w = std::max(w, 1);
    h = std::max(h, 1);
    Screen& sc = display_.screen;
    sc.pixelWidth = w;
    sc.pixelHeight = h;
    // Taller than the content's aspect: more content height shows.
    sc.actualHeight = std::max(sc.contentHeight, sc.contentWidth * h / w);
    renderer_->resize(w, h);
    dirty_ = true;
    exposed_ = true;
}

Point Window::windowToContent(int x, int y) const {
    if (!renderer_) return {static_cast<double>(x), static_cast<double>(y)};
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    // Window coordinates differ from output pixels on high-density screens.
    double px = static_cast<double>(x) * renderer_->pixelWidth() / std::max(ww, 1);
    double py = static_cast<double>(y) * renderer_->pixelHeight() / std::max(wh, 1);
    return renderer_->toContent(px, py);
}

bool Window::handleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != SDL_GetWindowID(window_)) break;
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) return false;
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) updateScreen();
            exposed_ = true;
            if (appEvents_) {
                const bool away = e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                                  e.window.event == SDL_WINDOWEVENT_MINIMIZED;
                const bool back = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                                  e.window.event == SDL_WINDOWEVENT_RESTORED;
                // Minimising also loses focus: one suspend, and one resume back.
                if (away && !suspended_) {
                    suspended_ = true;
                    appEvents_->emitSuspend();
                } else if (back && suspended_) {
                    suspended_ = false;
                    appEvents_->emitResume();
                }
            }
            dirty_ = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT) break;
            pressed_ = true;
            press_ = windowToContent(e.button.x, e.button.y);
            display_.dispatchTouch("began", press_.x, press_.y);
            dirty_ = true;
            break;
        case SDL_MOUSEMOTION:
            if (!pressed_) break;
            {
                Point p = windowToContent(e.motion.x, e.motion.y);
                display_.dispatchTouch("moved", p.x, p.y);
            }
            dirty_ = true;
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT || !pressed_) break;
            pressed_ = false;
            {
                Point p = windowToContent(e.button.x, e.button.y);
                display_.dispatchTouch("ended", p.x, p.y);
                if (std::hypot(p.x - press_.x, p.y - press_.y) <= kTapSlop) display_.dispatchTap(p.x, p.y);
            }
            dirty_ = true;
            break;
        case SDL_RENDER_TARGETS_RESET:
            // The frame texture lost its pixels.
            if (renderer_) renderer_->invalidate();
            dirty_ = exposed_ = true;
            break;
        case SDL_RENDER_DEVICE_RESET:
            // Every texture is gone.
            if (renderer_) renderer_->dropTextures();
            dirty_ = exposed_ = true;
            break;
        default:
            break;
    }
    return true;
}

void Window::present() {
    if (renderer_) present(display_.drawState());
}

void Window::present(const DrawState& state) {
    drawnDigest_ = state.digest;
    if (surfaceMode_) {
        SDL_Surface* ws = SDL_GetWindowSurface(window_);
        if (!ws) return;
        if (ws->w != renderer_->pixelWidth() || ws->h != renderer_->pixelHeight()) updateScreen();
    }
    const std::vector<PixelRect>& rects = renderer_->update(state);
    dirty_ = false;
    if (rects.empty() && !exposed_) return;
    ++draws_;
    SDL_Texture* frame = renderer_->frameTexture();
    if (!surfaceMode_) {
        if (frame) {
            SDL_SetRenderTarget(sdlRenderer_, nullptr);
            SDL_RenderCopy(sdlRenderer_, frame, nullptr, nullptr);
        }
        SDL_RenderPresent(sdlRenderer_);
        if (frame) SDL_SetRenderTarget(sdlRenderer_, frame);
        exposed_ = false;
        return;
    }
    SDL_Surface* ws = SDL_GetWindowSurface(window_);
    if (!ws) return;
    // The changed rectangles of the frame straight into the window's pixels.
    const bool lock = SDL_MUSTLOCK(ws);
    if (lock) SDL_LockSurface(ws);
    const std::vector<PixelRect> all{{0, 0, ws->w, ws->h}};
    const std::vector<PixelRect>& copy = exposed_ ? all : rects;
    std::vector<SDL_Rect> sent;
    sent.reserve(copy.size());
    for (const PixelRect& r : copy) {
        SDL_Rect at{r.x, r.y, r.w, r.h};
        auto* pixels = static_cast<Uint8*>(ws->pixels) + r.y * ws->pitch + r.x * ws->format->BytesPerPixel;
        SDL_RenderReadPixels(sdlRenderer_, &at, ws->format->format, pixels, ws->pitch);
        sent.push_back(at);
    }
    if (lock) SDL_UnlockSurface(ws);
    SDL_UpdateWindowSurfaceRects(window_, sent.data(), static_cast<int>(sent.size()));
    exposed_ = false;
}

int Window::run(Runtime& runtime, std::function<bool()> keepRunning) {
    if (!renderer_) return 1;
    std::uint64_t seenActivity = runtime.activity();
    Uint64 lastDraw = 0;
    const Uint64 minGap = SDL_GetPerformanceFrequency() / 60;
    // The loop sleeps in the runtime until the next frame, timer or I/O, so
    // an idle window wakes about 60 times a second; input waits at most a
    // frame. On X11 events are fetched only when the connection has some
    // (and four times a second for SDL's own, such as a quit on a signal);
    // elsewhere at every turn.
    const int maxWaitMs = static_cast<int>(std::ceil(runtime.frameInterval()));
    void* x11 = x11::connectionOf(window_);
    const Uint64 pumpAtLeastEvery = SDL_GetPerformanceFrequency() / 4;
    Uint64 lastPump = 0;
    while (!keepRunning || keepRunning()) {
        const Uint64 turn = SDL_GetPerformanceCounter();
        if (!x11 || lastPump == 0 || turn - lastPump >= pumpAtLeastEvery || x11::hasInput(x11)) {
            SDL_PumpEvents();
            lastPump = turn;
        }
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            if (!handleEvent(e)) return 0;
        runtime.runOnce(maxWaitMs);
        // Something ran (a timer, a frame listener such as the system UI's,
        // which runs every frame): draw only if it changed what is drawn.
        std::optional<DrawState> state;
        if (runtime.activity() != seenActivity) {
            seenActivity = runtime.activity();
            state = display_.drawState();
            if (state->digest != drawnDigest_) dirty_ = true;
        }
        Uint64 now = SDL_GetPerformanceCounter();
        if (dirty_ && (lastDraw == 0 || now - lastDraw >= minGap)) {
            if (state)
                present(*state);
            else
                present();
            lastDraw = now;
        }
    }
    return 0;
}

}  // namespace pf
