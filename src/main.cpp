// The desktop entry point: runs the game as an emulated phone in a window,
// or headless from a script (--headless), saving screenshots as PNG.
//
//   pimloria [--host HOST:PORT] [--platform android|ios]
//            [--resources DIR] [--documents DIR]
//            [--ad-no-fill CHANCE] [--open-browser]
//            [--headless SCRIPT [--out DIR]]
//
// A headless run without --documents starts from a fresh install (an empty
// folder of its own); its script is described in src/headless/Driver.h.
// The resource folder defaults to the generated assets next to the binary;
// the documents folder to $XDG_DATA_HOME/pimloria (or ~/.local/share/pimloria),
// which survives restarts like a phone app's documents. The sound plays
// through SDL_mixer; the store key comes from PIMLORIA_STORE_KEY when set.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "App.h"
#include "Entry.h"
#include "desktop/desktopOptions.h"
#include "headless/Driver.h"
#include "platform/window.h"

namespace fs = std::filesystem;

namespace {


const char* const kUsage =
    "usage: pimloria [--host HOST:PORT] [--platform android|ios] [--resources DIR] [--documents DIR]\n"
    "                [--ad-no-fill CHANCE] [--open-browser] [--headless SCRIPT [--out DIR]]\n"
    "  --headless SCRIPT  run without a window on the virtual clock; SCRIPT lines:\n"
    "                     wait MS | tap X Y | alert N | shot FILE.png | overlay PATH\n"
    "                     (\"-\" reads stdin)\n"
    "  --out DIR          where the screenshots go (default: the current folder)\n";

int usage(const std::string& error) {
    std::cerr << "pimloria: " << error << "\n" << kUsage;
    return 2;
}

fs::path executableDir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// A broken card catalogue is a fault of the build: say so at start, in one
// line, not with a crash at the first draw.
bool catalogueReads(game::App& app) {
    try {
        app.gacha_model.load();
        return true;
    } catch (const game::CatalogueError& e) {
        std::cerr << "pimloria: " << e.what() << "\n";
        return false;
    }
}

// A headless run from a script: the real game on the virtual clock.
int runHeadless(const game::DesktopArgs& args, const std::string& script, const std::string& out,
                const fs::path& exeDir) {
    std::ifstream file;
    if (script != "-") {
        file.open(script);
        if (!file) return usage("cannot read " + script);
    }
    std::error_code ec;
    const fs::path documents = args.documents.empty()
                                   ? fs::temp_directory_path() / ("pimloria-headless-" + std::to_string(getpid()))
                                   : fs::path(args.documents);
    const fs::path temporary = fs::temp_directory_path() / ("pimloria-" + std::to_string(getuid()));
    fs::create_directories(documents, ec);
    fs::create_directories(temporary, ec);
    game::HeadlessDriver::Options o;
    const fs::path resources = args.resources.empty() ? exeDir / "assets" : fs::path(args.resources);
    o.folders = {fs::absolute(resources).string(), fs::absolute(documents).string(),
                 fs::absolute(temporary).string()};
    o.apiHost = args.host;
    o.device = args.platform == "ios" ? pf::DeviceInfo::iPhone() : pf::DeviceInfo::android();
    bool ok = false;
    {
        game::HeadlessDriver driver(std::move(o));
        if (catalogueReads(driver.app())) {
            driver.launch();
            ok = driver.run(script == "-" ? std::cin : file, out, std::cout);
        }
    }
    if (args.documents.empty()) fs::remove_all(documents, ec);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    game::DesktopArgs args;
    std::string script, out = ".";
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--host") ok = value(args.host);
        else if (a == "--platform") ok = value(args.platform);
        else if (a == "--resources") ok = value(args.resources);
        else if (a == "--documents") ok = value(args.documents);
        else if (a == "--ad-no-fill") ok = value(args.adNoFill);
        else if (a == "--open-browser") args.openBrowser = true;
        else if (a == "--headless") ok = value(script);
        else if (a == "--out") ok = value(out);
        else if (a == "--help" || a == "-h") return std::cout << kUsage, 0;
        else return usage("unknown option " + a);
        if (!ok) return usage("missing value for " + a);
    }
    if (args.platform != "android" && args.platform != "ios")
        return usage("--platform must be android or ios");
    double noFill = -1;
    try {
        std::size_t used = 0;
        noFill = std::stod(args.adNoFill, &used);
        if (used != args.adNoFill.size()) noFill = -1;
    } catch (const std::exception&) {
    }
    if (!(noFill >= 0 && noFill <= 1)) return usage("--ad-no-fill must be a number from 0 to 1");

    if (!script.empty()) return runHeadless(args, script, out, executableDir());

    game::AppOptions options = game::desktopOptions(args, executableDir().string());
    const pf::DeviceInfo device = options.device;
    options.adSimulator.noFillChance = noFill;
    game::App app(std::move(options));
    if (!catalogueReads(app)) return 1;
    // A window of the emulated phone's proportions, 800 pixels high.
    const int windowHeight = 800;
    const int windowWidth = device.pixelHeight > 0 ? windowHeight * device.pixelWidth / device.pixelHeight : 450;
    pf::Window window(app.screen, "Pimloria", windowWidth, windowHeight);
    if (!window.isOpen()) {
        std::cerr << "pimloria: cannot open a window: " << window.error() << "\n";
        return 1;
    }
    // The window going to the background and back is the app's suspend and resume.
    window.setAppEvents(&app.appEvents);
    app.systemUI.launchBrowser = args.openBrowser;
    game::start(app);
    return window.run(app.runtime);
}
