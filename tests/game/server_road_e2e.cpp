// The server road end to end: the game's account, bonus code and deal code
// through the real HTTP client against the local game server, on the
// virtual clock (round trips are real, retry delays virtual).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "App.h"
#include "Module/convert/convert.h"
#include "config.h"
#include "game_server.h"
#include "game_app.h"
#include "road_support.h"
#include "test_support.h"
#include "Controller/start.h"

using pf::BaseDir;
using roadtest::settle;
using json = nlohmann::json;
using Alerts = std::vector<std::pair<std::string, std::string>>;

namespace {

// One phone: its documents survive from one run of the game to the next.
class Phone {
public:
    game::App& launch(const std::string& host, json launchArguments = nullptr) {
        testsupport::TestAppOptions o;
        o.device.deviceId = "e2e-device-1";
        o.apiHost = host;
        o.launchArguments = std::move(launchArguments);
        return t_.start(std::move(o));  // the previous run ends
    }
    bool exists(const std::string& relative) const { return testsupport::fileExists(t_.documents(relative)); }
    json profileFile() const {
        return json::parse(testsupport::readFile(t_.documents("userInfo.txt")), nullptr, false);
    }

private:
    testsupport::TestApp t_{testsupport::TestApp::NotStarted{}};
};

// What the start scene does for the account, until that scene exists: the
// documents folders, the stored id and token, the player record, then a
// login or a registration under the overlay; on the account's first
// answer the overlay goes, unsettled deals are sent and a launch link's
// bonus code is redeemed.
struct StartRun {
    std::vector<std::string> types;         // the initListener types heard
    std::vector<std::size_t> postsAtEvent;  // requests started by then
};

std::shared_ptr<StartRun> startAccount(game::App& app) {
    auto run = std::make_shared<StartRun>();
    // The listener keeps the run alive until it removes itself, as the
    // start scene's does when it exits on its way home.
    auto self = std::make_shared<game::Listener>();
    *self = game::makeListener([&app, run, self](json& e) {
        if (e["name"] != "user_model-initListener") return;
        run->types.push_back(e["type"].is_string() ? e["type"].get<std::string>() : "");
        run->postsAtEvent.push_back(app.http.history().size());
        app.lib.hideModal();
        app.transaction.check();
        if (!app.launchArguments.is_null()) {
            const json url = app.launchArguments.value("url", json());
            app.yoyaku.init({url.is_string() ? std::optional<std::string>(url.get<std::string>()) : std::nullopt, {}});
        }
        app.user_model.removeEventListener(*self);
        self->reset();
    });
    app.user_model.addEventListener(*self);

    for (const char* folder : {"deal", "receipt"})
        if (!app.lib.existsDirectory(std::string(folder))) app.lib.createDirectory(std::string(folder));
    json uid, token;
    if (auto text = app.lib.readText(app.settings.userInfoDataFile)) {
        const json stored = json::parse(*text, nullptr, false);
        if (stored.is_object()) {
            uid = stored.value("uid", json());
            token = stored.value("token", json());
        }
    }
    app.playerInfo.init();
    if (game::convert::present(uid) && game::convert::present(token)) {
        app.user_model.init(uid, token);
    } else {
        app.lib.showModal();
        app.user_model.register_();
    }
    return run;
}

class ServerRoad : public ::testing::Test {
protected:
    // (Again) on the same database.
    void startServer(gameserver::Config config = gameserver::Config::defaults(), bool testControl = false) {
        server_.start(std::move(config), testControl);
    }
    std::string host() const { return server_.host(); }

    // Posts through the game's request layer and waits for the answer.
    json post(game::App& app, const std::string& path, json fields) {
        json answer;
        bool heard = false;
        app.qnetwork.request(app.settings.urlBase + path, "POST",
                             [&](const pf::HttpEvent& e) {
                                 answer = json::parse(e.response, nullptr, false);
                                 heard = true;
                             },
                             fields);
        EXPECT_TRUE(app.runtime.waitFor([&] { return heard; }));
        return answer;
    }
    static json signedFields(game::App& app, json more = json::object()) {
        more["token"] = app.userInfoData["token"];
        more["uid"] = app.userInfoData["id"];
        return more;
    }

