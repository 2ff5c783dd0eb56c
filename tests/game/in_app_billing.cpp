// In-app billing: receipt formatting, receipt files, the store wrapper over
// a scripted store, the purchase verification and the re-send of leftover
// receipts through the real HTTP client against a scripted server.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "billing_support.h"
#include "road_support.h"
#include "Model/store_model.h"
#include "Module/lib/Lib.h"
#include "Plugin/inAppBilling/inAppBilling.h"

using billingtest::Heard;
using billingtest::Phone;
using billingtest::RunOptions;
using json = nlohmann::json;
using roadtest::Answer;
using roadtest::ScriptedServer;
using roadtest::settle;
using Strings = std::vector<std::string>;

namespace {

// Bundles the launch options shared by the tests that need a store: the given device and a
// scripted store. The host is set only when a server is passed, so tests without one keep whatever
// host RunOptions starts with.
RunOptions on(pf::DeviceInfo device, const ScriptedServer* server = nullptr) {
    RunOptions o;
    o.device = std::move(device);
    o.scriptedStore = true;
    if (server) o.host = server->host();
    return o;
}

// Takes the Android device info and changes nothing but the platform name, so a different result
// on this device comes from the name alone.
pf::DeviceInfo desktop() {
    pf::DeviceInfo d = pf::DeviceInfo::android();
    d.platformName = "Linux";
    return d;
}

// Builds the transaction that most tests emit. Only the receipt text can be chosen; state and
// identifiers are fixed, and tests that need another state overwrite it on the returned copy.
pf::StoreTransaction purchased(const std::string& receipt = "RECEIPT-TEXT") {
    pf::StoreTransaction tx;
    tx.state = "purchased";
    tx.productIdentifier = "pimloria.ticket10";
    tx.receipt = receipt;
    tx.identifier = "GPA.1";
    tx.signature = "SIG";
    return tx;
}

// The wrapper of a started store controller, on the virtual clock.
std::shared_ptr<game::StoreWrapper> startStore(game::App& app) {
    // Creating and initialising the controller is not enough on Android, where the start waits for
    // a delay. Advancing the virtual clock by exactly that delay makes the store ready without
    // real waiting; on iPhone the store has already started by then.
    app.store_model.new_().init();
    app.runtime.advance(game::StoreWrapper::kAndroidStartDelayMs);
    return app.store_model.store;
}

// Gives the exact text expected in a saved Android receipt. nlohmann::json keeps object keys
// sorted, so the dump reads identifier, receipt, signature whatever the order written here, and
// can be compared as a plain string.
std::string androidReceipt(const std::string& receipt, const std::string& id, const std::string& sig) {
    return json{{"receipt", receipt}, {"identifier", id}, {"signature", sig}}.dump();
}

}  // namespace

TEST(InAppBilling, FormatsReceiptsForThePlatform) {
    Phone phone;
    struct Case {
        std::string hex, base64;
    };
    // Each pair is a hex text and the base64 of its bytes. Characters that are no hex digits are
    // skipped, so "<zz41>" gives the single byte 0x41 and "QQ==". A digit left over at the end
    // counts as a byte of its own: "e" encodes the same as "0e", and both give "ChssPQ4=". Upper
    // and lower case are equal, and an empty pair of brackets gives empty data, not an error.
    const std::vector<Case> ios = {
        {"<0a1b 2c3d>", "ChssPQ=="}, {"<zz41>", "QQ=="}, {"<0a1b 2c3d 0e>", "ChssPQ4="}, {"<0a1b 2c3d e>", "ChssPQ4="},
        {"<0A1B2C3D>", "ChssPQ=="},  {"<>", ""},
    };
    // The same phone is launched once per platform. Each app reference is used only until the next
    // launch, and new cases should keep to that order.
    game::App& iphone = phone.launch(on(pf::DeviceInfo::iPhone()));
    for (const auto& c : ios)
        EXPECT_EQ(iphone.inAppBilling.formatReceipt(c.hex), json({{"receipt-data", c.base64}}).dump()) << c.hex;
    EXPECT_EQ(testsupport::assertionMessage([&] { iphone.inAppBilling.formatReceipt(std::nullopt); }),
              "ERROR : not found receiptData");

    game::App& android = phone.launch(on(pf::DeviceInfo::android()));
    // The text is parsed before comparing, so this check holds for the three fields and their
    // values but not for key order or spacing.
    EXPECT_EQ(json::parse(android.inAppBilling.formatReceipt("r", "id1", "s")),
              (json{{"receipt", "r"}, {"identifier", "id1"}, {"signature", "s"}}));
    EXPECT_EQ(testsupport::assertionMessage([&] { android.inAppBilling.formatReceipt(std::nullopt, "i", "s"); }),
              "ERROR : not found receiptData");
    EXPECT_EQ(testsupport::assertionMessage([&] { android.inAppBilling.formatReceipt("r", std::nullopt, "s"); }),
              "ERROR : not found identifier");
    // Leaving out the last argument counts as a missing signature. The three Android checks drop
    // one value each, so every message is tied to its own argument.
    EXPECT_EQ(testsupport::assertionMessage([&] { android.inAppBilling.formatReceipt("r", "i"); }),
              "ERROR : not found signature");

    // On a platform that is neither iOS nor Android the receipt comes back unchanged, brackets
    // included, and no identifier or signature is asked for.
    game::App& other = phone.launch(on(desktop()));
    EXPECT_EQ(other.inAppBilling.formatReceipt("<0a1b>"), "<0a1b>");
}

