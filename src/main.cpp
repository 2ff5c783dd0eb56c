// The desktop entry point: runs the game as an emulated phone in a window,
// or headless from a script (--headless), saving screenshots as PNG.
//
//   pimloria [--host HOST:PORT] [--platform android|ios]
//            [--resources DIR] [--documents DIR]
//            [--headless SCRIPT [--out DIR]]
//
// The resource folder defaults to the generated assets next to the binary;
// the documents folder to $XDG_DATA_HOME/pimloria (or ~/.local/share/pimloria),
// which survives restarts like a phone app's documents. A headless run
// without --documents starts from a fresh install (an empty folder of its
// own); its script is described in src/headless/Driver.h.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <fstream>

#include "App.h"
#include "Entry.h"
#include "headless/Driver.h"
#include "platform/window.h"

namespace fs = std::filesystem;

namespace {

struct Args {
    std::string host;
    std::string platform = "android";
    std::string resources, documents;
    std::string script, out = ".";
};

const char* const kUsage =
    "usage: pimloria [--host HOST:PORT] [--platform android|ios] [--resources DIR] [--documents DIR]\n"
    "                [--headless SCRIPT [--out DIR]]\n"
    "  --headless SCRIPT  run without a window on the virtual clock; SCRIPT lines:\n"
    "                     wait MS | tap X Y | alert N | shot FILE.png  (\"-\" reads stdin)\n"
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

fs::path defaultDocuments() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "pimloria";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "pimloria";
    return fs::temp_directory_path() / "pimloria-documents";
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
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
        else if (a == "--headless") ok = value(args.script);
        else if (a == "--out") ok = value(args.out);
        else if (a == "--help" || a == "-h") return std::cout << kUsage, 0;
        else return usage("unknown option " + a);
        if (!ok) return usage("missing value for " + a);
    }
    if (args.platform != "android" && args.platform != "ios")
        return usage("--platform must be android or ios");

    const bool headless = !args.script.empty();
    pf::DeviceInfo device = args.platform == "ios" ? pf::DeviceInfo::iPhone() : pf::DeviceInfo::android();
    fs::path resources = args.resources.empty() ? executableDir() / "assets" : fs::path(args.resources);
    std::error_code ec;
    fs::path documents;
    if (!args.documents.empty()) documents = args.documents;
    else if (headless) documents = fs::temp_directory_path() / ("pimloria-headless-" + std::to_string(getpid()));
    else documents = defaultDocuments();
    fs::path temporary = fs::temp_directory_path() / ("pimloria-" + std::to_string(getuid()));
    fs::create_directories(documents, ec);
    fs::create_directories(temporary, ec);
    const pf::Folders folders{fs::absolute(resources).string(), fs::absolute(documents).string(),
                              fs::absolute(temporary).string()};

    if (headless) {
        std::ifstream file;
        if (args.script != "-") {
            file.open(args.script);
            if (!file) return usage("cannot read " + args.script);
        }
        game::HeadlessDriver::Options o;
        o.folders = folders;
        o.apiHost = args.host;
        o.device = device;
        game::HeadlessDriver driver(std::move(o));
        driver.launch();
        const bool ok = driver.run(args.script == "-" ? std::cin : file, args.out, std::cout);
        if (args.documents.empty()) fs::remove_all(documents, ec);
        return ok ? 0 : 1;
    }

    game::AppOptions options;
    options.clock = pf::Runtime::Clock::Real;
    options.device = device;
    options.apiHost = args.host;
    options.folders = folders;

    game::App app(std::move(options));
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
    game::start(app);
    // An exception out of the game's handlers is logged and the game goes on.
    for (;;) {
        try {
            return window.run(app.runtime);
        } catch (const std::exception& e) {
            std::cerr << "pimloria: " << e.what() << "\n";
        }
    }
}
