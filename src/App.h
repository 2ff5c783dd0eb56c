// One run of the game: the platform services it runs on, its settings and
// switches, and the in-house library modules, reached by reference.
//
// A test makes a fresh App on the headless platform with temporary folders
// and the virtual clock, so no two tests share state.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/audio.h"
#include "platform/audio_backend.h"
#include "platform/device.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/http.h"
#include "platform/media.h"
#include "platform/runtime.h"
#include "platform/scene.h"
#include "platform/system_ui.h"
#include "platform/transition.h"
#include "platform/widgets.h"

#include "Module/display/DisplayHelpers.h"
#include "Module/display/btn.h"
#include "Module/display/number.h"
#include "Module/lib/Lib.h"
#include "Module/print/Print.h"

namespace game {

using json = nlohmann::json;

// Build settings and the start-up configuration, fixed for the run.
struct Settings {
    std::string apiHost = "127.0.0.1:8080";  // host (and port) of the game server
    std::string project_name = "pimloria";
    int app_ver = 1;
    std::string userInfoDataFile = "userInfo.txt";
    std::string device_id;  // vendor identifier on iOS, the device identifier elsewhere
    std::string urlBase;    // "http://" apiHost "/side/" project_name "/"

    // Path prefixes of pictures and sounds, and of module paths.
    std::string ImgDir = "Images/";
    std::string AudioDir = "Audio/";
    std::string ContDir = "Controller.";
    std::string ModelDir = "Model.";
    std::string ViewDir = "View.";
    std::string ModDir = "Module.";
    std::string PluginDir = "Plugin.";
};

// Program-wide switches (the system's __isDebug, __isDeveloped, ...).
struct Switches {
    bool isDebug = false;      // logging, tap sounds off, remote popups off
    bool isDeveloped = false;  // the server's hidden_wall
    bool isRewarded = false;   // the profile's is_rewarded
    bool isTested = false;     // test mode
    double HitTestAlha = 0;    // alpha of tap zones: 0, or 0.3 in test mode
    json share_data;           // the server's share texts; null while unset
};

struct AppOptions {
    pf::Folders folders;  // resource, documents and temporary roots
    pf::Runtime::Clock clock = pf::Runtime::Clock::Virtual;
    pf::DeviceInfo device = pf::DeviceInfo::android();
    std::string apiHost;  // empty: the settings' default host
    bool isDebug = false;  // the debug build switch, read once by print
    Print::Sink logSink;   // where print writes (stderr when empty)
    // Audio output; null: a backend that only records what is played.
    std::unique_ptr<pf::AudioBackend> audioBackend;
};

class App {
public:
    explicit App(AppOptions options);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // --- platform services (declared in the order they are made) ---
    pf::Folders folders;  // services keep references to these
    pf::DeviceInfo device;
    pf::Runtime runtime;
    pf::SdlMedia media;
    // Removing display objects cancels their tweens and frame listeners, so
    // the runtime and the transitions outlive the display tree.
    pf::Transitions transitions;
    pf::Display screen;  // the display tree and stage
    pf::SceneManager scenes;
    pf::Files files;
    pf::Http http;
    pf::Widgets widgets;
    pf::Audio audio;
    pf::SystemUI systemUI;  // alerts, web views, status bar

    // --- settings, switches, screen metrics ---
    Settings settings;
    Switches switches;
    double W = 640;   // content width
    double H = 1136;  // actual content height
    double SH = 0;    // top inset: 45 on Android, else (H - content height) / 2

    // --- in-house library ---
    Print print;
    Lib lib;
    DisplayHelpers display;
    Btn btn;
    Number number;
};

}  // namespace game