    roadtest::LocalServer server_{roadtest::LocalServer::Later{}};
    Phone phone_;
};

}  // namespace

TEST_F(ServerRoad, FirstStartRegistersAndTheNextReplaysThenLogsInWithTheSameToken) {
    startServer();
    game::App& first = phone_.launch(host());
    auto run = startAccount(first);
    EXPECT_NE(first.lib.loadingModalGroup(), nullptr);
    ASSERT_TRUE(settle(first));
    EXPECT_EQ(run->types, std::vector<std::string>{"register"});
    const json profile = phone_.profileFile();
    ASSERT_TRUE(profile.is_object());
    const std::string uid = profile["uid"], token = profile["token"];
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(first.userInfoData["id"], uid);
    EXPECT_EQ(first.userInfoData["token"], token);
    EXPECT_EQ(first.userInfoData["item"], 0);
    first.runtime.advance(300);
    EXPECT_EQ(first.lib.loadingModalGroup(), nullptr);
    EXPECT_TRUE(phone_.exists("playerInfo.txt"));
    EXPECT_TRUE(first.lib.existsDirectory(std::string("receipt")));
    EXPECT_EQ(first.http.history().size(), 1u);  // no deals to send
    const json loginsBefore = profile.value("login_num", json(0));

    game::App& second = phone_.launch(host());
    auto again = startAccount(second);
    // The cached profile took the player in at once, before the login left.
    EXPECT_EQ(again->types, std::vector<std::string>{"cacheData"});
    EXPECT_EQ(again->postsAtEvent, std::vector<std::size_t>{0});
    EXPECT_EQ(second.userInfoData["id"], uid);
    EXPECT_EQ(second.lib.loadingModalGroup(), nullptr);
    ASSERT_EQ(second.http.history().size(), 1u);
    EXPECT_NE(second.http.history()[0].url.find("user/init.php"), std::string::npos);
    ASSERT_TRUE(settle(second));
    const json after = phone_.profileFile();
    EXPECT_EQ(after["uid"], uid);
    EXPECT_EQ(after["token"], token);
    EXPECT_GT(after.value("login_num", json(0)).get<int>(), loginsBefore.get<int>());
    EXPECT_EQ(second.userInfoData["token"], token);
    EXPECT_TRUE(second.systemUI.alerts().empty());
}

TEST_F(ServerRoad, ABonusCodeIsGrantedOnceThenAlreadyPublished) {
    startServer();
    const json link = {{"url", "pimloria://open?qcode=TESTCODE1"}};
    game::App& first = phone_.launch(host(), link);
    startAccount(first);
    ASSERT_TRUE(settle(first));
    EXPECT_EQ(roadtest::alerts(first),
              (Alerts{{"☆予約特典☆", "予約特典のアイテムを取得しました。\n\n※ 特典の配布は1ユーザーにつき1度です。"}}));
    EXPECT_EQ(first.userInfoData["item"], 3);
    first.runtime.advance(300);
    EXPECT_EQ(first.lib.loadingModalGroup(), nullptr);

    game::App& second = phone_.launch(host(), link);
    startAccount(second);
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(roadtest::alerts(second), (Alerts{{"※ 特典エラー", "既に習得済みです。"}}));
    EXPECT_EQ(second.userInfoData["item"], 3);

    game::App& third = phone_.launch(host(), json{{"url", "pimloria://open?qcode=NOSUCHCODE"}});
    startAccount(third);
    ASSERT_TRUE(settle(third));
    EXPECT_EQ(roadtest::alerts(third), (Alerts{{"※ 特典エラー", "不正なコードです。"}}));

    game::App& plain = phone_.launch(host());  // a normal launch redeems nothing
    startAccount(plain);
    ASSERT_TRUE(settle(plain));
    EXPECT_TRUE(plain.systemUI.alerts().empty());
    EXPECT_EQ(plain.http.history().size(), 1u);
}

