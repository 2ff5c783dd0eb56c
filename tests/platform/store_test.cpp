/*
 * Checks the simulated store from purchase to delivery, with the scripted store at the end.
 * purchase() opens a dialog in SystemUI, the chosen button decides the outcome, and the resulting
 * transaction waits in the Runtime until pump() hands it to the listener given to init(). Receipts
 * are checked twice, by an HMAC computed here and by the game server's own verifier. A purchase
 * stays on the store's unfinished list until finishTransaction(), and is delivered again at each
 * init() before that.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/crypto.h"
#include "platform/device.h"
#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/store.h"
#include "platform/system_ui.h"
#include "receipt.h"  // the local game server's receipt check

using namespace pf;

namespace {

// The store signs receipts with this key and the server check must be given the same one; tests
// pass another key to see the check fail.
const std::string kKey = "local-store-key-for-tests";

// Returns HMAC-SHA256 of data in lower-case hex, computed directly with OpenSSL so that the
// expected value does not come from the code under test.
std::string hmacHex(const std::string& key, const std::string& data) {
    // Large enough for any digest OpenSSL can produce. HMAC() stores the real length in n, which
    // is 32 for SHA-256, so the result has 64 digits.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &n);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; i++) {
        // High four bits first: the byte 0x2c gives '2' and then 'c'.
        out.push_back(hex[mac[i] >> 4]);
        out.push_back(hex[mac[i] & 15]);
    }
    return out;
}

// Shared setup for the store tests. Stores are created in each test, since their kind differs, but
// they share this runtime, this ui and the received list.
struct StoreTest : ::testing::Test {
    Runtime runtime{Runtime::Clock::Virtual};
    Display display;
    SystemUI ui{runtime, display};
    std::vector<StoreTransaction> received;
    TransactionListener record() {
        return [this](const StoreTransaction& t) { received.push_back(t); };
    }
    // Taps the drawn button of the open purchase dialog.
    void tapDialogButton(int index) {
        auto alerts = ui.alerts();
        ASSERT_EQ(alerts.size(), 1u);
        // Buttons count from 1 and the vector from 0, so index 1 reads element 0. at() throws for
        // an index outside the dialog's buttons, 0 included.
        Bounds b = alerts[0].buttonViews.at(static_cast<std::size_t>(index - 1))->contentBounds();
        display.tapAt((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    }
    // Buys productId, confirmed, and returns the delivered transaction.
    StoreTransaction buy(SimulatedStore& store, const std::string& productId) {
        // Clears what earlier purchases left, so the single entry expected below belongs to this
        // one. The store must already have been given record() through init().
        received.clear();
        store.purchase(productId);
        ui.clickTopAlert(1);
        // Confirming merely queues the transaction; without this pump() the list would still be
        // empty.
        runtime.pump();
        // An EXPECT because ASSERT can't be used in a function that returns a value. The next line
        // copes with an empty list by returning a blank transaction.
        EXPECT_EQ(received.size(), 1u);
        return received.empty() ? StoreTransaction{} : received.back();
    }
};

}  // namespace

TEST_F(StoreTest, GooglePlayReceiptIsSignedWithTheConfiguredKey) {
    SimulatedStore store(runtime, ui, StoreKind::Google, StoreSettings{kKey});
    EXPECT_EQ(store.target(), "google");
    store.init(record());
    EXPECT_TRUE(store.isActive());
    StoreTransaction tx = buy(store, "jp.example.ticket10");
    ASSERT_EQ(tx.state, "purchased");
    EXPECT_EQ(tx.productIdentifier, "jp.example.ticket10");
    EXPECT_FALSE(tx.identifier.empty());
    EXPECT_FALSE(tx.date.empty());

    // The receipt is Base64 text, a dot and the MAC in hex. Neither Base64 nor hex contains a dot,
    // so the last one is the divider.
    const auto dot = tx.receipt.rfind('.');
    ASSERT_NE(dot, std::string::npos);
    const std::string encoded = tx.receipt.substr(0, dot);
    const std::string mac = tx.receipt.substr(dot + 1);
    // The MAC covers the encoded text, not the decoded JSON, so it can be checked before anything
    // is parsed.
    EXPECT_EQ(mac, hmacHex(kKey, encoded));
    EXPECT_NE(mac, hmacHex("another-key", encoded));
    EXPECT_EQ(tx.signature, mac);
    const json payload = json::parse(crypto::base64Decode(encoded));
    // Compares the whole object, so an extra or a missing field fails as well as a wrong value.
    EXPECT_EQ(payload, (json{{"product_id", "jp.example.ticket10"},
                             {"transaction_id", tx.identifier},
                             {"platform", "Android"}}));

    // The server accepts it in the Android wrapping, and only under its key.
    const std::string wrapped =
        json{{"receipt", tx.receipt}, {"identifier", tx.identifier}, {"signature", tx.signature}}.dump();
    EXPECT_TRUE(gameserver::verifyReceipt(wrapped, kKey));
    EXPECT_FALSE(gameserver::verifyReceipt(wrapped, "another-key"));

    // Transaction ids are fresh for every purchase.
    StoreTransaction second = buy(store, "jp.example.ticket10");
    // The same product bought twice still gives two identifiers. Finishing and redelivery tell
    // purchases apart by them.
    EXPECT_NE(second.identifier, tx.identifier);
}

TEST_F(StoreTest, HexReceiptFormattingRoundTrips) {
    struct Case { std::string bytes, text; };
    // The byte strings are given with their length because one starts with a zero byte, which
    // would otherwise end the text there. A space follows each full group of four bytes when more
    // come, so five bytes give "<0a1b2c3d 4e>" and eight give two groups with no space at the end.
    const std::vector<Case> cases = {
        {"", "<>"},
        {std::string("\x0a\x1b\x2c\x3d", 4), "<0a1b2c3d>"},
        {std::string("\x0a\x1b\x2c\x3d\x4e", 5), "<0a1b2c3d 4e>"},
        {std::string("\x00\xff\x10\x01\xab\xcd\xef\x99", 8), "<00ff1001 abcdef99>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatHexReceipt(c.bytes), c.text);
        EXPECT_EQ(parseHexReceipt(c.text), c.bytes) << c.text;
    }
    // Lengths 0 to 13 take in the empty receipt, full groups at 4, 8 and 12, and each possible
    // size of a shorter last group.
    for (std::size_t n = 0; n < 14; n++) {
        const std::string bytes = crypto::randomBytes(n);
        EXPECT_EQ(parseHexReceipt(formatHexReceipt(bytes)), bytes) << n;
    }
    // The parser accepts more than the formatter writes: capital digits, and spaces between bytes
    // at other places than every fourth.
    EXPECT_EQ(parseHexReceipt("<0A1B 2C3D>"), std::string("\x0a\x1b\x2c\x3d", 4));
    EXPECT_EQ(parseHexReceipt("<0a 1b>"), std::string("\x0a\x1b", 2));
    // In turn: no brackets, the closing one missing, the opening one missing, an odd number of
    // digits, a space that splits a byte, letters that aren't hex, and no text. Each gives an
    // empty optional, which differs from "<>", a valid receipt of no bytes.
    for (const char* bad : {"0a1b", "<0a1b", "0a1b>", "<0a1>", "<0a1 b>", "<zz41>", ""})
        EXPECT_FALSE(parseHexReceipt(bad)) << bad;
}

TEST_F(StoreTest, AppStoreReceiptArrivesAsHexGroupsOfTheSignedText) {
    SimulatedStore store(runtime, ui, StoreKind::Apple, StoreSettings{kKey});
    EXPECT_EQ(store.target(), "apple");
    store.init(record());
    StoreTransaction tx = buy(store, "jp.example.ticket50");
    ASSERT_EQ(tx.state, "purchased");
    // The Apple kind leaves signature empty; the MAC travels inside the receipt bytes alone.
    EXPECT_TRUE(tx.signature.empty());
    // Any number of full groups of eight digits, each with a space after it, then a last group of
    // two to eight.
    EXPECT_TRUE(std::regex_match(tx.receipt, std::regex("<([0-9a-f]{8} )*[0-9a-f]{2,8}>")))
        << tx.receipt;

    // Undoing the hex gives back the same layout as on Google Play, Base64 text, a dot and the
    // MAC, so the checks below follow the same steps.
    auto bytes = parseHexReceipt(tx.receipt);
    ASSERT_TRUE(bytes);
    const auto dot = bytes->rfind('.');
    ASSERT_NE(dot, std::string::npos);
    EXPECT_EQ(bytes->substr(dot + 1), hmacHex(kKey, bytes->substr(0, dot)));
    EXPECT_EQ(json::parse(crypto::base64Decode(bytes->substr(0, dot)))["platform"], "iPhone OS");
    // What the game posts on iOS: the bytes in Base64 under "receipt-data".
    const std::string posted = json{{"receipt-data", crypto::base64Encode(*bytes)}}.dump();
    // On success the verifier returns the decoded payload, so the caller can read the transaction
    // id from checked data.
    auto payload = gameserver::verifyReceipt(posted, kKey);
    ASSERT_TRUE(payload);
    EXPECT_EQ((*payload)["transaction_id"], tx.identifier);
    EXPECT_FALSE(gameserver::verifyReceipt(posted, "another-key"));
}

TEST_F(StoreTest, TheConfirmDialogBuysOrCancels) {
    struct Case { const char* how; std::string state; };
    for (const Case& c : {Case{"buy", "purchased"}, Case{"cancel", "cancelled"},
                          Case{"dismiss", "cancelled"}}) {
        // A new store for each round, so nothing unfinished from the "buy" round is delivered in
        // the next one.
        SimulatedStore store(runtime, ui, StoreKind::Google, StoreSettings{kKey});
        received.clear();
        store.init(record());
        store.purchase("jp.example.ticket10");
        auto alerts = ui.alerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, "jp.example.ticket10");
        EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"購入", "キャンセル"}));
        // The store remembers which dialog it is waiting for; the id goes back to 0 once the
        // purchase is decided.
        EXPECT_EQ(store.pendingAlert(), alerts[0].id);
        if (std::string(c.how) == "buy") tapDialogButton(1);
        if (std::string(c.how) == "cancel") tapDialogButton(2);
        // Closes the dialog without a button. The listener still gets an answer, the same
        // "cancelled" as from the second button, so a purchase doesn't end in silence.
        if (std::string(c.how) == "dismiss") ui.cancelAlert(alerts[0].id);
        EXPECT_TRUE(ui.alerts().empty());
        EXPECT_TRUE(received.empty()) << "transactions arrive on the event loop";
        runtime.pump();
        ASSERT_EQ(received.size(), 1u) << c.how;
        EXPECT_EQ(received[0].state, c.state) << c.how;
        EXPECT_EQ(received[0].productIdentifier, "jp.example.ticket10");
        EXPECT_EQ(received[0].receipt.empty(), c.state == "cancelled") << c.how;
        // A cancelled purchase has nothing to finish, so it would not come back at a later init().
        EXPECT_EQ(store.unfinished().size(), c.state == "purchased" ? 1u : 0u) << c.how;
        EXPECT_EQ(store.pendingAlert(), 0u);
    }
}

TEST_F(StoreTest, AnUnfinishedPurchaseIsDeliveredAgainAtTheNextInit) {
    SimulatedStore store(runtime, ui, StoreKind::Google, StoreSettings{kKey});
    store.init(record());
    StoreTransaction a = buy(store, "product.a");
    StoreTransaction b = buy(store, "product.b");
    // Finishes the first purchase and leaves the second open, so that the next init() has one to
    // skip and one to deliver.
    store.finishTransaction(a);
    ASSERT_EQ(store.finished().size(), 1u);
    EXPECT_EQ(store.finished()[0].identifier, a.identifier);

    received.clear();
    // A second init() on the same store plays the part of the next start of the game. Redelivery
    // is queued like any other transaction and needs the pump() below.
    store.init(record());
    runtime.pump();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].state, "purchased");
    // The original identifier and receipt come back, not new ones, so a receiver can recognise a
    // purchase it has already handled.
    EXPECT_EQ(received[0].identifier, b.identifier);
    EXPECT_EQ(received[0].receipt, b.receipt);

    // Finishing the redelivered copy settles the purchase too, as the empty list after the third
    // init() shows.
    store.finishTransaction(received[0]);
    received.clear();
    store.init(record());
    runtime.pump();
    EXPECT_TRUE(received.empty());
}

TEST_F(StoreTest, GooglePlayConsumesOwnedProductsAndRestoresTheRest) {
    SimulatedStore store(runtime, ui, StoreKind::Google, StoreSettings{kKey});
    store.init(record());
    StoreTransaction a = buy(store, "product.a");
    StoreTransaction b = buy(store, "product.b");

    received.clear();
    store.consumePurchase({"product.a", "never.bought"});
    runtime.pump();
    ASSERT_EQ(received.size(), 1u);  // nothing owned under the other id: no answer
    EXPECT_EQ(received[0].state, "consumed");
    EXPECT_EQ(received[0].productIdentifier, "product.a");
    EXPECT_EQ(received[0].identifier, a.identifier);
    // The list records the ids that were asked for, including the one that was not owned and got
    // no answer.
    EXPECT_EQ(store.consumed(), (std::vector<std::string>{"product.a", "never.bought"}));

    received.clear();
    store.restore();
    runtime.pump();
    // Consuming product.a ended its ownership, so restore() finds product.b alone. It returns
    // under the identifier of its purchase, with the state "restored".
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].state, "restored");
    EXPECT_EQ(received[0].identifier, b.identifier);

    // The App Store has no consumption: recorded, never answered.
    SimulatedStore apple(runtime, ui, StoreKind::Apple, StoreSettings{kKey});
    apple.init(record());
    buy(apple, "product.a");
    received.clear();
    apple.consumePurchase({"product.a"});
    runtime.pump();
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(apple.consumed(), (std::vector<std::string>{"product.a"}));
}

TEST_F(StoreTest, LoadProductsAnswersOnTheEventLoop) {
    SimulatedStore store(runtime, ui, StoreKind::Apple, StoreSettings{kKey});
    std::vector<ProductsEvent> events;
    // Needs no init() first, because the answer goes to the listener passed here. The empty id is
    // sorted into invalidProducts and doesn't make the whole request fail.
    store.loadProducts({"product.a", ""}, [&](const ProductsEvent& e) { events.push_back(e); });
    EXPECT_TRUE(events.empty());
    runtime.pump();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].products.size(), 1u);
    EXPECT_EQ(events[0].products[0].productIdentifier, "product.a");
    EXPECT_EQ(events[0].invalidProducts, (std::vector<std::string>{""}));
}

TEST_F(StoreTest, TheDeviceDecidesWhichStoreThereIs) {
    struct Case { std::string platform; const char* target; };
    for (const Case& c : {Case{"Android", "google"}, Case{"iPhone OS", "apple"},
                          Case{"Mac OS X", nullptr}, Case{"Win", nullptr}}) {
        DeviceInfo device;
        device.platformName = c.platform;
        // Platforms other than the two phone systems get a null pointer, so callers have to test
        // the result before using it.
        auto store = availableStore(device, runtime, ui, StoreSettings{kKey});
        if (!c.target) {
            EXPECT_EQ(store, nullptr) << c.platform;
            continue;
        }
        ASSERT_NE(store, nullptr) << c.platform;
        EXPECT_EQ(store->target(), c.target);
    }
}

TEST_F(StoreTest, ADeletedStoreHearsNothingMore) {
    // Held by pointer so that the test can destroy it midway, with one transaction queued and one
    // dialog still open.
    auto store = std::make_unique<SimulatedStore>(runtime, ui, StoreKind::Google, StoreSettings{kKey});
    store->init(record());
    store->purchase("product.a");
    ui.clickTopAlert(1);  // the transaction is posted, not yet delivered
    store->purchase("product.b");
    store.reset();        // its open dialog goes with it
    EXPECT_TRUE(ui.alerts().empty());
    // The queued task for product.a is still in the runtime and runs after its store is gone; it
    // must neither use the store nor call the listener.
    runtime.pump();
    EXPECT_TRUE(received.empty());
}

TEST(ScriptedStore, RecordsCallsAndEmitsOnDemand) {
    ScriptedStore store(StoreKind::Apple);
    EXPECT_EQ(store.target(), "apple");
    StoreTransaction tx;
    tx.state = "purchased";
    // Returns false without a listener, which init() supplies further down.
    EXPECT_FALSE(store.emitTransaction(tx));  // not started

    std::vector<std::string> states;
    store.init([&](const StoreTransaction& t) { states.push_back(t.state); });
    // Just recorded: no dialog opens and no transaction follows. The test itself decides when one
    // arrives, through emitTransaction().
    store.purchase("product.a");
    store.consumePurchase({"product.a", "product.b"});
    std::vector<ProductsEvent> products;
    store.loadProducts({"product.a"}, [&](const ProductsEvent& e) { products.push_back(e); });
    EXPECT_TRUE(store.emitTransaction(tx));
    store.finishTransaction(tx);
    store.restore();

    std::vector<std::string> names;
    for (const auto& c : store.calls) names.push_back(c.name);
    // Calls are listed in the order they were made. The emit functions belong to the test's side
    // and leave no entry.
    EXPECT_EQ(names, (std::vector<std::string>{"init", "purchase", "consumePurchase", "loadProducts",
                                               "finishTransaction", "restore"}));
    EXPECT_EQ(store.callsNamed("purchase").at(0).args["productId"], "product.a");
    EXPECT_EQ(store.callsNamed("consumePurchase").at(0).args["productIds"],
              json::array({"product.a", "product.b"}));
    EXPECT_EQ(store.callsNamed("finishTransaction").at(0).args["transaction"]["state"], "purchased");
    // One state for the one successful emit; the purchase and restore calls added none.
    EXPECT_EQ(states, (std::vector<std::string>{"purchased"}));

    ProductsEvent answer;
    answer.invalidProducts = {"product.a"};
    // Answers the listener kept from loadProducts() and then drops it, so one request can't be
    // answered twice.
    EXPECT_TRUE(store.emitProducts(answer));
    EXPECT_FALSE(store.emitProducts(answer));  // answered already
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(products[0].invalidProducts, (std::vector<std::string>{"product.a"}));
}
