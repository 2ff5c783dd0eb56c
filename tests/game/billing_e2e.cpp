// Billing and push end to end: the simulated store, the real HTTP client
// and the local game server, on the virtual clock (round trips are real).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "billing_support.h"
#include "config.h"
#include "game_server.h"
#include "road_support.h"
#include "Model/shop_model.h"
#include "Model/store_model.h"
#include "Model/user_model.h"
#include "Plugin/inAppBilling/inAppBilling.h"
#include "Plugin/notification/notification.h"

using billingtest::Heard;
using billingtest::Phone;
using billingtest::RunOptions;
using json = nlohmann::json;
using roadtest::settle;

namespace {

class BillingE2E : public ::testing::Test {
protected:
    // (Again) on the same database.
    void startServer(bool withStoreKey = true) {
        gameserver::Config config = gameserver::Config::defaults();
        if (withStoreKey) config.storeKey = billingtest::kStoreKey;
        config.pushTags = {{"level", 3}};
        server_.start(std::move(config), true);
    }
    std::string host() const { return server_.host(); }
    void control(const std::string& what, const json& params = json::object()) {
        httplib::Client client("127.0.0.1", server_.port());
        auto res = client.Post("/__control/" + what, params.dump(), "application/json");
        ASSERT_TRUE(res && res->status == 200) << what;
    }

    // One start of the game on the phone: the account (a registration the
    // first time, a login after), then the re-send of leftover receipts, as
    // the start scene does once the account is ready.
    game::App& start(pf::DeviceInfo device, const std::string& at) {
        RunOptions o;
        o.device = std::move(device);
        o.host = at;
        game::App& app = phone_->launch(o);
        const json stored = json::parse(testsupport::readFile(phone_->path("userInfo.txt")), nullptr, false);
        if (stored.is_object())
            app.user_model.init(stored["uid"], stored["token"]);
        else
            app.user_model.register_();
        EXPECT_TRUE(settle(app));
        EXPECT_TRUE(app.userInfoData.contains("id"));
        app.inAppBilling.fetchUserProduct();
        EXPECT_TRUE(settle(app));
        return app;
    }

    // The shop's purchase: a store controller, the store started a second
    // later, the product bought in the store's confirm dialog.
    void buy(game::App& app, const std::string& storeId) {
        auto controller = app.store_model.new_();
        controller.init();
        app.runtime.advance(1000);
        app.store_model.store->purchase(storeId);
        app.inAppBilling.addEventListener(app.store_model.inAppBillingTransactionListener);
        ASSERT_TRUE(app.systemUI.clickTopAlert(1));  // "購入"
        ASSERT_TRUE(app.runtime.waitFor([&] { return app.http.history().size() > 0 && app.http.pending() == 0; }));
        app.runtime.pump();
    }

    // The player's tickets as the server counts them, read through the ledger.
    json tickets(game::App& app) {
        Heard heard;
        app.shop_model.addEventListener(heard.listener);
        app.shop_model.consumeInit();
        EXPECT_TRUE(app.runtime.waitFor([&] { return !heard.events.empty(); }));
        app.shop_model.removeEventListener(heard.listener);
        return heard.events.empty() ? json() : heard.events[0]["data"]["my_item"];
    }

    static std::size_t posts(game::App& app, const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : app.http.history())
            if (r.url.find(path) != std::string::npos) ++n;
        return n;
    }

    roadtest::LocalServer server_{roadtest::LocalServer::Later{}};
    std::unique_ptr<Phone> phone_ = std::make_unique<Phone>();
};

}  // namespace

TEST_F(BillingE2E, APurchaseWhoseAnswerIsLostIsGrantedOnceAtTheNextStart) {
    for (const auto& device : {pf::DeviceInfo::android(), pf::DeviceInfo::iPhone()}) {
        phone_ = std::make_unique<Phone>();
        startServer();
        game::App& first = start(device, host());
        EXPECT_EQ(tickets(first), 0);

        // Every verification attempt loses its connection; the run ends
        // while the request layer would still be retrying.
        control("drop", {{"path", "store/purchase.php"}});
        Heard model;
        first.store_model.addEventListener(model.listener);
        buy(first, "pimloria.ticket10");
        EXPECT_EQ(posts(first, "store/purchase.php"), 1u);
        EXPECT_TRUE(model.events.empty());
        auto& store = static_cast<pf::SimulatedStore&>(*first.store);
        EXPECT_TRUE(store.unfinished().empty());  // finished: the receipt file holds it
        ASSERT_EQ(phone_->receipts().size(), 1u) << device.platformName;

        control("reset");
        game::App& second = start(device, host());
        EXPECT_EQ(posts(second, "store/purchase.php"), 1u);
        EXPECT_TRUE(phone_->receipts().empty());
        EXPECT_EQ(tickets(second), 10);

        game::App& third = start(device, host());
        EXPECT_EQ(posts(third, "store/purchase.php"), 0u);
        EXPECT_EQ(tickets(third), 10);
        server_.stop();
    }
}

