// Redrawing what changed: which updates draw part of the frame and which the
// whole of it, that a part redrawn leaves the pixels a whole frame gives, and
// that pictures and texts are made once, not at every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "platform/display.h"
#include "platform/media.h"
#include "platform/renderer.h"
#include "platform/window.h"
#include "test_support.h"

using namespace pf;
using testsupport::TempDir;

namespace {

constexpr int kW = 320, kH = 568;

// A screen as a scene builds one: an opaque picture over the whole content
// area, a picture with transparent corners, a line of text and a small box.
struct Screenful {
    TempDir dir;
    SdlMedia media;
    Display display{&media};
    ObjectPtr backdrop, icon, label, dot;
    Screenful() {
        display.folders.resource = dir.path();
        testsupport::writePng(dir.file("backdrop.png"), 640, 1136, {40, 60, 90, 255});
        testsupport::writePng(dir.file("icon.png"), 96, 100, {200, 120, 40, 180});
        backdrop = display.newImage(nullptr, "backdrop.png", BaseDir::Resource, 0, 0);
        icon = display.newImage(nullptr, "icon.png", BaseDir::Resource, 100, 300);
        Display::TextOptions o;
        o.text = "スコア 1234";
        o.left = 60;
        o.top = 700;
        o.fontSize = 30;
        label = display.newText(nullptr, o);
        label->setFillColor(255, 255, 255);
        dot = display.newRect(nullptr, 400, 800, 24, 24);
        dot->setFillColor(250, 220, 0);
    }
};

// The number of pixels (colour only) that differ between two frames.
int differing(SDL_Surface* a, SDL_Surface* b) {
    if (!a || !b || a->w != b->w || a->h != b->h) return -1;
    int n = 0;
    for (int y = 0; y < a->h; ++y) {
        const auto* ra = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(a->pixels) + y * a->pitch);
        const auto* rb = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(b->pixels) + y * b->pitch);
        for (int x = 0; x < a->w; ++x) n += (ra[x] & 0xffffff) != (rb[x] & 0xffffff);
    }
    return n;
}

// An updating renderer and one that draws whole frames, of the same screen.
struct Pair {
    Screenful& s;
    Renderer partial{s.display, nullptr, kW, kH};
    Renderer whole{s.display, nullptr, kW, kH};
    explicit Pair(Screenful& screen) : s(screen) {
        partial.update();  // the first update draws everything
    }
    // Updates, and the number of pixels that differ from a whole frame.
    int updateAndCompare() {
        partial.update();
        whole.render();
        return differing(partial.surface(), whole.surface());
    }
};

long long areaOf(const std::vector<PixelRect>& rects) {
    long long a = 0;
    for (const auto& r : rects) a += static_cast<long long>(r.w) * r.h;
    return a;
}

// Whether every pixel of [x0, x1) x [y0, y1) lies in one of the rectangles.
bool covered(const std::vector<PixelRect>& rects, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            bool in = false;
            for (const auto& r : rects) in = in || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
            if (!in) return false;
        }
    return true;
}

}  // namespace

TEST(PartialRender, NothingChangedDrawsNothing) {
    Screenful s;
    Pair p(s);
    // Not even right after the frame that made the pictures and texts.
    EXPECT_TRUE(p.partial.update().empty());
    // A move too small to reach another pixel changes no pixel either.
    s.dot->x += 0.2;
    EXPECT_TRUE(p.partial.update().empty());
}

