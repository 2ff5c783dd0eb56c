// The shop overlay: its list, its buy taps and refusals, the store's and the
// server's answers and what each delivers, the purchase modal, and closing.
// The real HTTP client talks to a scripted server on loopback; the store is
// a scripted one that answers when the test says.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Controller/shop.h"
#include "View/shop_view.h"
#include "card_screens.h"
#include "road_support.h"

using cardtest::StubScene;
using game::ShopScene;
using game::ShopView;
using json = nlohmann::json;
using roadtest::Answer;
using roadtest::ScriptedServer;

namespace {

// The rows differ on purpose: the first has every text, the second lacks name and detail, the
// third lacks detail. Tests pick them by index (0, 1, 2), not by id, so reordering them changes
// what buy(1) or buy(2) means.
json productRows() {
    return json::array({
        {{"id", 1}, {"store_id", "pimloria.ticket10"}, {"name", "チケット10枚"}, {"detail", "10枚"}, {"display_price", "¥120"}},
        {{"id", 2}, {"store_id", "pimloria.exp2"}, {"display_price", "¥360"}},
        {{"id", 6}, {"store_id", "pimloria.rare3"}, {"name", "レア香水"}, {"display_price", "¥360"}},
    });
}

json listAnswer(bool withReward = true) {
    json a = {{"result", "success"}, {"purchases", productRows()}, {"product_data", json::array()}};
    if (withReward)
        a["reward"] = {{"name", "おすすめ"}, {"price", "チケット1枚"}, {"url", "http://example.com/app"}, {"product_id", 101}};
    return a;
}

// The shop open over a stand-in dice game (or another scene), on a phone
// whose screen is the content.
struct Rig {
    // The server's callback captures this and reads mutex, answers and held, so those members must
    // already be built when server is; their declaration order below sees to that.
    explicit Rig(json list = listAnswer(), std::string under = ShopScene::kDiceGame)
        : server([this](const roadtest::Received& r, int) { return answer(r); }) {
        // Written without the lock: the client that would ask for these replies does not exist
        // until app is built further down.
        answers["store/list.php"] = std::move(list);
        answers["store/purchase.php"] = {{"result", "success"}, {"item", 5}, {"product_id", 1}};
        answers["item/consume_managed.php"] = {{"result", "success"}, {"item_id", 2}, {"my_item", 5}};
        game::AppOptions o;
        o.folders = folders.folders();
        o.folders.resource = PIMLORIA_BINARY_DIR "/assets";
        o.clock = pf::Runtime::Clock::Virtual;
        o.device = testsupport::contentPhone();
        o.apiHost = server.host();
        o.logSink = [this](const std::string& line) { log.push_back(line); };
        auto s = std::make_unique<pf::ScriptedStore>(pf::StoreKind::Google);
        // The raw pointer is taken before the move gives the store away. Tests use it to inspect
        // calls and emit transactions, and it must not outlive app.
        store = s.get();
        o.store = std::move(s);
        app = std::make_unique<game::App>(std::move(o));
        app->userInfoData = {{"id", "12"}, {"token", "secret"}};
        app->playerInfo.init();
        // Both scenes are registered whichever one starts, so a test chooses its background
        // through the constructor's second argument. The factory records the stub it makes under
        // its path, which lets tests read the events that scene received.
        for (const char* path : {ShopScene::kDiceGame, "Controller.home"}) {
            app->sceneNavigator.registerScene(path, [this, path](pf::SceneManager&) {
                auto s = std::make_shared<StubScene>(*app, pf::Color{0, 0, 200, 255});
                stubs[path] = s;
                return s;
            });
        }
        app->sceneNavigator.changeScene(under);
        // Virtual time moves by explicit advances, so this lets the scene change run out before a
        // test opens the overlay.
        app->runtime.advance(300);
    }

    // A held path is looked up first and gets a reply marked to stay pending until
    // server.release(). A path with no scripted answer gets a plain success, so requests a test
    // does not care about still complete.
    Answer answer(const roadtest::Received& r) {
        std::lock_guard<std::mutex> lock(mutex);
        if (held.count(r.path)) return Answer{200, "{}", true};
        auto it = answers.find(r.path);
        return Answer{200, it == answers.end() ? json{{"result", "success"}}.dump() : it->second.dump()};
    }
    // Replaces the reply for later requests on that path. The lock is shared with answer(), which
    // reads the map while serving.
    void set(const std::string& path, json a) {
        std::lock_guard<std::mutex> lock(mutex);
        answers[path] = std::move(a);
    }
    // Nothing takes a path out of held again, so later requests to it are held too. Call this
    // before the request is made, and avoid settling while one is pending.
    void hold(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        held.insert(path);
    }

