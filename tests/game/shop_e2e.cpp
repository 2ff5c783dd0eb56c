// The shop end to end: the headless game against the local game server,
// the real HTTP client and the desktop's simulated store with receipts the
// server verifies. Screenshots are checked where the shop's pictures must
// be; set PIMLORIA_SHOTS to a folder to keep them.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "Controller/shop.h"
#include "card_screens.h"
#include "game_road.h"
#include "View/shop_view.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Module/lib/Lib.h"

using gameroad::Rgb;
using json = nlohmann::json;

namespace {

// The key the game's settings sign the simulated store's receipts with.
const char* const kStoreKey = "pimloria-local-store-key";

// The local server with the game's store key, and no interstitial between
// scenes (it would lie over the shop).
gameserver::Config storeConfig() {
    gameserver::Config c = gameserver::Config::defaults();
    c.storeKey = kStoreKey;
    c.pageInterval = 0;
    return c;
}

// The phone the desktop window plays: 16:9, so the content is 640 x 1136.
game::HeadlessDriver& launch(gameroad::Phone& phone, const gameroad::LocalServer& server) {
    return phone.launch(server.host(), nullptr, testsupport::contentPhone());
}

std::size_t posts(game::App& app, const std::string& path) {
    const auto& h = app.http.history();
    return static_cast<std::size_t>(
        std::count_if(h.begin(), h.end(), [&](const auto& r) { return r.url.find(path) != std::string::npos; }));
}

// The dice game the shop opens over: the game's own when it has one, else a
// plain stand-in under its name.
void enterDiceGame(game::HeadlessDriver& d) {
    game::App& app = d.app();
    if (!app.scenes.registered(game::ShopScene::kDiceGame)) {
        app.sceneNavigator.registerScene(game::ShopScene::kDiceGame, [&app](pf::SceneManager&) {
            return std::make_shared<cardtest::StubScene>(app, pf::Color{40, 120, 60, 255});
        });
    }
    app.sceneNavigator.changeScene(game::ShopScene::kDiceGame);
    d.wait(500);
}

// The middle of the part of o that the list shows.
pf::Point visibleMiddle(game::App& app, const pf::ObjectPtr& o) {
    const pf::Bounds b = o->contentBounds();
    const double top = std::max(b.yMin, game::ShopView::kScrollTop);
    const double bottom = std::min(b.yMax, app.H - game::ShopView::kScrollTop);
    return {(b.xMin + b.xMax) / 2, (top + bottom) / 2};
}

// A product cell's name: its first text.
std::string nameOf(const pf::ObjectPtr& cell) {
    for (const auto& o : cell->children())
        if (o->kind() == pf::Kind::Text) return o->text();
    return "";
}

pf::ObjectPtr buyZone(game::App& app, const std::string& name) {
    for (const auto& cell : app.shop_view.contents->children()) {
        if (cell == app.shop_view.rewardCell || nameOf(cell) != name) continue;
        for (const auto& o : cell->children())
            if (o->fields.value("value", json()) == "goods") return o;
    }
    return nullptr;
}

void expectPicture(const gameroad::Screen& shot, const std::string& file, double left, double top, double x,
                   double y) {
    const Rgb want = gameroad::resourceColour(file, x - left, y - top);
    const Rgb got = shot.at(x, y);
    EXPECT_TRUE(got.near(want)) << file << " at (" << x << ", " << y << "): " << got << ", want " << want;
}

}  // namespace

