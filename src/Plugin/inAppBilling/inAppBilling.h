// In-app billing: receipts and the store.
//
// InAppBilling formats a store receipt into the text the game server
// verifies, keeps each receipt in the documents folder "receipt" until the
// server has answered it, and re-sends receipt files left from an earlier
// run. It makes StoreWrappers and carries their transaction events:
//
//   "inAppBilling-purchase-transaction-finish"  phase "purchased",
//       "restored", "cancelled", "failed" or "unknown-event"; transaction
//       (the store's fields; none for "unknown-event"). A purchase with a
//       receipt also carries receipt (the formatted text) and receipt_file
//       (its file name in "receipt"): it has been saved by then.
//   "inAppBilling-purchase-finish"  phase "finished", data (the decoded
//       answer to a re-sent receipt).
//
// A receipt is the record of money paid. The wrapper saves it before it
// consumes the product or finishes the transaction with the store; when the
// save fails nothing is consumed or finished, so the store delivers the
// purchase again at its next start, and the event goes out as "failed". A
// receipt file is deleted only on an answer that settles it ("success", or
// `deletable` true for one that can never be granted); any other answer
// leaves it for the next start.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "platform/runtime.h"
#include "platform/store.h"

namespace game {

using json = nlohmann::json;

class App;

// One object over the platform's store: Google Play on "Android", the App
// Store on "iPhone OS", none elsewhere (where every call but consumeProducts
// and fetchProducts shows the "Notice" alert). Dispatches
// "inAppBilling-fetchProducts-finish" (phase "finished", validProducts,
// invalidProducts) on itself.
class StoreWrapper : public EventEmitter {
public:
    static constexpr double kAndroidStartDelayMs = 1000;

    // On a platform without a store, shows the "Notice" alert.
    explicit StoreWrapper(App& app);
    ~StoreWrapper() override;

    // Android: starts Google Play billing 1000 ms later; iOS: starts the App
    // Store at once when there is one; elsewhere the "Notice" alert.
    void init();
    void purchase(const std::string& storeProductId);
    // Android only; the store answers each consumption as a transaction.
    void consumeProducts(const std::vector<std::string>& storeProductIds);
    void restore();
    // When the store can load product information, asks for it; an error
    // is only logged.
    void fetchProducts(const std::vector<std::string>& storeProductIds);

    // What the store calls for each transaction (public for tests).
    void transactionListener(const pf::StoreTransaction& transaction);

private:
    bool isAndroid() const;
    bool isIOS() const;
    void notice();

    App& app_;
    pf::TimerId startTimer_ = 0;
    // The store's listener and loaded products check this, so none reaches
    // a wrapper that has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class InAppBilling : public EventEmitter {
public:
    static constexpr const char* dir = "receipt";

    explicit InAppBilling(App& app);

    // The receipt as the server verifies it on this device's platform:
    // iOS {"receipt-data": base64 of the hex groups' bytes}, Android
    // {"receipt", "identifier", "signature"} (JSON texts), elsewhere the
    // receipt unchanged. A missing receipt throws AssertionError("ERROR :
    // not found receiptData"); on Android a missing identifier or signature
    // "ERROR : not found identifier" / "ERROR : not found signature".
    std::string formatReceipt(const std::optional<std::string>& receipt,
                              const std::optional<std::string>& identifier = std::nullopt,
                              const std::optional<std::string>& signature = std::nullopt) const;
    // The bytes of an App Store receipt text: the first and last character
    // dropped, blanks removed, each pair of hex digits one byte (a pair that
    // is not hex is skipped, an odd last digit is read alone).
    static std::string receiptBytes(const std::string& hexReceipt);

    // Writes text to a new file in "receipt" (created when missing), named
    // by the time in whole seconds since 1970 (with "_2", "_3", ... when
    // that name is taken, or was handed out before in this run: a late
    // answer about an earlier receipt never meets a new one under its
    // name), and reads it back. The file's name ("1700000000.txt"), or
    // nullopt when it could not be saved.
    std::optional<std::string> saveReceipt(const std::string& text);
    // Deletes "receipt/" + fileName.
    void deleteReceipt(const std::string& fileName);
    // Whether a "store/purchase.php" answer settles the receipt it was sent
    // for: a JSON object whose result is "success" (granted now or before)
    // or that carries deletable true (it can never be granted). Any other
    // answer ("invalid token", "store key not configured", a proxy's page)
    // keeps the paid receipt for a re-send.
    static bool settles(const json& answer);
    // Deletes "receipt/" + fileName when answer settles it and the file
    // still holds sentText, the receipt the answer is about; otherwise the
    // file stays.
    void settleReceipt(const std::string& fileName, const std::string& sentText, const json& answer);
    // Posts the receipt file fileName to "store/purchase.php"; an empty or
    // unreadable file is deleted without a request. A missing name throws
    // AssertionError("ERROR : not found receiptPath").
    void pushUserProduct(const std::optional<std::string>& fileName);
    // Re-sends every receipt file (nothing before the account has an id;
    // creates "receipt" when it is missing). Hidden names (the leftovers of
    // an interrupted write) are skipped.
    void fetchUserProduct();

    // A new store wrapper. (new is a C++ keyword.)
    std::shared_ptr<StoreWrapper> new_();

private:
    App& app_;
    std::set<std::string> issued_;  // receipt names saveReceipt gave in this run
};

}  // namespace game