    game::App& operator*() { return *app; }
    game::App* operator->() { return app.get(); }
    ShopView& view() { return app->shop_view; }
    void settle() { roadtest::settle(*app); }
    // Time passes first so that timers can start requests, then settle sees those requests
    // through, and the last millisecond gives their results one more tick.
    void wait(double ms) {
        app->runtime.advance(ms);
        settle();
        app->runtime.advance(1);
    }

    // Opens the shop; the list is in once the pop-in, the store's start
    // (1 s on Android) and the answer are through.
    void open() {
        app->sceneNavigator.openOverlayScene(ShopScene::kPath);
        wait(300);
        wait(1000);
        wait(200);
    }
    // The reward cell sits in the same container as the products, so it is filtered out by
    // identity. Index 0 is then the first product whether or not a reward is shown. Before the
    // list is built the result is empty.
    std::vector<pf::ObjectPtr> productCells() {
        std::vector<pf::ObjectPtr> out;
        if (!view().contents) return out;
        for (const auto& c : view().contents->children())
            if (c != view().rewardCell) out.push_back(c);
        return out;
    }
    // The buy area is recognised by its value field, "goods". An index past the last product
    // throws from at(); a cell without such a child gives null, which tap() reports as a failure.
    pf::ObjectPtr buyZone(std::size_t product) {
        for (const auto& o : productCells().at(product)->children())
            if (o->fields.value("value", json()) == "goods") return o;
        return nullptr;
    }
    // A finger on the middle of what o shows, the list scrolled to its top
    // first.
    void tap(const pf::ObjectPtr& o) {
        // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(o);
        view().scrollView->scrollToY(0);
        // The bounds are read after the scroll, because scrolling moves the cells. They can serve
        // as tap coordinates directly since the phone's screen is the content.
        const pf::Bounds b = o->contentBounds();
        app->screen.tapAt((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
        settle();
    }
    void buy(std::size_t product) { tap(buyZone(product)); }
    // (Without waiting for the requests in flight when one is held.)
    void tapBack(bool thenSettle = true) {
        const pf::Bounds b = view().back->contentBounds();
        app->screen.tapAt((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
        if (thenSettle) settle();
    }
    // The store's answer to the last purchase.
    void storeAnswers(const std::string& state, const std::string& id = "t1") {
        // The transaction names the ticket product whichever row was bought. What gets delivered
        // in these tests therefore follows the product_id in the server's verification answer, not
        // the store's identifier.
        pf::StoreTransaction tx;
        tx.state = state;
        tx.productIdentifier = "pimloria.ticket10";
        tx.receipt = "receipt-" + id;
        tx.identifier = id;
        tx.signature = "sig";
        ASSERT_TRUE(store->emitTransaction(tx));
        // A purchase can take two requests in a row: store/purchase.php, then
        // item/consume_managed.php, which is sent after the first answer. The first settle sees
        // the verification through, the tick and second settle the delivery.
        settle();
        app->runtime.advance(1);
        settle();
    }
    // Filters by exact path and keeps the order in which the server received the requests, so
    // index 0 is the first one.
    std::vector<roadtest::Received> posted(const std::string& path) const {
        std::vector<roadtest::Received> out;
        for (const auto& r : server.received())
            if (r.path == path) out.push_back(r);
        return out;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& a : app->systemUI.alerts()) out.push_back(a.message);
        return out;
    }
    // Empty when no overlay is open.
    std::string overlay() const { return app->scenes.getOverlayName(); }

    // Members are destroyed in reverse order: app goes before server, and server before the mutex,
    // answers and held that its callback uses. log and folders also outlive app, which writes to
    // them. Keep this order when adding members.
    testsupport::TempFolders folders;
    std::vector<std::string> log;
    std::mutex mutex;
    std::map<std::string, json> answers;
    std::set<std::string> held;
    ScriptedServer server;
    pf::ScriptedStore* store = nullptr;
    std::unique_ptr<game::App> app;
    std::map<std::string, std::shared_ptr<StubScene>> stubs;
};

}  // namespace

TEST(Shop, TheStatusTagIsFiveThreeAndTwoDigits) {
    // Each number is padded with zeros to its own width: 42 becomes 00042, 0 becomes 000 and 1
    // becomes 01, joined as 0004200001.
    EXPECT_EQ(ShopScene::statusTag(42, 0, 1), "0004200001");
    EXPECT_EQ(ShopScene::statusTag(10000, 12, 34), "1000001234");
}

TEST(Shop, OpeningListsTheServersProductsBelowTheRewardCellWhenThereIsOne) {
    struct Case {
        bool rewarded, developed, reward;
        double firstY;
    };
    // The reward cell takes the first slot, at 220, and pushes the products down to 440. It needs
    // a reward in the answer and both switches off; each remaining case turns one of these
    // conditions around and expects the products to start at 220.
    for (const Case c : {Case{false, false, true, 440}, Case{true, false, true, 220}, Case{false, true, true, 220},
                         Case{false, false, false, 220}}) {
        SCOPED_TRACE(::testing::Message() << c.rewarded << c.developed << c.reward);
        Rig r(listAnswer(c.reward));
        // The switches are set before opening because the layout of the list depends on them.
        r->switches.isRewarded = c.rewarded;
        r->switches.isDeveloped = c.developed;
        r.open();
        EXPECT_EQ(r.overlay(), ShopScene::kPath);
        EXPECT_FALSE(r->lib.loadingModalGroup()) << "the list's answer hides the loading overlay";
        EXPECT_EQ(r.posted("store/list.php").size(), 1u);
        const auto cells = r.productCells();
        ASSERT_EQ(cells.size(), 3u);
        EXPECT_EQ(r.view().rewardCell != nullptr, !c.rewarded && !c.developed && c.reward);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Cell origins are the top-left of the 600 x 200 cell picture.
            EXPECT_DOUBLE_EQ(cells[i]->x + 300, r->W / 2);
            // Rows are 220 apart, a 200 high picture and a gap of 20. With a reward the three
            // centres are 440, 660 and 880; without one, 220, 440 and 660.
            EXPECT_DOUBLE_EQ(cells[i]->y + 100, c.firstY + 220 * i);
        }
    }
}

TEST(Shop, ACellShowsTheRowOrTheDefaultTexts) {
    Rig r;
    r.open();
    // Collects the text children in display list order, so the comparisons below fix the order
    // name, detail, price as well as the wording.
    auto texts = [&](std::size_t i) {
        std::vector<std::string> out;
        for (const auto& o : r.productCells().at(i)->children())
            if (o->kind() == pf::Kind::Text) out.push_back(o->text());
        return out;
    };
    EXPECT_EQ(texts(0), (std::vector<std::string>{"チケット10枚", "10枚", "¥120"}));
    // The second row has no name and no detail, so both defaults appear, while its price still
    // comes from the row.
    EXPECT_EQ(texts(1), (std::vector<std::string>{"商品", "この商品はすばらしい。おかいどくだと", "¥360"}));
}

TEST(Shop, ABuyTapStoresTheTagShowsTheModalAndAsksTheStore) {
    Rig r;
    r.open();
    // Set before the tap, because the tag is put together when the purchase starts.
    r->playerInfoData["lap"] = 3;
    r->playerInfoData["storyPhase"] = 7;
    r.buy(2);
    const auto calls = r.store->callsNamed("purchase");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.dump().find("pimloria.rare3") != std::string::npos, true) << calls[0].args.dump();
    ASSERT_TRUE(r->store_model.status.is_string());
    const std::string tag = r->store_model.status.get<std::string>();
    EXPECT_EQ(tag.size(), 10u);
    // Lap 3 in three digits and storyPhase 7 in two give 003 and 07. The first five digits are
    // left unchecked here.
    EXPECT_EQ(tag.substr(5), "00307");
    EXPECT_TRUE(r.view().hasLoadingModal());

