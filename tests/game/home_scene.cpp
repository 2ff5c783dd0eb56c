// The home scene: its screen by collection size, the gacha rule, the
// buttons' scene changes, the money video, the reward banner with its ticket
// video, and an exit that leaves nothing running.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "Controller/charge.h"
#include "Controller/home.h"
#include "Controller/zukan.h"
#include "game_road.h"
#include "road_support.h"
#include "Controller/sound.h"
#include "Module/lib/Lib.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Plugin/ads/ads.h"
#include "View/screen_view.h"
#include "Controller/gacha.h"
#include "Controller/scenes.h"
#include "Controller/playerInfo.h"

using json = nlohmann::json;
using roadtest::Answer;
using roadtest::Received;
using roadtest::ScriptedServer;

namespace {

// The launch files and the server's answers share this one profile, so the client and the server
// agree on the account. It starts with 2 items, and the ticket test expects 3 once the grant is
// answered.
const json kProfile = {{"uid", "41"}, {"token", "tok41"}, {"item", 2}};

// Answers by exact path: both account calls get the same profile, and the ticket grant reports
// my_item 3. A request to any other path gets a default Answer, so a test that needs more must set
// a script of its own.
ScriptedServer::Script accountScript() {
    return [](const Received& r, int) {
        if (r.path == "user/register.php" || r.path == "user/init.php")
            return Answer{200, json{{"result", "success"}, {"type", "register"}, {"profile", kProfile}}.dump()};
        if (r.path == "incentive/share.php") return Answer{200, R"({"result":"success","my_item":3})"};
        return Answer{};
    };
}

// Builds a card list of fixed length 100 in which the first `owned` entries are 1 and the rest 0.
// record(7000, 19) has 19 ones followed by 81 zeros, so the collection size is the count of ones.
json record(double money, int owned) {
    json cards = json::array();
    for (int i = 0; i < 100; ++i) cards.push_back(i < owned ? 1 : 0);
    return {{"money", money}, {"gacha_data", cards}};
}

// The length is checked first because the subtraction is unsigned: with a tail longer than s it
// would wrap round to a huge position and compare would throw.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A phone with an account and a player record, on the home screen.
struct Home {
    // Declared before the phone, so it is destroyed after it: the game run ends while its server
    // still exists.
    ScriptedServer server{accountScript()};
    gameroad::Phone phone;
    // Points into the driver that the phone owns. Launching the phone again replaces that driver
    // and leaves this pointer stale.
    game::HeadlessDriver* d = nullptr;

