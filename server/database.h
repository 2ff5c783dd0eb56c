// The server's storage: players, their tickets and the one-time records
// (deals, grants, bonus codes, purchases) in one SQLite file. Every
// operation runs under one mutex, and every change to a ticket count is a
// single transaction that also writes a ledger row.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace gameserver {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DeviceInfo {
    std::string appVer;
    std::string platform;
    std::string model;
    std::string platformVer;
    std::string deviceId;
};

struct Player {
    std::int64_t uid = 0;
    std::int64_t item = 0;          // tickets
    std::int64_t loginNum = 0;      // registrations and logins so far
    std::int64_t consumeCount = 0;  // tickets spent through deals so far
};

struct PurchaseRecord {
    std::string transactionId;
    int productId = 0;
    std::int64_t tickets = 0;
    std::int64_t createdAt = 0;
};

class Database {
public:
    // Opens (creating when needed) the database file and its tables. Throws
    // DatabaseError when the file cannot be opened or is not writable.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Player createPlayer(const std::string& tokenHash, std::int64_t startItem, const DeviceInfo& device);
    std::optional<Player> findPlayer(std::int64_t uid);
    bool tokenMatches(std::int64_t uid, const std::string& tokenHash);
    // Counts one more login and stores the device fields; nothing for an unknown uid.
    std::optional<Player> recordLogin(std::int64_t uid, const DeviceInfo& device);

    // A fresh, unspent deal token for the player.
    void addDeal(std::int64_t uid, const std::string& dealToken);

    enum class ConsumeOutcome { Spent, AlreadySpent, NotEnough, UnknownDeal };
    struct ConsumeResult {
        ConsumeOutcome outcome;
        Player player;  // after the call
    };
    // Spends one ticket on an open deal and opens `nextDealToken` in its place.
    // Without a ticket the deal is refused: the same deal may still be spent
    // by a later call, but a restore never spends it (below).
    ConsumeResult consumeDeal(std::int64_t uid, const std::string& dealToken,
                              const std::string& transactionId, const std::string& nextDealToken);

    enum class RestoreOutcome { SpentNow, AlreadySettled, VoidNoTickets, UnknownDeal, Refused };
    struct RestoreResult {
        RestoreOutcome outcome;
        Player player;
    };
    // Settles a deal whose answer the client never saw: an open deal is
    // spent now (or voided when there is no ticket to spend); a refused deal
    // is voided without spending (Refused), since the player was told no.
    RestoreResult restoreDeal(std::int64_t uid, const std::string& dealToken,
                              const std::string& transactionId);

    struct GrantResult {
        bool granted;  // false when (kind, key) was granted to this player before
        Player player;
    };
    // Adds `amount` tickets once per player per (kind, key): share types,
    // reward products, the review, bonus codes.
    GrantResult grantOnce(std::int64_t uid, const std::string& kind, const std::string& key,
                          std::int64_t amount);

    enum class PurchaseOutcome { Granted, Replayed, OtherPlayer };
    struct PurchaseResult {
        PurchaseOutcome outcome;
        Player player;
        int productId = 0;  // of the recorded purchase (the earlier one on a replay)
    };
    // Grants a verified purchase once per store transaction id.
    PurchaseResult recordPurchase(std::int64_t uid, const std::string& transactionId, int productId,
                                  const std::string& platform, std::int64_t tickets);
    std::vector<PurchaseRecord> purchasesOf(std::int64_t uid);
    struct PurchaseOwner {
        std::int64_t uid = 0;
        int productId = 0;
    };
    // Who a store transaction id was granted to, if anyone.
    std::optional<PurchaseOwner> purchaseByTransaction(const std::string& transactionId);

    void savePushRegistration(const std::string& id, const std::string& platform,
                              const std::string& language, const std::string& appVer);

private:
    class Statement;
    void exec(const char* sql);
    template <class F>
    auto transaction(F&& body);
    Player loadPlayer(std::int64_t uid);
    void changeItem(std::int64_t uid, std::int64_t delta, const std::string& reason);

    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

}  // namespace gameserver
