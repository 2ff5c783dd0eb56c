// One run of the game: the platform services it runs on, its settings and
// switches, and the in-house library modules, reached by reference.
//
// A test makes a fresh App on the headless platform with temporary folders
// and the virtual clock, so no two tests share state.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ad_networks.h"
#include "platform/analytics.h"
#include "platform/app_events.h"
#include "platform/audio.h"
#include "platform/audio_backend.h"
#include "platform/device.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/http.h"
#include "platform/media.h"
#include "platform/physics.h"
#include "platform/push.h"
#include "platform/runtime.h"
#include "platform/scene.h"
#include "platform/share_sheet.h"
#include "platform/store.h"
#include "platform/system_ui.h"
#include "platform/transition.h"
#include "platform/widgets.h"

#include "Module/object/EventEmitter.h"
#include "Module/print/Print.h"

namespace game {

// The modules are declared here and defined in their own headers: a file
// includes the header of each module it uses, so editing one module's
// header rebuilds only the files that use it.
class Ads;
class Alert;
class Analytics;
class Anim;
class Badge;
class Btn;
class CardView;
class ConversationModel;
class Director;
class DisplayHelpers;
class GachaModel;
class InAppBilling;
class Lib;
class LibExtra;
class Loading;
class MirouModel;
class Notification;
class PageView;
class Number;
class Performance;
class PlayerInfo;
class Point;
class QNetwork;
class RemotePopup;
class Review;
class Reward;
class SceneNavigator;
class ScreenView;
class Share;
class ShopModel;
class ShopView;
class Sound;
class Status;
class StoreModel;
class Transaction;
class UserModel;
class Yoyaku;

}  // namespace game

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
    std::string testBonusCode = "pim2test";
    // The public page the library's connectivity probe fetches.
    std::string connectivityProbeUrl = "http://www.example.com/";  // the bonus code that shows the test alert
    // The AppliPromotion ad host: its web-view pages show only while its wall is open.
    std::string appliPromotionHost = "ad.applipromotion.example";
    // Display names of the two reward items, in alerts and share texts.
    std::string charge_potion_name = "チケット";
    std::string charge_icon_name = "アイコン";
    // Analytics API keys, 20 upper-case letters and digits each; never logged.
    std::string analyticsApiKeyAndroid = "ANDROID0000000000000";
    std::string analyticsApiKeyIOS = "IOS00000000000000000";
    // Push service application key (a UUID) and the Android push sender's
    // project number (12 digits, as a text); never logged.
    std::string one_signal_application_key = "00000000-0000-4000-8000-000000000000";
    std::string google_product_number = "000000000000";
    // The key the store's receipts are signed with; the local game server's
    // store_key (--store-key) must be the same. Never logged.
    std::string storeVerificationKey = "pimloria-local-store-key";
    // Ad network ids built into the app, used until the "ads/init.php"
    // answer gives others: the AppLovin SDK key (86 letters and digits with
    // one "-") and the Vungle app id per platform (24 hex digits). Never logged.
    std::string applovinSdkKey = "u8jzPde0IgxLd6GncfBAepfJBd0Kh8oOOL8dKLzd-ocJ2isAjIhKtJ0RlgLKOmxgJTeKdNnFRIBXuDL7DxtpYl";
    std::string vungleAppIdAndroid = "729fae923d5a4fd12aabfe22";
    std::string vungleAppIdIOS = "8f219e9cb0eb53f16947ccf2";
    // The push settings record that notification.init takes.
    json pushSettings() const {
        return {{"one_signal_application_key", one_signal_application_key},
                {"google_product_number", google_product_number}};
    }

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
    // What the platform hands the entry point: {"url": ...} when a link
    // opened the app, null on a normal launch.
    json launchArguments;
    // Audio output; null: a backend that only records what is played.
    std::unique_ptr<pf::AudioBackend> audioBackend;
    // The analytics service; null: the simulator, which writes
    // "analytics.log" in the documents folder.
    std::unique_ptr<pf::Analytics> analytics;
    // The share popup; null: the simulator's in-window panel.
    std::unique_ptr<pf::ShareSheet> shareSheet;
    // The app store; null: the simulator of the device's platform (none
    // where the platform has no store).
    std::unique_ptr<pf::Store> store;
    // The push service; null: the simulator.
    std::unique_ptr<pf::Push> push;
    // The ad networks; each one null: its desktop simulator (Chartboost and
    // Fyber only on iOS). The simulators' "no fill" chance is 0 by default.
    pf::AdNetworks adNetworks;
    pf::AdSimulatorSettings adSimulator;
    std::string storeKey;  // empty: the settings' storeVerificationKey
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
    pf::Physics physics;  // the 2D physics world, stepped on the runtime's frames
    pf::Display screen;  // the display tree and stage
    pf::SceneManager scenes;
    pf::Files files;
    pf::Http http;
    pf::Widgets widgets;
    pf::Audio audio;
    pf::SystemUI systemUI;  // alerts, web views, status bar
    pf::AppEvents appEvents;  // suspend, resume, exit, open by URL
    std::unique_ptr<pf::ShareSheet> shareSheet;  // the system share popup

    // --- settings, switches, screen metrics ---
    // All set here, before any module is made: a module may read them while
    // it is made (the ads' cross-promotion records take urlBase, the in-house
    // interstitial its place from W and H).
private:
    // The screen's letterbox, its folders and clock, and the error boundary's
    // sink, set up before anything reads them.
    [[maybe_unused]] bool platformReady_;

