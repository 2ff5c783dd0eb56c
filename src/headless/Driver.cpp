/*
 * Wraps one game instance on a virtual clock and turns script lines into calls on it. Tap, alert,
 * overlay, scene and wheel commands end by settling, so requests they started can be answered
 * before the next command, while game time moves only in wait. Exceptions raised by a tap, an
 * overlay or a scene change are caught and kept in error_, which run then writes to the log.
 */
#include "headless/Driver.h"

#include <algorithm>
#include <filesystem>
#include <istream>
#include <ostream>
#include <sstream>

#include "Entry.h"
#include "Module/roulette/roulette.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "platform/renderer.h"

namespace game {

namespace {

AppOptions appOptionsOf(const HeadlessDriver::Options& options) {
    AppOptions o;
    o.folders = options.folders;
    o.device = options.device;
    o.apiHost = options.apiHost;
    o.launchArguments = options.launchArguments;
    // An empty sink is replaced by one that discards the text, so the game's print stays silent.
    o.logSink = options.logSink ? options.logSink : [](const std::string&) {};
    return o;
}

}  // namespace

// options is copied, not moved: the order in which arguments are evaluated is unspecified, and a
// move could empty it before appOptionsOf reads it.
HeadlessDriver::HeadlessDriver(Options options) : HeadlessDriver(appOptionsOf(options), options) {}

HeadlessDriver::HeadlessDriver(AppOptions app, Options options) : options_(std::move(options)) {
    // Overrides whatever clock the caller's options ask for.
    app.clock = pf::Runtime::Clock::Virtual;
    app_ = std::make_unique<App>(std::move(app));
    // Seeded before launch, so the draws made during launch repeat as well.
    app_->runtime.seed(options_.seed);
}

HeadlessDriver::~HeadlessDriver() {
    // The wheel and its module before the App they run on.
    wheel_.reset();
    // The subscription ends before the module it listens to.
    rouletteTaps_.reset();
    roulette_.reset();
}

void HeadlessDriver::wheel() {
    if (!roulette_) {
        roulette_ = std::make_unique<Roulette>(*app_);
        // Subscribed once, with the module. The handler looks up wheel_ at each tap, so it serves
        // every wheel opened later without subscribing again.
        rouletteTaps_ = roulette_->subscribe(makeListener([this](json& e) {
            if (e.value("name", "") != RouletteWheel::kTapEvent || !wheel_) return;
            const std::string value = e.value("value", "");
            if (value == "play") wheel_->play();
            else if (value == "stop") wheel_->stop();
            else if (value == "back") wheel_->remove();
        }));
    }
    wheel_.reset();
    wheel_ = roulette_->new_();
    wheel_->show();
    // With no current scene the wheel is shown but tied to nothing.
    if (auto scene = app_->scenes.scene(app_->scenes.getCurrentSceneName())) wheel_->endWith(*scene);
    settle();
}

void HeadlessDriver::launch() {
    start(*app_);
}

void HeadlessDriver::settle() {
    app_->runtime.waitFor([this] { return app_->http.pending() == 0; }, 10000);
}

void HeadlessDriver::wait(double ms) {
    const double step = app_->runtime.frameInterval();
    double left = ms;
    // With frames of 1/60 s, 40 ms runs as 16.67, 16.67 and 6.67. The small threshold stops a
    // rounding remainder from causing one more tiny step. A wait of 0 only settles.
    while (left > 1e-9) {
        settle();
        const double d = std::min(step, left);
        app_->runtime.advance(d);
        left -= d;
    }
    settle();
}

void HeadlessDriver::tap(double x, double y) {
    // Cleared first, so that afterwards error_ speaks of this tap alone and not of an earlier
    // command.
    error_.clear();
    try {
        app_->screen.tapAt(x, y);
    } catch (const std::exception& e) {
        error_ = e.what();
        app_->print("tap: " + error_);
    }
    settle();
}

bool HeadlessDriver::alert(int n) {
    // error_ is left as it was; the result is the only sign that no button was pressed.
    const bool ok = app_->systemUI.clickTopAlert(n);
    settle();
    return ok;
}

bool HeadlessDriver::overlay(const std::string& path) {
    error_.clear();
    try {
        app_->sceneNavigator.openOverlayScene(path);
    } catch (const std::exception& e) {
        error_ = e.what();
        app_->print("overlay: " + error_);
    }
    settle();
    return error_.empty();
}

bool HeadlessDriver::enterScene(const std::string& path, const json& params) {
    error_.clear();
    try {
        json options = nullptr;
        // Null params leave options null instead of passing a record whose params are null.
        if (!params.is_null()) options = json{{"params", params}};
        app_->sceneNavigator.changeScene(path, options);
    } catch (const std::exception& e) {
        error_ = e.what();
        app_->print("scene: " + error_);
    }
    settle();
    return error_.empty();
}

bool HeadlessDriver::screenshot(const std::string& path) {
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    // A bare file name has no parent folder to make. A folder that cannot be made is not reported
    // here; it shows when the picture cannot be saved.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    return pf::renderToPNG(app_->screen, path, options_.pixelWidth, options_.pixelHeight);
}

pf::Point HeadlessDriver::toPixel(double x, double y) const {
    const pf::Screen& s = app_->screen.screen;
    const double pw = options_.pixelWidth, ph = options_.pixelHeight;
    // The smaller ratio fits the whole screen and the rest becomes equal margins. For 540 x 1200
    // pixels and a screen of 640 x 1280 units, the scale is 0.84375, the picture 1080 high and oy
    // 60, so x 320 at the visible top lands on pixel (270, 60).
    const double scale = std::min(pw / s.contentWidth, ph / s.actualHeight);
    const double ox = (pw - s.contentWidth * scale) / 2;
    const double oy = (ph - s.actualHeight * scale) / 2;
    return {ox + x * scale, oy + (y - s.visibleTop()) * scale};
}

// Two kinds of failure are kept apart: an unreadable line or an unsaved screenshot ends the run
// with false, while a failed tap, alert, overlay or scene is logged and the script goes on.
bool HeadlessDriver::run(std::istream& script, const std::string& outDir, std::ostream& log) {
    std::string line;
    int number = 0;
    while (std::getline(script, line)) {
        ++number;
        // The cut is made at the first # wherever it stands, even inside a scene's JSON text or a
        // file name.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string command;
        if (!(in >> command)) continue;
        auto bad = [&] {
            log << "line " << number << ": cannot read \"" << line << "\"\n";
            return false;
        };
        if (command == "wait") {
            double ms;
            if (!(in >> ms) || ms < 0) return bad();
            wait(ms);
        } else if (command == "tap") {
            double x, y;
            if (!(in >> x >> y)) return bad();
            tap(x, y);
            if (!error_.empty()) log << "line " << number << ": tap: " << error_ << "\n";
        } else if (command == "alert") {
            int n;
            if (!(in >> n)) return bad();
            if (!alert(n)) log << "line " << number << ": no alert with a button " << n << "\n";
        } else if (command == "overlay") {
            std::string path;
            if (!(in >> path)) return bad();
            if (!overlay(path)) log << "line " << number << ": overlay: " << error_ << "\n";
        } else if (command == "scene") {
            std::string path, rest;
            if (!(in >> path)) return bad();
            std::getline(in, rest);
            json params = nullptr;
            // The carriage return is in the set so that a script with Windows line ends does not
            // seem to have params.
            if (rest.find_first_not_of(" \t\r") != std::string::npos) {
                // Parsing without exceptions gives a discarded value on bad text. Valid JSON that
                // is not an object, such as [1] or null, is refused too.
                params = json::parse(rest, nullptr, false);
                if (params.is_discarded() || !params.is_object()) return bad();
            }
            if (!enterScene(path, params)) log << "line " << number << ": scene: " << error_ << "\n";
        } else if (command == "wheel") {
            wheel();
        } else if (command == "shot") {
            std::string file;
            if (!(in >> file)) return bad();
            // An absolute file name replaces outDir instead of being joined to it.
            const std::string path = (std::filesystem::path(outDir) / file).string();
            if (!screenshot(path)) {
                log << "line " << number << ": cannot save " << path << "\n";
                return false;
            }
            log << "saved " << path << " at " << app_->runtime.now() << " ms\n";
        } else {
            return bad();
        }
    }
    return true;
}

}  // namespace game
