// The app stores: Google Play billing (version 3) on Android and the App Store
// on iOS, behind one interface.
//
// A store is started with a transaction listener; every purchase, restore,
// cancellation, failure and (on Google Play) consumption reaches the game as
// a transaction on that listener, on the event thread. The game tells the
// store when it is done with a transaction (finishTransaction); a purchase
// that is never finished is delivered again the next time the store starts.
//
// Receipts: Google Play gives the receipt as text with an identifier and a
// signature. The App Store gives binary receipt data, which reaches the game
// as the hexadecimal text of its bytes in blank-separated groups of four
// bytes between "<" and ">" ("<0a1b2c3d 4e5f>"); formatHexReceipt and
// parseHexReceipt convert between the two.
//
// Three implementations: the Store interface the game's billing plug-in
// wraps, SimulatedStore for the desktop (a purchase is a confirm dialog, the
// receipt is signed for the local game server) and ScriptedStore for tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/device.h"
#include "platform/runtime.h"
#include "platform/system_ui.h"

namespace pf {

using json = nlohmann::json;

enum class StoreKind { Google, Apple };

// The store's target name: "google" or "apple".
std::string storeTarget(StoreKind kind);

struct StoreTransaction {
    // "purchased", "restored", "cancelled", "failed", "consumed", "refunded",
    // "revoked"; the game treats any other state as an unknown event.
    std::string state;
    std::string productIdentifier;
    // Google Play: the purchase text. App Store: hex groups between "<" and ">".
    std::string receipt;
    std::string identifier;  // the transaction id
    std::string signature;   // Google Play only
    std::string date;        // UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::string errorType, errorString;  // set for failures and cancellations

    // The fields by their names, as the game's events carry them.
    json toJson() const;
};
using TransactionListener = std::function<void(const StoreTransaction&)>;

struct StoreProduct {
    std::string productIdentifier;
    std::string title;
    std::string description;
    std::string localizedPrice;  // the price as the store shows it
    double price = 0;
    json toJson() const;
};

struct ProductsEvent {
    std::vector<StoreProduct> products;         // the valid ones
    std::vector<std::string> invalidProducts;   // ids the store does not know
    bool isError = false;
    std::string errorType, errorString;
};
using ProductsListener = std::function<void(const ProductsEvent&)>;

class Store {
public:
    virtual ~Store() = default;

    virtual StoreKind kind() const = 0;
    std::string target() const { return storeTarget(kind()); }

    // Starts the store; every later transaction goes to listener. Unfinished
    // purchases of an earlier start are delivered again.
    virtual void init(TransactionListener listener) = 0;
    // True once init has run.
    virtual bool isActive() const = 0;
    virtual bool canMakePurchases() const = 0;
    virtual bool canLoadProducts() const = 0;

    virtual void purchase(const std::string& productId) = 0;
    // Google Play: each owned product of the list is consumed and answered
    // with a "consumed" transaction. The App Store has no consumption: the
    // call does nothing there.
    virtual void consumePurchase(const std::vector<std::string>& productIds) = 0;
    // Earlier purchases the store still holds come back as "restored".
    virtual void restore() = 0;
    virtual void loadProducts(const std::vector<std::string>& productIds,
                              ProductsListener listener) = 0;
    // Tells the store the game is done with the transaction.
    virtual void finishTransaction(const StoreTransaction& transaction) = 0;
};

// ------------------------------------------------------------------ receipts

// "<0a1b2c3d 4e5f>": lowercase hex, four bytes to a group, one blank between
// groups; "<>" for no bytes.
std::string formatHexReceipt(const std::string& bytes);
// The bytes of a text in that form (upper or lower case, any blanks between
// digit pairs); nullopt when it is not one.
std::optional<std::string> parseHexReceipt(const std::string& text);

// The receipt text that the local game server verifies:
//     <base64 of the JSON payload>.<lowercase hex HMAC-SHA256(key, that base64 text)>
// with the payload {"product_id", "transaction_id", "platform"}.
std::string signedReceipt(const std::string& key, const std::string& productId,
                          const std::string& transactionId, const std::string& platform);

// ------------------------------------------------------------------ desktop

struct StoreSettings {
    // HMAC key of the receipts; the local game server's `store_key`.
    std::string verificationKey;
};

// The desktop's store. A purchase asks the user in an in-window alert titled
// with the product id ("購入" / "キャンセル") and answers "purchased" with a
// signed receipt, or "cancelled". Owned products (purchased, not yet
// consumed) can be consumed on Google Play and are what restore gives back.
// Unfinished purchases are kept on this object and delivered again at the
// next init. Transactions reach the listener through Runtime::post.
class SimulatedStore : public Store {
public:
    // runtime and ui must outlive this object.
    SimulatedStore(Runtime& runtime, SystemUI& ui, StoreKind kind, StoreSettings settings);
    ~SimulatedStore() override;

