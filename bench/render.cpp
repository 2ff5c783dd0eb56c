// Drawing a full screen offscreen, redrawing the part of it that changed,
// and finding what a touch hits.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/media.h"
#include "platform/renderer.h"
#include "test_support.h"

using namespace pf;

namespace {

// A screen as the game builds one: a full-screen background, 60 pictures of
// about 100 x 100 (a few turned or faded) and 20 lines of Japanese text.
struct Screenful {
    testsupport::TempDir dir;
    SdlMedia media;
    Display display{&media};
    ObjectPtr mover;  // an upright, opaque icon
    Screenful() {
        display.folders.resource = dir.path();
        testsupport::writePng(dir.file("bg.png"), 640, 1136, {40, 60, 90, 255});
        for (int i = 0; i < 6; i++)
            testsupport::writePng(dir.file("icon" + std::to_string(i) + ".png"), 96 + i * 2, 100,
                                  {static_cast<std::uint8_t>(40 * i), 200, 120, 255});
        display.newImage(nullptr, "bg.png", BaseDir::Resource, 0, 0);
        for (int i = 0; i < 60; i++) {
            auto img = display.newImage(nullptr, "icon" + std::to_string(i % 6) + ".png", BaseDir::Resource,
                                        (i % 6) * 105, (i / 6) * 110);
            if (i % 10 == 3) img->rotation = 15;
            if (i % 10 == 7) img->alpha = 0.6;
            if (i == 24) mover = img;
        }
        for (int i = 0; i < 20; i++) {
            Display::TextOptions o;
            o.text = "スコア " + std::to_string(i * 1234) + " ポイント獲得";
            o.left = 20;
            o.top = 20 + i * 54;
            o.fontSize = 26;
            o.align = TextAlign::Left;
            display.newText(nullptr, o)->setFillColor(255, 255, 255);
        }
    }
};

void BM_RenderFullScreen(benchmark::State& state) {
    Screenful s;
    Renderer r(s.display, nullptr, 640, 1136);
    r.render();  // load pictures and draw texts once
    for (auto _ : state) {
        r.render();
        benchmark::DoNotOptimize(r.surface());
    }
}
BENCHMARK(BM_RenderFullScreen)->Unit(benchmark::kMillisecond);

// The same screen with one icon bobbing: each frame redraws the part it
// left and the part it reached, as the window does.
void BM_UpdateOneMovingIcon(benchmark::State& state) {
    Screenful s;
    Renderer r(s.display, nullptr, 640, 1136);
    r.update();
    int i = 0;
    for (auto _ : state) {
        s.mover->y += (i++ % 2) ? 4 : -4;
        benchmark::DoNotOptimize(r.update());
    }
}
BENCHMARK(BM_UpdateOneMovingIcon)->Unit(benchmark::kMicrosecond);

// 500 tappable rectangles in a 20 x 25 grid, some inside groups.
struct Crowd {
    Display display;
    int taps = 0;
    Crowd() {
        auto group = display.newGroup();
        for (int i = 0; i < 500; i++) {
            // Every fifth rectangle joins the group, 100 of the 500.
            DisplayObject* parent = i % 5 == 0 ? group.get() : nullptr;
            // Cells are 32 x 45 and rectangles 30 x 40, which leaves gaps that a touch can miss.
            // Rectangle 499 is at 608, 1080.
            auto r = display.newRect(parent, (i % 20) * 32, (i / 20) * 45, 30, 40);
            // The listener captures this, so a Crowd must stay where it was built and not be
            // copied or moved.
            r->addTap([this](TouchEvent&) {
                taps++;
                return true;
            });
        }
    }
};

void BM_HitTest(benchmark::State& state) {
    Crowd c;
    int i = 0;
    for (auto _ : state) {
        // Strides of 37 and 91 scatter the points over a 640 x 1136 area, the same way on every
        // run: i = 20 gives 100, 684.
        double x = (i * 37) % 640, y = (i * 91) % 1136;
        i++;
        benchmark::DoNotOptimize(c.display.hitTest(x, y));
    }
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

void BM_DispatchTap(benchmark::State& state) {
    Crowd c;
    int i = 0;
    for (auto _ : state) {
        // The same points as in BM_HitTest, so the two timings can be compared; here listeners run
        // too and raise taps.
        double x = (i * 37) % 640, y = (i * 91) % 1136;
        i++;
        benchmark::DoNotOptimize(c.display.dispatchTap(x, y));
    }
}
BENCHMARK(BM_DispatchTap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