TEST(ShopE2E, ListsBuysDeliversOnceAndReloadsTheDiceGame) {
    gameroad::LocalServer server(storeConfig(), true);
    gameroad::Phone phone;
    game::HeadlessDriver& d = launch(phone, server);
    d.wait(500);
    game::App& app = d.app();
    ASSERT_TRUE(app.userInfoData.contains("id"));
    enterDiceGame(d);
    int diceEntries = 0;
    app.scenes.scene(game::ShopScene::kDiceGame)->addEventListener("willEnterScene",
                                                                     [&](pf::SceneEvent&) { ++diceEntries; });
    int reloads = 0;
    app.reloadDiceGame = [&] {
        ++reloads;
        app.sceneNavigator.reloadCurrentScene();
    };
    std::vector<std::string> receipts;  // the formatted receipts of this run's purchases
    game::Listener keep = game::makeListener([&](json& e) {
        if (e.value("phase", "") == "purchased" && e.contains("receipt")) receipts.push_back(e["receipt"]);
    });
    app.inAppBilling.addEventListener(keep);

    // Opened as a script opens it, after hiding the dice game's ads as its
    // "shop" value does (its native ad would lie over the purchase modal).
    app.ads.hide("interstitial");
    ASSERT_TRUE(d.overlay(game::ShopScene::kPath));
    d.wait(1500);
    EXPECT_EQ(app.scenes.getOverlayName(), game::ShopScene::kPath);
    EXPECT_FALSE(app.lib.loadingModalGroup());
    std::vector<std::string> names;
    for (const auto& cell : app.shop_view.contents->children())
        if (cell != app.shop_view.rewardCell) names.push_back(nameOf(cell));
    EXPECT_EQ(names, (std::vector<std::string>{"チケット10枚", "経験値の本", "レア香水", "経験値3倍の本", "激レア香水"}));

    {
        gameroad::Screen list(d, phone.shot("shop_list.png"));
        ASSERT_TRUE(list.ok());
        const double W = app.W, H = app.H;
        // The frame (620 x 900) centred on the content: its title and its
        // close button; the dim around it.
        const double left = W / 2 - 310, top = H / 2 - 450;
        expectPicture(list, "Images/shop/popup.png", left, top, left + 180, top + 20);
        expectPicture(list, "Images/shop/popup.png", left, top, left + 200, top + 840);
        const Rgb dim = list.at(4, 60);
        EXPECT_LT(std::max({dim.r, dim.g, dim.b}), 80) << dim;
        // The second product's cell, 20 from the left, its buy button.
        const pf::ObjectPtr zone = buyZone(app, "経験値の本");
        ASSERT_TRUE(zone);
        const pf::Bounds cell = zone->parentPtr()->children().front()->contentBounds();
        EXPECT_DOUBLE_EQ(cell.xMin, W / 2 - 300);
        ASSERT_GT(cell.yMin, game::ShopView::kScrollTop);
        ASSERT_LT(cell.yMax, H - game::ShopView::kScrollTop);
        expectPicture(list, "Images/shop/cell.png", cell.xMin, cell.yMin, cell.xMin + 380, cell.yMin + 130);
        expectPicture(list, "Images/shop/cell.png", cell.xMin, cell.yMin, cell.xMin + 40, cell.yMin + 100);
        expectPicture(list, "Images/shop/cell.png", cell.xMin, cell.yMin, cell.xMin + 580, cell.yMin + 100);
    }

    // Product 1: the server grants its tickets; the alert says so.
    const pf::Point ticket = visibleMiddle(app, buyZone(app, "チケット10枚"));
    d.tap(ticket.x, ticket.y);
    ASSERT_EQ(app.systemUI.alerts().size(), 1u);
    EXPECT_EQ(app.systemUI.alerts()[0].title, "pimloria.ticket10") << "the store's confirm dialog";
    ASSERT_TRUE(d.alert(1));  // "購入"
    d.wait(100);
    ASSERT_EQ(roadtest::alerts(app).size(), 1u);
    EXPECT_EQ(roadtest::alerts(app)[0].second, "チケットをGETしました");
    EXPECT_EQ(app.userInfoData["item"], 10);
    EXPECT_EQ(posts(app, "item/consume_managed.php"), 0u);
    ASSERT_TRUE(d.alert(1));
    d.wait(300);

    // Item 2, its first verification answered 500: the purchase modal
    // stays up over the list until the retry.
    httplib::Client control("127.0.0.1", server.port());
    ASSERT_TRUE(control.Post("/__control/status", json{{"path", "store/purchase.php"}, {"status", 500}, {"times", 1}}.dump(),
                             "application/json"));
    const pf::Point item = visibleMiddle(app, buyZone(app, "経験値の本"));
    d.tap(item.x, item.y);
    ASSERT_TRUE(d.alert(1));
    d.wait(400);  // the modal's pop-in
    ASSERT_TRUE(app.shop_view.hasLoadingModal());
    {
        gameroad::Screen modal(d, phone.shot("shop_purchase.png"));
        ASSERT_TRUE(modal.ok());
        // The black box 440 x 300 at alpha 200 centred on the content, its
        // spinner 20 above the middle; a point beside the box is the list.
        const double cx = app.W / 2, cy = app.H / 2;
        for (const auto& [x, y] : {std::pair{cx - 210, cy - 140}, std::pair{cx + 210, cy + 140}, std::pair{cx - 160, cy - 20}}) {
            const Rgb box = modal.at(x, y);
            EXPECT_LT(std::max({box.r, box.g, box.b}), 75) << "(" << x << ", " << y << "): " << box;
        }
        const Rgb beside = modal.at(cx - 250, cy);
        EXPECT_GT(std::max({beside.r, beside.g, beside.b}), 150) << beside;
    }
    d.wait(5800);  // the retry, 6 s after the first answer
    EXPECT_EQ(posts(app, "store/purchase.php"), 3u);
    EXPECT_EQ(posts(app, "item/consume_managed.php"), 1u);
    ASSERT_EQ(roadtest::alerts(app).size(), 1u);
    EXPECT_EQ(roadtest::alerts(app)[0].second, "経験値の本を手に入れました。\n\n常に経験値が2倍になります。");
    EXPECT_EQ(app.playerInfoData["iab_exp"], 2);
    const int entriesBefore = diceEntries;
    ASSERT_TRUE(d.alert(1));
    d.wait(500);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(diceEntries, entriesBefore + 1) << "the dice game entered afresh";
    EXPECT_EQ(app.scenes.getOverlayName(), "") << "and the shop closed";
    EXPECT_EQ(posts(app, "item/consume_managed.php"), 1u) << "delivered once";
    EXPECT_EQ(app.userInfoData["item"], 10);
    ASSERT_EQ(receipts.size(), 2u);
    app.inAppBilling.removeEventListener(keep);

    // The next start: the item's receipt sent again (as after a lost
    // answer) is answered without a second grant, and nothing is delivered.
    testsupport::writeFile(phone.document("receipt/1.txt"), receipts[1]);
    game::HeadlessDriver& again = launch(phone, server);
    again.wait(500);
    game::App& next = again.app();
    EXPECT_EQ(posts(next, "store/purchase.php"), 1u);
    EXPECT_FALSE(phone.exists("receipt/1.txt"));
    EXPECT_EQ(posts(next, "item/consume_managed.php"), 0u);
    EXPECT_EQ(next.userInfoData["item"], 10);
    EXPECT_FALSE(next.playerInfoData.contains("iab_exp")) << "the boost lasts until the next start";

    // So the same item goes to the store again.
    enterDiceGame(again);
    ASSERT_TRUE(again.overlay(game::ShopScene::kPath));
    again.wait(1500);
    const pf::Point retry = visibleMiddle(next, buyZone(next, "経験値の本"));
    again.tap(retry.x, retry.y);
    ASSERT_EQ(next.systemUI.alerts().size(), 1u);
    EXPECT_EQ(next.systemUI.alerts()[0].title, "pimloria.exp2");
}