TEST(InAppBilling, ReceiptsSavedInTheSameSecondGetDistinctFiles) {
    Phone phone;
    game::App& app = phone.launch(on(pf::DeviceInfo::android()));
    // The fraction shows that names use the whole second: 1700000000.25 becomes "1700000000.txt",
    // and after 1000 ms the clock reads 1700000001.25, which becomes "1700000001.txt".
    app.runtime.setEpoch(1700000000.25);
    const auto a = app.inAppBilling.saveReceipt("first");
    const auto b = app.inAppBilling.saveReceipt("second");
    const auto c = app.inAppBilling.saveReceipt("third");
    app.runtime.advance(1000);
    const auto d = app.inAppBilling.saveReceipt("fourth");
    // The results are optionals, so this must stop the test before any of them is dereferenced.
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(*a, "1700000000.txt");
    EXPECT_EQ(*d, "1700000001.txt");
    // The exact names of the second and third file are left open. Four files on disk after four
    // saves prove that none overwrote another, and the reads below prove that each returned name
    // leads to its own text.
    EXPECT_EQ(phone.receipts().size(), 4u);
    EXPECT_EQ(testsupport::readFile(phone.path("receipt/" + *a)), "first");
    EXPECT_EQ(testsupport::readFile(phone.path("receipt/" + *b)), "second");
    EXPECT_EQ(testsupport::readFile(phone.path("receipt/" + *c)), "third");
    // Deleting the middle file of one second must leave its neighbours alone, though their names
    // share the same timestamp.
    app.inAppBilling.deleteReceipt(*b);
    EXPECT_EQ(phone.receipts(), (Strings{*a, *c, *d}));
}

TEST(InAppBilling, APurchaseIsSavedBeforeItIsConsumedOrFinished) {
    Phone phone;
    game::App& app = phone.launch(on(pf::DeviceInfo::android()));
    startStore(app);
    // The epoch is set after startStore because that helper moves the virtual clock. Set earlier,
    // the file name expected below would depend on the start delay.
    app.runtime.setEpoch(1700000000);
    Heard heard;
    app.inAppBilling.addEventListener(heard.listener);
    ASSERT_TRUE(phone.store->emitTransaction(purchased()));

    const Strings saved = {"1700000000.txt"};
    // The scripted store notes the receipt files present at each consume and each finish call. One
    // entry holding the saved file proves two things at once: the call came exactly once, and the
    // receipt was already on disk. Consuming first could lose a paid purchase if the app stopped
    // before the save.
    EXPECT_EQ(phone.store->filesAtConsume, std::vector<Strings>{saved});
    EXPECT_EQ(phone.store->filesAtFinish, std::vector<Strings>{saved});
    EXPECT_EQ(testsupport::readFile(phone.path("receipt/1700000000.txt")), androidReceipt("RECEIPT-TEXT", "GPA.1", "SIG"));
    EXPECT_EQ(phone.store->callsNamed("consumePurchase").at(0).args["productIds"], json({"pimloria.ticket10"}));
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0]["phase"], "purchased");
    EXPECT_EQ(heard.events[0]["transaction"], purchased().toJson());
    // The event carries both the file name and the formatted text. A listener needs the name to
    // settle the file later and the text to send it for verification.
    EXPECT_EQ(heard.events[0]["receipt_file"], "1700000000.txt");
    EXPECT_EQ(heard.events[0]["receipt"], androidReceipt("RECEIPT-TEXT", "GPA.1", "SIG"));
}