public:
    Settings settings;
    Switches switches;
    double W = 640;   // content width
    double H = 1136;  // actual content height
    double SH = 0;    // top inset: 45 on Android, else (H - content height) / 2

    // --- in-house library ---
    // Each module is owned by the pointer declared just before the reference
    // that everything reaches it through (app.lib.foo()), so the order of
    // the declarations is the order the modules are made in and the reverse
    // the order they go in. The owning pointers are for App alone.
    Print print;
    std::unique_ptr<Lib> lib_;
    Lib& lib = *lib_;
    std::unique_ptr<LibExtra> libExtra_;
    LibExtra& libExtra = *libExtra_;  // the library's further buttons, downloads and modals
    std::unique_ptr<DisplayHelpers> display_;
    DisplayHelpers& display = *display_;
    std::unique_ptr<Btn> btn_;
    Btn& btn = *btn_;
    std::unique_ptr<Number> number_;
    Number& number = *number_;

    // --- launch, player state and the server road ---
    json launchArguments;                  // null on a normal launch
    json userInfoData = json::object();    // the profile's fields (user_model)
    json playerInfoData = json::object();  // the player record (playerInfo)
    std::unique_ptr<QNetwork> qnetwork_;
    QNetwork& qnetwork = *qnetwork_;
    std::unique_ptr<Yoyaku> yoyaku_;
    Yoyaku& yoyaku = *yoyaku_;
    std::unique_ptr<PlayerInfo> playerInfo_;
    PlayerInfo& playerInfo = *playerInfo_;
    std::unique_ptr<UserModel> user_model_;
    UserModel& user_model = *user_model_;
    std::unique_ptr<Transaction> transaction_;
    Transaction& transaction = *transaction_;

    // --- services, sound cues and story progression ---
    std::unique_ptr<pf::Analytics> analyticsService;
    std::unique_ptr<Analytics> analytics_;
    Analytics& analytics = *analytics_;  // started with the platform's key
    std::unique_ptr<Anim> anim_;
    Anim& anim = *anim_;
    std::unique_ptr<Share> share_;
    Share& share = *share_;
    std::unique_ptr<pf::Store> store;  // null where the platform has no store
    std::unique_ptr<pf::Push> push;
    pf::AdNetworks adNetworks;  // the ad SDKs that the ads wrappers drive
    std::unique_ptr<Notification> notification_;
    Notification& notification = *notification_;
    std::unique_ptr<InAppBilling> inAppBilling_;
    InAppBilling& inAppBilling = *inAppBilling_;
    // The ticket ledger and the billing model are one object.
    std::unique_ptr<ShopModel> shop_model_;
    ShopModel& shop_model = *shop_model_;
    StoreModel& store_model;
    std::unique_ptr<Sound> sound_;
    Sound& sound = *sound_;  // every cue loaded here
    std::unique_ptr<Ads> ads_;
    Ads& ads = *ads_;  // ad mediation; loaded with the scene navigation
    std::unique_ptr<SceneNavigator> sceneNavigator_;
    SceneNavigator& sceneNavigator = *sceneNavigator_;
    std::unique_ptr<Director> director_;
    Director& director = *director_;
    std::unique_ptr<Point> strength_;
    Point& strength = *strength_;  // the counter "strength"
    std::unique_ptr<RemotePopup> remotePopup_;
    RemotePopup& remotePopup = *remotePopup_;  // server-driven popups (the remote_popup hook)
    // Prompts and status widgets.
    std::unique_ptr<Review> review_;
    Review& review = *review_;  // prepared when the server's hidden_wall is off
    std::unique_ptr<Reward> reward_;
    Reward& reward = *reward_;
    std::unique_ptr<Alert> alert_;
    Alert& alert = *alert_;
    std::unique_ptr<Badge> badge_;
    Badge& badge = *badge_;
    std::unique_ptr<Loading> loading_;
    Loading& loading = *loading_;
    std::unique_ptr<Status> status_;
    Status& status = *status_;

    // --- modules the live scenes load, and the entry point's listener ---
    std::unique_ptr<ConversationModel> conversation_model_;
    // The story mode's dialogue store, under both of its module names: the
    // content (chatContents_model) and its operations (conversation_model)
    // are one object.
    ConversationModel& conversation_model = *conversation_model_;
    ConversationModel& chatContents_model = *conversation_model_;
    std::unique_ptr<ScreenView> screen_view_;
    ScreenView& screen_view = *screen_view_;  // the story list's footer tab bar
    std::unique_ptr<MirouModel> mirou_model_;
    MirouModel& mirou_model = *mirou_model_;
    std::unique_ptr<ShopView> shop_view_;
    ShopView& shop_view = *shop_view_;  // prepared when the server's hidden_wall is off
    Listener hiddenWallListener;  // on ads, added by the entry point
    std::unique_ptr<Performance> performance;  // the debug line, made by the entry point when isDebug

    // --- the cards: the catalogue and the card pop-up ---
    std::unique_ptr<GachaModel> gacha_model_;
    GachaModel& gacha_model = *gacha_model_;  // reads "Model/gacha.json" when first needed
    std::unique_ptr<CardView> card_view_;
    CardView& card_view = *card_view_;

    // --- the story mode's black page and white-out (the page and conversation scenes) ---
    std::unique_ptr<PageView> page_view_;
    PageView& page_view = *page_view_;

    // What the request layer does with the three fields any answer may
    // carry. The modules that act on them set these; until then the popup
    // and the ad slot are only logged, and the log-out is user_model's.
    std::function<void(const json& url)> showRemotePopup;
    std::function<void(const json& slot)> showRemoteAds;
    std::function<void()> logout;
    // What the shop's item delivery does to reload the dice game once its
    // alert is answered; unset: the navigator's reloadCurrentScene.
    std::function<void()> reloadDiceGame;

private:
    bool preparePlatform(const AppOptions& options);
};

}  // namespace game
