/*
 * Plays the part of a phone's app store so purchases can run on the desktop. SimulatedStore asks
 * the user through an alert, builds a signed receipt and hands transactions to the listener given
 * to init. Results are posted to the runtime, and the posted tasks check alive_ first because they
 * may run after the store is gone. A purchase stays in unfinished_, and is delivered again by the
 * next init, until finishTransaction names its identifier. ScriptedStore only records calls and
 * lets a test emit the answers.
 */
#include "platform/store.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/crypto.h"

namespace pf {

namespace {

const char kDecimalDigits[] = "0123456789";

// Returns the SHA-256 MAC as hex text, 32 bytes giving 64 digits. HMAC returns null on failure,
// which becomes an exception so that no receipt carries a half-filled MAC.
std::string hmacSha256Hex(const std::string& key, const std::string& data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &length))
        throw std::runtime_error("HMAC failed");
    return crypto::toHex(std::string(reinterpret_cast<const char*>(mac), length));
}

// Gives -1 for anything but a hex digit; callers must test for it before doing arithmetic.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string digits(std::size_t count) { return crypto::randomText(count, kDecimalDigits); }

}  // namespace

std::string storeTarget(StoreKind kind) { return kind == StoreKind::Apple ? "apple" : "google"; }

// The keys are written even when their values are empty, so a successful purchase also carries
// errorType and errorString.
json StoreTransaction::toJson() const {
    return {{"state", state},
            {"productIdentifier", productIdentifier},
            {"receipt", receipt},
            {"identifier", identifier},
            {"signature", signature},
            {"date", date},
            {"errorType", errorType},
            {"errorString", errorString}};
}

json StoreProduct::toJson() const {
    return {{"productIdentifier", productIdentifier},
            {"title", title},
            {"description", description},
            {"localizedPrice", localizedPrice},
            {"price", price}};
}

// ---------------------------------------------------------------- receipts

std::string formatHexReceipt(const std::string& bytes) {
    // Writes the bytes as hex in groups of four, so "ABCDE" becomes <41424344 45>. Empty input
    // gives <>, which parseHexReceipt reads back as an empty string.
    std::string out = "<";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0) out.push_back(' ');
        out += crypto::toHex(bytes.substr(i, 1));
    }
    out.push_back('>');
    return out;
}

// Reverses formatHexReceipt. nullopt means malformed text, which differs from the empty string
// that <> yields. Blanks are accepted between any two pairs, so the group size is not checked.
std::optional<std::string> parseHexReceipt(const std::string& text) {
    // The size test comes first because front and back are undefined on an empty string.
    if (text.size() < 2 || text.front() != '<' || text.back() != '>') return std::nullopt;
    std::string out;
    int high = -1;  // the first digit of a pair, while its second is awaited
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ') {
            if (high >= 0) return std::nullopt;  // a blank inside a pair
            continue;
        }
        const int v = hexValue(c);
        if (v < 0) return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            // The digits 4 and 1 give 4 * 16 + 1 = 65, the byte for A.
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;  // an odd digit left over
    return out;
}

std::string signedReceipt(const std::string& key, const std::string& productId,
                          const std::string& transactionId, const std::string& platform) {
    const json payload = {
        {"product_id", productId}, {"transaction_id", transactionId}, {"platform", platform}};
    const std::string encoded = crypto::base64Encode(payload.dump());
    // The MAC covers the base64 text, not the JSON, so a checker can verify the receipt exactly as
    // received before decoding it.
    return encoded + "." + hmacSha256Hex(key, encoded);
}

// ---------------------------------------------------------------- desktop

SimulatedStore::SimulatedStore(Runtime& runtime, SystemUI& ui, StoreKind kind,
                               StoreSettings settings)
    : runtime_(runtime), ui_(ui), kind_(kind), settings_(std::move(settings)) {}

// The flag must fall before the alert is cancelled: cancelAlert calls the alert's listener on the
// spot, and that would otherwise post a cancelled transaction for a store being destroyed.
SimulatedStore::~SimulatedStore() {
    *alive_ = false;
    if (alert_) ui_.cancelAlert(alert_);  // its answer finds the store gone
}

// These are the names availableStore tests for, and they go into the signed payload as the
// platform.
std::string SimulatedStore::platformName() const {
    return kind_ == StoreKind::Apple ? "iPhone OS" : "Android";
}

// Purchases not yet finished are delivered again on each init, so a listener must cope with an
// identifier it has already seen.
void SimulatedStore::init(TransactionListener listener) {
    listener_ = std::move(listener);
    active_ = true;
    for (const auto& tx : unfinished_) deliver(tx);
}