// Saving comes before everything else, so a failed save must stop the chain: no consume, no
// finish, no request. A purchase left unfinished is one the platform store can deliver again,
// whereas a finished one without a saved receipt would be gone.
TEST(InAppBilling, AReceiptThatCannotBeSavedFinishesNothing) {
    Phone phone;
    game::App& app = phone.launch(on(pf::DeviceInfo::android()));
    startStore(app);
    // A file where the folder should be: nothing can be written into it.
    testsupport::writeFile(phone.path("receipt"), "not a folder");
    Heard heard;
    app.inAppBilling.addEventListener(heard.listener);
    // The plain listener and the store model's listener hear the same event, so the test sees both
    // the raw "failed" phase and what the model turns it into.
    app.inAppBilling.addEventListener(app.store_model.inAppBillingTransactionListener);
    Heard model;
    app.store_model.addEventListener(model.listener);

    ASSERT_TRUE(phone.store->emitTransaction(purchased()));
    EXPECT_TRUE(phone.store->callsNamed("consumePurchase").empty());
    EXPECT_TRUE(phone.store->callsNamed("finishTransaction").empty());
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0]["phase"], "failed");
    EXPECT_EQ(model.names(), Strings{"store_model-failedEventListener"});
    EXPECT_TRUE(app.http.history().empty());
}

TEST(InAppBilling, EveryOtherTransactionIsPassedOnAndFinished) {
    struct Case {
        std::string state, phase;
        bool withTransaction;
    };
    // The first three states pass through as phases of the same name. The last two stand for
    // states without a handler: both become "unknown-event", and the transaction is left out of
    // the event.
    const std::vector<Case> cases = {
        {"restored", "restored", true},       {"cancelled", "cancelled", true}, {"failed", "failed", true},
        {"consumed", "unknown-event", false}, {"refunded", "unknown-event", false},
    };
    for (const auto& device : {pf::DeviceInfo::android(), pf::DeviceInfo::iPhone()}) {
        for (const auto& c : cases) {
            // Every one of the ten runs gets a fresh phone, so the call counts below belong to a
            // single transaction.
            Phone phone;
            game::App& app = phone.launch(on(device));
            startStore(app);
            Heard heard;
            app.inAppBilling.addEventListener(heard.listener);
            pf::StoreTransaction tx = purchased();
            // Only the state changes. The transaction still carries a receipt, which shows that
            // the state and not the presence of a receipt decides whether a file is written.
            tx.state = c.state;
            ASSERT_TRUE(phone.store->emitTransaction(tx));
            ASSERT_EQ(heard.events.size(), 1u);
            json expected = {{"name", "inAppBilling-purchase-transaction-finish"}, {"phase", c.phase}};
            if (c.withTransaction) expected["transaction"] = tx.toJson();
            EXPECT_EQ(heard.events[0], expected) << c.state;
            // Finishing applies to unknown states too; otherwise the platform store would keep the
            // transaction open and offer it again.
            EXPECT_EQ(phone.store->callsNamed("finishTransaction").size(), 1u);
            EXPECT_TRUE(phone.store->callsNamed("consumePurchase").empty());
            EXPECT_TRUE(phone.receipts().empty());
        }
    }
}

TEST(InAppBilling, OnIOSAPurchaseIsSavedInItsFormAndNotConsumed) {
    Phone phone;
    game::App& app = phone.launch(on(pf::DeviceInfo::iPhone()));
    app.store_model.new_().init();  // the App Store starts at once
    EXPECT_EQ(phone.store->callsNamed("init").size(), 1u);
    ASSERT_TRUE(phone.store->emitTransaction(purchased("<0a1b 2c3d>")));
    EXPECT_TRUE(phone.store->callsNamed("consumePurchase").empty());
    // The epoch is not set here, so the file name cannot be predicted. It is taken from the list
    // recorded at the finish call, which also proves that the save came first on iOS.
    ASSERT_EQ(phone.store->filesAtFinish.size(), 1u);
    ASSERT_EQ(phone.store->filesAtFinish[0].size(), 1u);
    EXPECT_EQ(testsupport::readFile(phone.path("receipt/" + phone.store->filesAtFinish[0][0])),
              R"({"receipt-data":"ChssPQ=="})");
}

