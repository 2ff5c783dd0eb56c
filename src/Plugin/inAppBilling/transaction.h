// Consumption deals: a ticket spend that survives an interrupted run.
//
// Before a spend ("item/consume_unmanaged.php") the caller makes a
// transaction id with new_ and writes the deal file "deal/<token>.json"
// with save; after a "success" answer it deletes the file with destroy. A
// deal file still there at the next start is sent by check to
// "deal/restore.php", and deleted when the answer says deletable true.
//
// The deal token becomes a file name, so only tokens of 1 to 128 ASCII
// letters, digits, "-" and "_" are accepted: with any other token no file
// is written (save returns kInvalidToken, and the caller must not post the
// spend) and none is deleted.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace game {

using json = nlohmann::json;

class App;

class Transaction {
public:
    static constexpr const char* dir = "deal";
    // save's results on which the caller must not post the spend: a token
    // that cannot name a deal file, and a deal file that could not be
    // written (nothing to restore from if the answer were lost).
    static constexpr int kInvalidToken = -2;
    static constexpr int kNotWritten = -2;

    explicit Transaction(App& app);

    // True for a text of 1 to 128 ASCII letters, digits, "-" and "_".
    static bool isValidDealToken(const json& dealToken);
    // "deal/" + token + ".json"
    static std::string dealFile(const std::string& dealToken);

    // The SHA-256 hex of: epoch seconds, count as at least nine digits
    // (zero-padded), the user id as text, a random whole number 0..1000000.
    // -1 when userInfoData has no id, or count is no number (nothing may be
    // spent before the count is known). (new is a C++ keyword.)
    json new_(const json& count);
    // Writes the deal file of dealToken: 0; -1 when it already exists (the
    // file is left as it was); kInvalidToken for a token isValidDealToken
    // refuses (nothing written); kNotWritten when the file could not be
    // written (the "deal" folder blocked, a full disk). A null transaction id throws
    // AssertionError("ERROR : not found transaction_id!"), a null token
    // "ERROR : not found deal_token!".
    int save(const json& transactionId, const json& dealToken);
    // Deletes the deal file of dealToken (a refused token deletes nothing).
    void destroy(const json& dealToken);
    // Creates the "deal" folder when it is missing; otherwise sends every
    // deal file in it (all names but "", ".", "..", ".DS_Store") to restore,
    // one request after another. Files that cannot be read or hold no JSON
    // object are left alone.
    void check();
    // Posts "deal/restore.php"; an answer with deletable exactly true
    // deletes the deal file of the answer's deal_token.
    void restore(const json& transactionId, const json& dealToken);

private:
    App& app_;
};

}  // namespace game