// Each change redraws a part of the frame around it, and the frame is then
// the one drawn whole.
TEST(PartialRender, AChangeRedrawsAroundItAndGivesTheWholeFramesPixels) {
    struct Case {
        const char* what;
        std::function<void(Screenful&)> change;
        int x0, y0, x1, y1;  // pixels that must be redrawn (half-scale content)
    };
    const std::vector<Case> cases = {
        {"a box moved", [](Screenful& s) { s.dot->x += 30; }, 200, 400, 227, 412},
        {"a box recoloured", [](Screenful& s) { s.dot->setFillColor(0, 200, 90); }, 200, 400, 212, 412},
        {"a picture faded", [](Screenful& s) { s.icon->alpha = 0.4; }, 50, 150, 98, 200},
        {"a picture moved down", [](Screenful& s) { s.icon->y += 41; }, 50, 150, 98, 220},
        {"a picture hidden", [](Screenful& s) { s.icon->isVisible = false; }, 50, 150, 98, 200},
        {"a picture turned", [](Screenful& s) { s.icon->rotation = 20; }, 50, 150, 98, 200},
        {"a text rewritten", [](Screenful& s) { s.label->setText("スコア 99"); }, 30, 350, 60, 365},
        {"a box put under the picture", [](Screenful& s) {
             s.dot->x = 120;
             s.dot->y = 320;
             s.icon->toFront();
         }, 54, 154, 66, 166},
        {"a new box", [](Screenful& s) { s.display.newRect(nullptr, 500, 100, 40, 40)->setFillColor(255, 0, 0); },
         250, 50, 270, 70},
    };
    for (const auto& c : cases) {
        Screenful s;
        Pair p(s);
        c.change(s);
        const std::vector<PixelRect> rects = p.partial.update();
        p.whole.render();
        EXPECT_EQ(differing(p.partial.surface(), p.whole.surface()), 0) << c.what;
        EXPECT_FALSE(p.partial.lastUpdateWasFull()) << c.what;
        EXPECT_TRUE(covered(rects, c.x0, c.y0, c.x1, c.y1)) << c.what;
        EXPECT_LT(areaOf(rects), kW * kH / 8) << c.what;
    }
}

// The cases that redraw the whole frame: a new screen size, a scene change,
// a new background colour, lost pixels or textures, a frame drawn by
// render(), and a change over most of the screen.
TEST(PartialRender, TheWholeFrameIsRedrawnWhenPartsWouldNotDo) {
    struct Case {
        const char* what;
        std::function<void(Screenful&, Renderer&)> change;
    };
    const std::vector<Case> cases = {
        {"a taller screen", [](Screenful& s, Renderer&) { s.display.screen.actualHeight = 1300; }},
        {"a scene change", [](Screenful& s, Renderer&) { s.display.sceneChanged(); }},
        {"the background colour", [](Screenful&, Renderer& r) { r.background = Color{10, 20, 30, 255}; }},
        {"the target's pixels lost", [](Screenful&, Renderer& r) { r.invalidate(); }},
        {"the textures lost", [](Screenful&, Renderer& r) { r.dropTextures(); }},
        {"a whole frame drawn", [](Screenful&, Renderer& r) { r.render(); }},
        {"the backdrop moved", [](Screenful& s, Renderer&) { s.backdrop->y += 8; }},
        {"a box over most of the screen", [](Screenful& s, Renderer&) {
             s.display.newRect(nullptr, 0, 0, 640, 900)->setFillColor(0, 0, 0, 128);
         }},
    };
    for (const auto& c : cases) {
        Screenful s;
        Pair p(s);
        c.change(s, p.partial);
        const std::vector<PixelRect> rects = p.partial.update();
        EXPECT_TRUE(p.partial.lastUpdateWasFull()) << c.what;
        EXPECT_EQ(rects, (std::vector<PixelRect>{{0, 0, kW, kH}})) << c.what;
        p.whole.render();
        EXPECT_EQ(differing(p.partial.surface(), p.whole.surface()), 0) << c.what;
        // And the next small change is drawn in part again.
        s.dot->x += 10;
        EXPECT_EQ(p.updateAndCompare(), 0) << c.what;
        EXPECT_FALSE(p.partial.lastUpdateWasFull()) << c.what;
    }
}