TEST(InAppBilling, GooglePlayStartsOneSecondAfterInit) {
    Phone phone;
    game::App& app = phone.launch(on(pf::DeviceInfo::android()));
    auto store = app.inAppBilling.new_();
    store->init();
    // 999 ms is the last moment before the one-second delay ends, and one more millisecond reaches
    // it. Together the two checks fix the delay from both sides.
    app.runtime.advance(999);
    EXPECT_TRUE(phone.store->callsNamed("init").empty());
    app.runtime.advance(1);
    EXPECT_EQ(phone.store->callsNamed("init").size(), 1u);

    // A wrapper that goes before its start never starts the store.
    auto gone = app.inAppBilling.new_();
    gone->init();
    // This drops the only reference the test holds while the start is still pending. The 2000 ms
    // that follow are well past the delay, so the count staying at 1, from the first wrapper,
    // shows that the pending start did not reach the store.
    gone.reset();
    app.runtime.advance(2000);
    EXPECT_EQ(phone.store->callsNamed("init").size(), 1u);
}

TEST(InAppBilling, WithoutAStoreTheWrapperSaysSo) {
    Phone phone;
    // The options are built by hand instead of through on(), which would switch on the scripted
    // store. The null check on app.store confirms that the app really runs without one.
    billingtest::RunOptions o;
    o.device = desktop();
    game::App& app = phone.launch(o);
    ASSERT_EQ(app.store, nullptr);
    auto store = app.inAppBilling.new_();
    store->init();
    store->purchase("pimloria.ticket10");
    store->restore();
    store->consumeProducts({"pimloria.ticket10"});
    store->fetchProducts({"pimloria.ticket10"});
    const auto alerts = roadtest::alerts(app);
    // Six calls are made but four alerts appear: consumeProducts and fetchProducts do nothing
    // visible without a store.
    ASSERT_EQ(alerts.size(), 4u);  // creation, init, purchase, restore
    for (const auto& [title, message] : alerts) {
        EXPECT_EQ(title, "Notice");
        EXPECT_EQ(message, "In-app Billing are not supported in the Quelmo Simulator.");
    }
}

TEST(InAppBilling, TheWrapperPassesCallsToTheStoreOfItsPlatform) {
    for (const auto& device : {pf::DeviceInfo::android(), pf::DeviceInfo::iPhone()}) {
        Phone phone;
        game::App& app = phone.launch(on(device));
        auto store = startStore(app);
        store->purchase("pimloria.ticket10");
        // Two products go in one call. On Android that leads to a single consumePurchase, not one
        // per product; on iPhone the call never reaches the store.
        store->consumeProducts({"a", "b"});
        store->restore();
        Heard heard;
        // Product lists are heard on the wrapper itself, while transactions are heard on
        // app.inAppBilling. A listener added to the wrong one would miss its event.
        store->addEventListener(heard.listener);
        store->fetchProducts({"a", "b"});
        pf::ProductsEvent products;
        products.products.push_back({"a", "A", "the a", "¥120", 120});
        products.invalidProducts = {"b"};
        ASSERT_TRUE(phone.store->emitProducts(products));

        EXPECT_EQ(phone.store->callsNamed("purchase").at(0).args["productId"], "pimloria.ticket10");
        EXPECT_EQ(phone.store->callsNamed("consumePurchase").size(), device.platformName == "Android" ? 1u : 0u);
        EXPECT_EQ(phone.store->callsNamed("restore").size(), 1u);
        ASSERT_EQ(heard.events.size(), 1u);
        // The whole event is compared, so an additional key would fail the test as well as a
        // missing one. Valid products arrive as full objects, invalid ones as bare ids.
        EXPECT_EQ(heard.events[0], (json{{"name", "inAppBilling-fetchProducts-finish"},
                                         {"phase", "finished"},
                                         {"validProducts", {products.products[0].toJson()}},
                                         {"invalidProducts", {"b"}}}));
        // With a store present none of these calls may raise the "not supported" alert.
        EXPECT_TRUE(app.systemUI.alerts().empty());
    }
}