TEST_F(BillingE2E, APurchaseTheServerRefusesStaysUntilItIsGranted) {
    // A server set up without its store key refuses every receipt; the paid
    // receipt must survive that, and go once a server that can check it
    // grants it at a later start.
    startServer(false);
    game::App& first = start(pf::DeviceInfo::android(), host());
    Heard model;
    first.store_model.addEventListener(model.listener);
    buy(first, "pimloria.ticket10");
    ASSERT_EQ(model.events.size(), 1u);
    EXPECT_EQ(model.events[0]["data"]["reason"], "store key not configured");
    ASSERT_EQ(phone_->receipts().size(), 1u);
    game::App& again = start(pf::DeviceInfo::android(), host());  // refused again at the next start
    EXPECT_EQ(posts(again, "store/purchase.php"), 1u);
    EXPECT_EQ(phone_->receipts().size(), 1u);
    EXPECT_EQ(tickets(again), 0);
    server_.stop();

    startServer(true);  // the same database, now with the key
    game::App& later = start(pf::DeviceInfo::android(), host());
    EXPECT_EQ(posts(later, "store/purchase.php"), 1u);
    EXPECT_TRUE(phone_->receipts().empty());
    EXPECT_EQ(tickets(later), 10);
}

TEST_F(BillingE2E, AVerifiedPurchaseIsGrantedAndItsReceiptGoes) {
    startServer();
    game::App& app = start(pf::DeviceInfo::android(), host());
    Heard model;
    app.store_model.addEventListener(model.listener);
    buy(app, "pimloria.ticket10");
    ASSERT_EQ(model.events.size(), 1u);
    const json answer = model.events[0]["data"];
    EXPECT_EQ(model.events[0]["name"], "store_model-purchaseEventListener");
    EXPECT_EQ(answer["result"], "success");
    EXPECT_EQ(answer["item"], 10);
    EXPECT_EQ(answer["granted"], true);
    EXPECT_TRUE(phone_->receipts().empty());
    // Google Play consumed the product once the receipt was safe.
    auto& store = static_cast<pf::SimulatedStore&>(*app.store);
    EXPECT_EQ(store.consumed(), std::vector<std::string>{"pimloria.ticket10"});
    EXPECT_TRUE(store.unfinished().empty());
}

TEST_F(BillingE2E, AGrantWhoseAnswerArrivesGarbledIsNotGrantedTwice) {
    startServer();
    // A proxy between the phone and the server that passes every call on
    // but spoils the answer of the verification.
    const int port = server_.port();
    roadtest::ScriptedServer proxy([port](const roadtest::Received& r, int) {
        httplib::Client client("127.0.0.1", port);
        auto type = r.headers.find("Content-Type");
        auto res = client.Post("/side/pimloria/" + r.path, r.body,
                               type == r.headers.end() ? "" : type->second);
        if (!res) return roadtest::Answer{502, "no answer"};
        if (r.path == "store/purchase.php") return roadtest::Answer{200, "<html>502 Bad Gateway</html>"};
        return roadtest::Answer{res->status, res->body};
    });

    game::App& first = start(pf::DeviceInfo::android(), proxy.host());
    Heard model;
    first.store_model.addEventListener(model.listener);
    buy(first, "pimloria.ticket10");
    ASSERT_EQ(model.events.size(), 1u);
    EXPECT_TRUE(model.events[0]["data"].is_null());
    EXPECT_EQ(phone_->receipts().size(), 1u);  // not an answer the server gave
    EXPECT_EQ(tickets(first), 10);

    game::App& second = start(pf::DeviceInfo::android(), host());
    EXPECT_EQ(posts(second, "store/purchase.php"), 1u);
    EXPECT_TRUE(phone_->receipts().empty());
    EXPECT_EQ(tickets(second), 10);
}

TEST_F(BillingE2E, ThePushRegistrationIsKeptAndItsTagsApplied) {
    startServer();
    game::App& first = phone_->launch({.host = host()});
    auto& push = static_cast<pf::SimulatedPush&>(*first.push);
    push.sendTags({{"old", "x"}, {"stage", "2"}});
    first.notification.init(first.settings.pushSettings());
    ASSERT_TRUE(settle(first));
    ASSERT_TRUE(first.runtime.waitFor([&] { return push.tags().count("level") > 0; }));
    EXPECT_EQ(push.tags(), (pf::PushTags{{"level", "3"}}));
    EXPECT_TRUE(push.initialized());
    EXPECT_EQ(push.appKey(), first.settings.one_signal_application_key);
    EXPECT_EQ(push.senderNumber(), first.settings.google_product_number);
    const json info = json::parse(testsupport::readFile(phone_->path("info.json")), nullptr, false);
    ASSERT_TRUE(info.is_object());
    const json id = info["id"];
    ASSERT_TRUE(id.is_string());
    EXPECT_EQ(first.notification.id, id);

    game::App& second = phone_->launch({.host = host()});
    second.notification.init(second.settings.pushSettings());
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(second.notification.id, id);  // the server kept the id it was sent
    ASSERT_EQ(second.http.history().size(), 1u);
    EXPECT_NE(second.http.history()[0].body.find(id.get<std::string>()), std::string::npos);
}
