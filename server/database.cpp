#include "database.h"

#include "crypto_util.h"

#include <sqlite3.h>

#include <chrono>
#include <utility>

namespace gameserver {
namespace {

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

// A prepared statement that finalizes itself.
class Database::Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            throw DatabaseError(std::string("database: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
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
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

Database::Database(const std::string& path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError("cannot open database " + path + ": " + message);
    }
    try {
        if (sqlite3_db_readonly(db_, "main") == 1) throw DatabaseError("the file is read-only");
        sqlite3_busy_timeout(db_, 5000);
        // WAL with synchronous=NORMAL survives a crash of the server; only a
        // power cut can lose the last commits, which is fine for a local server.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec("PRAGMA foreign_keys=ON");
        exec(kSchema);
    } catch (const DatabaseError& e) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError("cannot use database " + path + ": " + e.what());
    }
}

Database::~Database() { sqlite3_close(db_); }

void Database::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw DatabaseError(message);
    }
}

template <class F>
auto Database::transaction(F&& body) {
    exec("BEGIN IMMEDIATE");
    try {
        auto result = body();
        exec("COMMIT");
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
    std::lock_guard<std::mutex> lock(mutex_);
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

std::optional<Player> Database::findPlayer(std::int64_t uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_, "SELECT item, login_num, consume_count FROM players WHERE uid = ?");
    st.bind(1, uid);
    if (!st.step()) return std::nullopt;
    return Player{uid, st.integer(0), st.integer(1), st.integer(2)};
}

bool Database::tokenMatches(std::int64_t uid, const std::string& tokenHash) {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_, "SELECT token_hash FROM players WHERE uid = ?");
    st.bind(1, uid);
    return st.step() && crypto::equalConstantTime(st.text(0), tokenHash);
}

std::optional<Player> Database::recordLogin(std::int64_t uid, const DeviceInfo& device) {
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_, "INSERT INTO deals (deal_token, uid, created_at) VALUES (?, ?, ?)");
    st.bind(1, dealToken).bind(2, uid).bind(3, now()).run();
}

Database::ConsumeResult Database::consumeDeal(std::int64_t uid, const std::string& dealToken,
                                              const std::string& transactionId,
                                              const std::string& nextDealToken) {
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_,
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
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_,
                 "INSERT INTO push_registrations (id, platform, language, app_ver, created_at, "
                 "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT(id) DO UPDATE SET "
                 "platform = ?2, language = ?3, app_ver = ?4, updated_at = ?5");
    st.bind(1, id).bind(2, platform).bind(3, language).bind(4, appVer).bind(5, now()).run();
}

}  // namespace gameserver
