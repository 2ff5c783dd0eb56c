#include "App.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "Controller/scenes.h"
#include "platform/audio_backend.h"

namespace game {

namespace {

std::unique_ptr<pf::AudioBackend> orRecording(std::unique_ptr<pf::AudioBackend> backend) {
    if (backend) return backend;
    return std::make_unique<pf::RecordingAudioBackend>();
}

std::unique_ptr<pf::Analytics> orSimulated(std::unique_ptr<pf::Analytics> service,
                                           const pf::Files& files, const pf::Runtime& runtime) {
    if (service) return service;
    return std::make_unique<pf::SimulatedAnalytics>(files, runtime);
}

std::unique_ptr<pf::ShareSheet> orSimulated(std::unique_ptr<pf::ShareSheet> sheet, pf::Display& screen) {
    if (sheet) return sheet;
    return std::make_unique<pf::SimulatedShareSheet>(screen);
}

std::unique_ptr<pf::Store> orAvailable(std::unique_ptr<pf::Store> store, const pf::DeviceInfo& device,
                                       pf::Runtime& runtime, pf::SystemUI& ui, const std::string& key) {
    if (store) return store;
    return pf::availableStore(device, runtime, ui, pf::StoreSettings{key});
}

std::unique_ptr<pf::Push> orSimulated(std::unique_ptr<pf::Push> push, pf::Runtime& runtime) {
    if (push) return push;
    return std::make_unique<pf::SimulatedPush>(runtime);
}

Switches debugSwitches(bool isDebug) {
    Switches s;
    s.isDebug = isDebug;
    return s;
}

}  // namespace

App::App(AppOptions options)
    : folders(options.folders),
      device(options.device),
      runtime(options.clock),
      transitions(runtime),
      screen(&media),
      scenes(runtime, screen, transitions),
      files(folders),
      http(runtime, folders),
      widgets(runtime, screen, transitions),
      audio(folders, device, orRecording(std::move(options.audioBackend))),
      systemUI(runtime, screen),
      shareSheet(orSimulated(std::move(options.shareSheet), screen)),
      // print takes isDebug once, when it is made; the switches are set
      // (isDebug first of all) before it.
      switches(debugSwitches(options.isDebug)),
      print(switches.isDebug, options.logSink),
      lib(*this),
      libExtra(*this),
      display(*this),
      btn(*this),
      number(*this),
      launchArguments(std::move(options.launchArguments)),
      qnetwork(*this),
      yoyaku(*this),
      playerInfo(*this),
      user_model(*this),
      transaction(*this),
      analyticsService(orSimulated(std::move(options.analytics), files, runtime)),
      analytics(*this, *analyticsService),
      anim(*this),
      share(*this),
      store(orAvailable(std::move(options.store), device, runtime, systemUI,
                        options.storeKey.empty() ? settings.storeVerificationKey : options.storeKey)),
      push(orSimulated(std::move(options.push), runtime)),
      adNetworks(pf::withSimulatedAdNetworks(std::move(options.adNetworks), device, runtime, screen,
                                             options.adSimulator)),
      notification(*this),
      inAppBilling(*this),
      shop_model(*this),
      sound(*this),
      ads(*this),
      sceneNavigator(*this),
      director(*this),
      strength(*this, "strength"),
      remotePopup(*this),
      review(*this),
      reward(*this),
      alert(*this),
      badge(*this),
      loading(*this),
      status(*this),
      mirou_model(*this),
      shop_view(*this),
      gacha_model(*this),
      card_view(*this) {
    showRemotePopup = [this](const json& url) {
        if (url.is_string()) remotePopup.showRemotePopup(url.get<std::string>());
        else print("showRemotePopup: not an address", url);
    };
    // A slot named by the server is shown without options. One that no
    // service here can serve, or a web-view slot without a box, is logged
    // and shows nothing: a server answer never stops the app.
    showRemoteAds = [this](const json& slot) {
        if (!slot.is_string() || slot.get<std::string>().empty()) {
            print("showRemoteAds: not a slot name", slot);
            return;
        }
        try {
            ads.show(slot.get<std::string>());
        } catch (const std::exception& e) {
            print("showRemoteAds: cannot show", slot, std::string(e.what()));
        }
    };
    logout = [this] { user_model.logout(); };

    screen.folders = folders;
    screen.clockSource = [this] { return runtime.now(); };
    // Input and app events go through the loop's error boundary, whose
    // lines go where print writes (stderr when unset), logging on or off.
    if (options.logSink) runtime.errors().setSink(options.logSink);
    screen.errors = &runtime.errors();
    appEvents.errors = &runtime.errors();

    // Letterbox: the 640 units across fill the screen's width; a screen
    // taller than the content's proportion shows more than 1136 units.
    pf::Screen& s = screen.screen;
    s.pixelWidth = device.pixelWidth;
    s.pixelHeight = device.pixelHeight;
    if (device.pixelWidth > 0)
        s.actualHeight = std::max(s.contentHeight, s.contentWidth * device.pixelHeight / device.pixelWidth);

    W = s.contentWidth;
    H = s.actualHeight;
    SH = device.platformName == "Android" ? 45 : (s.actualHeight - s.contentHeight) / 2;

    if (!options.apiHost.empty()) settings.apiHost = options.apiHost;
    if (!options.storeKey.empty()) settings.storeVerificationKey = options.storeKey;
    settings.device_id = device.platformName == "iPhone OS" ? device.vendorId : device.deviceId;
    settings.urlBase = "http://" + settings.apiHost + "/side/" + settings.project_name + "/";

    // Temporary files of writes and downloads that an earlier run was cut
    // off in (killed between writing and renaming) are of no use any more.
    const double started = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    files.removeLeftovers(pf::BaseDir::Documents, started);
    files.removeLeftovers(pf::BaseDir::Temporary, started);

    registerScenes(*this);
}

App::~App() = default;

}  // namespace game
