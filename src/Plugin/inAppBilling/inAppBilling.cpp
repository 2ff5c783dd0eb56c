/*
 * Carries a purchase from the store to the game's server by way of a file on disk. StoreWrapper
 * receives the store's transactions, has InAppBilling save the receipt, and then consumes,
 * announces and finishes the transaction. pushUserProduct sends a saved file to the server, and
 * settleReceipt deletes it once the answer settles it; fetchUserProduct does the same for files
 * still in the directory. The order matters throughout: the receipt must be on disk before the
 * store is told that the purchase is done.
 */
#include "Plugin/inAppBilling/inAppBilling.h"

#include <cmath>

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "platform/crypto.h"
#include "Module/lib/Lib.h"
#include "Module/qnetwork/qnetwork.h"

namespace game {

namespace {

// Gives -1 for any other character, which receiptBytes uses to drop the pair it stands in.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

json platformField(const App& app) { return app.device.platformName; }

}  // namespace

// ------------------------------------------------------------ store wrapper

StoreWrapper::StoreWrapper(App& app) : app_(app) {
    if (!isAndroid() && !isIOS()) notice();
}

// The store may still hold listeners that capture this; they check alive_ before using it. The
// start timer's callback makes no such check, so it has to be cancelled here.
StoreWrapper::~StoreWrapper() {
    *alive_ = false;
    if (startTimer_) app_.runtime.cancel(startTimer_);
}

bool StoreWrapper::isAndroid() const { return app_.device.platformName == "Android"; }
bool StoreWrapper::isIOS() const { return app_.device.platformName == "iPhone OS"; }

void StoreWrapper::notice() {
    app_.systemUI.showAlert("Notice", "In-app Billing are not supported in the Quelmo Simulator.", {"OK"});
}

void StoreWrapper::init() {
    std::weak_ptr<bool> alive = alive_;
    auto listener = [this, alive](const pf::StoreTransaction& tx) {
        auto a = alive.lock();
        if (a && *a) transactionListener(tx);
    };
    if (isAndroid()) {
        // A second init during the delay restarts the wait, so one timer at most is pending.
        if (startTimer_) app_.runtime.cancel(startTimer_);
        startTimer_ = app_.runtime.performWithDelay(kAndroidStartDelayMs, [this, listener](const pf::TimerEvent&) {
            // Cleared first, so that neither the destructor nor another init cancels a timer that
            // has already fired.
            startTimer_ = 0;
            if (app_.store) app_.store->init(listener);
        });
    } else if (isIOS()) {
        if (app_.store) app_.store->init(listener);
    } else {
        notice();
    }
}

void StoreWrapper::purchase(const std::string& storeProductId) {
    if ((isAndroid() || isIOS()) && app_.store)
        app_.store->purchase(storeProductId);
    else if (!isAndroid() && !isIOS())
        notice();
}

void StoreWrapper::consumeProducts(const std::vector<std::string>& storeProductIds) {
    // Consuming is an Android step; elsewhere this does nothing and gives no notice.
    if (isAndroid() && app_.store) app_.store->consumePurchase(storeProductIds);
}

void StoreWrapper::restore() {
    if ((isAndroid() || isIOS()) && app_.store)
        app_.store->restore();
    else if (!isAndroid() && !isIOS())
        notice();
}

void StoreWrapper::fetchProducts(const std::vector<std::string>& storeProductIds) {
    // No finish event follows in this case, nor after a load error, which is just printed. A
    // caller must not wait for the event without a limit.
    if (!app_.store || !app_.store->canLoadProducts()) return;
    std::weak_ptr<bool> alive = alive_;
    app_.store->loadProducts(storeProductIds, [this, alive](const pf::ProductsEvent& e) {
        auto a = alive.lock();
        if (!a || !*a) return;
        if (e.isError) {
            app_.print("fetchProducts error", e.errorType, e.errorString);
            return;
        }
        json valid = json::array();
        for (const auto& p : e.products) valid.push_back(p.toJson());
        dispatchEvent(json{{"name", "inAppBilling-fetchProducts-finish"},
                           {"phase", "finished"},
                           {"validProducts", valid},
                           {"invalidProducts", e.invalidProducts}});
    });
}

// Saves the receipt, consumes the product, tells the listeners and finishes the transaction, in
// that order. Each step gives up a way to get the purchase again, so none may move ahead of the
// save.
void StoreWrapper::transactionListener(const pf::StoreTransaction& tx) {
    // Purchase events go out through the billing module, which outlives a replaced wrapper;
    // fetchProducts dispatches on the wrapper itself.
    InAppBilling& billing = app_.inAppBilling;
    json event = {{"name", "inAppBilling-purchase-transaction-finish"}};
    const std::string& state = tx.state;
    if (state == "purchased") {
        if (!tx.receipt.empty()) {
            // Saved before anything is consumed or finished: the file is
            // what makes the purchase reach the server in the end.
            const std::string formatted = billing.formatReceipt(tx.receipt, tx.identifier, tx.signature);
            const std::optional<std::string> file = billing.saveReceipt(formatted);
            // Returning here skips both consumeProducts and finishTransaction, so the transaction
            // stays open at the store. Listeners hear "failed" although the store reported a
            // purchase.
            if (!file) {
                app_.print("inAppBilling: the receipt could not be saved; the store delivers it again");
                billing.dispatchEvent(json{{"name", "inAppBilling-purchase-transaction-finish"},
                                           {"phase", "failed"},
                                           {"transaction", tx.toJson()}});
                return;
            }
            event["receipt"] = formatted;
            event["receipt_file"] = *file;
        }
        if (isAndroid()) consumeProducts({tx.productIdentifier});
        event["phase"] = "purchased";
        event["transaction"] = tx.toJson();
    } else if (state == "restored" || state == "cancelled" || state == "failed") {
        event["phase"] = state;
        event["transaction"] = tx.toJson();
    } else {
        event["phase"] = "unknown-event";
    }
    // A listener may replace the store wrapper (and so destroy this one)
    // while it handles the event: nothing of this object is used after it.
    App& app = app_;
    billing.dispatchEvent(event);
    if (app.store) app.store->finishTransaction(tx);
}

// ------------------------------------------------------------ billing module

InAppBilling::InAppBilling(App& app) : app_(app) {}

// Turns a bracketed hex dump into raw bytes: "<4a6f 686e>" loses its first and last character and
// its blanks, and "4a6f686e" becomes the four bytes of "John". The outer characters are dropped
// whatever they are, so text without brackets would lose two digits. Two characters or fewer give
// an empty result.
std::string InAppBilling::receiptBytes(const std::string& hexReceipt) {
    std::string digits;
    if (hexReceipt.size() > 2) {
        for (std::size_t i = 1; i + 1 < hexReceipt.size(); ++i)
            if (hexReceipt[i] != ' ') digits.push_back(hexReceipt[i]);
    }
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = hexDigit(digits[i]);
        // "<4a6>" gives the bytes 0x4a and 0x06.
        if (i + 1 == digits.size()) {  // an odd last digit, read alone
            if (high >= 0) bytes.push_back(static_cast<char>(high));
            break;
        }
        const int low = hexDigit(digits[i + 1]);
        // A pair with a character that is not hex is left out whole; the pairs after it keep their
        // alignment.
        if (high >= 0 && low >= 0) bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// Builds the text that is saved and later sent unchanged as the "receipt" field. The assertions
// test presence, so an empty string passes; transactionListener always hands over strings, and
// they concern other callers. Off the two platforms the receipt is returned as it is.
std::string InAppBilling::formatReceipt(const std::optional<std::string>& receipt,
                                        const std::optional<std::string>& identifier,
                                        const std::optional<std::string>& signature) const {
    const std::string& platform = app_.device.platformName;
    if (platform == "iPhone OS") {
        gameAssert(receipt.has_value(), "ERROR : not found receiptData");
        return json{{"receipt-data", pf::crypto::base64Encode(receiptBytes(*receipt))}}.dump();
    }
    if (platform == "Android") {
        gameAssert(receipt.has_value(), "ERROR : not found receiptData");
        gameAssert(identifier.has_value(), "ERROR : not found identifier");
        gameAssert(signature.has_value(), "ERROR : not found signature");
        return json{{"receipt", *receipt}, {"identifier", *identifier}, {"signature", *signature}}.dump();
    }
    return receipt.value_or("");
}

std::optional<std::string> InAppBilling::saveReceipt(const std::string& text) {
    if (!app_.lib.existsDirectory(std::string(dir))) app_.lib.createDirectory(std::string(dir));
    const std::string seconds =
        std::to_string(static_cast<long long>(std::floor(app_.runtime.epochSeconds())));
    std::string name = seconds + ".txt";
    // Two receipts in second 1000 become "1000.txt" and "1000_2.txt". issued_ also blocks names
    // whose file is already deleted, so a late answer for an old receipt cannot meet a new one
    // under the same name in this run.
    for (int n = 2; issued_.count(name) || app_.files.exists(std::string(dir) + "/" + name, pf::BaseDir::Documents);
         ++n)
        name = seconds + "_" + std::to_string(n) + ".txt";
    // Marked before writing, so a failed write uses the name up as well.
    issued_.insert(name);
    const std::string path = std::string(dir) + "/" + name;
    // The file read back is the proof that the receipt is on disk.
    if (!app_.lib.writeText(path, text) || app_.lib.readText(path) != text) return std::nullopt;
    return name;
}

void InAppBilling::deleteReceipt(const std::string& fileName) {
    app_.lib.deleteDocument(fileName, std::string(dir));
}

// Either sign is enough: an answer with another result still settles the receipt when deletable is
// true. It must be the JSON boolean, as the text "true" and the number 1 do not compare equal to
// it. An answer that is not an object settles nothing.
bool InAppBilling::settles(const json& answer) {
    if (!answer.is_object()) return false;
    auto result = answer.find("result");
    auto deletable = answer.find("deletable");
    return (result != answer.end() && *result == "success") ||
           (deletable != answer.end() && *deletable == true);
}

void InAppBilling::settleReceipt(const std::string& fileName, const std::string& sentText,
                                 const json& answer) {
    if (!settles(answer)) {
        app_.print("inAppBilling: the answer does not settle the receipt; it stays", fileName);
        return;
    }
    // The answer arrives later than the sending, so the file is compared with the text that was
    // sent. A missing file differs too and is left alone.
    if (app_.lib.readText(std::string(dir) + "/" + fileName) != sentText) {
        app_.print("inAppBilling: the receipt file holds another receipt now; it stays", fileName);
        return;
    }
    deleteReceipt(fileName);
}

void InAppBilling::pushUserProduct(const std::optional<std::string>& fileName) {
    gameAssert(fileName.has_value(), "ERROR : not found receiptPath");
    const std::string name = *fileName;
    const std::optional<std::string> text = app_.lib.readText(std::string(dir) + "/" + name);
    // With nothing to send, the file is deleted and neither a request nor an event follows.
    if (!text || text->empty()) {
        deleteReceipt(name);
        return;
    }
    const json fields = {{"receipt", *text}, {"platform", platformField(app_)}};
    // The callback takes copies of the name and text, because the locals are gone by the time the
    // answer comes.
    app_.qnetwork.signedCall("store/purchase.php", fields,
                          [this, name, sent = *text](const json& decoded) {
                              // An unreadable answer becomes null, which does not settle the
                              // receipt. The event still goes out, with null data, so listeners
                              // learn that the attempt is over.
                              const json answer = decoded.is_discarded() ? json() : decoded;
                              settleReceipt(name, sent, answer);
                              dispatchEvent(json{{"name", "inAppBilling-purchase-finish"},
                                                 {"phase", "finished"},
                                                 {"data", answer}});
                          });
}

void InAppBilling::fetchUserProduct() {
    // Without a user id nothing is sent, and the files wait for a later call.
    if (!convert::member(app_.userInfoData, "id")) return;
    if (!app_.lib.existsDirectory(std::string(dir))) {
        app_.lib.createDirectory(std::string(dir));
        // A directory made just now holds no receipts.
        return;
    }
    // Starts one request per file without waiting for the answers. A file that is not settled is
    // sent again on the next call.
    for (const std::string& name : app_.files.list(dir, pf::BaseDir::Documents)) {
        if (name.empty() || name.front() == '.') continue;
        pushUserProduct(name);
    }
}

// The new wrapper gets no transactions until its init has registered the listener.
std::shared_ptr<StoreWrapper> InAppBilling::new_() { return std::make_shared<StoreWrapper>(app_); }

}  // namespace game