    explicit Home(double money = 7000, int owned = 0, bool standIns = true) {
        testsupport::writeFile(phone.document("userInfo.txt"), kProfile.dump());
        phone.writePlayerRecord(record(money, owned));
        d = &phone.launch(server.host());
        if (standIns)
            for (const char* path : {game::GachaScene::kPath, game::ChargeScene::kPath, game::ZukanScene::kPath})
                app().sceneNavigator.registerScene(path, [](pf::SceneManager& m) { return m.newScene(); });
        d->wait(16);
    }
    game::App& app() { return d->app(); }
    game::HomeScene& scene() {
        return *std::dynamic_pointer_cast<game::HomeScene>(app().scenes.scene(game::HomeScene::kPath));
    }
    std::string current() { return app().sceneNavigator.currentSceneName(); }
    void tapMachine() { d->tap(app().W / 2 + 152, app().H / 2 + 13); }
    std::vector<std::string> posted() {
        std::vector<std::string> out;
        for (const auto& r : server.received()) out.push_back(r.path);
        return out;
    }
};

using Alerts = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// The cases sit on both sides of a step: 18 cards still show picture 001, 19 show 002 while the
// room stays 001. At 79 both have reached their last picture, and a full set of 100 must not go
// past it to a picture number beyond 008 or 004.
TEST(HomeScene, CharacterAndRoomFollowTheCollectionSize) {
    struct Case {
        int owned;
        const char* mirou;
        const char* room;
    };
    const std::vector<Case> cases = {{0, "001", "001"},  {18, "001", "001"}, {19, "002", "001"},
                                     {39, "004", "002"}, {79, "008", "004"}, {100, "008", "004"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owned);
        Home home(7000, c.owned);
        game::HomeView& view = home.scene().view;
        ASSERT_TRUE(view.group);
        // The tail alone is compared, so the folder in front of the picture's name does not
        // matter.
        EXPECT_TRUE(endsWith(view.mirou->imagePath, std::string("mirou/") + c.mirou + ".png")) << view.mirou->imagePath;
        EXPECT_TRUE(endsWith(view.background->imagePath, std::string("home/bg") + c.room + ".jpg"))
            << view.background->imagePath;
    }
}

TEST(HomeScene, TheGachaNeedsAThousandYen) {
    {
        Home home(1000);
        home.tapMachine();
        EXPECT_EQ(home.current(), game::GachaScene::kPath);
        EXPECT_TRUE(home.app().systemUI.alerts().empty());
    }
    {
        Home home(999);
        home.tapMachine();
        EXPECT_EQ(home.current(), game::HomeScene::kPath);
        EXPECT_EQ(roadtest::alerts(home.app()), (Alerts{{"ガチャ", "お小遣いが足りないよ。お小遣い稼ぎしなさい"}}));
        EXPECT_EQ(home.app().systemUI.alerts()[0].buttons, (std::vector<std::string>{"お小遣いを稼ぐ！", "キャンセル"}));
        home.d->alert(2);  // キャンセル: nothing
        EXPECT_EQ(home.current(), game::HomeScene::kPath);
        home.tapMachine();
        home.d->alert(1);  // to the dice game
        EXPECT_EQ(home.current(), game::ChargeScene::kPath);
    }
    for (double money : {0.0, -50.0}) {
        SCOPED_TRACE(money);
        Home home(money);
        home.tapMachine();
        EXPECT_EQ(roadtest::alerts(home.app()),
                  (Alerts{{"ガチャ", "お小遣いが足りないよ。動画でも見てお小遣い貯めておいで！"}}));
        EXPECT_EQ(home.app().systemUI.alerts()[0].buttons, (std::vector<std::string>{"動画を見る", "キャンセル"}));
        EXPECT_EQ(home.current(), game::HomeScene::kPath);
    }
}

TEST(HomeScene, AMoneyVideoPaysTwoThousandOnScreenAndOnDisk) {
    Home home(0);
    home.tapMachine();
    home.d->alert(1);  // 動画を見る
    game::HomeScene& scene = home.scene();
    EXPECT_EQ(scene.video.pending, "money");
    EXPECT_FALSE(gameroad::adAsked(home.app(), "rewardedVideo").is_null());
    EXPECT_EQ(home.app().lib.loadingModalGroup(), nullptr);  // no overlay for this one

    home.app().ads.dispatchEvent(json{{"name", "reward"}});
    // Before the alert is closed: the new amount is on screen and in the file.
    EXPECT_EQ(roadtest::alerts(home.app()), (Alerts{{"お小遣い", "はい、お小遣い2000円！大事に使うのよ"}}));
    EXPECT_EQ(json::parse(testsupport::readFile(home.phone.document("playerInfo.txt")))["money"], 2000);
    std::string shown;
    for (const auto& digit : scene.view.money->inner->children())
        shown += std::filesystem::path(digit->imagePath).stem().string();
    EXPECT_EQ(shown, "2000");
    EXPECT_TRUE(home.app().sound.loopPlayer.has_value());  // the home music again
    // 2000 is enough for the gacha now.
    home.d->alert(1);
    home.tapMachine();
    EXPECT_EQ(home.current(), game::GachaScene::kPath);
}

TEST(HomeScene, TheButtonsLeadToTheDiceGameAndTheBook) {
    {
        Home home;
        home.d->tap(470, home.app().H / 2 + 370);
        EXPECT_EQ(home.current(), game::ChargeScene::kPath);
    }
    {
        Home home;
        home.d->tap(170, home.app().H / 2 + 370);
        EXPECT_EQ(home.current(), game::ZukanScene::kPath);
    }
    {
        // Without stand-ins: the dice game itself, its screen in place of home's.
        Home home(7000, 0, false);
        home.d->tap(470, home.app().H / 2 + 370);
        home.d->wait(300);
        EXPECT_EQ(home.current(), game::ChargeScene::kPath);
        auto dice = std::dynamic_pointer_cast<game::ChargeScene>(home.app().scenes.scene(game::ChargeScene::kPath));
        ASSERT_TRUE(dice);
        EXPECT_TRUE(dice->view.group);
        EXPECT_FALSE(home.scene().view.group);
    }
}

// Follows the banner through a whole round: parked, shown, tapped, slid out, rewarded and shown
// again. The waits build on each other, so a changed wait shifts the checks after it.
TEST(HomeScene, TheBannerComesInOffersATicketVideoAndTheGrantIsPosted) {
    Home home;
    game::App& app = home.app();
    game::HomeScene& scene = home.scene();
    // Beyond the right edge of the content, so a parked banner can be neither seen nor tapped.
    const double parked = app.W + 200;
    EXPECT_EQ(scene.view.reward->x, parked);
    home.d->tap(app.W - 20, app.H - 300);  // nothing there to tap while parked
    EXPECT_EQ(scene.video.pending, "");

    // It comes in 16 to 120 s after the screen was built, and stays 20 s.
    double waited = 0;
    // The position is compared exactly, so the loop ends when the slide has arrived and not while
    // it is under way. The 600 ms on top of the latest start leave room for the slide, and the
    // bound turns a banner that never comes into a failed assertion instead of an endless loop.
    while (scene.view.reward->x != game::RewardBanner::kShownX && waited < game::RewardBanner::kFirstMaxMs + 600) {
        home.d->wait(100);
        waited += 100;
    }
    ASSERT_EQ(scene.view.reward->x, game::RewardBanner::kShownX);
    EXPECT_GE(waited, game::RewardBanner::kFirstMinMs);
    home.d->tap(480, app.H - 400 + 110);
    EXPECT_EQ(scene.video.pending, "ticket");
    // Unlike the money video, a ticket video puts up the loading overlay and stops the home music;
    // both are checked again after the grant.
    EXPECT_NE(app.lib.loadingModalGroup(), nullptr);
    EXPECT_FALSE(app.sound.loopPlayer.has_value());
    EXPECT_FALSE(gameroad::adAsked(app, "rewardedVideo").is_null());
    home.d->wait(600);
    EXPECT_EQ(scene.view.reward->x, parked);  // slid out

    app.ads.dispatchEvent(json{{"name", "reward"}});
    EXPECT_EQ(roadtest::alerts(app), (Alerts{{"", "チケットを手に入れました。"}}));
    // The grant is posted over the network, so its request and answer must be through before the
    // server's list is read.
    home.d->settle();
    // The launch sent requests of its own, so the grant is looked for at the end of the list.
    const auto grant = home.server.received().back();
    EXPECT_EQ(grant.path, "incentive/share.php");
    // The digits differ from run to run, so the test fixes the prefix and the count of 14 digits
    // and nothing more.
    EXPECT_TRUE(std::regex_match(grant.fields.at("type"), std::regex("rewarded_video-[0-9]{14}")))
        << grant.fields.at("type");
    EXPECT_EQ(grant.fields.at("uid"), "41");
    EXPECT_EQ(app.userInfoData["item"], 3);
    EXPECT_TRUE(app.sound.loopPlayer.has_value());
    home.d->wait(300);
    EXPECT_EQ(app.lib.loadingModalGroup(), nullptr);

    // Tapped, the banner comes back once, 120 s after its slide out.
    home.d->wait(game::RewardBanner::kAwayMs);
    EXPECT_EQ(scene.view.reward->x, game::RewardBanner::kShownX);
}

// A ticket granted while no overlay is up brings one up for the grant's
// call; it goes once the call is over, also when the call is given up.
TEST(HomeScene, TheOverlayOfATicketGrantGoesOnceItsCallIsGivenUp) {
    Home home;
    game::App& app = home.app();
    // Replaced after the launch, so the account is already set up and the failing call is the
    // grant.
    home.server.setScript([](const Received& r, int) {
        if (r.path == "incentive/share.php") return Answer{500, "busy"};
        return Answer{};
    });
    // Set directly instead of tapping the banner, because the tap would bring up the overlay that
    // must be absent here.
    home.scene().video.pending = "ticket";
    ASSERT_EQ(app.lib.loadingModalGroup(), nullptr);
    app.ads.dispatchEvent(json{{"name", "reward"}});
    ASSERT_NE(app.lib.loadingModalGroup(), nullptr);
    // Has to be closed first: the loop below takes any open alert as the sign that the call was
    // given up.
    home.d->alert(1);  // the ticket's alert
    // Each round lets the current attempt be answered with 500 and then passes 6 s for the next
    // one. Twelve rounds allow 72 s in all, and the loop ends early once the error alert is up.
    for (int attempt = 0; attempt < 12 && roadtest::alerts(app).empty(); ++attempt) {
        home.d->settle();
        home.d->wait(6000);
    }
    ASSERT_EQ(roadtest::alerts(app), (Alerts{{"通信エラー", "電波のいい環境で再度お試し下さい。"}}));
    // The overlay stays under the error alert and goes after that alert has been closed.
    EXPECT_NE(app.lib.loadingModalGroup(), nullptr);
    home.d->alert(1);
    home.d->wait(500);
    EXPECT_EQ(app.lib.loadingModalGroup(), nullptr);
}

TEST(HomeScene, LeavingTheScreenLeavesNothingRunning) {
    Home home;
    game::App& app = home.app();
    game::HomeScene& scene = home.scene();
    home.d->wait(20000);  // a few random effects
    EXPECT_EQ(app.ads.listnersTable().size(), 2u);  // the entry point's and the scene's
    EXPECT_EQ(app.screen_view.listnersTable().size(), 1u);
    EXPECT_EQ(!gameroad::adAsked(app, "footer").is_null(), app.H >= 1136);

    scene.video.pending = "ticket";  // a ticket video asked for, its outcome not yet come
    home.d->tap(470, app.H / 2 + 370);
    ASSERT_EQ(home.current(), game::ChargeScene::kPath);
    EXPECT_EQ(app.ads.listnersTable().size(), 1u);
    EXPECT_EQ(app.screen_view.listnersTable().size(), 0u);
    EXPECT_EQ(scene.view.group, nullptr);
    EXPECT_EQ(scene.view.reward, nullptr);
    EXPECT_TRUE(scene.effectChannels.empty());
    EXPECT_TRUE(gameroad::adAsked(app, "footer").is_null());
    // Nothing of the visit fires later: no effect, no banner, no crash; and
    // the screen hears no video outcome any more: the pending ticket's
    // reward, come after the exit, grants nothing.
    home.d->wait(130000);
    EXPECT_TRUE(scene.effectChannels.empty());
    const std::size_t before = home.server.count();
    app.ads.dispatchEvent(json{{"name", "reward"}});
    home.d->settle();
    EXPECT_TRUE(app.systemUI.alerts().empty());
    EXPECT_EQ(home.server.count(), before) << "no grant posted";
}

// A second create() must return null and add nothing; otherwise the first group would be lost from
// view.group while its pictures stayed on screen.
TEST(HomeScene, BuildingTwiceKeepsTheFirstScreen) {
    Home home;
    game::HomeView& view = home.scene().view;
    const auto first = view.group;
    const std::size_t children = first->numChildren();
    EXPECT_EQ(view.create(), nullptr);
    EXPECT_EQ(view.group, first);
    EXPECT_EQ(first->numChildren(), children);
}

TEST(HomeScene, TheAdSlotFollowsTheRecordsSwitchAndStages) {
    struct Case {
        json record;
        const char* slot;  // "" for none
    };
    const std::vector<Case> cases = {
        {json::object(), "footer"},                                   // defaults: stage 1 > ads_stage 0, "banner"
        {{{"ads_switch", "icon"}}, "icon_home"},
        {{{"play_stage", 2}, {"ads_stage", 2}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.dump());
        ScriptedServer server(accountScript());
        gameroad::Phone phone;
        testsupport::writeFile(phone.document("userInfo.txt"), kProfile.dump());
        phone.writePlayerRecord(c.record);
        game::App& app = phone.launch(server.host()).app();
        const json footer = gameroad::adAsked(app, "footer"), icon = gameroad::adAsked(app, "icon_home");
        EXPECT_EQ(!footer.is_null(), std::string(c.slot) == "footer");
        EXPECT_EQ(!icon.is_null(), std::string(c.slot) == "icon_home");
        if (!footer.is_null()) {
            EXPECT_EQ(footer["y"], app.H - 100 + 10);  // Android: a = 10
            EXPECT_EQ(footer["height"], 100);
        }
        if (!icon.is_null()) {
            EXPECT_EQ(icon["y"], app.H - 208);
        }
    }
}

TEST(HomeScene, MissingPicturesGiveEmptyPlacesNotACrash) {
    ScriptedServer server(accountScript());
    gameroad::Phone phone;
    testsupport::TempDir empty;
    phone.resources = empty.path();
    testsupport::writeFile(phone.document("userInfo.txt"), kProfile.dump());
    game::HeadlessDriver& d = phone.launch(server.host());
    d.wait(100);
    ASSERT_EQ(d.app().sceneNavigator.currentSceneName(), game::HomeScene::kPath);
    auto home = std::dynamic_pointer_cast<game::HomeScene>(d.app().scenes.scene(game::HomeScene::kPath));
    ASSERT_TRUE(home->view.group);
    EXPECT_TRUE(home->view.mirou->isGroup());  // an empty group where the picture would be
    d.tap(d.app().W / 2 + 152, d.app().H / 2 + 13);  // the machine's place takes no tap now
    EXPECT_EQ(d.error(), "");
}

TEST(HomeScene, LeavingDuringATicketVideoTakesItsOverlayAlong) {
    Home home;
    game::App& app = home.app();
    game::HomeScene& scene = home.scene();
    while (scene.view.reward->x != game::RewardBanner::kShownX) home.d->wait(100);
    home.d->tap(480, app.H - 400 + 110);
    ASSERT_NE(app.lib.loadingModalGroup(), nullptr);
    home.d->tap(170, app.H / 2 + 370);  // the overlay takes no input: the book's zone
    ASSERT_EQ(home.current(), game::ZukanScene::kPath);
    home.d->wait(250);
    EXPECT_EQ(app.lib.loadingModalGroup(), nullptr);
    app.ads.dispatchEvent(json{{"name", "reward"}});  // too late: nobody grants
    home.d->settle();
    EXPECT_TRUE(app.systemUI.alerts().empty());
}

// A stage set as a text (set keeps what it is given) is read as the number
// it is, and will-enter goes on to the end.
TEST(HomeScene, AStageSetAsTextIsReadAsANumber) {
    Home home;
    game::App& app = home.app();
    app.playerInfo.set("play_stage", json("3"));
    app.playerInfo.set("ads_stage", json("2"));
    app.sceneNavigator.changeScene(game::ZukanScene::kPath);
    home.d->wait(300);
    app.sceneNavigator.changeScene(game::HomeScene::kPath);
    home.d->wait(300);
    ASSERT_EQ(home.current(), game::HomeScene::kPath);
    EXPECT_EQ(home.d->error(), "");
    game::HomeScene& scene = home.scene();
    EXPECT_EQ(scene.stdShare.stage, 3);
    ASSERT_TRUE(scene.stdShare.image);
    EXPECT_EQ(scene.stdShare.image->filename, "Images/share/banner/3.jpg");
    EXPECT_EQ(!gameroad::adAsked(app, "footer").is_null(), app.H >= 1136);
    EXPECT_TRUE(app.sound.loopPlayer.has_value());  // the music, after the slot
}
