#include "database.h"

#include "crypto_util.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <utility>

namespace gameserver {
namespace {

// WAL pages after which the checkpoint thread copies them into the database.
constexpr int kCheckpointPages = 1000;

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players (
    uid           INTEGER PRIMARY KEY AUTOINCREMENT,
    token_hash    TEXT    NOT NULL,
    item          INTEGER NOT NULL CHECK (item >= 0),
    login_num     INTEGER NOT NULL DEFAULT 0,
    consume_count INTEGER NOT NULL DEFAULT 0,
    app_ver       TEXT,
    platform      TEXT,
    model         TEXT,
    platform_ver  TEXT,
    device_id     TEXT,
    created_at    INTEGER NOT NULL,
    last_login_at INTEGER NOT NULL
);
-- state: 'open' (handed out), 'refused' (a spend was refused for want of a
-- ticket; a later spend may still take one, a restore never does),
-- 'spent' (a ticket was taken for it), 'void' (settled by a restore
-- without taking a ticket)
CREATE TABLE IF NOT EXISTS deals (
    deal_token     TEXT    PRIMARY KEY,
    uid            INTEGER NOT NULL REFERENCES players(uid),
    state          TEXT    NOT NULL DEFAULT 'open',
    transaction_id TEXT,
    created_at     INTEGER NOT NULL,
    settled_at     INTEGER
);
CREATE TABLE IF NOT EXISTS grants (
    uid        INTEGER NOT NULL REFERENCES players(uid),
    kind       TEXT    NOT NULL,
    key        TEXT    NOT NULL,
    amount     INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (uid, kind, key)
);
CREATE TABLE IF NOT EXISTS purchases (
    transaction_id TEXT    PRIMARY KEY,
    uid            INTEGER NOT NULL REFERENCES players(uid),
    product_id     INTEGER NOT NULL,
    platform       TEXT,
    tickets        INTEGER NOT NULL,
    created_at     INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ledger (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    uid        INTEGER NOT NULL REFERENCES players(uid),
    delta      INTEGER NOT NULL,
    reason     TEXT    NOT NULL,
    item_after INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS push_registrations (
    id         TEXT PRIMARY KEY,
    platform   TEXT,
    language   TEXT,
    app_ver    TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
)sql";

}  // namespace

// One SQLite connection and the statements prepared on it, kept for reuse.
// Used by one thread at a time (the write mutex, a reader lease or the
// checkpoint thread see to that), so SQLite's own locking is left out.
class Database::Connection {
public:
    enum class Role { Writer, Reader, Checkpointer };

    Connection(const std::string& path, std::chrono::milliseconds busyWait, Role role) {
        int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw DatabaseError("cannot open database " + path + ": " + message);
        }
        try {
            if (sqlite3_db_readonly(db_, "main") == 1) throw DatabaseError("the file is read-only");
            sqlite3_busy_timeout(db_, static_cast<int>(busyWait.count()));
            // No memory map: SQLite unmaps the whole file in every connection
            // whose next read follows another connection's commit, and each
            // unmap stops every thread of the server to flush its mappings.
            if (role == Role::Writer) {
                // WAL with synchronous=NORMAL survives a crash of the server; only a
                // power cut can lose the last commits, which is fine for a local server.
                exec("PRAGMA journal_mode=WAL");
                exec("PRAGMA synchronous=NORMAL");
                // The WAL file is not cut back when it starts over: cutting
                // hundreds of MiB off it took the writer some 180 ms, during
                // which no change was answered. Its size stays bounded by
                // the restart below, and the file goes when the server stops.
                exec("PRAGMA foreign_keys=ON");
                exec(kSchema);
            } else if (role == Role::Reader) {
                exec("PRAGMA query_only=ON");
            } else {
                // A connection opens the WAL only with its first read; until
                // then a checkpoint on it does nothing.
                exec("SELECT count(*) FROM sqlite_master");
            }
        } catch (const DatabaseError& e) {
            sqlite3_close(db_);
            db_ = nullptr;
            throw DatabaseError("cannot use database " + path + ": " + e.what());
        }
    }
    ~Connection() {
        for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    operator sqlite3*() const { return db_; }

    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            throw DatabaseError(message);
        }
    }

