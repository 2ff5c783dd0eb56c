// The dice game's ticket spend end to end: the real game on the headless
// driver, the real HTTP client and the local game server with its ticket
// ledger. A spend the server grants, one it refuses for want of tickets,
// and one whose run ends after the deal file was written and before any
// answer, settled once at the next start.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "App.h"
#include "Controller/charge.h"
#include "Module/convert/convert.h"
#include "game_road.h"
#include "Module/sceneNavigator/sceneNavigator.h"

using game::ChargeScene;
using json = nlohmann::json;
using Alerts = std::vector<std::pair<std::string, std::string>>;

namespace {

class ChargeE2E : public ::testing::Test {
protected:
    void startServer(std::int64_t tickets) {
        gameserver::Config config = gameserver::Config::defaults();
        config.startItem = tickets;
        config.pageInterval = 1000;  // no interstitial between the screens
        server_.start(std::move(config), true);
    }
    void control(const std::string& what, const json& params = json::object()) {
        httplib::Client client("127.0.0.1", server_.port());
        auto res = client.Post("/__control/" + what, params.dump(), "application/json");
        ASSERT_TRUE(res && res->status == 200) << what;
    }
    // A start of the game up to home, then the dice game, past its tutorial
    // at the first visit.
    game::HeadlessDriver& toDice() {
        game::HeadlessDriver& d = phone_.launch(server_.host(), nullptr, testsupport::contentPhone());
        d.wait(500);
        EXPECT_EQ(d.app().sceneNavigator.currentSceneName(), "Controller.home");
        d.tap(470, d.app().H / 2 + 370);
        d.wait(300);
        EXPECT_EQ(d.app().sceneNavigator.currentSceneName(), ChargeScene::kPath);
        if (scene(d).view.tutorial) {
            d.tap(320, 600);
            d.tap(320, 600);
        }
        d.wait(50);
        return d;
    }
    static ChargeScene& scene(game::HeadlessDriver& d) {
        return *std::dynamic_pointer_cast<ChargeScene>(d.app().scenes.scene(ChargeScene::kPath));
    }
    // Bet, then the ticket, confirmed.
    static void useTicket(game::HeadlessDriver& d, bool settle = true) {
        d.tap(d.app().W / 2, d.app().H - 320);
        d.tap(d.app().W - 80, 40);
        if (settle) d.alert(1);
        else d.app().systemUI.clickTopAlert(1);
    }
    // The digits the ticket counter shows.
    static std::string counter(game::HeadlessDriver& d) {
        std::string out;
        for (const auto& digit : scene(d).view.ticket_num->inner->children()) {
            const std::string& p = digit->imagePath;
            out += p.substr(p.size() - 5, 1);
        }
        return out;
    }
    std::vector<std::string> dealFiles() const {
        std::vector<std::string> out;
        const std::string dir = phone_.document("deal");
        if (!std::filesystem::is_directory(dir)) return out;
        for (const auto& f : std::filesystem::directory_iterator(dir)) out.push_back(f.path().filename().string());
        return out;
    }
    int posts(game::App& app, const std::string& path) {
        int n = 0;
        for (const auto& r : app.http.history()) n += r.url.find(path) != std::string::npos;
        return n;
    }

    roadtest::LocalServer server_{roadtest::LocalServer::Later{}};
    gameroad::Phone phone_;
};

}  // namespace

TEST_F(ChargeE2E, ASpendTheServerGrantsShowsItsCountAndLeavesNoDealFile) {
    startServer(3);
    game::HeadlessDriver& d = toDice();
    EXPECT_EQ(counter(d), "3");
    ASSERT_TRUE(scene(d).deal_token.is_string()) << "the deal answer came";
    const json token = scene(d).deal_token;
    useTicket(d);
    d.wait(50);
    EXPECT_EQ(scene(d).view.fever_flg, 1);
    EXPECT_EQ(counter(d), "2") << "the answer's my_item";
    EXPECT_EQ(d.app().userInfoData["item"], 2);
    EXPECT_TRUE(dealFiles().empty());
    EXPECT_TRUE(scene(d).deal_token.is_string());
    EXPECT_NE(scene(d).deal_token, token) << "the next deal token";
    // a second ticket on the next deal
    d.tap(d.app().W - 80, 40);
    d.alert(1);
    d.wait(50);
    EXPECT_EQ(counter(d), "1");
    EXPECT_TRUE(dealFiles().empty());
}

TEST_F(ChargeE2E, ASpendRefusedForWantOfTicketsShowsZeroAndKeepsTheDealFile) {
    startServer(0);
    game::HeadlessDriver& d = toDice();
    EXPECT_EQ(counter(d), "0");
    d.app().userInfoData["item"] = 1;  // a count the server no longer agrees with
    useTicket(d);
    d.wait(50);
    EXPECT_EQ(counter(d), "0");
    EXPECT_FALSE(scene(d).view.ticket->isVisible);
    EXPECT_EQ(d.app().userInfoData["item"], 0);
    EXPECT_EQ(scene(d).view.fever_flg, 1) << "fever stays on";
    const std::string log = testsupport::readFile(phone_.document("analytics.log"));
    EXPECT_NE(log.find("Fatal error item is not enough"), std::string::npos) << "the server's reason, logged";
    ASSERT_EQ(dealFiles().size(), 1u) << "kept for the next start";
    EXPECT_EQ(dealFiles()[0], scene(d).deal_token.get<std::string>() + ".json") << "the deal stays the same";
}

TEST_F(ChargeE2E, ARunEndedAfterTheDealFileIsSettledOnceAtTheNextStart) {
    startServer(3);
    {
        game::HeadlessDriver& d = toDice();
        // The spend's connection drops; the run ends before any answer,
        // while the request layer would still retry.
        control("drop", {{"path", "item/consume_unmanaged.php"}, {"times", 1000}});
        useTicket(d, false);
        d.settle();
        EXPECT_EQ(posts(d.app(), "item/consume_unmanaged.php"), 1);
        ASSERT_EQ(dealFiles().size(), 1u);
    }
    control("reset");
    game::HeadlessDriver& next = phone_.launch(server_.host(), nullptr, testsupport::contentPhone());
    next.wait(500);
    EXPECT_EQ(posts(next.app(), "deal/restore.php"), 1);
    EXPECT_TRUE(dealFiles().empty()) << "settled and deleted";

    // The ledger: the next login's profile counts the ticket spent, once,
    // and no deal is left to send.
    game::HeadlessDriver& third = phone_.launch(server_.host(), nullptr, testsupport::contentPhone());
    third.wait(500);
    EXPECT_EQ(posts(third.app(), "deal/restore.php"), 0);
    EXPECT_EQ(third.app().userInfoData["item"], 2) << "3 tickets, one spent";
}