// Frames of a bobbing, squashing, fading screen load each picture once,
// render each text once, and scale each picture once per size it is drawn
// at; textures lost are made again once.
TEST(PartialRender, PicturesAndTextsAreMadeOncePerLookNotPerFrame) {
    Screenful s;
    Pair p(s);
    EXPECT_EQ(p.partial.imageLoads(), 2u);
    EXPECT_EQ(p.partial.textRenders(), 1u);
    const auto copies = p.partial.scaledCopies();
    const double iconY = s.icon->y, labelX = s.label->x;
    for (int i = 0; i < 120; ++i) {
        // Whole pixels (two content units) apart, so each size stays one
        // size in pixels.
        s.icon->y = iconY + 2 * std::round(3 * std::sin(i / 6.0));
        s.icon->yScale = i % 20 < 10 ? 1.0 : 0.8;
        s.label->alpha = 0.5 + 0.5 * std::cos(i / 9.0);
        s.label->x = labelX + 2 * (i % 15);
        ASSERT_EQ(p.updateAndCompare(), 0) << "frame " << i;
    }
    EXPECT_EQ(p.partial.imageLoads(), 2u);
    EXPECT_EQ(p.partial.textRenders(), 1u);
    EXPECT_EQ(p.partial.scaledCopies(), copies + 1) << "the squashed size, scaled once";
    s.label->setText("スコア 5678");
    p.updateAndCompare();
    p.updateAndCompare();
    EXPECT_EQ(p.partial.textRenders(), 2u);
    p.partial.dropTextures();
    p.updateAndCompare();
    p.updateAndCompare();
    EXPECT_EQ(p.partial.imageLoads(), 4u);
    EXPECT_EQ(p.partial.textRenders(), 3u);
}

namespace {

struct DummyVideo {
    DummyVideo() { setenv("SDL_VIDEODRIVER", "dummy", 1); }
};

// The pixels of the window's own surface as a plain RGB888 surface.
struct WindowPixels {
    SDL_Surface* s = nullptr;
    explicit WindowPixels(Window& w) {
        if (SDL_Surface* ws = SDL_GetWindowSurface(w.sdlWindow()))
            s = SDL_ConvertSurfaceFormat(ws, SDL_PIXELFORMAT_RGB888, 0);
    }
    ~WindowPixels() {
        if (s) SDL_FreeSurface(s);
    }
};

}  // namespace

// Without a GPU the window gets the changed rectangles only; what it shows
// is still the whole frame, through moves, a lost target and a resize.
TEST(PartialRender, TheWindowShowsTheWholeFrameWhenSentOnlyTheChangedParts) {
    DummyVideo video;
    Screenful s;
    Window w(s.display, "parts", kW, kH);
    ASSERT_TRUE(w.isOpen()) << w.error();
    ASSERT_TRUE(w.drawsToSurface());
    auto compare = [&](const char* what) {
        w.present();
        Renderer whole(s.display, nullptr, w.renderer()->pixelWidth(), w.renderer()->pixelHeight());
        whole.render();
        WindowPixels shown(w);
        EXPECT_EQ(differing(shown.s, whole.surface()), 0) << what;
    };
    compare("the first frame");
    s.dot->x += 40;
    compare("a box moved");
    EXPECT_FALSE(w.renderer()->lastUpdateWasFull());
    s.icon->alpha = 0.3;
    s.label->setText("スコア 7");
    compare("a picture faded and a text rewritten");
    EXPECT_FALSE(w.renderer()->lastUpdateWasFull());

    SDL_Event lost{};
    lost.type = SDL_RENDER_TARGETS_RESET;
    w.handleEvent(lost);
    s.dot->x -= 20;
    compare("after the target lost its pixels");
    EXPECT_TRUE(w.renderer()->lastUpdateWasFull());

    SDL_SetWindowSize(w.sdlWindow(), kW + 40, kH + 100);
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.windowID = SDL_GetWindowID(w.sdlWindow());
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    w.handleEvent(resized);
    compare("after a resize");
    EXPECT_TRUE(w.renderer()->lastUpdateWasFull());
    EXPECT_EQ(w.renderer()->pixelWidth(), kW + 40);
    s.dot->x += 20;
    compare("a box moved in the new size");
    EXPECT_FALSE(w.renderer()->lastUpdateWasFull());
}