TEST(InAppBilling, TheTransactionListenerHearsOneTransactionAndLeaves) {
    struct Case {
        std::string phase;
        std::string event;  // the store_model event, "" for none
    };
    // The last two rows are the unusual ones. A phase with no meaning to the listener ("odd")
    // still produces an error event, while "purchased" without receipt data produces neither an
    // event nor a request.
    const std::vector<Case> cases = {
        {"restored", "store_model-restoreEventListener"},
        {"cancelled", "store_model-cancelledEventListener"},
        {"failed", "store_model-failedEventListener"},
        {"unknown-event", "store_model-unknownEventListener"},
        {"odd", "store_model-errorEventListener"},
        {"purchased", ""},  // without a saved receipt there is nothing to verify
    };
    for (const auto& c : cases) {
        Phone phone;
        game::App& app = phone.launch(on(pf::DeviceInfo::android()));
        Heard model;
        app.store_model.addEventListener(model.listener);
        auto& billing = app.inAppBilling;
        billing.addEventListener(app.store_model.inAppBillingTransactionListener);
        // This event has a different name from the transaction event. The listener must ignore it
        // and stay registered, or a purchase would lose its handler before the transaction
        // arrives.
        billing.dispatchEvent(json{{"name", "inAppBilling-purchase-finish"}, {"phase", "finished"}});
        EXPECT_EQ(billing.listnersTable().size(), 1u);  // other events leave it in place

        const json tx = {{"state", c.phase}};
        json event = {{"name", "inAppBilling-purchase-transaction-finish"}, {"phase", c.phase}, {"transaction", tx}};
        billing.dispatchEvent(event);
        // The listener removes itself after one transaction event, whatever its phase. It
        // therefore has to be added again for each purchase.
        EXPECT_TRUE(billing.listnersTable().empty()) << c.phase;
        if (c.event.empty()) {
            EXPECT_TRUE(model.events.empty());
            EXPECT_TRUE(app.http.history().empty());
            continue;
        }
        ASSERT_EQ(model.events.size(), 1u) << c.phase;
        json expected = {{"name", c.event}, {"phase", "finish"}};
        // The error event for an unlisted phase carries no transaction, unlike "unknown-event",
        // which passes it on.
        if (c.phase != "odd") expected["transaction"] = tx;
        EXPECT_EQ(model.events[0], expected);
    }
}

