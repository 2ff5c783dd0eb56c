// The desktop entry point: runs the game as an emulated phone in a window.
//
//   pimloria [--host HOST:PORT] [--platform android|ios]
//            [--resources DIR] [--documents DIR]
//            [--ad-no-fill CHANCE] [--open-browser]
//
// The resource folder defaults to the generated assets next to the binary;
// the documents folder to $XDG_DATA_HOME/pimloria (or ~/.local/share/pimloria),
// which survives restarts like a phone app's documents. The sound plays
// through SDL_mixer; the store key comes from PIMLORIA_STORE_KEY when set.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "App.h"
#include "desktop/desktopOptions.h"
#include "platform/window.h"

namespace fs = std::filesystem;

namespace {


const char* const kUsage =
    "usage: pimloria [--host HOST:PORT] [--platform android|ios] [--resources DIR] [--documents DIR]\n"
    "                [--ad-no-fill CHANCE] [--open-browser]\n";

int usage(const std::string& error) {
    std::cerr << "pimloria: " << error << "\n" << kUsage;
    return 2;
}

fs::path executableDir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// What exists so far: the in-house library's buttons, number pictures, the
// loading overlay and system alerts, on a plain screen.
void buildShowcase(game::App& app) {
    auto bg = app.display.createRect(nullptr, 0, app.screen.screen.visibleTop(), app.W, app.H);
    bg->setFillColor(250, 236, 214);
    app.screen.newText(nullptr, {.text = "ピムロリア", .left = 0, .top = 120, .width = app.W,
                                 .font = {pf::Font::Face::SystemBold, ""}, .fontSize = 56})
        ->setFillColor(120, 60, 40);

    auto taps = std::make_shared<int>(0);
    auto counter = app.number.newImage(0, app.settings.ImgDir + "number", 0, 0);
    counter->x = app.W / 2;
    counter->y = 330;

    game::RectButtonOptions modal;
    modal.x = 170;
    modal.y = 460;
    modal.width = 300;
    modal.height = 80;
    modal.rounded = 12;
    modal.fontSize = 28;
    modal.str = "読み込み中を表示";
    modal.color = game::ColorList{255, 180, 120};
    modal.action = [&app, taps, counter](pf::TouchEvent&) {
        counter->text(++*taps);
        app.lib.showModal();
        app.runtime.performWithDelay(1500, [&app](const pf::TimerEvent&) { app.lib.hideModal(); });
        return true;
    };
    app.btn.newRect(modal);

    game::RectButtonOptions alert = modal;
    alert.y = 580;
    alert.str = "アラートを表示";
    alert.color = game::ColorList{140, 200, 255};
    alert.action = [&app, taps, counter](pf::TouchEvent&) {
        counter->text(++*taps);
        app.systemUI.showAlert("通知", "タップ回数: " + std::to_string(*taps), {"OK"});
        return true;
    };
    app.btn.newRect(alert);
}

}  // namespace

int main(int argc, char** argv) {
    game::DesktopArgs args;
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

    game::AppOptions options = game::desktopOptions(args, executableDir().string());
    options.adSimulator.noFillChance = noFill;
    game::App app(std::move(options));
    // A broken card catalogue is a fault of the build: say so now, not with
    // a crash at the first draw.
    try {
        app.gacha_model.load();
    } catch (const game::CatalogueError& e) {
        std::cerr << "pimloria: " << e.what() << "\n";
        return 1;
    }
    pf::Window window(app.screen, "Pimloria", 405, 720);
    if (!window.isOpen()) {
        std::cerr << "pimloria: cannot open a window: " << window.error() << "\n";
        return 1;
    }
    // The window going to the background and back is the app's suspend and resume.
    window.setAppEvents(&app.appEvents);
    app.systemUI.setStatusBarHidden(true);
    app.systemUI.launchBrowser = args.openBrowser;
    buildShowcase(app);
    return window.run(app.runtime);
}