TEST_F(ServerRoad, ADealCutOffBeforeItsSpendIsSettledOnceAtTheNextStart) {
    gameserver::Config config = gameserver::Config::defaults();
    config.startItem = 3;
    startServer(config);
    game::App& first = phone_.launch(host());
    startAccount(first);
    ASSERT_TRUE(settle(first));

    const json ticket = post(first, "item/get_item.php", signedFields(first));
    ASSERT_EQ(ticket["result"], "success");
    const json dealToken = ticket["deal_token"];
    const json transactionId = first.transaction.new_(ticket["consume_count"]);
    ASSERT_TRUE(transactionId.is_string());
    ASSERT_EQ(first.transaction.save(transactionId, dealToken), 0);

    // The server goes away just as the spend is posted; the run ends while
    // the request layer is still retrying.
    server_.stop();
    bool spent = false;
    first.qnetwork.request(
        first.settings.urlBase + "item/consume_unmanaged.php", "POST", [&](const pf::HttpEvent&) { spent = true; },
        signedFields(first, {{"product_id", -1}, {"transaction_id", transactionId}, {"deal_token", dealToken}}));
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(settle(first));
        first.runtime.advance(50);
    }
    EXPECT_FALSE(spent);
    const std::string dealFile = "deal/" + dealToken.get<std::string>() + ".json";
    ASSERT_TRUE(phone_.exists(dealFile));

    // Next start, the server back on the same database.
    startServer(config);
    game::App& second = phone_.launch(host());
    startAccount(second);
    ASSERT_TRUE(settle(second));
    EXPECT_FALSE(phone_.exists(dealFile));

    // Spent exactly once: a replay of the same deal is refused with 3 - 1 tickets.
    const json replay = post(second, "item/consume_unmanaged.php",
                             signedFields(second, {{"product_id", -1},
                                                   {"transaction_id", transactionId},
                                                   {"deal_token", dealToken}}));
    EXPECT_EQ(replay["result"], "failure");
    EXPECT_EQ(replay["reason"], "Fatal error already purchased");
    EXPECT_EQ(replay["my_item"], 2);

    game::App& third = phone_.launch(host());
    startAccount(third);
    ASSERT_TRUE(settle(third));
    EXPECT_EQ(third.http.history().size(), 1u);  // the login only: no deal left
    EXPECT_EQ(third.userInfoData["item"], 2);
}

TEST_F(ServerRoad, AServerThatAnswers500IsRetriedThenAlertedAndRegistrationStartsAgain) {
    startServer(gameserver::Config::defaults(), true);
    httplib::Client control("127.0.0.1", server_.port());
    auto rule = control.Post("/__control/status", R"({"path":"user/register.php","status":500})", "application/json");
    ASSERT_TRUE(rule && rule->status == 200);

    game::App& app = phone_.launch(host());
    auto run = startAccount(app);
    const std::string url = app.settings.urlBase + "user/register.php";
    for (int n = 1; n <= 10; ++n) {
        ASSERT_TRUE(settle(app));
        ASSERT_EQ(app.qnetwork.state(url)->count2, n);
        if (n == 10) break;
        app.runtime.advance(5999);
        ASSERT_EQ(app.http.history().size(), static_cast<std::size_t>(n));
        app.runtime.advance(1);
        ASSERT_EQ(app.http.history().size(), static_cast<std::size_t>(n + 1));
    }
    EXPECT_EQ(roadtest::alerts(app), (Alerts{{"通信エラー", "電波のいい環境で再度お試し下さい。"}}));
    EXPECT_NE(app.lib.loadingModalGroup(), nullptr);  // the splash waits under the overlay
    EXPECT_TRUE(run->types.empty());
    EXPECT_FALSE(phone_.exists("userInfo.txt"));

    // The network is good again; closing the alert registers anew.
    ASSERT_TRUE(control.Post("/__control/reset", "{}", "application/json"));
    ASSERT_TRUE(app.systemUI.clickTopAlert(1));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(run->types, std::vector<std::string>{"register"});
    EXPECT_TRUE(phone_.profileFile().contains("token"));
    app.runtime.advance(300);
    EXPECT_EQ(app.lib.loadingModalGroup(), nullptr);
    EXPECT_TRUE(app.systemUI.alerts().empty());
}