TEST(InAppBilling, APurchaseIsVerifiedWithItsReceiptAndStatusAndItsFileGoesOnlyWhenSettled) {
    struct Case {
        Answer answer;
        json data;         // the event's data
        bool fileRemains;
    };
    // A file goes in just two cases: result "success", or deletable as the boolean true. The
    // string "true" does not count. A body that is no JSON reaches the listener as null data, and
    // "[]" as an empty array; neither settles anything, so both keep the file.
    const std::vector<Case> cases = {
        {{200, R"({"result":"success","item":10,"product_id":1})"}, {{"result", "success"}, {"item", 10}, {"product_id", 1}}, false},
        // A refusal keeps the paid receipt for a re-send: the server may
        // have been misconfigured, or the account not yet known.
        {{200, R"({"result":"failure","reason":"invalid receipt"})"}, {{"result", "failure"}, {"reason", "invalid receipt"}}, true},
        {{200, R"({"result":"failure","reason":"invalid token"})"}, {{"result", "failure"}, {"reason", "invalid token"}}, true},
        {{200, R"({"result":"failure","reason":"store key not configured"})"},
         {{"result", "failure"}, {"reason", "store key not configured"}}, true},
        {{200, R"({"result":"failure","deletable":"true"})"}, {{"result", "failure"}, {"deletable", "true"}}, true},
        // A receipt that can never be granted goes.
        {{200, R"({"result":"failure","reason":"bad signature","deletable":true})"},
         {{"result", "failure"}, {"reason", "bad signature"}, {"deletable", true}}, false},
        {{200, "<html>gateway</html>"}, nullptr, true},
        {{200, "[]"}, json::array(), true},
    };
    for (const auto& c : cases) {
        // The handler refers to the loop's case, which is fine because the server lives no longer
        // than the iteration.
        ScriptedServer server([&](const roadtest::Received&, int) { return c.answer; });
        Phone phone;
        game::App& app = phone.launch(on(pf::DeviceInfo::android(), &server));
        billingtest::signIn(app);
        startStore(app);
        // Everything begun by the start must be over before the purchase, because the request
        // count of 1 below covers the whole run.
        ASSERT_TRUE(settle(app));
        // The status set here travels with the verification as its own form field. Re-sent
        // receipts have no such field.
        app.store_model.status = "sale";
        Heard model;
        app.store_model.addEventListener(model.listener);
        app.store_model.store->purchase("pimloria.ticket10");
        // The listener is added before the transaction is emitted, as purchase() only passes the
        // call to the scripted store and emitTransaction supplies the result.
        app.inAppBilling.addEventListener(app.store_model.inAppBillingTransactionListener);
        ASSERT_TRUE(phone.store->emitTransaction(purchased()));
        ASSERT_TRUE(settle(app));

        ASSERT_EQ(server.count(), 1u);
        const roadtest::Received r = server.received()[0];
        EXPECT_EQ(r.path, "store/purchase.php");
        // The complete field map is compared, so a field added to the request must be added here
        // too. The token and uid come from signIn.
        EXPECT_EQ(r.fields, (gameserver::FormFields{{"token", "secret"},
                                                     {"uid", "12"},
                                                     {"receipt", androidReceipt("RECEIPT-TEXT", "GPA.1", "SIG")},
                                                     {"platform", "Android"},
                                                     {"status", "sale"}}));
        ASSERT_EQ(model.events.size(), 1u);
        EXPECT_EQ(model.events[0],
                  (json{{"name", "store_model-purchaseEventListener"}, {"phase", "finished"}, {"data", c.data}}));
        EXPECT_EQ(phone.receipts().size(), c.fileRemains ? 1u : 0u) << c.answer.body;
    }
}

TEST(InAppBilling, LeftoverReceiptsAreSentOnceTheAccountIsKnownAndGoOnlyWhenSettled) {
    // The answer depends on the receipt text, so every file written below meets its own outcome:
    // "good" falls through to success, the other names pick a page, a refusal or a deletable
    // failure.
    ScriptedServer server([](const roadtest::Received& r, int) {
        // The count is checked first because at() throws when the field is absent.
        const std::string receipt = r.fields.count("receipt") ? r.fields.at("receipt") : "";
        if (receipt == "kept-by-a-proxy") return Answer{200, "<html>proxy</html>"};
        if (receipt == "refused") return Answer{200, R"({"result":"failure","reason":"invalid token"})"};
        if (receipt == "forged") return Answer{200, R"({"result":"failure","deletable":true})"};
        return Answer{200, R"({"result":"success","item":10})"};
    });
    Phone phone;
    game::App& app = phone.launch(on(pf::DeviceInfo::iPhone(), &server));

    // Without an account the call returns before it touches the disk, so not even the receipt
    // folder appears. After signIn the same call creates the folder.
    app.inAppBilling.fetchUserProduct();  // no account yet: nothing at all
    EXPECT_FALSE(testsupport::fileExists(phone.path("receipt")));
    billingtest::signIn(app);
    app.inAppBilling.fetchUserProduct();  // the folder is made, nothing sent
    EXPECT_TRUE(app.lib.existsDirectory(std::string("receipt")));
    EXPECT_TRUE(app.http.history().empty());

    phone.writeReceipt("1700000000.txt", "good");
    phone.writeReceipt("1700000000_2.txt", "refused");
    phone.writeReceipt("1700000001.txt", "kept-by-a-proxy");
    phone.writeReceipt("1700000002.txt", "");
    phone.writeReceipt("1700000004.txt", "forged");
    // This name looks like a half-written temporary file. It must be neither sent nor deleted, as
    // its text may be incomplete.
    phone.writeReceipt(".1700000003.txt.tmp-abc", "half");
    Heard heard;
    app.inAppBilling.addEventListener(heard.listener);
    app.inAppBilling.fetchUserProduct();
    ASSERT_TRUE(settle(app));

    Strings sent;
    for (const auto& r : server.received()) {
        EXPECT_EQ(r.path, "store/purchase.php");
        EXPECT_EQ(r.fields.at("token"), "secret");
        EXPECT_EQ(r.fields.at("uid"), "12");
        EXPECT_EQ(r.fields.at("platform"), "iPhone OS");
        EXPECT_FALSE(r.fields.count("status"));
        sent.push_back(r.fields.at("receipt"));
    }
    // The requests may arrive in any order, so the receipts are sorted before they are compared.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (Strings{"forged", "good", "kept-by-a-proxy", "refused"}));
    // The empty file went without a request; the proxy's page and the
    // refusal kept theirs.
    EXPECT_EQ(phone.receipts(), (Strings{".1700000003.txt.tmp-abc", "1700000000_2.txt", "1700000001.txt"}));
    // One event follows each answered request, four in all, and the phase is "finished" even for a
    // refusal or a page that is no JSON. The phase therefore says nothing about whether a receipt
    // was granted.
    EXPECT_EQ(heard.events.size(), 4u);
    for (const auto& e : heard.events) {
        EXPECT_EQ(e["name"], "inAppBilling-purchase-finish");
        EXPECT_EQ(e["phase"], "finished");
    }
    EXPECT_EQ(testsupport::assertionMessage([&] { app.inAppBilling.pushUserProduct(std::nullopt); }),
              "ERROR : not found receiptPath");
}

