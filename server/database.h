// The server's storage: players, their tickets and the one-time records
// (deals, grants, bonus codes, purchases) in one SQLite file (WAL mode).
// Changes go through one writing connection, one operation at a time, and
// every change to a ticket count is a single transaction that also writes a
// ledger row. Lookups run on a pool of reading connections beside it. Each
// connection keeps its prepared statements, and a background thread
// checkpoints the WAL, so no request waits for a sync to disk.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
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
    // A database another program keeps locked is waited for `busyWait`;
    // an operation still blocked then throws DatabaseError, as does one
    // that waited five times that for its turn behind this server's writers.
    // Once the WAL holds `walRestartPages` pages (4 KiB each; 256 MiB by
    // default), writers wait a moment while it is made to start over: the
    // rarer, the fewer answers wait for it, the more disk the WAL takes.
    explicit Database(const std::string& path,
                      std::chrono::milliseconds busyWait = std::chrono::milliseconds(1000),
                      int walRestartPages = 65536);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Player createPlayer(const std::string& tokenHash, std::int64_t startItem, const DeviceInfo& device);
    // The player `uid` when `tokenHash` is the hash of its token, in one read.
    std::optional<Player> signedInPlayer(std::int64_t uid, const std::string& tokenHash);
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
    class Connection;
    class ReaderPool;
    // Writers take their turn for at most the busy wait.
    class WriteMutex {
    public:
        explicit WriteMutex(std::chrono::milliseconds wait) : wait_(wait) {}
        void lock();
        void unlock() { mutex_.unlock(); }

    private:
        std::timed_mutex mutex_;
        std::chrono::milliseconds wait_;
    };

    struct GroupedChange {
        const std::function<void()>* change;
        bool done = false;
        std::exception_ptr error;
    };
    void commitTogether(const std::function<void()>& change);
    void commitGroup(const std::vector<GroupedChange*>& group);

    void exec(const char* sql);
    void checkpointLoop(Connection& db);
    template <class F>
    auto transaction(F&& body);
    Player loadPlayer(std::int64_t uid);
    void changeItem(std::int64_t uid, std::int64_t delta, const std::string& reason);

    std::chrono::milliseconds busyWait_;
    int walRestartPages_;
    std::unique_ptr<Connection> writer_;
    Connection& db_;  // the writing connection
    WriteMutex mutex_;
    std::unique_ptr<ReaderPool> readers_;

    std::mutex groupMutex_;
    std::condition_variable groupDone_;
    std::vector<GroupedChange*> waiting_;
    bool groupRunning_ = false;

    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool checkpointDue_ = false;
    bool closing_ = false;
    std::thread checkpointer_;
};

}  // namespace gameserver