namespace {

// The start scene as far as the account goes: what a log-out returns to.
void registerStartScene(game::App& app) {
    app.scenes.registerScene(game::StartScene::kPath, [&app](pf::SceneManager& m) {
        auto scene = m.newScene();
        scene->addEventListener("willEnterScene", [&app](pf::SceneEvent&) { startAccount(app); });
        return scene;
    });
}

}  // namespace

TEST_F(ServerRoad, AfterTheServersDatabaseIsReplacedTheNextStartEndsWithANewAccount) {
    // The database deleted, and deleted then taken by another player first
    // (the old uid then exists with another token).
    auto freshDatabase = [this] {
        server_.stop();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(server_.databasePath() + suffix);
        startServer();
    };
    for (bool otherPlayerFirst : {false, true}) {
        SCOPED_TRACE(otherPlayerFirst ? "replaced" : "deleted");
        Phone phone;
        freshDatabase();
        game::App& first = phone.launch(host());
        startAccount(first);
        ASSERT_TRUE(settle(first));
        const json old = phone.profileFile();
        ASSERT_TRUE(old.contains("token"));

        freshDatabase();
        if (otherPlayerFirst) {
            httplib::Client stranger("127.0.0.1", server_.port());
            auto res = stranger.Post("/side/pimloria/user/register.php",
                                     gameserver::Multipart::build("MPFD-x", {{"platform", "Android"}}),
                                     "multipart/form-data; boundary=MPFD-x");
            ASSERT_TRUE(res);
            ASSERT_EQ(json::parse(res->body)["result"], "success") << res->body;
        }

        game::App& second = phone.launch(host());
        registerStartScene(second);
        auto run = startAccount(second);
        ASSERT_TRUE(settle(second));
        // The stored account took the player in, the login refused it, and
        // the start registered a new one in its place.
        EXPECT_EQ(run->types, std::vector<std::string>{"cacheData"});
        const json fresh = phone.profileFile();
        ASSERT_TRUE(fresh.is_object());
        ASSERT_TRUE(fresh.contains("token"));
        EXPECT_NE(fresh["token"], old["token"]);
        if (otherPlayerFirst) {
            EXPECT_NE(fresh["uid"], old["uid"]);
        }
        EXPECT_EQ(second.userInfoData["id"], fresh["uid"]);
        EXPECT_EQ(second.userInfoData["token"], fresh["token"]);
        std::vector<std::string> paths;
        for (const auto& request : second.http.history())
            paths.push_back(request.url.substr(second.settings.urlBase.size()));
        EXPECT_EQ(paths, (std::vector<std::string>{"user/init.php", "user/register.php"}));
        EXPECT_TRUE(second.systemUI.alerts().empty());
        second.runtime.advance(300);
        EXPECT_EQ(second.lib.loadingModalGroup(), nullptr);

        // The new account is one the server knows: the start after logs in with it.
        game::App& third = phone.launch(host());
        registerStartScene(third);
        startAccount(third);
        ASSERT_TRUE(settle(third));
        EXPECT_EQ(phone.profileFile()["token"], fresh["token"]);
        EXPECT_EQ(phone.profileFile()["uid"], fresh["uid"]);
        EXPECT_EQ(third.http.history().size(), 1u);
        EXPECT_EQ(third.scenes.getCurrentSceneName(), "");
    }
}