TEST(InAppBilling, ALateAnswerNeverDeletesAReceiptSavedAfterItsRequest) {
    // Purchase A is verified twice at once (its own verification, held back
    // by the network, and a re-send). The re-send settles A and frees its
    // name; purchase B follows within the same second; then A's verification
    // answer arrives, as "success" for a receipt already granted.
    ScriptedServer server([](const roadtest::Received& r, int) {
        Answer a{200, R"({"result":"success","item":10})"};
        // Only the purchase's own verification carries a status, so this holds back that answer
        // and lets the re-send through.
        a.hold = r.fields.count("status") > 0;  // the verification of A
        return a;
    });
    Phone phone;
    game::App& app = phone.launch(on(pf::DeviceInfo::android(), &server));
    billingtest::signIn(app);
    startStore(app);
    ASSERT_TRUE(settle(app));
    app.runtime.setEpoch(1700000000);
    app.store_model.status = "sale";
    app.store_model.store->purchase("pimloria.ticket10");
    app.inAppBilling.addEventListener(app.store_model.inAppBillingTransactionListener);
    ASSERT_TRUE(phone.store->emitTransaction(purchased("A")));
    // The first request must have reached the server before the re-send begins; otherwise the two
    // could not overlap as the test needs.
    ASSERT_TRUE(app.runtime.waitFor([&] { return server.count() == 1; }));
    ASSERT_EQ(phone.receipts(), Strings{"1700000000.txt"});
    // With the status cleared, the re-send arrives without that field and is answered at once. Its
    // success removes A's file while the first answer is still held.
    app.store_model.status = nullptr;
    app.inAppBilling.fetchUserProduct();
    ASSERT_TRUE(app.runtime.waitFor([&] { return phone.receipts().empty(); }));

    // The clock has not been set forward, so B asks for a name in the same second as A. The
    // transaction listener left after A, so B is saved without a verification of its own and only
    // A's late answer could touch its file.
    ASSERT_TRUE(phone.store->emitTransaction(purchased("B")));
    const Strings afterB = phone.receipts();
    ASSERT_EQ(afterB.size(), 1u);
    EXPECT_NE(afterB[0], "1700000000.txt");  // a name handed out once is not handed out again
    server.release();
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(phone.receipts(), afterB);
    EXPECT_EQ(testsupport::readFile(phone.path("receipt/" + afterB.at(0))), androidReceipt("B", "GPA.1", "SIG"));
}