    // These replace the default replies in time, since neither path is asked until the store has
    // answered.
    r.set("store/purchase.php", {{"result", "success"}, {"product_id", 6}});
    r.set("item/consume_managed.php", {{"result", "success"}, {"item_id", 6}});
    r.storeAnswers("purchased");
    ASSERT_EQ(r.posted("store/purchase.php").size(), 1u);
    EXPECT_EQ(r.posted("store/purchase.php")[0].fields.at("status"), tag);
    const auto delivery = r.posted("item/consume_managed.php");
    ASSERT_EQ(delivery.size(), 1u);
    EXPECT_EQ(delivery[0].fields.at("product_id"), "6");
    EXPECT_EQ(delivery[0].fields.at("status"), tag) << "items 6 and 9 carry the tag";
    EXPECT_TRUE(r->store_model.status.is_null()) << "cleared after the delivery answer";
}

TEST(Shop, WhatIsOwnedIsRefusedBeforeAnyStoreCall) {
    struct Case {
        const char* field;
        int value, id;
        bool developed;
        const char* message;
    };
    // An item counts as owned once its field reaches the item's own level: ids 2 and 4 need
    // iab_exp 2 and 3, ids 3 and 5 need iab_rare 3 and 5. The last case repeats the first with
    // isDeveloped on and gets the other message, so that check comes before ownership.
    for (const Case c : {Case{"iab_exp", 2, 2, false, "既に購入済みです"}, Case{"iab_exp", 3, 4, false, "既に購入済みです"},
                         Case{"iab_rare", 3, 3, false, "既に購入済みです"}, Case{"iab_rare", 5, 5, false, "既に購入済みです"},
                         Case{"iab_exp", 2, 2, true, "ゲームクリアまで購入できません"}}) {
        SCOPED_TRACE(::testing::Message() << c.field << " " << c.id);
        json list = listAnswer();
        // The id alone is changed; the row keeps its store_id. The refusal therefore goes by id.
        list["purchases"][1]["id"] = c.id;
        Rig r(list);
        r.open();
        // Switched on after the list is in, which shows that the tap reads the switch itself
        // rather than a state kept from opening.
        r->switches.isDeveloped = c.developed;
        r->playerInfoData[c.field] = c.value;
        r.buy(1);
        EXPECT_TRUE(r.store->callsNamed("purchase").empty());
        EXPECT_EQ(r.messages(), std::vector<std::string>{c.message});
        EXPECT_FALSE(r.view().hasLoadingModal());
        // A refused tap leaves no tag behind that a later purchase could be mistaken for.
        EXPECT_TRUE(r->store_model.status.is_null());
    }
    // Below the threshold the store is asked.
    Rig r;
    r.open();
    // Item 2 is refused from iab_exp 2 upwards, so 1 is the highest value that still lets it
    // through.
    r->playerInfoData["iab_exp"] = 1;
    r.buy(1);
    EXPECT_EQ(r.store->callsNamed("purchase").size(), 1u);
}

TEST(Shop, TheVerificationIsDeliveredByItsProductId) {
    const std::string book = "経験値の本を手に入れました。\n\n常に経験値が2倍になります。";
    struct Case {
        json answer;
        std::vector<std::string> alerts;  // oldest first
        int deliveries;
        json item;  // userInfoData's item afterwards
    };
    // The product id decides the delivery, even when result is failure: "already purchased" with
    // id 2 still delivers the book. Ids may be numbers or strings. Id 7 or a missing id delivers
    // nothing and gives the connection alert, even on success. A remote_popup adds the failure
    // alert to a ticket that was delivered.
    const std::vector<Case> cases = {
        {{{"result", "success"}, {"item", 5}, {"product_id", 1}}, {"チケットをGETしました"}, 0, 5},
        {{{"result", "success"}, {"item", "7"}, {"product_id", "1"}}, {"チケットをGETしました"}, 0, 7},
        // The scene delivers first, then the view says what the server said.
        {{{"result", "failure"}, {"reason", "already purchased"}, {"product_id", 2}}, {"既に購入済みです", book}, 1, 5},
        {{{"result", "failure"}, {"reason", "invalid status"}, {"product_id", 7}},
         {"通信環境がよくありません", "購入に失敗しました"}, 0, nullptr},
        {{{"result", "success"}, {"product_id", 7}}, {"通信環境がよくありません"}, 0, nullptr},
        {{{"result", "success"}}, {"通信環境がよくありません"}, 0, nullptr},
        {{{"result", "success"}, {"product_id", 1}, {"remote_popup", "x"}}, {"チケットをGETしました", "購入に失敗しました"}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        Rig r;
        r.open();
        r.set("store/purchase.php", c.answer);
        // Every case buys the ticket row, so a delivery of item 2 can come only from the server's
        // answer.
        r.buy(0);
        r.storeAnswers("purchased");
        EXPECT_EQ(r.messages(), c.alerts);
        const auto delivery = r.posted("item/consume_managed.php");
        ASSERT_EQ(delivery.size(), static_cast<std::size_t>(c.deliveries));
        if (c.deliveries) {
            EXPECT_EQ(delivery[0].fields.at("product_id"), "2");
            EXPECT_EQ(delivery[0].fields.count("status"), 0u) << "items 2 and 8 go without the tag";
        }
        // A missing item reads as null, matching the nullptr cases. The string "7" is stored as
        // the number 7. In the already purchased case the 5 is my_item from the delivery answer,
        // as the verification had no item.
        EXPECT_EQ(r->userInfoData.value("item", json()), c.item);
        // The modal and the loading overlay need time to go away, so their absence is checked
        // after a wait.
        r.wait(300);
        EXPECT_FALSE(r.view().hasLoadingModal());
        EXPECT_FALSE(r->lib.loadingModalGroup());
    }
}

TEST(Shop, EachDeliveredItemSetsItsBoostAndSaysSo) {
    struct Case {
        int id;
        const char* field;
        int value;
        const char* message;
    };
    // The stored value is the boost's factor, not the item's id: item 8 sets iab_exp to 3 and item
    // 9 sets iab_rare to 5.
    for (const Case c : {Case{2, "iab_exp", 2, "経験値の本を手に入れました。\n\n常に経験値が2倍になります。"},
                         Case{6, "iab_rare", 3, "レア香水を手に入れました。\n\nレアなアイコンの出現率が3倍になります。"},
                         Case{8, "iab_exp", 3, "経験値3倍の本を手に入れました。\n\n常に経験値が3倍になります。"},
                         Case{9, "iab_rare", 5, "激レア香水を手に入れました。\n\nレアなアイコンの出現率が5倍になります。"}}) {
        SCOPED_TRACE(c.id);
        Rig r;
        r.open();
        r.set("store/purchase.php", {{"result", "success"}, {"product_id", c.id}});
        r.set("item/consume_managed.php", {{"result", "success"}, {"item_id", c.id}});
        r.buy(1);
        r.storeAnswers("purchased");
        EXPECT_EQ(r.messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(r->playerInfoData.value(c.field, json()), c.value);
        // Read back from the file on disk, so a change made in memory alone would fail here.
        const json saved = json::parse(testsupport::readFile(r.folders.path("playerInfo.txt", pf::BaseDir::Documents)));
        EXPECT_EQ(saved.value(c.field, json()), c.value) << "saved with the record";
        r.wait(300);
        EXPECT_FALSE(r->lib.loadingModalGroup());
        EXPECT_TRUE(r->store_model.status.is_null());
    }
    // Any other item: the whole event as text, and nothing changes.
    Rig r;
    r.open();
    // The verification succeeds and starts a delivery, and it is the delivery that the server then
    // refuses.
    r.set("store/purchase.php", {{"result", "success"}, {"product_id", 2}});
    r.set("item/consume_managed.php", {{"result", "failure"}, {"reason", "unknown product"}});
    r.buy(1);
    r.storeAnswers("purchased");
    ASSERT_EQ(r.messages().size(), 1u);
    // The alert's text must itself be JSON, holding the event's name and its data.
    const json shown = json::parse(r.messages()[0]);
    EXPECT_EQ(shown["name"], "shop_model-consumeManaged");
    EXPECT_EQ(shown["data"]["reason"], "unknown product");
    EXPECT_FALSE(r->playerInfoData.contains("iab_exp"));
}

TEST(Shop, TheItemsAlertReloadsTheDiceGame) {
    // Through the hook when one is set, else the navigator's reload.
    for (bool hooked : {true, false}) {
        SCOPED_TRACE(hooked);
        Rig r;
        int reloads = 0;
        // The hook counts its call and then performs the same reload as the navigator, so one list
        // of events fits both rounds.
        if (hooked) r->reloadDiceGame = [&] { ++reloads; r->sceneNavigator.reloadCurrentScene(); };
        r.open();
        r.set("store/purchase.php", {{"result", "success"}, {"product_id", 2}});
        r.buy(1);
        r.storeAnswers("purchased");
        auto dice = r.stubs[ShopScene::kDiceGame];
        // The stub has already logged events from starting up and from the overlay opening; what
        // follows this index belongs to the alert's button.
        const std::size_t before = dice->events.size();
        ASSERT_TRUE(r->systemUI.clickTopAlert(1));
        r.wait(100);
        EXPECT_EQ(reloads, hooked ? 1 : 0);
        EXPECT_EQ(r.overlay(), "") << "reloading closes the shop";
        const std::vector<std::string> after(dice->events.begin() + before, dice->events.end());
        // The events to leave and to enter arrive at the same stub, so the reload enters the
        // existing scene object again. The overlay has to end before the scene is left.
        EXPECT_EQ(after, (std::vector<std::string>{"overlayEnded", "exitScene", "didExitScene", "willEnterScene", "enterScene"}));
        EXPECT_EQ(r->sceneNavigator.currentSceneName(), ShopScene::kDiceGame);
    }
}

TEST(Shop, AnItemsAlertOverAnotherSceneOnlyClosesTheShop) {
    Rig r(listAnswer(), "Controller.home");
    int reloads = 0;
    // The hook is set so that a wrong call would be counted; over a scene other than the dice game
    // it must stay at zero.
    r->reloadDiceGame = [&] { ++reloads; };
    r.open();
    r.set("store/purchase.php", {{"result", "success"}, {"product_id", 2}});
    r.buy(1);
    r.storeAnswers("purchased");
    auto home = r.stubs["Controller.home"];
    const std::size_t before = home->events.size();
    ASSERT_TRUE(r->systemUI.clickTopAlert(1));
    r.wait(400);
    EXPECT_EQ(r.overlay(), "");
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(r->sceneNavigator.currentSceneName(), "Controller.home");
    EXPECT_EQ(std::vector<std::string>(home->events.begin() + before, home->events.end()),
              std::vector<std::string>{"overlayEnded"})
        << "no scene is left or entered";
    EXPECT_FALSE(r.view().group);
}

TEST(Shop, ASecondBuyTapWhileThePurchaseIsUnderWayIsIgnored) {
    Rig r;
    r.open();
    r.buy(0);
    // A copy of the tag, since the second tap could otherwise overwrite it and the first purchase
    // would then be verified with the wrong one.
    const json tag = r->store_model.status;
    ASSERT_TRUE(r.view().hasLoadingModal());
    r.buy(2);  // the modal takes no input: the tap reaches the cell beneath
    EXPECT_EQ(r.store->callsNamed("purchase").size(), 1u);
    EXPECT_EQ(r->store_model.status, tag) << "the first purchase's tag stays";
    EXPECT_TRUE(r->systemUI.alerts().empty());

    r.storeAnswers("cancelled");
    EXPECT_EQ(r.messages(), std::vector<std::string>{"購入がキャンセルされました"});
    r->systemUI.clickTopAlert(1);
    // The alert alone does not free the shop for another purchase; the modal has to fade out
    // first.
    r.wait(250);
    EXPECT_FALSE(r.view().hasLoadingModal());
    r.buy(2);  // once the modal has gone, the next purchase goes ahead
    EXPECT_EQ(r.store->callsNamed("purchase").size(), 2u);
}

TEST(Shop, TheStoresOutcomesCloseTheModalWithTheirAlert) {
    struct Case {
        const char* state;
        std::vector<std::string> alerts;
    };
    // Restored and refunded transactions close the modal without an alert. None of the four states
    // may reach the server for verification.
    for (const Case& c : {Case{"cancelled", {"購入がキャンセルされました"}}, Case{"failed", {"購入に失敗しました"}},
                          Case{"restored", {}}, Case{"refunded", {}}}) {
        SCOPED_TRACE(c.state);
        Rig r;
        r.open();
        r.buy(0);
        r.storeAnswers(c.state);
        EXPECT_EQ(r.messages(), c.alerts);
        r.wait(250);
        EXPECT_FALSE(r.view().hasLoadingModal());
        EXPECT_TRUE(r.posted("store/purchase.php").empty());
    }
}

TEST(Shop, TheShopClosesWhateverIsInFlight) {
    enum class Pending { List, Store, Verification };
    for (Pending p : {Pending::List, Pending::Store, Pending::Verification}) {
        SCOPED_TRACE(static_cast<int>(p));
        Rig r;
        if (p == Pending::List) {
            r.hold("store/list.php");
            r->sceneNavigator.openOverlayScene(ShopScene::kPath);
            // Advances without settling, because the held list reply would not arrive. 1400 ms
            // covers the pop-in and the store's start, so the request is out and the loading
            // overlay is up.
            r.app->runtime.advance(1400);
            ASSERT_TRUE(r->lib.loadingModalGroup());
        } else {
            r.open();
            // Held before the tap, yet buy() can still settle: the verification is not sent until
            // the store's transaction below.
            if (p == Pending::Verification) r.hold("store/purchase.php");
            r.buy(0);
            if (p == Pending::Verification) {
                pf::StoreTransaction tx;
                tx.state = "purchased";
                tx.productIdentifier = "pimloria.ticket10";
                tx.receipt = "r";
                tx.identifier = "t1";
                tx.signature = "s";
                // Emitted by hand instead of through storeAnswers(), which would settle on the
                // held verification.
                ASSERT_TRUE(r.store->emitTransaction(tx));
                r.app->runtime.advance(5);
            }
            ASSERT_TRUE(r.view().hasLoadingModal());
        }
        r.tapBack(false);
        EXPECT_EQ(r.overlay(), "") << "back closes the shop";
        r.app->runtime.advance(400);
        EXPECT_FALSE(r.view().group) << "the overlay has gone";
        EXPECT_FALSE(r.view().modal()) << "the purchase modal went with it";
        EXPECT_FALSE(r->lib.loadingModalGroup()) << "so did the loading overlay";
        const auto& table = r->shop_model.listnersTable();
        // The view's handler must be off the model's listener list once the shop has closed, or a
        // late answer would still be passed to it.
        EXPECT_EQ(std::count(table.begin(), table.end(), r.view().modelHundler), 0);
        // The held replies are let go after the close, so the late answer arrives with no shop to
        // receive it and must do no harm.
        r.server.release();
        r.settle();
    }
}

TEST(Shop, TheRewardCellOpensItsLinkAndPostsTheReward) {
    Rig r;
    r->sceneNavigator.openOverlayScene(ShopScene::kPath);
    r.wait(1500);
    ASSERT_TRUE(r.view().rewardCell);
    pf::ObjectPtr zone;
    // The zone that can be tapped is the child carrying params.
    for (const auto& o : r.view().rewardCell->children())
        if (o->fields.contains("params")) zone = o;
    ASSERT_TRUE(zone);
    // No banner from this server: the offer is laid out on a product cell's
    // 600 x 200 box, centred like the cells, its zone 200 x 70 at (430, 160).
    EXPECT_DOUBLE_EQ(r.view().rewardCell->x + 300, r->W / 2);
    // The reward cell's centre is at 220, the first slot, which is why the products start at 440
    // when it is shown.
    EXPECT_DOUBLE_EQ(r.view().rewardCell->y + 100, 220);
    const pf::Bounds z = zone->localBox();
    EXPECT_DOUBLE_EQ(zone->x, 430);
    EXPECT_DOUBLE_EQ(zone->y, 160);
    EXPECT_DOUBLE_EQ(z.width(), 200);
    EXPECT_DOUBLE_EQ(z.height(), 70);
    // Raised on purpose, to show that a tap passes through it to the zone beneath.
    r->lib.showModal();  // the loading overlay takes no input
    r.tap(zone);
    EXPECT_EQ(r->systemUI.openedUrls(), std::vector<std::string>{"http://example.com/app"});
    const auto posts = r.posted("incentive/reward.php");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].fields.at("product_id"), "101");
}

TEST(Shop, AReopeningWhileTheLastCloseFadesGetsAFreshShop) {
    Rig r;
    r.open();
    r.tapBack();
    r.app->runtime.advance(100);
    // Holding the old group keeps the object alive after the view drops it, so it can still be
    // asked whether it was removed.
    const pf::ObjectPtr old = r.view().group;
    ASSERT_TRUE(old) << "still fading";
    r->sceneNavigator.openOverlayScene(ShopScene::kPath);
    r.app->runtime.advance(400);
    ASSERT_TRUE(r.view().group);
    EXPECT_TRUE(old->removed());
    EXPECT_NE(r.view().group, old);
    // Full alpha and scale after 400 ms show that the fade of the earlier close did not carry over
    // to the new popup.
    EXPECT_DOUBLE_EQ(r.view().popupGroup->alpha, 1);
    EXPECT_DOUBLE_EQ(r.view().popupGroup->xScale, 1);
    r.wait(1500);
    EXPECT_EQ(r.productCells().size(), 3u) << "and its list";
}
