// The headless driver: runs the real game, without a window, on the virtual
// clock, from a script of taps, waits and screenshots.
//
// Time moves only through wait(): in frame steps of 1/60 s, and before each
// step every HTTP request in flight is waited for (for real), so a run
// against the local game server comes out the same every time: answers on
// loopback arrive "at once" in game time, while retries, fades and timers
// keep their game-time delays.
//
// Script lines (content coordinates, 640 units across; "#" starts a comment):
//     wait MS           let MS milliseconds of game time pass
//     tap X Y           a finger press at (X, Y)
//     alert N           press button N (1-based) of the topmost alert
//     shot FILE.png     save the screen as a PNG (relative to the output folder)
//     overlay PATH      open the scene PATH ("Controller.shop") as the overlay
//                       above the current scene, as the navigator's
//                       openOverlayScene does (for scripts: no control of
//                       the game opens the shop)
//     scene PATH [JSON]  change to the scene PATH ("Controller.conversation"),
//                       as the navigator's changeScene does, with the JSON
//                       record (one line, optional) as the scene's params,
//                       e.g. scene Controller.conversation {"condition":"charged"}
//                       (for scripts and tests: no control of the game
//                       enters the story mode)
//     wheel             open the prize wheel popup over the current scene
//                       (for scripts: no control of the game opens it); its
//                       start, stop and close pictures work as a controller
//                       of the wheel answers them, and leaving the scene
//                       removes it
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "App.h"

namespace game {

class Roulette;
class RouletteWheel;

class HeadlessDriver {
public:
    struct Options {
        pf::Folders folders;       // resource, documents and temporary roots
        std::string apiHost;       // the game server, "127.0.0.1:PORT"
        pf::DeviceInfo device = pf::DeviceInfo::android();
        json launchArguments;      // {"url": ...} or null
        Print::Sink logSink;       // the game's print (silent when empty)
        int pixelWidth = 540;      // screenshot size: half the emulated phone's
        int pixelHeight = 1200;
        std::uint32_t seed = 1;    // the game's random draws, for repeatable runs
    };

    explicit HeadlessDriver(Options options);
    // The same on an App made from app, on the virtual clock; of options
    // only the screenshot size and the seed count.
    HeadlessDriver(AppOptions app, Options options);
    ~HeadlessDriver();

    App& app() { return *app_; }

    // Runs the entry point (the game's launch). Answers to the requests it
    // starts come in with the first wait.
    void launch();
    // Lets ms of game time pass (see above).
    void wait(double ms);
    // Waits for the requests in flight without moving the clock.
    void settle();
    // A finger press at a content point. An exception from the game's
    // handlers is logged (error()) and the run goes on, as in the app.
    void tap(double x, double y);
    // Presses button n of the topmost alert; false when there is none.
    bool alert(int n);
    bool screenshot(const std::string& path);
    // Opens the scene path as the overlay scene; false (and error() set)
    // when the game has no such scene.
    bool overlay(const std::string& path);
    // Changes to the scene path with params (null for none); false (and
    // error() set) when the game has no such scene or the scene's entry
    // raised.
    bool enterScene(const std::string& path, const json& params = nullptr);
    // Opens a new prize wheel popup over the current scene (the one open
    // before goes at once) and answers its taps: start spins it, stop
    // brakes it, close removes it. Leaving the scene removes it too.
    void wheel();
    // The wheel opened last (null before the first).
    std::shared_ptr<RouletteWheel> currentWheel() const { return wheel_; }
    // The pixel of a screenshot that shows content point (x, y).
    pf::Point toPixel(double x, double y) const;

    // Runs a script; screenshots go to outDir. Writes what it does to log.
    // False on a line it cannot read or a screenshot it cannot save.
    bool run(std::istream& script, const std::string& outDir, std::ostream& log);

    // The message of the last exception a tap raised; empty when none.
    const std::string& error() const { return error_; }

private:
    Options options_;
    std::unique_ptr<App> app_;
    std::string error_;
    // After the App: they go before it.
    std::unique_ptr<Roulette> roulette_;
    Subscription rouletteTaps_;
    std::shared_ptr<RouletteWheel> wheel_;
};

}  // namespace game