void SimulatedStore::purchase(const std::string& productId) {
    // Before init there is no listener to tell, so the request is dropped without an alert.
    if (!active_) return;
    // alert_ is non-zero while the question is on screen. The second request fails with busy and
    // the open alert stays as it is.
    if (alert_) {
        // One purchase at a time, as on the phone.
        StoreTransaction tx;
        tx.state = "failed";
        tx.productIdentifier = productId;
        tx.date = nowUtc();
        tx.errorType = "busy";
        tx.errorString = "Another purchase is in progress.";
        deliver(std::move(tx));
        return;
    }
    // The listener checks this before it touches any member, since the store may be gone when the
    // alert closes.
    std::weak_ptr<bool> alive = alive_;
    const std::string storeName = kind_ == StoreKind::Apple ? "App Store" : "Google Play";
    alert_ = ui_.showAlert(productId, "この商品を購入しますか？\n(" + storeName + " シミュレーター)",
                           {"購入", "キャンセル"},
                           [this, alive, productId](const AlertEvent& e) {
                               auto a = alive.lock();
                               if (!a || !*a) return;
                               // Cleared before the answer goes out, so that a purchase started in
                               // response is not taken for a second one.
                               alert_ = 0;
                               // Button 1 is the buy button. An alert that was cancelled arrives
                               // with another action and index 0, and so counts as a refusal.
                               answerPurchase(productId, e.action == "clicked" && e.index == 1);
                           });
}

// A refusal is reported without an identifier and is not stored, so it can be neither restored nor
// delivered again.
void SimulatedStore::answerPurchase(const std::string& productId, bool confirmed) {
    StoreTransaction tx;
    tx.productIdentifier = productId;
    tx.date = nowUtc();
    if (!confirmed) {
        tx.state = "cancelled";
        tx.errorType = "cancelled";
        tx.errorString = "The user cancelled the purchase.";
        deliver(std::move(tx));
        return;
    }
    tx.state = "purchased";
    tx.identifier = newTransactionId();
    const std::string text =
        signedReceipt(settings_.verificationKey, productId, tx.identifier, platformName());
    if (kind_ == StoreKind::Apple) {
        // The App Store hands over the receipt's bytes; they reach the game
        // in their hex-group form.
        tx.receipt = formatHexReceipt(text);
    } else {
        tx.receipt = text;
        // The signature is the hex MAC after the dot. Neither base64 nor hex uses a dot, so there
        // is just one to find.
        tx.signature = text.substr(text.rfind('.') + 1);
    }
    // Two lists with separate lives: owned_ feeds restore and consumePurchase, unfinished_ feeds
    // redelivery. Both take copies before tx is moved away.
    owned_.push_back(tx);
    unfinished_.push_back(tx);
    deliver(std::move(tx));
}

// The ids are noted for either kind of store, but only the Google kind answers. Each id uses up
// one owned purchase, the oldest, so a product bought twice has to be named twice.
void SimulatedStore::consumePurchase(const std::vector<std::string>& productIds) {
    consumed_.insert(consumed_.end(), productIds.begin(), productIds.end());
    if (kind_ != StoreKind::Google) return;
    for (const auto& id : productIds) {
        auto it = std::find_if(owned_.begin(), owned_.end(),
                               [&](const StoreTransaction& t) { return t.productIdentifier == id; });
        if (it == owned_.end()) continue;  // nothing owned to consume: no answer
        // Copied before the erase, which makes the iterator invalid.
        StoreTransaction tx = *it;
        owned_.erase(it);
        tx.state = "consumed";
        tx.date = nowUtc();
        deliver(std::move(tx));
    }
}

void SimulatedStore::restore() {
    if (!active_) return;
    // Works on a copy, so the stored purchase keeps its own state and date. The identifier and
    // receipt sent are those of the original purchase.
    for (StoreTransaction tx : owned_) {
        tx.state = "restored";
        tx.date = nowUtc();
        deliver(std::move(tx));
    }
}

// Makes up a product for each non-empty id and lists empty ones as invalid. The answer is posted
// like a transaction, but goes to the listener of this call and does not need init.
void SimulatedStore::loadProducts(const std::vector<std::string>& productIds,
                                  ProductsListener listener) {
    if (!listener) return;
    ProductsEvent event;
    for (const auto& id : productIds) {
        if (id.empty()) {
            event.invalidProducts.push_back(id);
            continue;
        }
        StoreProduct p;
        p.productIdentifier = id;
        p.title = id;
        p.description = "Simulated product";
        p.localizedPrice = "¥0";
        event.products.push_back(std::move(p));
    }
    std::weak_ptr<bool> alive = alive_;
    runtime_.post([alive, listener = std::move(listener), event = std::move(event)] {
        auto a = alive.lock();
        if (a && *a) listener(event);
    });
}