TEST(ShopE2E, TheDriverOpensAnOverlayFromAScript) {
    gameroad::LocalServer server(storeConfig());
    gameroad::Phone phone;
    game::HeadlessDriver& d = launch(phone, server);
    std::istringstream script("wait 500\noverlay Controller.shop\nwait 1500\noverlay Controller.nothing\n");
    std::ostringstream log;
    EXPECT_TRUE(d.run(script, phone.shot("."), log));
    EXPECT_EQ(d.app().scenes.getOverlayName(), game::ShopScene::kPath);
    EXPECT_FALSE(d.app().shop_view.contents->children().empty());
    EXPECT_NE(log.str().find("line 4: overlay: scene not found: Controller.nothing"), std::string::npos) << log.str();
}

TEST(ShopE2E, TheDriverChangesSceneFromAScript) {
    gameroad::LocalServer server(storeConfig());
    gameroad::Phone phone;
    game::HeadlessDriver& d = launch(phone, server);
    std::istringstream script(
        "wait 500\nscene Controller.zukan {\"from\": \"script\"}\nwait 500\n"
        "scene Controller.nothing\nscene Controller.home {not json\n");
    std::ostringstream log;
    EXPECT_FALSE(d.run(script, phone.shot("."), log)) << "a record that is not JSON stops the script";
    EXPECT_EQ(d.app().sceneNavigator.currentSceneName(), "Controller.zukan");
    EXPECT_NE(log.str().find("line 4: scene: scene not found: Controller.nothing"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("line 5: cannot read"), std::string::npos) << log.str();
}
