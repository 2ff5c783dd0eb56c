/*
 * Builds a game::App on the test's own folders and options, and throws when a picture cannot be
 * written.
 */
#include "game_app.h"

#include <stdexcept>

namespace testsupport {

TestApp::TestApp(TestAppOptions options) {
    game::AppOptions o;
    o.folders = folders_.folders();
    o.clock = pf::Runtime::Clock::Virtual;
    o.device = options.device;
    o.apiHost = options.apiHost;
    o.isDebug = options.isDebug;
    // The sink captures this; log is declared before app_, so it outlives the App that writes to
    // it.
    o.logSink = [this](const std::string& line) { log.push_back(line); };
    app_ = std::make_unique<game::App>(std::move(o));
}

void TestApp::picture(const std::string& relative, int width, int height, pf::BaseDir dir,
                      Rgba colour) {
    if (!writePng(path(relative, dir), width, height, colour))
        throw std::runtime_error("cannot write picture " + relative);
}

}  // namespace testsupport
