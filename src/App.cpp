#include "App.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "Controller/alert.h"
#include "Controller/badge.h"
#include "Controller/director.h"
#include "Controller/loading.h"
#include "Controller/playerInfo.h"
#include "Controller/point.h"
#include "Controller/review.h"
#include "Controller/reward.h"
#include "Controller/scenes.h"
#include "Controller/sound.h"
#include "Controller/status.h"
#include "Model/conversation_model.h"
#include "Model/gacha_model.h"
#include "Model/mirou_model.h"
#include "Model/shop_model.h"
#include "Model/user_model.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/display/btn.h"
#include "Module/display/number.h"
#include "Module/lib/Lib.h"
#include "Module/lib/LibExtra.h"
#include "Module/lib/RemotePopup.h"
#include "Module/performance.h"
#include "Module/qnetwork/qnetwork.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Module/yoyaku/yoyaku.h"
#include "Plugin/ads/ads.h"
#include "Plugin/analytics/analytics.h"
#include "Plugin/anim/anim.h"
#include "Plugin/inAppBilling/inAppBilling.h"
#include "Plugin/inAppBilling/transaction.h"
#include "Plugin/notification/notification.h"
#include "Plugin/share/share.h"
#include "View/card_view.h"
#include "View/page_view.h"
#include "View/screen_view.h"
#include "View/shop_view.h"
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

// The start-up configuration's settings: the host and store key the
// options give, the device's identifier and the server's address.
Settings startSettings(const AppOptions& options, const pf::DeviceInfo& device) {
    Settings settings;
    if (!options.apiHost.empty()) settings.apiHost = options.apiHost;
    if (!options.storeKey.empty()) settings.storeVerificationKey = options.storeKey;
    settings.device_id = device.platformName == "iPhone OS" ? device.vendorId : device.deviceId;
    settings.urlBase = "http://" + settings.apiHost + "/side/" + settings.project_name + "/";
    return settings;
}

double topInset(const pf::DeviceInfo& device, const pf::Screen& s) {
    return device.platformName == "Android" ? 45 : (s.actualHeight - s.contentHeight) / 2;
}

}  // namespace

App::App(AppOptions options)
    : folders(options.folders),
      device(options.device),
      runtime(options.clock),
      transitions(runtime),
      physics(runtime),
      screen(&media),
      scenes(runtime, screen, transitions),
      files(folders),
      http(runtime, folders),
      widgets(runtime, screen, transitions),
      audio(folders, device, orRecording(std::move(options.audioBackend))),
      systemUI(runtime, screen),
      shareSheet(orSimulated(std::move(options.shareSheet), screen)),
      platformReady_(preparePlatform(options)),
      // Settings, switches and metrics before the first module: print takes
      // isDebug once, when it is made, and others read the rest as they are.
      settings(startSettings(options, device)),
      switches(debugSwitches(options.isDebug)),
      W(screen.screen.contentWidth),
      H(screen.screen.actualHeight),
      SH(topInset(device, screen.screen)),
      print(switches.isDebug, options.logSink),
      lib_(std::make_unique<Lib>(*this)),
      libExtra_(std::make_unique<LibExtra>(*this)),
      display_(std::make_unique<DisplayHelpers>(*this)),
      btn_(std::make_unique<Btn>(*this)),
      number_(std::make_unique<Number>(*this)),
      launchArguments(std::move(options.launchArguments)),
      qnetwork_(std::make_unique<QNetwork>(*this)),
      yoyaku_(std::make_unique<Yoyaku>(*this)),
      playerInfo_(std::make_unique<PlayerInfo>(*this)),
      user_model_(std::make_unique<UserModel>(*this)),
      transaction_(std::make_unique<Transaction>(*this)),
      analyticsService(orSimulated(std::move(options.analytics), files, runtime)),
      analytics_(std::make_unique<Analytics>(*this, *analyticsService)),
      anim_(std::make_unique<Anim>(*this)),
      share_(std::make_unique<Share>(*this)),
      store(orAvailable(std::move(options.store), device, runtime, systemUI, settings.storeVerificationKey)),
      push(orSimulated(std::move(options.push), runtime)),
      adNetworks(pf::withSimulatedAdNetworks(std::move(options.adNetworks), device, runtime, screen,
                                             options.adSimulator)),
      notification_(std::make_unique<Notification>(*this)),
      inAppBilling_(std::make_unique<InAppBilling>(*this)),
      shop_model_(std::make_unique<ShopModel>(*this)),
      store_model(*shop_model_),
      sound_(std::make_unique<Sound>(*this)),
      ads_(std::make_unique<Ads>(*this)),
      sceneNavigator_(std::make_unique<SceneNavigator>(*this)),
      director_(std::make_unique<Director>(*this)),
      strength_(std::make_unique<Point>(*this, "strength")),
      remotePopup_(std::make_unique<RemotePopup>(*this)),
      review_(std::make_unique<Review>(*this)),
      reward_(std::make_unique<Reward>(*this)),
      alert_(std::make_unique<Alert>(*this)),
      badge_(std::make_unique<Badge>(*this)),
      loading_(std::make_unique<Loading>(*this)),
      status_(std::make_unique<Status>(*this)),
      conversation_model_(std::make_unique<ConversationModel>(*this)),
      screen_view_(std::make_unique<ScreenView>()),
      mirou_model_(std::make_unique<MirouModel>(*this)),
      shop_view_(std::make_unique<ShopView>(*this)),
      gacha_model_(std::make_unique<GachaModel>(*this)),
      card_view_(std::make_unique<CardView>(*this)),
      page_view_(std::make_unique<PageView>(*this)) {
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

    // Temporary files of writes and downloads that an earlier run was cut
    // off in (killed between writing and renaming) are of no use any more.
    const double started = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    files.removeLeftovers(pf::BaseDir::Documents, started);
    files.removeLeftovers(pf::BaseDir::Temporary, started);

    registerScenes(*this);
}

bool App::preparePlatform(const AppOptions& options) {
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
    return true;
}

// Scenes (and the scopes they own) end first, while every module their
// clean-ups call is still there; then the members go in the reverse of the
// order they were made in: the modules, and the platform services last.
App::~App() {
    scenes.unloadAll();
}

}  // namespace game