    // The statement of `sql`, prepared once; a second use of the same text
    // while the first is still running gets a statement of its own.
    sqlite3_stmt* take(const char* sql, bool& cached) {
        auto it = cache_.find(sql);
        if (it != cache_.end() && !it->second.inUse) {
            it->second.inUse = true;
            cached = true;
            return it->second.stmt;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            throw DatabaseError(std::string("database: ") + sqlite3_errmsg(db_));
        }
        cached = it == cache_.end();
        if (cached) cache_.emplace(sql, Entry{stmt, true});
        return stmt;
    }
    void give(sqlite3_stmt* stmt, bool cached) {
        if (!cached) {
            sqlite3_finalize(stmt);
            return;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (auto& [sql, entry] : cache_) {
            if (entry.stmt == stmt) entry.inUse = false;
        }
    }

private:
    struct Entry {
        sqlite3_stmt* stmt;
        bool inUse;
    };
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Entry> cache_;
};

// Reading connections, lent out one operation at a time.
class Database::ReaderPool {
public:
    ReaderPool(const std::string& path, std::chrono::milliseconds busyWait, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            all_.push_back(std::make_unique<Connection>(path, busyWait, Connection::Role::Reader));
            free_.push_back(all_.back().get());
        }
    }

    class Lease {
    public:
        Lease(ReaderPool& pool, Connection* c) : pool_(pool), c_(c) {}
        ~Lease() { pool_.giveBack(c_); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& operator*() const { return *c_; }

    private:
        ReaderPool& pool_;
        Connection* c_;
    };

    Lease lease() {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [this] { return !free_.empty(); });
        Connection* c = free_.back();
        free_.pop_back();
        return Lease(*this, c);
    }

private:
    void giveBack(Connection* c) {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(c);
        }
        freed_.notify_one();
    }

    std::vector<std::unique_ptr<Connection>> all_;
    std::vector<Connection*> free_;
    std::mutex mutex_;
    std::condition_variable freed_;
};

// A prepared statement of a connection, reset for its next use when it goes.
class Database::Statement {
public:
    Statement(Connection& db, const char* sql) : db_(db), stmt_(db.take(sql, cached_)) {}
    ~Statement() { db_.give(stmt_, cached_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& bind(int index, const std::string& value) {
        check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    // True while there is a row to read.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw DatabaseError(std::string("database: ") + sqlite3_errmsg(db_));
    }
    void run() {
        while (step()) {
        }
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) {
        const unsigned char* data = sqlite3_column_text(stmt_, column);
        return data ? std::string(reinterpret_cast<const char*>(data),
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw DatabaseError(std::string("database: ") + sqlite3_errmsg(db_));
    }
    Connection& db_;
    bool cached_ = false;
    sqlite3_stmt* stmt_ = nullptr;
};

void Database::WriteMutex::lock() {
    if (!mutex_.try_lock_for(wait_)) throw DatabaseError("database: busy (no turn to write)");
}

namespace {
// SQLite counts its allocations under one process-wide mutex unless told
// not to, which every thread of a busy server then waits on. Only possible
// before SQLite's first use in the process; later it changes nothing.
const bool kSqliteConfigured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
}();
}  // namespace

Database::Database(const std::string& path, std::chrono::milliseconds busyWait, int walRestartPages)
    : busyWait_(busyWait),
      walRestartPages_(walRestartPages),
      writer_(std::make_unique<Connection>(path, busyWait, Connection::Role::Writer)),
      db_(*writer_),
      // Writers of this server always finish, but a disk busy with other
      // work can slow a commit: a writer waits longer for its turn than for
      // a lock another program holds.
      mutex_(busyWait * 5) {
    const std::size_t readers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 16);
    readers_ = std::make_unique<ReaderPool>(path, busyWait, readers);
    // Checkpoints run on their own thread: the commit that fills the WAL
    // only wakes it, and no request waits for the sync to disk.
    sqlite3_wal_hook(
        db_,
        [](void* self, sqlite3*, const char*, int pages) {
            if (pages >= kCheckpointPages) {
                auto* database = static_cast<Database*>(self);
                {
                    std::lock_guard<std::mutex> lock(database->checkpointMutex_);
                    database->checkpointDue_ = true;
                }
                database->checkpointWake_.notify_one();
            }
            return SQLITE_OK;
        },
        this);
    // Opened here so that a database it cannot use stops the start.
    auto checkpointDb = std::make_unique<Connection>(path, busyWait, Connection::Role::Checkpointer);
    checkpointer_ = std::thread([this, db = std::move(checkpointDb)] { checkpointLoop(*db); });
}

Database::~Database() {
    {
        std::lock_guard<std::mutex> lock(checkpointMutex_);
        closing_ = true;
    }
    checkpointWake_.notify_one();
    if (checkpointer_.joinable()) checkpointer_.join();
}

void Database::checkpointLoop(Connection& db) {
    std::unique_lock<std::mutex> lock(checkpointMutex_);
    for (;;) {
        checkpointWake_.wait(lock, [this] { return checkpointDue_ || closing_; });
        if (closing_) return;
        checkpointDue_ = false;
        lock.unlock();
        // PASSIVE copies what it can without waiting for readers or the writer.
        int walPages = 0, copied = 0;
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &walPages, &copied);
        // The WAL starts over only once all of it is in the database, a
        // moment steady writing never leaves. When it has grown long, the
        // few pages written since are copied while writers wait their turn,
        // and the next writer starts it over.
        // Still PASSIVE: waiting for readers here would hold up every writer.
        if (walPages >= walRestartPages_) {
            try {
                std::lock_guard writers(mutex_);
                for (int attempt = 0; attempt < 3; ++attempt) {
                    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &walPages, &copied) !=
                            SQLITE_OK ||
                        copied >= walPages) {
                        break;
                    }
                }
            } catch (const DatabaseError&) {
                // no turn to write: next time
            }
        }
        // Until a writer starts the WAL over, every commit reports it full.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lock.lock();
    }
}

