#include "game_app.h"

#include <stdexcept>

namespace testsupport {

TestApp::TestApp(TestAppOptions options) { start(std::move(options)); }

game::App& TestApp::start(TestAppOptions options) {
    app_.reset();  // the previous run ends before the next one opens the files
    game::AppOptions o;
    o.folders = folders_.folders();
    if (options.generatedAssets) o.folders.resource = generatedAssets();
    o.clock = pf::Runtime::Clock::Virtual;
    o.device = options.device;
    o.apiHost = options.apiHost;
    o.isDebug = options.isDebug;
    o.launchArguments = options.launchArguments;
    o.storeKey = options.storeKey;
    o.logSink = [this](const std::string& line) { log.push_back(line); };
    if (options.adjust) options.adjust(o);
    app_ = std::make_unique<game::App>(std::move(o));
    return *app_;
}

void TestApp::picture(const std::string& relative, int width, int height, pf::BaseDir dir,
                      Rgba colour) {
    if (!writePng(path(relative, dir), width, height, colour))
        throw std::runtime_error("cannot write picture " + relative);
}

}  // namespace testsupport
