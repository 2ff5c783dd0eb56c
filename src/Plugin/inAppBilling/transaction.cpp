/*
 * Keeps one small JSON file on disk per open spend, so that a later run can report it to the
 * server again. new_ makes the id, save writes the file under the deal token, and destroy removes
 * it; the folder itself is the list of open deals, as nothing about them is held in memory. save
 * and destroy both pass the token through isValidDealToken before it becomes a path. check hands
 * the deals it can read to restore, whose answer may lead back to destroy.
 */
#include "Plugin/inAppBilling/transaction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "Module/vxutil/vxutil.h"
#include "platform/crypto.h"
#include "Module/lib/Lib.h"
#include "Module/qnetwork/qnetwork.h"

namespace game {

namespace {

bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

Transaction::Transaction(App& app) : app_(app) {}

bool Transaction::isValidDealToken(const json& dealToken) {
    if (!dealToken.is_string()) return false;
    const auto& token = dealToken.get_ref<const std::string&>();
    // size counts bytes. As isTokenChar lets in neither "/" nor ".", an accepted token cannot
    // point outside the folder or change the extension.
    if (token.empty() || token.size() > 128) return false;
    for (char c : token)
        if (!isTokenChar(c)) return false;
    return true;
}

std::string Transaction::dealFile(const std::string& dealToken) {
    return std::string(dir) + "/" + dealToken + ".json";
}

json Transaction::new_(const json& count) {
    const json* uid = convert::member(app_.userInfoData, "id");
    // The count comes from the server: read leniently, and kept within what
    // a whole number can hold before it is padded to nine digits.
    const std::optional<json> number = convert::toNumber(count);
    if (!uid || !number) return -1;
    // The clamp keeps large counts inside the range of long long for the cast below. A count of 42
    // becomes "000000042"; a longer one keeps all its digits, at most 20 characters with the sign,
    // which padded has room for.
    const double n = std::clamp(number->get<double>(), -1e18, 1e18);
    char padded[32];
    std::snprintf(padded, sizeof padded, "%09lld", static_cast<long long>(n));
    const std::string seconds = std::to_string(static_cast<long long>(std::floor(app_.runtime.epochSeconds())));
    const std::string text =
        seconds + padded + vxutil::tostring(*uid) + std::to_string(app_.runtime.randomInt(0, 1000000));
    return pf::crypto::sha256Hex(text);
}

int Transaction::save(const json& transactionId, const json& dealToken) {
    gameAssert(convert::present(transactionId), "ERROR : not found transaction_id!");
    gameAssert(convert::present(dealToken), "ERROR : not found deal_token!");
    if (!isValidDealToken(dealToken)) {
        app_.print("transaction: refused deal token");
        return kInvalidToken;
    }
    const std::string file = dealFile(dealToken.get<std::string>());
    // A file already there stands for a spend still open under this token; writing over it would
    // lose its transaction id.
    if (app_.files.exists(file, pf::BaseDir::Documents)) return -1;
    const json deal = {{"transaction_id", transactionId}, {"deal_token", dealToken}};
    if (!app_.lib.writeText(file, deal.dump())) {
        app_.print("transaction: the deal file could not be written");
        return kNotWritten;
    }
    return 0;
}

void Transaction::destroy(const json& dealToken) {
    if (!isValidDealToken(dealToken)) {
        app_.print("transaction: refused deal token");
        return;
    }
    app_.lib.deleteDocument(dealFile(dealToken.get<std::string>()));
}

void Transaction::check() {
    if (!app_.lib.existsDirectory(std::string(dir))) {
        app_.lib.createDirectory(std::string(dir));
        return;
    }
    for (const std::string& name : app_.files.list(dir, pf::BaseDir::Documents)) {
        if (name.empty() || name == "." || name == ".." || name == ".DS_Store") continue;
        app_.print("Found file: " + name);
        auto text = app_.lib.readText(std::string(dir) + "/" + name);
        if (!text) continue;
        const json deal = convert::decodeRecord(*text);
        if (!deal.is_object()) continue;
        restore(deal.value("transaction_id", json()), deal.value("deal_token", json()));
    }
}

void Transaction::restore(const json& transactionId, const json& dealToken) {
    const json fields = {{"transaction_id", transactionId}, {"deal_token", dealToken}};
    app_.qnetwork.signedCall("deal/restore.php", fields,
                          [this](const json& answer) {
                              app_.print(answer);
                              if (!answer.is_object()) return;
                              auto deletable = answer.find("deletable");
                              // Compared as JSON values, so the number 1 or the text "true" does
                              // not count and the file stays.
                              if (deletable == answer.end() || *deletable != true) return;
                              // The token comes from the answer, not from the request. Without
                              // one, null reaches destroy, which refuses it.
                              destroy(answer.value("deal_token", json()));
                          });
}

}  // namespace game