TEST(InAppBilling, AnAnswerDeletesOnlyTheReceiptItWasSentFor) {
    Phone phone;
    game::App& app = phone.launch(on(pf::DeviceInfo::android()));
    const json granted = {{"result", "success"}};
    phone.writeReceipt("1700000000.txt", "receipt B");
    // Deletion needs the right name, the same text on disk and a settling answer. Here the name
    // fits and the answer is a success, but the file holds another receipt, so it stays. The next
    // call fits the text but brings a failure without deletable, and only the third call meets all
    // three conditions.
    app.inAppBilling.settleReceipt("1700000000.txt", "receipt A", granted);
    EXPECT_EQ(phone.receipts(), Strings{"1700000000.txt"});
    app.inAppBilling.settleReceipt("1700000000.txt", "receipt B", json{{"result", "failure"}});
    EXPECT_EQ(phone.receipts(), Strings{"1700000000.txt"});
    app.inAppBilling.settleReceipt("1700000000.txt", "receipt B", granted);
    EXPECT_TRUE(phone.receipts().empty());
}

TEST(InAppBilling, TheProductListIsPostedAndItsProductsConsumed) {
    const json answer = {{"result", "success"},
                         {"purchases", {{{"id", 1}, {"store_id", "pimloria.ticket10"}}}},
                         {"product_data", {"pimloria.ticket10"}},
                         {"reward", {{"product_id", 101}}}};
    for (const auto& device : {pf::DeviceInfo::android(), pf::DeviceInfo::iPhone()}) {
        ScriptedServer server([&](const roadtest::Received&, int) { return Answer{200, answer.dump()}; });
        Phone phone;
        game::App& app = phone.launch(on(device, &server));
        billingtest::signIn(app);
        // The controller is kept in a variable because getList is called on it after the store has
        // started.
        auto controller = app.store_model.new_();
        controller.init();
        // On Android this passes the one-second start delay; without it the store would not yet be
        // running when the list arrives.
        app.runtime.advance(1000);
        Heard model;
        app.store_model.addEventListener(model.listener);
        controller.getList();
        ASSERT_TRUE(settle(app));

        ASSERT_EQ(server.count(), 1u);
        EXPECT_EQ(server.received()[0].path, "store/list.php");
        EXPECT_EQ(server.received()[0].fields,
                  (gameserver::FormFields{{"token", "secret"}, {"uid", "12"}, {"platform", device.platformName}}));
        const auto consumed = phone.store->callsNamed("consumePurchase");
        if (device.platformName == "Android") {
            ASSERT_EQ(consumed.size(), 1u);
            EXPECT_EQ(consumed[0].args["productIds"], json({"pimloria.ticket10"}));
        } else {
            EXPECT_TRUE(consumed.empty());
        }
        ASSERT_EQ(model.events.size(), 1u);
        // The event gives the purchases as "data", the product ids as "product" and the entire
        // answer as "res", so a listener can still reach fields such as the reward.
        EXPECT_EQ(model.events[0], (json{{"name", "store_model-getList"},
                                         {"phase", "finished"},
                                         {"data", answer["purchases"]},
                                         {"product", answer["product_data"]},
                                         {"res", answer}}));
    }
}

TEST(InAppBilling, AListenerMayReplaceTheWrapperThatIsTellingIt) {
    // The shop opening again while the old wrapper's event is being heard
    // starts a new controller, which drops the old wrapper mid-dispatch.
    Phone phone;
    game::App& app = phone.launch(on(pf::DeviceInfo::iPhone()));
    startStore(app);
    // A weak pointer watches the wrapper without keeping it alive. The pointer returned by
    // startStore is dropped for the same reason: a strong one held here would hide whether the
    // replacement really frees the old wrapper.
    std::weak_ptr<game::StoreWrapper> old = app.store_model.store;
    std::vector<std::string> heard;
    // Starting a new controller replaces app.store_model.store while the old wrapper is still
    // inside its dispatch. The dispatch must survive losing that owner, and the old wrapper must
    // be gone once it returns.
    app.store_model.store->addEventListener(game::makeListener([&](json& e) {
        heard.push_back(e.value("name", ""));
        app.store_model.new_().init();
    }));
    // This listener is registered second and must never run: after the first one replaces the
    // wrapper, the rest of the old list is skipped.
    app.store_model.store->addEventListener(game::makeListener([&](json&) { heard.push_back("after"); }));
    app.store_model.store->fetchProducts({"a"});
    pf::ProductsEvent products;
    products.products.push_back({"a", "A", "the a", "¥120", 120});
    ASSERT_TRUE(phone.store->emitProducts(products));
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(heard, Strings{"inAppBilling-fetchProducts-finish"});  // the gone wrapper says no more
    EXPECT_NE(app.store_model.store, nullptr);
}
