#include "game_app.h"

#include <stdexcept>

namespace testsupport {

TestApp::TestApp(TestAppOptions options) { start(std::move(options)); }

game::AppOptions TestApp::appOptions(TestAppOptions options) {
    game::AppOptions o;
    o.folders = folders_.folders();
    if (!options.resources.empty()) o.folders.resource = options.resources;
    o.clock = pf::Runtime::Clock::Virtual;
    o.device = options.device;
    o.apiHost = options.apiHost;
    o.isDebug = options.isDebug;
    o.launchArguments = options.launchArguments;
    o.storeKey = options.storeKey;
    o.logSink = [this](const std::string& line) { log.push_back(line); };
    if (options.adjust) options.adjust(o);
    return o;
}

void TestApp::stop() {
    // The previous run ends before the next one opens the files.
    app_ = nullptr;
    own_.reset();
    driver_.reset();
}

game::App& TestApp::start(TestAppOptions options) {
    stop();
    own_ = std::make_unique<game::App>(appOptions(std::move(options)));
    app_ = own_.get();
    return *app_;
}

game::HeadlessDriver& TestApp::drive(TestAppOptions options) {
    stop();
    driver_ = std::make_unique<game::HeadlessDriver>(appOptions(std::move(options)), game::HeadlessDriver::Options{});
    app_ = &driver_->app();
    return *driver_;
}

void TestApp::picture(const std::string& relative, int width, int height, pf::BaseDir dir,
                      Rgba colour) {
    if (!writePng(path(relative, dir), width, height, colour))
        throw std::runtime_error("cannot write picture " + relative);
}

}  // namespace testsupport