void SimulatedStore::finishTransaction(const StoreTransaction& transaction) {
    finished_.push_back(transaction);
    // Failed and cancelled transactions have no identifier, so they are noted as finished but
    // match nothing in unfinished_.
    if (transaction.identifier.empty()) return;
    // Matching goes by identifier alone, so finishing a restored copy also settles the original
    // purchase.
    std::erase_if(unfinished_, [&](const StoreTransaction& t) {
        return t.identifier == transaction.identifier;
    });
}

// listener_ is read when the task runs, not when it is posted, so a transaction still waiting goes
// to the listener of the latest init.
void SimulatedStore::deliver(StoreTransaction transaction) {
    std::weak_ptr<bool> alive = alive_;
    runtime_.post([this, alive, tx = std::move(transaction)] {
        auto a = alive.lock();
        if (a && *a && listener_) listener_(tx);
    });
}

// Apple ids are 16 digits starting with 1. Google ids have the form GPA.0000-0000-0000-00000, with
// random digits in place of the zeros.
std::string SimulatedStore::newTransactionId() const {
    if (kind_ == StoreKind::Apple) return "1" + digits(15);
    return "GPA." + digits(4) + "-" + digits(4) + "-" + digits(4) + "-" + digits(5);
}

std::string SimulatedStore::nowUtc() const {
    const DateRecord d = runtime_.utcDate();
    // With a four-digit year the text has 20 characters plus the terminator; snprintf would cut
    // anything longer than the buffer.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year, d.month, d.day,
                  d.hour, d.min, d.sec);
    return buf;
}

// Returns null on a platform other than these two, so the caller has to test the result.
std::unique_ptr<Store> availableStore(const DeviceInfo& device, Runtime& runtime, SystemUI& ui,
                                      const StoreSettings& settings) {
    if (device.platformName == "Android")
        return std::make_unique<SimulatedStore>(runtime, ui, StoreKind::Google, settings);
    if (device.platformName == "iPhone OS")
        return std::make_unique<SimulatedStore>(runtime, ui, StoreKind::Apple, settings);
    return nullptr;
}

// ---------------------------------------------------------------- tests

std::vector<ScriptedStore::Call> ScriptedStore::callsNamed(const std::string& name) const {
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}

// Unlike the simulated store, this delivers nothing by itself; transactions come only from
// emitTransaction.
void ScriptedStore::init(TransactionListener listener) {
    calls.push_back({"init", json::object()});
    listener_ = std::move(listener);
    active_ = true;
}

void ScriptedStore::purchase(const std::string& productId) {
    calls.push_back({"purchase", {{"productId", productId}}});
}

void ScriptedStore::consumePurchase(const std::vector<std::string>& productIds) {
    calls.push_back({"consumePurchase", {{"productIds", productIds}}});
}

void ScriptedStore::restore() { calls.push_back({"restore", json::object()}); }

void ScriptedStore::loadProducts(const std::vector<std::string>& productIds,
                                 ProductsListener listener) {
    calls.push_back({"loadProducts", {{"productIds", productIds}}});
    // Queued even when empty, so the queue keeps one entry for each recorded loadProducts call.
    productRequests_.push_back(std::move(listener));
}

void ScriptedStore::finishTransaction(const StoreTransaction& transaction) {
    calls.push_back({"finishTransaction", {{"transaction", transaction.toJson()}}});
}

bool ScriptedStore::emitTransaction(const StoreTransaction& transaction) {
    // False tells the test that no listener was in place and the transaction went nowhere.
    if (!listener_) return false;
    TransactionListener listener = listener_;  // it may init the store again
    listener(transaction);
    return true;
}

// Answers the oldest waiting request. Two loadProducts calls need two emits, and an empty listener
// still uses one up.
bool ScriptedStore::emitProducts(const ProductsEvent& event) {
    if (productRequests_.empty()) return false;
    ProductsListener listener = std::move(productRequests_.front());
    // Taken off the queue before the call, so a listener that loads products again adds a new
    // request behind the rest.
    productRequests_.erase(productRequests_.begin());
    if (listener) listener(event);
    return true;
}

}  // namespace pf
