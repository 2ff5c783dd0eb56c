// A fresh game App for one test: headless, virtual clock, its own temporary
// resource, documents and temporary folders, and print captured in memory.
#pragma once

#include "Module/AssertionError.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App.h"
#include "test_support.h"

namespace testsupport {

// The message of the caller error (game::AssertionError) that f raises;
// empty when it raises none.
template <class F>
std::string assertionMessage(F&& f) {
    try {
        f();
    } catch (const game::AssertionError& e) {
        return e.what();
    }
    return "";
}

// A phone whose screen is exactly the 640 x 1136 content, so the screens
// are laid out on the coordinates they are drawn for and a content place
// is a place on screen.
inline pf::DeviceInfo contentPhone(pf::DeviceInfo device = pf::DeviceInfo::android()) {
    device.pixelWidth = 640;
    device.pixelHeight = 1136;
    return device;
}

struct TestAppOptions {
    bool isDebug = false;
    pf::DeviceInfo device = pf::DeviceInfo::android();
    std::string apiHost;

    // Options with print on (isDebug), for tests that read the log.
    static TestAppOptions debug() {
        TestAppOptions o;
        o.isDebug = true;
        return o;
    }
};

class TestApp {
public:
    explicit TestApp(TestAppOptions options = {});

    game::App& operator*() { return *app_; }
    game::App* operator->() { return app_.get(); }
    game::App& app() { return *app_; }

    const TempFolders& folders() const { return folders_; }
    // Absolute path of a file in one of the app's folders.
    std::string path(const std::string& relative, pf::BaseDir dir) const {
        return folders_.path(relative, dir);
    }
    // Writes a PNG picture into the resource folder (or another one).
    void picture(const std::string& relative, int width, int height,
                 pf::BaseDir dir = pf::BaseDir::Resource, Rgba colour = {});

    // Lines print wrote.
    std::vector<std::string> log;

private:
    TempFolders folders_;
    std::unique_ptr<game::App> app_;
};

}  // namespace testsupport