    StoreKind kind() const override { return kind_; }
    void init(TransactionListener listener) override;
    bool isActive() const override { return active_; }
    bool canMakePurchases() const override { return true; }
    bool canLoadProducts() const override { return true; }
    // Ignored before init. The alert's id is in pendingAlert() while it is open.
    void purchase(const std::string& productId) override;
    void consumePurchase(const std::vector<std::string>& productIds) override;
    void restore() override;
    // Every non-empty id is a valid product titled with its id.
    void loadProducts(const std::vector<std::string>& productIds,
                      ProductsListener listener) override;
    void finishTransaction(const StoreTransaction& transaction) override;

    // The platform name written into receipts: "Android" or "iPhone OS".
    std::string platformName() const;
    // Every product id the game asked to consume, and every transaction it
    // finished, in order.
    const std::vector<std::string>& consumed() const { return consumed_; }
    const std::vector<StoreTransaction>& finished() const { return finished_; }
    // Purchases delivered but not yet finished.
    const std::vector<StoreTransaction>& unfinished() const { return unfinished_; }
    // The open purchase dialog, 0 when none.
    AlertId pendingAlert() const { return alert_; }

private:
    void answerPurchase(const std::string& productId, bool confirmed);
    void deliver(StoreTransaction transaction);
    std::string newTransactionId() const;
    std::string nowUtc() const;

    Runtime& runtime_;
    SystemUI& ui_;
    StoreKind kind_;
    StoreSettings settings_;
    TransactionListener listener_;
    bool active_ = false;
    AlertId alert_ = 0;
    std::vector<StoreTransaction> owned_;
    std::vector<StoreTransaction> unfinished_;
    std::vector<StoreTransaction> finished_;
    std::vector<std::string> consumed_;
    // Posted tasks and alert answers check this, so none reaches a store
    // that has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The store of the platform the device reports: Google Play for "Android",
// the App Store for "iPhone OS", as desktop simulators; null elsewhere.
std::unique_ptr<Store> availableStore(const DeviceInfo& device, Runtime& runtime, SystemUI& ui,
                                      const StoreSettings& settings);

// ------------------------------------------------------------------ tests

// A store for tests: records every call and answers only when told to.
class ScriptedStore : public Store {
public:
    explicit ScriptedStore(StoreKind kind = StoreKind::Google) : kind_(kind) {}

    struct Call {
        std::string name;  // the member function's name
        json args;         // its arguments by name
    };
    std::vector<Call> calls;
    // The calls of one name, in order.
    std::vector<Call> callsNamed(const std::string& name) const;

    bool purchasesAllowed = true;   // canMakePurchases()
    bool productsAvailable = true;  // canLoadProducts()

    StoreKind kind() const override { return kind_; }
    void init(TransactionListener listener) override;
    bool isActive() const override { return active_; }
    bool canMakePurchases() const override { return purchasesAllowed; }
    bool canLoadProducts() const override { return productsAvailable; }
    void purchase(const std::string& productId) override;
    void consumePurchase(const std::vector<std::string>& productIds) override;
    void restore() override;
    void loadProducts(const std::vector<std::string>& productIds,
                      ProductsListener listener) override;
    void finishTransaction(const StoreTransaction& transaction) override;

    // Calls the transaction listener at once; false before init.
    bool emitTransaction(const StoreTransaction& transaction);
    // Answers the oldest unanswered loadProducts; false when there is none.
    bool emitProducts(const ProductsEvent& event);

private:
    StoreKind kind_;
    bool active_ = false;
    TransactionListener listener_;
    std::vector<ProductsListener> productRequests_;
};

}  // namespace pf
