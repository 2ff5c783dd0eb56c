// Launch to the home screen built (its will-enter done), on the real clock,
// with the local game server on loopback: a first start (registration) and
// a second start (the stored profile replayed, the login posted).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "App.h"
#include "Controller/home.h"
#include "Entry.h"
#include "config.h"
#include "game_server.h"
#include "test_support.h"

namespace {

struct Server {
    testsupport::TempDir dir;
    std::unique_ptr<gameserver::GameServer> server;
    Server() {
        gameserver::ServerOptions o;
        o.databasePath = dir.file("game.sqlite");
        server = std::make_unique<gameserver::GameServer>(gameserver::Config::defaults(), o);
        server->start();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
};

Server& server() {
    static Server s;
    return s;
}

game::AppOptions options(const std::string& documents, const std::string& temporary) {
    game::AppOptions o;
    o.folders = {std::string(PIMLORIA_BINARY_DIR) + "/assets", documents, temporary};
    o.clock = pf::Runtime::Clock::Real;
    o.apiHost = server().host();
    o.logSink = [](const std::string&) {};
    return o;
}

bool homeBuilt(game::App& app) {
    auto home = std::dynamic_pointer_cast<game::HomeScene>(app.scenes.scene("Controller.home"));
    return home && home->view.group != nullptr;
}

// Launches until home is built; the App lives on until the caller drops it.
std::unique_ptr<game::App> launch(const std::string& documents, const std::string& temporary) {
    auto app = std::make_unique<game::App>(options(documents, temporary));
    game::start(*app);
    while (!homeBuilt(*app)) app->runtime.runOnce(1);
    return app;
}

void BM_FirstStartToHome(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<testsupport::TempDir>();  // a fresh install
        std::filesystem::create_directories(dir->file("documents"));
        std::filesystem::create_directories(dir->file("temporary"));
        state.ResumeTiming();
        auto app = launch(dir->file("documents"), dir->file("temporary"));
        state.PauseTiming();
        app.reset();
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstStartToHome)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SecondStartToHome(benchmark::State& state) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.file("documents"));
    std::filesystem::create_directories(dir.file("temporary"));
    {
        // The first start registers and stores the profile.
        auto first = launch(dir.file("documents"), dir.file("temporary"));
        first->runtime.waitFor([&] { return first->http.pending() == 0; });
    }
    for (auto _ : state) {
        auto app = launch(dir.file("documents"), dir.file("temporary"));
        state.PauseTiming();
        // The login answer comes in outside the measured launch.
        app->runtime.waitFor([&] { return app->http.pending() == 0; });
        app.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SecondStartToHome)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
