// One frame of a prize wheel spin: the physics world's step (with the
// wheel picture turned to its body) and the drawing of the whole screen
// with the popup over it, offscreen at the content's size.
#include <benchmark/benchmark.h>

#include <memory>

#include "App.h"
#include "game_app.h"
#include "Module/roulette/roulette.h"
#include "platform/renderer.h"

namespace {

// A wheel shown, grown and spun: every frame from here turns it.
struct Spinning {
    testsupport::TestApp t{testsupport::TestAppOptions::screens()};
    game::Roulette roulette{*t};
    std::shared_ptr<game::RouletteWheel> wheel = roulette.new_();
    explicit Spinning(bool spin = true) {
        wheel->show();
        t->runtime.advance(400);
        if (spin) wheel->play();
        t->runtime.advance(100);
    }
};

// The same frame with the wheel at rest, upright: what the turn costs.
void BM_WheelFrameAtRest(benchmark::State& state) {
    Spinning s(false);
    pf::Renderer renderer(s.t->screen, nullptr, 640, 1136);
    renderer.render();
    for (auto _ : state) {
        s.t->runtime.advance(s.t->runtime.frameInterval());
        renderer.render();
        benchmark::DoNotOptimize(renderer.surface());
    }
}
BENCHMARK(BM_WheelFrameAtRest)->Unit(benchmark::kMillisecond);

void BM_WheelFrame(benchmark::State& state) {
    Spinning s;
    pf::Renderer renderer(s.t->screen, nullptr, 640, 1136);
    renderer.render();  // pictures loaded once
    for (auto _ : state) {
        s.t->runtime.advance(s.t->runtime.frameInterval());
        renderer.render();
        benchmark::DoNotOptimize(renderer.surface());
    }
    state.counters["deg_per_frame"] = s.t->physics.angularVelocity(s.wheel->body()) / 60;
}
BENCHMARK(BM_WheelFrame)->Unit(benchmark::kMillisecond);

void BM_WheelPhysicsStep(benchmark::State& state) {
    Spinning s;
    for (auto _ : state) {
        s.t->physics.step();
        benchmark::DoNotOptimize(s.wheel->wheel()->rotation);
    }
}
BENCHMARK(BM_WheelPhysicsStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
