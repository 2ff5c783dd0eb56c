// The one way the tests build a game App: headless, on the virtual clock,
// with its own temporary resource, documents and temporary folders, and
// print captured in memory; on its own, or under the game's headless driver
// (drive()), which waits for the requests in flight at every frame. The
// folders belong to the TestApp, not to a run: start() and drive() end the
// running App and start another on them, so the documents survive from one
// run to the next, like an installed app's.
#pragma once

#include "Module/AssertionError.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App.h"
#include "headless/Driver.h"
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

// The resource folder the build generates from the manifest (read only).
inline std::string generatedAssets() { return std::string(PIMLORIA_BINARY_DIR) + "/assets"; }

struct TestAppOptions {
    bool isDebug = false;
    pf::DeviceInfo device = pf::DeviceInfo::android();
    std::string apiHost;
    // The resource folder: empty for the app's own (empty) one,
    // generatedAssets() for the build's generated art.
    std::string resources{};
    nlohmann::json launchArguments{};
    std::string storeKey{};
    // Last say over the App's options: services in place of the simulators
    // (store, push, analytics, ad networks, audio).
    std::function<void(game::AppOptions&)> adjust{};

    // Options with print on (isDebug), for tests that read the log.
    static TestAppOptions debug() {
        TestAppOptions o;
        o.isDebug = true;
        return o;
    }
    // The screens' tests: the generated art on a phone the size of the
    // content.
    static TestAppOptions screens(pf::DeviceInfo device = contentPhone()) {
        TestAppOptions o;
        o.resources = generatedAssets();
        o.device = std::move(device);
        return o;
    }
};

class TestApp {
public:
    // Its folders, and a run of the game on them at once.
    explicit TestApp(TestAppOptions options = {});
    // Its folders only: nothing runs until start().
    struct NotStarted {};
    explicit TestApp(NotStarted) {}

    // Ends the running App, if any, and starts another on the same folders.
    game::App& start(TestAppOptions options = {});
    // The same under the game's headless driver (seeded with 1, as the
    // driver is); the entry point has not run yet (launch()).
    game::HeadlessDriver& drive(TestAppOptions options = {});
    // Ends the running App.
    void stop();
    bool running() const { return app_ != nullptr; }

    game::App& operator*() { return *app_; }
    game::App* operator->() { return app_; }
    game::App& app() { return *app_; }
    // The driver of a run started with drive().
    game::HeadlessDriver& driver() { return *driver_; }

    const TempFolders& folders() const { return folders_; }
    // Absolute path of a file in one of the app's folders.
    std::string path(const std::string& relative, pf::BaseDir dir) const {
        return folders_.path(relative, dir);
    }
    std::string documents(const std::string& relative) const { return path(relative, pf::BaseDir::Documents); }
    // Writes a PNG picture into the resource folder (or another one).
    void picture(const std::string& relative, int width, int height,
                 pf::BaseDir dir = pf::BaseDir::Resource, Rgba colour = {});

    // Lines print wrote, over every run.
    std::vector<std::string> log;

private:
    game::AppOptions appOptions(TestAppOptions options);

    TempFolders folders_;
    std::unique_ptr<game::App> own_;
    std::unique_ptr<game::HeadlessDriver> driver_;
    game::App* app_ = nullptr;  // own_'s or driver_'s
};

}  // namespace testsupport