void Database::exec(const char* sql) { db_.exec(sql); }

// Group commit: the first caller to find no commit under way runs every
// change waiting by then in one transaction, while the others wait for it.
// Each caller returns only once its change is committed (or throws its error).
void Database::commitTogether(const std::function<void()>& change) {
    GroupedChange mine{&change, false, nullptr};
    std::unique_lock<std::mutex> lock(groupMutex_);
    waiting_.push_back(&mine);
    while (!mine.done) {
        if (groupRunning_) {
            groupDone_.wait(lock);
            continue;
        }
        groupRunning_ = true;
        std::vector<GroupedChange*> group;
        group.swap(waiting_);
        lock.unlock();
        commitGroup(group);
        lock.lock();
        for (GroupedChange* c : group) c->done = true;
        groupRunning_ = false;
        groupDone_.notify_all();
    }
    if (mine.error) std::rethrow_exception(mine.error);
}

void Database::commitGroup(const std::vector<GroupedChange*>& group) {
    bool begun = false;
    try {
        std::lock_guard lock(mutex_);
        try {
            Statement(db_, "BEGIN IMMEDIATE").run();
            begun = true;
            // A failed statement undoes only its own change.
            for (GroupedChange* c : group) {
                try {
                    (*c->change)();
                } catch (const DatabaseError&) {
                    c->error = std::current_exception();
                }
            }
            Statement(db_, "COMMIT").run();
        } catch (...) {
            if (begun) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (...) {
        for (GroupedChange* c : group) c->error = std::current_exception();
    }
}

template <class F>
auto Database::transaction(F&& body) {
    Statement(db_, "BEGIN IMMEDIATE").run();
    try {
        auto result = body();
        Statement(db_, "COMMIT").run();
        return result;
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

Player Database::loadPlayer(std::int64_t uid) {
    Statement st(db_, "SELECT item, login_num, consume_count FROM players WHERE uid = ?");
    st.bind(1, uid);
    if (!st.step()) throw DatabaseError("no player " + std::to_string(uid));
    return Player{uid, st.integer(0), st.integer(1), st.integer(2)};
}

void Database::changeItem(std::int64_t uid, std::int64_t delta, const std::string& reason) {
    Statement update(db_, "UPDATE players SET item = item + ? WHERE uid = ?");
    update.bind(1, delta).bind(2, uid).run();
    Statement ledger(db_,
                     "INSERT INTO ledger (uid, delta, reason, item_after, created_at) "
                     "SELECT uid, ?, ?, item, ? FROM players WHERE uid = ?");
    ledger.bind(1, delta).bind(2, reason).bind(3, now()).bind(4, uid).run();
}

Player Database::createPlayer(const std::string& tokenHash, std::int64_t startItem,
                              const DeviceInfo& device) {
    std::lock_guard lock(mutex_);
    return transaction([&] {
        Statement st(db_,
                     "INSERT INTO players (token_hash, item, login_num, app_ver, platform, model, "
                     "platform_ver, device_id, created_at, last_login_at) "
                     "VALUES (?, 0, 1, ?, ?, ?, ?, ?, ?, ?)");
        std::int64_t t = now();
        st.bind(1, tokenHash).bind(2, device.appVer).bind(3, device.platform).bind(4, device.model);
        st.bind(5, device.platformVer).bind(6, device.deviceId).bind(7, t).bind(8, t).run();
        std::int64_t uid = sqlite3_last_insert_rowid(db_);
        if (startItem != 0) changeItem(uid, startItem, "start");
        return loadPlayer(uid);
    });
}

std::optional<Player> Database::signedInPlayer(std::int64_t uid, const std::string& tokenHash) {
    auto reader = readers_->lease();
    Statement st(*reader, "SELECT token_hash, item, login_num, consume_count FROM players WHERE uid = ?");
    st.bind(1, uid);
    if (!st.step() || !crypto::equalConstantTime(st.text(0), tokenHash)) return std::nullopt;
    return Player{uid, st.integer(1), st.integer(2), st.integer(3)};
}

std::optional<Player> Database::recordLogin(std::int64_t uid, const DeviceInfo& device) {
    std::lock_guard lock(mutex_);
    return transaction([&]() -> std::optional<Player> {
        Statement st(db_,
                     "UPDATE players SET login_num = login_num + 1, last_login_at = ?, "
                     "app_ver = ?, platform = ?, model = ?, platform_ver = ?, "
                     "device_id = CASE WHEN ? = '' THEN device_id ELSE ? END WHERE uid = ?");
        st.bind(1, now()).bind(2, device.appVer).bind(3, device.platform).bind(4, device.model);
        st.bind(5, device.platformVer).bind(6, device.deviceId).bind(7, device.deviceId).bind(8, uid);
        st.run();
        if (sqlite3_changes(db_) == 0) return std::nullopt;
        return loadPlayer(uid);
    });
}

void Database::addDeal(std::int64_t uid, const std::string& dealToken) {
    // No ticket changes here: deals handed out at the same moment share a commit.
    commitTogether([&] {
        Statement st(db_, "INSERT INTO deals (deal_token, uid, created_at) VALUES (?, ?, ?)");
        st.bind(1, dealToken).bind(2, uid).bind(3, now()).run();
    });
}

Database::ConsumeResult Database::consumeDeal(std::int64_t uid, const std::string& dealToken,
                                              const std::string& transactionId,
                                              const std::string& nextDealToken) {
    std::lock_guard lock(mutex_);
    return transaction([&] {
        Statement deal(db_, "SELECT state FROM deals WHERE deal_token = ? AND uid = ?");
        deal.bind(1, dealToken).bind(2, uid);
        if (!deal.step()) return ConsumeResult{ConsumeOutcome::UnknownDeal, loadPlayer(uid)};
        const std::string state = deal.text(0);
        if (state != "open" && state != "refused") {
            return ConsumeResult{ConsumeOutcome::AlreadySpent, loadPlayer(uid)};
        }
        Player player = loadPlayer(uid);
        // The client keeps its token and may spend with it again once it has
        // a ticket; but the refusal is final for a restore, so a deal file
        // left by it never takes a ticket earned afterwards.
        if (player.item < 1) {
            Statement refuse(db_, "UPDATE deals SET state = 'refused' WHERE deal_token = ?");
            refuse.bind(1, dealToken).run();
            return ConsumeResult{ConsumeOutcome::NotEnough, player};
        }

        Statement spend(db_,
                        "UPDATE deals SET state = 'spent', transaction_id = ?, settled_at = ? "
                        "WHERE deal_token = ?");
        spend.bind(1, transactionId).bind(2, now()).bind(3, dealToken).run();
        Statement count(db_, "UPDATE players SET consume_count = consume_count + 1 WHERE uid = ?");
        count.bind(1, uid).run();
        changeItem(uid, -1, "consume:" + dealToken);
        Statement next(db_, "INSERT INTO deals (deal_token, uid, created_at) VALUES (?, ?, ?)");
        next.bind(1, nextDealToken).bind(2, uid).bind(3, now()).run();
        return ConsumeResult{ConsumeOutcome::Spent, loadPlayer(uid)};
    });
}

Database::RestoreResult Database::restoreDeal(std::int64_t uid, const std::string& dealToken,
                                              const std::string& transactionId) {
    std::lock_guard lock(mutex_);
    return transaction([&] {
        Statement deal(db_, "SELECT state FROM deals WHERE deal_token = ? AND uid = ?");
        deal.bind(1, dealToken).bind(2, uid);
        if (!deal.step()) return RestoreResult{RestoreOutcome::UnknownDeal, loadPlayer(uid)};
        const std::string state = deal.text(0);
        if (state != "open" && state != "refused") {
            return RestoreResult{RestoreOutcome::AlreadySettled, loadPlayer(uid)};
        }
        Player player = loadPlayer(uid);
        const bool refused = state == "refused";
        bool canSpend = !refused && player.item >= 1;
        Statement settle(db_,
                         "UPDATE deals SET state = ?, transaction_id = ?, settled_at = ? "
                         "WHERE deal_token = ?");
        settle.bind(1, std::string(canSpend ? "spent" : "void")).bind(2, transactionId);
        settle.bind(3, now()).bind(4, dealToken).run();
        if (refused) return RestoreResult{RestoreOutcome::Refused, player};
        if (!canSpend) return RestoreResult{RestoreOutcome::VoidNoTickets, player};
        Statement count(db_, "UPDATE players SET consume_count = consume_count + 1 WHERE uid = ?");
        count.bind(1, uid).run();
        changeItem(uid, -1, "restore:" + dealToken);
        return RestoreResult{RestoreOutcome::SpentNow, loadPlayer(uid)};
    });
}

Database::GrantResult Database::grantOnce(std::int64_t uid, const std::string& kind,
                                          const std::string& key, std::int64_t amount) {
    std::lock_guard lock(mutex_);
    return transaction([&] {
        Statement st(db_,
                     "INSERT OR IGNORE INTO grants (uid, kind, key, amount, created_at) "
                     "VALUES (?, ?, ?, ?, ?)");
        st.bind(1, uid).bind(2, kind).bind(3, key).bind(4, amount).bind(5, now()).run();
        if (sqlite3_changes(db_) == 0) return GrantResult{false, loadPlayer(uid)};
        if (amount != 0) changeItem(uid, amount, kind + ":" + key);
        return GrantResult{true, loadPlayer(uid)};
    });
}

Database::PurchaseResult Database::recordPurchase(std::int64_t uid, const std::string& transactionId,
                                                  int productId, const std::string& platform,
                                                  std::int64_t tickets) {
    std::lock_guard lock(mutex_);
    return transaction([&] {
        Statement earlier(db_, "SELECT uid, product_id FROM purchases WHERE transaction_id = ?");
        earlier.bind(1, transactionId);
        if (earlier.step()) {
            std::int64_t owner = earlier.integer(0);
            int earlierProduct = static_cast<int>(earlier.integer(1));
            return PurchaseResult{owner == uid ? PurchaseOutcome::Replayed : PurchaseOutcome::OtherPlayer,
                                  loadPlayer(uid), earlierProduct};
        }
        Statement st(db_,
                     "INSERT INTO purchases (transaction_id, uid, product_id, platform, tickets, "
                     "created_at) VALUES (?, ?, ?, ?, ?, ?)");
        st.bind(1, transactionId).bind(2, uid).bind(3, std::int64_t{productId}).bind(4, platform);
        st.bind(5, tickets).bind(6, now()).run();
        if (tickets != 0) changeItem(uid, tickets, "purchase:" + transactionId);
        return PurchaseResult{PurchaseOutcome::Granted, loadPlayer(uid), productId};
    });
}

std::vector<PurchaseRecord> Database::purchasesOf(std::int64_t uid) {
    auto reader = readers_->lease();
    Statement st(*reader,
                 "SELECT transaction_id, product_id, tickets, created_at FROM purchases "
                 "WHERE uid = ? ORDER BY created_at, rowid");
    st.bind(1, uid);
    std::vector<PurchaseRecord> out;
    while (st.step()) {
        out.push_back(PurchaseRecord{st.text(0), static_cast<int>(st.integer(1)), st.integer(2),
                                     st.integer(3)});
    }
    return out;
}

std::optional<Database::PurchaseOwner> Database::purchaseByTransaction(const std::string& transactionId) {
    std::lock_guard lock(mutex_);
    Statement st(db_, "SELECT uid, product_id FROM purchases WHERE transaction_id = ?");
    st.bind(1, transactionId);
    if (!st.step()) return std::nullopt;
    return PurchaseOwner{st.integer(0), static_cast<int>(st.integer(1))};
}

void Database::savePushRegistration(const std::string& id, const std::string& platform,
                                    const std::string& language, const std::string& appVer) {
    std::lock_guard lock(mutex_);
    Statement st(db_,
                 "INSERT INTO push_registrations (id, platform, language, app_ver, created_at, "
                 "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT(id) DO UPDATE SET "
                 "platform = ?2, language = ?3, app_ver = ?4, updated_at = ?5");
    st.bind(1, id).bind(2, platform).bind(3, language).bind(4, appVer).bind(5, now()).run();
}

}  // namespace gameserver
