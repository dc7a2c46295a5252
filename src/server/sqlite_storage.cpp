// SQLite implementation of Storage: one connection, WAL, prepared statements with bound
// parameters only. The schema is created and migrated here, recorded in schema_version.
#include "server/storage.h"

#include "platform/log.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <algorithm>
#include <functional>
#include <list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <sstream>

namespace orvel::server {
namespace {

// Each entry moves the schema from version i to i + 1.
const char* const kMigrations[] = {
    // 1: accounts, verifications, worlds, zones, segments, items, races, participations
    R"sql(
CREATE TABLE accounts(
  id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, name TEXT NOT NULL, city TEXT NOT NULL,
  password_hash TEXT NOT NULL, is_admin INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE verifications(
  email TEXT PRIMARY KEY, code_hash BLOB NOT NULL, salt BLOB NOT NULL, expires_at INTEGER NOT NULL,
  sent_at INTEGER NOT NULL, tries INTEGER NOT NULL);
CREATE TABLE worlds(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL, description TEXT NOT NULL,
  center_x REAL NOT NULL, center_y REAL NOT NULL, center_z REAL NOT NULL,
  min_x REAL NOT NULL, min_z REAL NOT NULL, max_x REAL NOT NULL, max_z REAL NOT NULL);
CREATE TABLE zones(
  world_id INTEGER NOT NULL REFERENCES worlds(id), zone_id INTEGER NOT NULL, checkpoint INTEGER NOT NULL,
  number INTEGER NOT NULL, type INTEGER NOT NULL, name TEXT NOT NULL, description TEXT NOT NULL,
  visible INTEGER NOT NULL, help INTEGER, danger INTEGER, crystalls INTEGER,
  cx REAL NOT NULL, cy REAL NOT NULL, cz REAL NOT NULL, sx REAL NOT NULL, sy REAL NOT NULL, sz REAL NOT NULL,
  ex REAL NOT NULL, ey REAL NOT NULL, ez REAL NOT NULL, rotation_y REAL NOT NULL, model INTEGER NOT NULL,
  interactive INTEGER NOT NULL, PRIMARY KEY(world_id, zone_id));
CREATE TABLE segments(
  world_id INTEGER NOT NULL, zone_id INTEGER NOT NULL, position INTEGER NOT NULL,
  picture BLOB, caption TEXT, text TEXT NOT NULL, PRIMARY KEY(world_id, zone_id, position));
CREATE TABLE items(
  world_id INTEGER NOT NULL REFERENCES worlds(id), item_id INTEGER NOT NULL, zone_id INTEGER,
  type INTEGER NOT NULL, model INTEGER NOT NULL, px REAL NOT NULL, py REAL NOT NULL, pz REAL NOT NULL,
  rx REAL NOT NULL, ry REAL NOT NULL, rz REAL NOT NULL, rw REAL NOT NULL, primitive INTEGER NOT NULL,
  radius REAL NOT NULL, size_x REAL NOT NULL, size_y REAL NOT NULL, size_z REAL NOT NULL,
  description TEXT NOT NULL, PRIMARY KEY(world_id, item_id));
CREATE TABLE races(
  id INTEGER PRIMARY KEY, title TEXT NOT NULL, start_time TEXT NOT NULL, under_construction INTEGER NOT NULL,
  world_id INTEGER REFERENCES worlds(id), location TEXT NOT NULL, winner_slots INTEGER NOT NULL,
  prize_fond INTEGER NOT NULL, trace_id INTEGER, distance_km REAL NOT NULL, materials TEXT NOT NULL,
  cover BLOB NOT NULL, map BLOB NOT NULL);
CREATE TABLE participations(
  account_id INTEGER NOT NULL REFERENCES accounts(id), race_id INTEGER NOT NULL REFERENCES races(id),
  points INTEGER NOT NULL DEFAULT 0, active INTEGER NOT NULL, joined_at INTEGER NOT NULL,
  PRIMARY KEY(account_id, race_id));
)sql",
    // 2: the rating reads participations by points
    R"sql(
CREATE INDEX participations_by_points ON participations(points DESC, joined_at);
)sql",
    // 3: seeding is recorded in its own row (content may have worlds but no races); a database
    // that already holds content was seeded
    R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO meta(key, value) SELECT 'seeded', '1' WHERE EXISTS (SELECT 1 FROM races) OR EXISTS (SELECT 1 FROM worlds);
)sql",
    // 4: play: zone geometry, race length and speed limit, each player's race state
    R"sql(
ALTER TABLE zones ADD COLUMN kind INTEGER NOT NULL DEFAULT 0;
ALTER TABLE zones ADD COLUMN radius REAL NOT NULL DEFAULT 25;
ALTER TABLE zones ADD COLUMN size_x REAL NOT NULL DEFAULT 0;
ALTER TABLE zones ADD COLUMN size_z REAL NOT NULL DEFAULT 0;
ALTER TABLE races ADD COLUMN race_minutes INTEGER NOT NULL DEFAULT 120;
ALTER TABLE races ADD COLUMN max_speed REAL NOT NULL DEFAULT 12;
CREATE TABLE race_states(
  account_id INTEGER NOT NULL REFERENCES accounts(id), race_id INTEGER NOT NULL REFERENCES races(id),
  hp INTEGER NOT NULL, max_hp INTEGER NOT NULL, crystalls INTEGER NOT NULL, max_crystalls INTEGER NOT NULL,
  limit_count INTEGER NOT NULL, action_points INTEGER NOT NULL, harvested INTEGER NOT NULL, x_count INTEGER NOT NULL,
  distance REAL NOT NULL, attack_next REAL NOT NULL, shield_next REAL NOT NULL, shield_until REAL NOT NULL,
  heal_next REAL NOT NULL, harvest_next REAL NOT NULL, harvest_until REAL NOT NULL,
  joined_at REAL NOT NULL, deadline REAL NOT NULL, left_race INTEGER NOT NULL, recorded INTEGER NOT NULL,
  result_points INTEGER NOT NULL, checkpoints TEXT NOT NULL, updated_at INTEGER NOT NULL,
  PRIMARY KEY(account_id, race_id));
)sql",
    // 5: the ping logger's samples and the AR camera poses, each bounded per player
    R"sql(
CREATE TABLE IF NOT EXISTS ping_records(
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id), test_user INTEGER NOT NULL,
  latitude REAL NOT NULL, longitude REAL NOT NULL, ping_ms INTEGER NOT NULL, device_time INTEGER NOT NULL,
  received_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS ping_records_by_account ON ping_records(account_id, id);
CREATE TABLE IF NOT EXISTS camera_poses(
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
  px REAL NOT NULL, py REAL NOT NULL, pz REAL NOT NULL, rx REAL NOT NULL, ry REAL NOT NULL, rz REAL NOT NULL,
  received_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS camera_poses_by_account ON camera_poses(account_id, id);
)sql",
    // 6: the limit pickups a player has taken in a race
    R"sql(
ALTER TABLE race_states ADD COLUMN pickups TEXT NOT NULL DEFAULT '';
)sql",
};
// Migrate indexes kMigrations by version up to kSchemaVersion - 1, so a step added without raising
// the constant, or the reverse, stops the build here instead of leaving a step unrun or reading
// past the array.
static_assert(std::size(kMigrations) == kSchemaVersion, "one migration per schema version");

// Milliseconds since the Unix epoch, used for created_at, updated_at and the joined_at of
// participations. The joined_at and deadline inside a race state are seconds held in doubles, so
// the two kinds can't be compared directly.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The connection, the statements prepared on it and what it has written.
//
// Each SQL text is prepared once and kept (at most kMaxKeptStatements of them); a statement goes
// back reset, with its bindings cleared, when its Stmt ends. When the same text is in use twice
// at once the second use gets a statement of its own, finalised after use.
//
// Every table has a write count, raised whenever a statement that writes it runs (the tables a
// statement writes are learnt from the authorizer while it is prepared) and, for all tables at
// once, by schema changes, rollbacks and commits of other connections (another process, such as
// an administrator's grant, seen through the database's data version). A value read from the database
// and kept with the write counts of its tables is still what the database holds while they are
// unchanged.
class Db {
public:
    // Kept statements are not evicted: once 256 distinct texts are held, a further text is
    // compiled afresh at each use. SQL put together at run time should therefore yield a few fixed
    // strings, as Trim does with one text per table, and carry its values as bindings.
    static constexpr std::size_t kMaxKeptStatements = 256;

    // The authorizer must be in place before the first statement is prepared, because the tables a
    // statement writes are learnt only then. One compiled earlier would have an empty list, and
    // its writes would move no count. SQLite holds the address of this object from here on, so a
    // Db must stay where it was built; deleting the copy operations rules out moves as well.
    explicit Db(sqlite3* handle) : handle_(handle) { sqlite3_set_authorizer(handle_, &Db::Authorize, this); }
    // Only kept statements are finalised here. Spare ones are finalised by Give when their Stmt
    // ends, so a Stmt must not outlive its Db.
    ~Db() {
        for (auto& [sql, kept] : kept_) sqlite3_finalize(kept.stmt);
        sqlite3_close_v2(handle_);
    }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Lets a Db be passed straight to the sqlite3 functions. SQL that writes must still go through
    // Stmt or Exec: run directly on the handle it would move no write count, and kept reads would
    // go on being handed out after the data changed.
    operator sqlite3*() const { return handle_; }

    // What a Stmt holds while it runs. The pointers lead into an entry of kept_ or spare_ and stay
    // valid while other statements are taken, since neither a rehash of the map nor a change to
    // the list moves existing entries, and kept_ loses none. With stmt null, preparing failed and
    // the other pointers are null too.
    struct Prepared {
        sqlite3_stmt* stmt = nullptr;
        const std::vector<int>* writes = nullptr; // table numbers the statement writes
        bool kept = false;
        bool* in_use = nullptr;
    };

    // Hands out a statement for the text in one of three ways: the idle kept one, a new one that
    // joins the kept ones, or a new one in spare_ for this use alone. Two Stmts alive at once with
    // the same text thus get the kept statement and a spare, so stepping one does not disturb the
    // rows of the other.
    Prepared Take(const char* sql) {
        auto it = kept_.find(std::string_view(sql));
        if (it != kept_.end() && !it->second.in_use) {
            it->second.in_use = true;
            return {it->second.stmt, &it->second.writes, true, &it->second.in_use};
        }
        // Kept has no destructor that finalises, so moving it into the map or the list simply
        // hands the raw statement pointer on.
        Kept fresh;
        if (!Prepare(sql, fresh)) return {};
        // The test for end matters: a text that is already kept but busy must go to spare_, as
        // emplace would add nothing and the fresh statement would be lost.
        if (it == kept_.end() && kept_.size() < kMaxKeptStatements) {
            auto [at, added] = kept_.emplace(std::string(sql), std::move(fresh));
            at->second.in_use = true;
            return {at->second.stmt, &at->second.writes, true, &at->second.in_use};
        }
        // Used twice at once, or too many texts: this one is the caller's alone.
        spare_.push_back(std::move(fresh));
        Kept& own = spare_.back();
        return {own.stmt, &own.writes, false, nullptr};
    }

    // Counterpart of Take, called once from the Stmt destructor. A failed Take has nothing to
    // return.
    void Give(const Prepared& p) {
        if (!p.stmt) return;
        if (p.kept) {
            // Reset ends the read the statement may still hold open, for example after a single
            // Step on a query with more rows. Its return code only repeats the error of the last
            // step, which Step has already reported, so it is ignored.
            sqlite3_reset(p.stmt);
            // Without this the next user would inherit old values for parameters it leaves
            // unbound, and the copied texts and blobs would stay in memory until then.
            sqlite3_clear_bindings(p.stmt);
            *p.in_use = false;
            return;
        }
        // Only statements in use at this moment are in the list, so a linear search is enough.
        for (auto it = spare_.begin(); it != spare_.end(); ++it) {
            if (it->stmt == p.stmt) {
                sqlite3_finalize(it->stmt);
                spare_.erase(it);
                return;
            }
        }
    }

    // Statements that failed so far (a read that saw one is not kept).
    std::uint64_t failures() const { return failures_; }
    // Also raised by failed binds, so one broken Stmt can count several times. Readers compare two
    // values for equality and don't rely on the number itself.
    void Failed() { ++failures_; }

    // After a statement that writes has run (whether it changed rows or failed part-way).
    void Wrote(const std::vector<int>& tables) {
        // Tables are listed once per statement, so one run raises each of them by one.
        for (int t : tables) ++table_writes_[static_cast<std::size_t>(t)];
    }
    // Runs SQL text that is not kept (transaction control, migrations, settings).
    bool Exec(const char* sql, std::string& message) {
        // Points the authorizer at a scratch list while sqlite3_exec compiles and runs the text,
        // which may hold several statements, as the migrations do. The list and the schema flag
        // are members shared by all calls, so they are cleared first.
        collect_ = &exec_writes_;
        exec_writes_.clear();
        exec_schema_ = false;
        char* text = nullptr;
        const int rc = sqlite3_exec(handle_, sql, nullptr, nullptr, &text);
        collect_ = nullptr;
        // Counted before the result is looked at: when a later statement of the text fails,
        // earlier ones may already have written.
        Wrote(exec_writes_);
        // A rollback undoes writes that were counted as they ran: whatever was read in the
        // meantime may be gone again.
        if (exec_schema_ || std::strncmp(sql, "ROLLBACK", 8) == 0) ++all_writes_;
        if (rc != SQLITE_OK) {
            // SQLite may leave the text null, in which case the generic wording for the code is
            // used. sqlite3_free accepts null, so no test is needed after it.
            message = text ? text : sqlite3_errstr(rc);
            sqlite3_free(text);
            ++failures_;
            // After a failure it is not known how far the text got, so everything read before is
            // treated as out of date.
            ++all_writes_;
            return false;
        }
        return true;
    }

    // The table number used in write counts.
    int Table(std::string_view name) {
        // Finds the number of a table or gives it the next one. The number is the index into both
        // table_names_ and table_writes_, and since nothing is removed from them it holds for the
        // life of the connection. Case is ignored because SQL names are, so Zones and zones share
        // a count.
        for (std::size_t i = 0; i < table_names_.size(); ++i)
            if (table_names_[i].size() == name.size() &&
                sqlite3_strnicmp(table_names_[i].data(), name.data(), static_cast<int>(name.size())) == 0)
                return static_cast<int>(i);
        table_names_.emplace_back(name);
        table_writes_.push_back(0);
        return static_cast<int>(table_names_.size() - 1);
    }

    // A stamp of the write counts of the given tables; equal stamps mean nothing they hold has
    // changed in between. Outside a transaction only (inside one, the data may still be undone).
    std::optional<std::uint64_t> Stamp(std::initializer_list<int> tables) {
        // Autocommit is off between BEGIN and the end of a transaction. No stamp exists there, so
        // KeptReads neither answers from memory nor keeps what it reads.
        if (!sqlite3_get_autocommit(handle_)) return std::nullopt;
        // Commits of other connections: the data version moves with each (a short read of the
        // log index, far cheaper than the query it saves).
        const Prepared version = Take("PRAGMA data_version");
        // The value is copied out before Give, which resets the statement and with it the column.
        const bool read = version.stmt && sqlite3_step(version.stmt) == SQLITE_ROW;
        const auto now = read ? sqlite3_column_int64(version.stmt, 0) : -1;
        Give(version);
        if (!read) return std::nullopt;
        // Commits made through this connection don't move the data version; they were counted as
        // their statements ran. The field starts at -1, so the first stamp normally raises
        // all_writes_ once, which costs nothing as no read is kept yet.
        if (now != data_version_) {
            data_version_ = now;
            ++all_writes_;
        }
        // A sum is enough because its parts only grow. With all_writes_ at 4, zones at 2 and
        // segments at 1 the stamp for both tables is 7; one more write to segments makes it 8, and
        // no other change can bring it back to 7.
        std::uint64_t stamp = all_writes_;
        for (int t : tables) stamp += table_writes_[static_cast<std::size_t>(t)];
        return stamp;
    }

private:
    // One compiled statement with the numbers of the tables it writes; a pure read has an empty
    // list. in_use is set by Take and cleared by Give, and matters only for entries of kept_.
    struct Kept {
        sqlite3_stmt* stmt = nullptr;
        std::vector<int> writes;
        bool in_use = false;
    };
    // Marks the hash as transparent, which together with equal_to<> lets Take look up a char
    // pointer's text without building a std::string for each statement.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    // Compiles the text while collect_ points at the entry's own list, so Authorize fills in the
    // tables written. collect_ is cleared right afterwards on success and failure alike, as the
    // entry is about to be moved and the pointer would dangle.
    bool Prepare(const char* sql, Kept& out) {
        collect_ = &out.writes;
        const int rc = sqlite3_prepare_v2(handle_, sql, -1, &out.stmt, nullptr);
        collect_ = nullptr;
        if (rc != SQLITE_OK) {
            ++failures_;
            LogError(std::string("storage: cannot prepare statement: ") + sqlite3_errmsg(handle_));
            sqlite3_finalize(out.stmt);
            out.stmt = nullptr;
            return false;
        }
        return true;
    }

    // Learns which tables the statement being prepared writes; allows everything.
    static int Authorize(void* self, int action, const char* a, const char*, const char*, const char*) {
        // SQLite passes back the pointer given to sqlite3_set_authorizer, which is how this static
        // callback reaches its connection.
        Db& db = *static_cast<Db*>(self);
        switch (action) {
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            // For these three actions the first name is the table. collect_ is null outside
            // Prepare and Exec, so when SQLite recompiles a statement by itself during a step
            // nothing is added to any list.
            if (db.collect_ && a) {
                const int t = db.Table(a);
                // One statement can report the same table more than once, for instance an update
                // once per column it sets. Keeping the number once makes one run count once.
                if (std::find(db.collect_->begin(), db.collect_->end(), t) == db.collect_->end())
                    db.collect_->push_back(t);
            }
            break;
        case SQLITE_CREATE_TABLE: case SQLITE_CREATE_INDEX: case SQLITE_DROP_TABLE: case SQLITE_DROP_INDEX:
        case SQLITE_ALTER_TABLE: case SQLITE_CREATE_TRIGGER: case SQLITE_DROP_TRIGGER: case SQLITE_CREATE_VIEW:
        case SQLITE_DROP_VIEW:
            // Only Exec acts on this flag, so schema changes have to go through Exec. Prepared as
            // a Stmt they would not raise all_writes_.
            db.exec_schema_ = true;
            break;
        default: break;
        }
        // Any other answer would make SQLite refuse the statement or hide a column; the callback
        // only observes.
        return SQLITE_OK;
    }

    sqlite3* handle_;
    std::unordered_map<std::string, Kept, TextHash, std::equal_to<>> kept_;
    std::list<Kept> spare_;
    // Where Authorize adds table numbers: the list of the statement being prepared, the scratch
    // list of Exec, or null when nobody is collecting.
    std::vector<int>* collect_ = nullptr;
    std::vector<int> exec_writes_;
    bool exec_schema_ = false;
    std::vector<std::string> table_names_;
    std::vector<std::uint64_t> table_writes_;
    // Part of each stamp whatever its tables are, so raising it once makes all kept reads stale
    // together.
    std::uint64_t all_writes_ = 0;
    std::uint64_t failures_ = 0;
    // The last data version seen by Stamp.
    sqlite3_int64 data_version_ = -1;
};

// A statement from the connection's kept ones; binds by position from 1, reads columns from 0.
class Stmt {
public:
    // The initialisers run in the order the members are declared: the connection, then the
    // statement taken from it, then the shortcut to it. A failed Take leaves stmt_ null, after
    // which binds and steps do nothing but report failure.
    Stmt(Db& db, const char* sql) : db_(db), prepared_(db.Take(sql)), stmt_(prepared_.stmt) {}
    // Gives the statement back when the scope ends. Inside Transaction the Stmts are locals of the
    // body, so they are reset before COMMIT or ROLLBACK runs.
    ~Stmt() { db_.Give(prepared_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // False once preparing, a bind or a step has failed, and it stays false. After a loop over
    // Step it tells the end of the rows from an error.
    bool ok() const { return stmt_ != nullptr && ok_; }

    // Each call binds the next position, counting from 1, so a chain of Bind calls must follow the
    // order of the question marks in the SQL. A size_t matches several overloads equally well and
    // does not compile, hence the casts to int64 at the call sites.
    Stmt& Bind(std::int64_t v) { return Check(stmt_ ? sqlite3_bind_int64(stmt_, ++bind_, v) : SQLITE_MISUSE); }
    Stmt& Bind(std::int32_t v) { return Bind(static_cast<std::int64_t>(v)); }
    // Stored as 1 or 0. Text must be passed as std::string: a bare char pointer converts to bool
    // more readily than to a string and would land here.
    Stmt& Bind(bool v) { return Bind(static_cast<std::int64_t>(v ? 1 : 0)); }
    // Widening to double is exact, and Float narrows it back to the same value, so floats survive
    // the round trip. SQLite turns a NaN into NULL; the REAL columns of this schema are NOT NULL,
    // so binding one makes the insert or update fail.
    Stmt& Bind(float v) { return Check(stmt_ ? sqlite3_bind_double(stmt_, ++bind_, v) : SQLITE_MISUSE); }
    Stmt& Bind(double v) { return Check(stmt_ ? sqlite3_bind_double(stmt_, ++bind_, v) : SQLITE_MISUSE); }
    Stmt& Bind(const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so temporaries such as the result of
        // IdListText may be gone by the time the statement runs.
        return Check(stmt_ ? sqlite3_bind_text(stmt_, ++bind_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT)
                           : SQLITE_MISUSE);
    }
    Stmt& Bind(const Bytes& v) {
        // A zero-length blob must still be a blob, not NULL.
        static const std::uint8_t kEmpty = 0;
        return Check(stmt_ ? sqlite3_bind_blob(stmt_, ++bind_, v.empty() ? &kEmpty : v.data(),
                                               static_cast<int>(v.size()), SQLITE_TRANSIENT)
                           : SQLITE_MISUSE);
    }
    template <typename T> Stmt& Bind(const std::optional<T>& v) {
        // A set value goes to the overload for its own type; an empty optional becomes NULL and
        // still uses up a position, which keeps the later binds in line.
        if (v) return Bind(*v);
        return Check(stmt_ ? sqlite3_bind_null(stmt_, ++bind_) : SQLITE_MISUSE);
    }

    // True while a row is available.
    bool Step() {
        // After a failed bind the statement is not run at all, so no row is written with a missing
        // value. Callers can chain their binds and look at the result once.
        if (!ok()) return false;
        const int rc = sqlite3_step(stmt_);
        // Done after each step, before the outcome is known, because a write that fails part-way
        // or matches no row must at worst cost a needless re-read, not leave a stale value in use.
        if (!prepared_.writes->empty()) db_.Wrote(*prepared_.writes);
        if (rc == SQLITE_ROW) return true;
        // A failed step returns false just as the end of the rows does; ok tells them apart.
        if (rc != SQLITE_DONE) Fail(rc);
        return false;
    }
    // Runs a statement that returns no rows; true on success.
    bool Run() {
        // The result of Step is dropped on purpose, as it is false for a statement without rows.
        // Success means no error, not that a row changed: an update that matches nothing succeeds,
        // and callers that need a row ask sqlite3_changes next.
        Step();
        return ok();
    }

    bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::int64_t Int64(int col) const { return sqlite3_column_int64(stmt_, col); }
    // Keeps the low 32 bits of a larger value, so it belongs on columns filled from int32 values.
    std::int32_t Int32(int col) const { return static_cast<std::int32_t>(sqlite3_column_int64(stmt_, col)); }
    bool Bool(int col) const { return sqlite3_column_int64(stmt_, col) != 0; }
    float Float(int col) const { return static_cast<float>(sqlite3_column_double(stmt_, col)); }
    double Double(int col) const { return sqlite3_column_double(stmt_, col); }
    std::string Text(int col) const {
        // The text is fetched before its length, since fetching may convert the column and the
        // length belongs to the converted form. Taking the length from SQLite keeps embedded zero
        // bytes. NULL reads as an empty string.
        const auto* p = sqlite3_column_text(stmt_, col);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    Bytes Blob(int col) const {
        // SQLite returns a null pointer for an empty blob as well as for NULL, so both come back
        // as empty Bytes. Where the difference matters, as for a segment's picture, the caller
        // asks IsNull first.
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
        const int n = sqlite3_column_bytes(stmt_, col);
        return p ? Bytes(p, p + n) : Bytes();
    }
    std::optional<std::int32_t> OptInt32(int col) const {
        if (IsNull(col)) return std::nullopt;
        return Int32(col);
    }

private:
    Stmt& Check(int rc) {
        // Lets a chain of binds go on after an error; the failure is remembered in ok_ and stops
        // the later Step.
        if (rc != SQLITE_OK) Fail(rc);
        return *this;
    }
    void Fail(int rc) {
        db_.Failed();
        // Only the first failure of a Stmt is logged, as the following ones are mostly its echoes,
        // but each is counted.
        if (ok_) LogError(std::string("storage: statement failed: ") + sqlite3_errstr(rc) + " (" + sqlite3_errmsg(db_) + ")");
        ok_ = false;
    }

    Db& db_;
    Db::Prepared prepared_;
    sqlite3_stmt* stmt_ = nullptr;
    int bind_ = 0;
    bool ok_ = true;
};

// Values read through the connection, each kept with the stamp of the tables it came from and
// handed out again while that stamp holds. A read that failed, or during which anything was
// written, is not kept.
template <typename K, typename V> class KeptReads {
public:
    // A bound on memory, not a tuning of hits: when it is reached the whole map is dropped and
    // fills again from the database. Stale entries are not removed one by one; a new read of the
    // same key overwrites them.
    static constexpr std::size_t kMaxKept = 65536;

    // Returns the kept value while its stamp holds and otherwise runs load. The table list must
    // name each table that load reads, or a change to an omitted one goes unnoticed. Values are
    // handed out as copies, and an empty optional is a value like any other: a missing id is
    // remembered as missing until its table is written.
    template <typename Load> V Get(Db& db, std::initializer_list<int> tables, const K& key, Load&& load) {
        const std::optional<std::uint64_t> before = db.Stamp(tables);
        if (before) {
            const auto it = kept_.find(key);
            if (it != kept_.end() && it->second.stamp == *before) return it->second.value;
        }
        // Taken after the first stamp and before the load, so a failure in any statement of the
        // load shows up in the comparison below. The list loaders stop quietly at a failed step,
        // and this is what keeps their shortened result from being remembered.
        const std::uint64_t failures = db.failures();
        V value = load();
        // A second stamp catches a commit by another process between the first stamp and the read.
        // The value is still returned, but as it can't be tied to one state of the tables it is
        // not kept.
        const std::optional<std::uint64_t> after = db.Stamp(tables);
        if (before && after && *after == *before && db.failures() == failures) {
            if (kept_.size() >= kMaxKept) kept_.clear();
            kept_.insert_or_assign(key, Entry{value, *before});
        }
        return value;
    }

private:
    struct Entry {
        V value;
        std::uint64_t stamp;
    };
    std::unordered_map<K, Entry> kept_;
};

// Storage on a single connection. Writes that take several statements run inside Transaction,
// lookups go through a Stmt, and the reads at the end of the class are answered by KeptReads,
// which the write counts in Db keep current. Nothing here locks, and the handle is opened without
// SQLite's own mutex, so calls must not overlap between threads.
class SqliteStorage final : public Storage {
public:
    explicit SqliteStorage(sqlite3* db) : db_(db) {}

    // Turns an error into a log line and a false, for callers that have nothing to add to the
    // message.
    bool Exec(const char* sql) {
        std::string message;
        if (!db_.Exec(sql, message)) {
            LogError("storage: " + message);
            return false;
        }
        return true;
    }

    // Runs body inside one transaction; rolls back when it returns false.
    // Drops a player's rows of a diagnostics table beyond the newest keep (table is one of ours).
    bool Trim(const char* table, std::int64_t account_id, std::size_t keep) {
        // The inner query skips the newest keep rows and yields the id of the next one; that row
        // and the older ones go. With ids 1 to 5 and keep 3 it yields 2, so 1 and 2 are deleted
        // and 3, 4 and 5 stay. With keep rows or fewer it yields NULL, the comparison holds for no
        // row and nothing is deleted. The table name can't be a bound parameter, so it is joined
        // into the text and must come from a constant.
        const std::string sql = std::string("DELETE FROM ") + table + " WHERE account_id = ? AND id <= (SELECT id FROM " +
                                table + " WHERE account_id = ? ORDER BY id DESC LIMIT 1 OFFSET ?)";
        Stmt q(db_, sql.c_str());
        return q.Bind(account_id).Bind(account_id).Bind(static_cast<std::int64_t>(keep)).Run();
    }

    std::int64_t CountRows(const char* sql) {
        Stmt q(db_, sql);
        // A failed read gives 0 too, with the failure in the log.
        return q.Step() ? q.Int64(0) : 0;
    }

    bool Transaction(const std::function<bool()>& body) {
        // IMMEDIATE takes the write lock at the start, so what the body reads, such as the highest
        // id, can't be changed by another process before the body writes. Transactions don't nest:
        // a BEGIN inside one fails, so a body must not call a method that opens its own. AddPoints
        // and Trim open none and can be used within one.
        if (!Exec("BEGIN IMMEDIATE")) return false;
        if (!body()) {
            // The rollback goes through Exec, which raises all_writes_, so nothing read from the
            // undone rows can pass for current. A body that returns false for an ordinary refusal
            // takes this path as well.
            Exec("ROLLBACK");
            return false;
        }
        if (!Exec("COMMIT")) {
            // A commit that fails, for instance on a busy database, can leave the transaction
            // open; without the rollback the next BEGIN would fail.
            Exec("ROLLBACK");
            return false;
        }
        return true;
    }

    bool Migrate(std::string& error) {
        // Runs on each start and has no effect when the table exists. A new database gets the
        // table without a row, which reads as version 0 below.
        if (!Exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)")) {
            error = "cannot create schema_version";
            return false;
        }
        int version = 0;
        {
            // The block ends the read before the first migration starts its transaction.
            Stmt q(db_, "SELECT version FROM schema_version");
            if (q.Step()) version = q.Int32(0);
            if (!q.ok()) {
                error = "cannot read schema_version";
                return false;
            }
        }
        // A database written by a newer server may have a layout these statements don't fit, so
        // opening it is refused and nothing is changed.
        if (version > kSchemaVersion) {
            error = "database schema version " + std::to_string(version) + " is newer than this server (" +
                    std::to_string(kSchemaVersion) + ")";
            return false;
        }
        for (int v = version; v < kSchemaVersion; ++v) {
            // Each step commits together with its version number, so an interrupted upgrade
            // resumes at the step that did not finish. A database at version 4 runs entries 4 and
            // 5 of the array and records 5, then 6. As a transaction is already open, the
            // migration texts must not contain BEGIN or COMMIT.
            const bool ok = Transaction([&] {
                if (!Exec(kMigrations[v])) return false;
                Stmt clear(db_, "DELETE FROM schema_version");
                Stmt set(db_, "INSERT INTO schema_version(version) VALUES(?)");
                return clear.Run() && set.Bind(static_cast<std::int32_t>(v + 1)).Run();
            });
            if (!ok) {
                error = "migration to schema version " + std::to_string(v + 1) + " failed";
                return false;
            }
            LogDebug("storage: schema migrated to version " + std::to_string(v + 1));
        }
        return true;
    }

    // [SECTION] accounts

    static Account ReadAccount(const Stmt& q) {
        // The column numbers follow the select lists of the three account queries, which must stay
        // identical and in this order.
        Account a;
        a.id = q.Int64(0);
        a.email = q.Text(1);
        a.name = q.Text(2);
        a.city = q.Text(3);
        a.password_hash = q.Text(4);
        a.admin = q.Bool(5);
        return a;
    }

    std::optional<Account> FindAccountByEmail(const std::string& email) override {
        // Reads the database at each call; only the lookup by id is answered from memory.
        Stmt q(db_, "SELECT id, email, name, city, password_hash, is_admin FROM accounts WHERE email = ?");
        q.Bind(email);
        if (q.Step()) return ReadAccount(q);
        return std::nullopt;
    }

    // The uncached read behind FindAccount.
    std::optional<Account> LoadAccount(std::int64_t id) {
        Stmt q(db_, "SELECT id, email, name, city, password_hash, is_admin FROM accounts WHERE id = ?");
        q.Bind(id);
        if (q.Step()) return ReadAccount(q);
        return std::nullopt;
    }

    // An empty result has two causes, told apart by exists: true means the email is taken, false
    // that the storage failed. The check and the insert share one transaction, so no other process
    // can add the same email between them.
    std::optional<std::int64_t> CreateAccount(const Account& a, bool& exists) override {
        exists = false;
        std::optional<std::int64_t> id;
        const bool committed = Transaction([&] {
            {
                Stmt q(db_, "SELECT 1 FROM accounts WHERE email = ?");
                q.Bind(a.email);
                if (q.Step()) {
                    exists = true;
                    return false;
                }
                if (!q.ok()) return false;
            }
            Stmt ins(db_, "INSERT INTO accounts(email, name, city, password_hash, is_admin, created_at) "
                          "VALUES(?, ?, ?, ?, ?, ?)");
            if (!ins.Bind(a.email).Bind(a.name).Bind(a.city).Bind(a.password_hash).Bind(a.admin).Bind(NowMs()).Run())
                return false;
            // The id column is an INTEGER PRIMARY KEY and so is the rowid itself. It has to be
            // read before another insert runs on this connection.
            id = sqlite3_last_insert_rowid(db_);
            return true;
        });
        // The body sets the id before the commit; if the commit fails the account does not exist
        // and its id must not get out.
        if (!committed) id.reset();
        return id;
    }

    bool SetAdmin(const std::string& email, bool admin) override {
        Stmt q(db_, "UPDATE accounts SET is_admin = ? WHERE email = ?");
        // An unknown email updates nothing, and the change count turns that into false. An account
        // that already has the wanted value still counts as changed, so repeating a grant
        // succeeds. The count must be read straight after Run, before another write replaces it.
        return q.Bind(admin).Bind(email).Run() && sqlite3_changes(db_) == 1;
    }

    std::vector<Account> ListAccounts(std::size_t limit) override {
        std::vector<Account> out;
        Stmt q(db_, "SELECT id, email, name, city, password_hash, is_admin FROM accounts ORDER BY id LIMIT ?");
        q.Bind(static_cast<std::int64_t>(limit));
        while (q.Step()) out.push_back(ReadAccount(q));
        return out;
    }

    // [SECTION] verifications

    bool PutVerification(const Verification& v) override {
        // A re-sent code inherits the tries of one that has not expired, so asking again does not
        // buy fresh guesses.
        Stmt q(db_, "INSERT INTO verifications(email, code_hash, salt, expires_at, sent_at, tries) "
                    "VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(email) DO UPDATE SET code_hash = excluded.code_hash, "
                    "salt = excluded.salt, expires_at = excluded.expires_at, sent_at = excluded.sent_at, "
                    "tries = CASE WHEN verifications.expires_at >= excluded.sent_at "
                    "THEN MAX(verifications.tries, excluded.tries) ELSE excluded.tries END");
        // In the conflict clause the verifications columns still hold the old row, although the
        // same statement assigns them. Take an old row with 4 tries that expires at 1000: a code
        // sent at 900 with 0 tries keeps 4, one sent at 1100 starts at 0. The times are
        // milliseconds and come from the caller.
        return q.Bind(v.email).Bind(v.code_hash).Bind(v.salt).Bind(v.expires_at_ms).Bind(v.sent_at_ms)
            .Bind(static_cast<std::int32_t>(v.tries)).Run();
    }

    std::optional<Verification> FindVerification(const std::string& email) override {
        Stmt q(db_, "SELECT email, code_hash, salt, expires_at, sent_at, tries FROM verifications WHERE email = ?");
        q.Bind(email);
        // Expiry is not checked here: an expired code is returned like a current one, with
        // expires_at_ms for the caller to compare.
        if (!q.Step()) return std::nullopt;
        Verification v;
        v.email = q.Text(0);
        v.code_hash = q.Blob(1);
        v.salt = q.Blob(2);
        v.expires_at_ms = q.Int64(3);
        v.sent_at_ms = q.Int64(4);
        v.tries = q.Int32(5);
        return v;
    }

    bool CountVerificationTry(const std::string& email) override {
        // The increment happens inside the database, so no count is lost between a read and a
        // write. An email without a row changes nothing and still returns true.
        Stmt q(db_, "UPDATE verifications SET tries = tries + 1 WHERE email = ?");
        return q.Bind(email).Run();
    }

    bool DeleteVerification(const std::string& email) override {
        Stmt q(db_, "DELETE FROM verifications WHERE email = ?");
        return q.Bind(email).Run();
    }

    // [SECTION] races and worlds

    static constexpr const char* kRaceColumns =
        "SELECT id, title, start_time, under_construction, world_id, location, winner_slots, prize_fond, "
        "trace_id, distance_km, materials, cover, map, race_minutes, max_speed FROM races ";

    // Reads by position: the indexes must match the order of kRaceColumns, so a new column goes at
    // the end of both.
    static RaceRecord ReadRace(const Stmt& q) {
        RaceRecord r;
        r.id = q.Int64(0);
        r.title = q.Text(1);
        r.start_time = q.Text(2);
        r.under_construction = q.Bool(3);
        r.world_id = q.OptInt32(4);
        r.location = q.Text(5);
        r.winner_slots = q.Int32(6);
        r.prize_fond = q.Int32(7);
        r.trace_id = q.OptInt32(8);
        r.distance_km = q.Float(9);
        r.materials = q.Text(10);
        r.cover = q.Blob(11);
        r.map = q.Blob(12);
        r.race_minutes = q.Int32(13);
        r.max_speed = q.Float(14);
        return r;
    }

    std::vector<RaceRecord> LoadRaces() {
        std::vector<RaceRecord> out;
        // The joined text is a temporary that lasts only to the end of this line. That is enough,
        // because Take copies it as the key and SQLite compiles it at once.
        Stmt q(db_, (std::string(kRaceColumns) + "ORDER BY id LIMIT ?").c_str());
        q.Bind(static_cast<std::int64_t>(kMaxListRows));
        while (q.Step()) out.push_back(ReadRace(q));
        return out;
    }

    std::optional<RaceRecord> LoadRace(std::int64_t id) {
        // The trailing blank in kRaceColumns separates the table name from WHERE.
        Stmt q(db_, (std::string(kRaceColumns) + "WHERE id = ?").c_str());
        q.Bind(id);
        if (q.Step()) return ReadRace(q);
        return std::nullopt;
    }

    static WorldRecord ReadWorld(const Stmt& q) {
        WorldRecord w;
        w.id = q.Int32(0);
        w.name = q.Text(1);
        w.description = q.Text(2);
        // The centre is narrowed to float when read, matching the float fields it was stored from.
        w.center = {q.Float(3), q.Float(4), q.Float(5)};
        w.min_x = q.Float(6);
        w.min_z = q.Float(7);
        w.max_x = q.Float(8);
        w.max_z = q.Float(9);
        return w;
    }

    std::optional<WorldRecord> LoadWorld(std::int32_t id) {
        Stmt q(db_, "SELECT id, name, description, center_x, center_y, center_z, min_x, min_z, max_x, max_z "
                    "FROM worlds WHERE id = ?");
        q.Bind(id);
        if (q.Step()) return ReadWorld(q);
        return std::nullopt;
    }

    std::vector<WorldRecord> ListWorlds() override {
        std::vector<WorldRecord> out;
        Stmt q(db_, "SELECT id, name, description, center_x, center_y, center_z, min_x, min_z, max_x, max_z "
                    "FROM worlds ORDER BY id LIMIT ?");
        q.Bind(static_cast<std::int64_t>(kMaxListRows));
        while (q.Step()) out.push_back(ReadWorld(q));
        return out;
    }

    // The id is the last column of the longer form, so the first nine binds serve both texts.
    // Seeding passes its own ids, which zones, items and races refer to; otherwise SQLite picks
    // one.
    bool InsertWorld(const WorldRecord& w, bool with_id) {
        Stmt q(db_, with_id ? "INSERT INTO worlds(name, description, center_x, center_y, center_z, min_x, min_z, "
                              "max_x, max_z, id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                            : "INSERT INTO worlds(name, description, center_x, center_y, center_z, min_x, min_z, "
                              "max_x, max_z) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        q.Bind(w.name).Bind(w.description).Bind(w.center.x).Bind(w.center.y).Bind(w.center.z).Bind(w.min_x)
            .Bind(w.min_z).Bind(w.max_x).Bind(w.max_z);
        if (with_id) q.Bind(w.id);
        return q.Run();
    }

    std::optional<std::int32_t> CreateWorld(const WorldRecord& world) override {
        std::optional<std::int32_t> id;
        const bool committed = Transaction([&] {
            {
                // World ids are int32 on the wire: refuse to go past them.
                Stmt q(db_, "SELECT COALESCE(MAX(id), 0) FROM worlds");
                // Without AUTOINCREMENT SQLite gives a new row the highest id plus one, so a
                // maximum below INT32_MAX guarantees that the new id fits. An empty table counts
                // as 0 and the first world gets id 1.
                if (!q.Step() || q.Int64(0) >= INT32_MAX) return false;
            }
            if (!InsertWorld(world, false)) return false;
            id = static_cast<std::int32_t>(sqlite3_last_insert_rowid(db_));
            return true;
        });
        if (!committed) id.reset();
        return id;
    }

    static constexpr const char* kZoneColumns =
        "SELECT world_id, zone_id, checkpoint, number, type, name, description, visible, help, danger, crystalls, "
        "cx, cy, cz, sx, sy, sz, ex, ey, ez, rotation_y, model, interactive, kind, radius, size_x, size_z FROM zones ";

    // Positions follow kZoneColumns. Segments live in a table of their own and stay empty here;
    // only LoadCheckpoint fills them.
    static ZoneRecord ReadZone(const Stmt& q) {
        ZoneRecord z;
        z.world_id = q.Int32(0);
        z.zone_id = q.Int32(1);
        z.checkpoint = q.Bool(2);
        z.number = q.Int32(3);
        z.type = q.Int32(4);
        z.name = q.Text(5);
        z.description = q.Text(6);
        z.visible = q.Bool(7);
        z.help = q.OptInt32(8);
        z.danger = q.OptInt32(9);
        z.crystalls = q.OptInt32(10);
        z.center = {q.Float(11), q.Float(12), q.Float(13)};
        z.start = {q.Float(14), q.Float(15), q.Float(16)};
        z.end = {q.Float(17), q.Float(18), q.Float(19)};
        z.rotation_y = q.Float(20);
        z.model = q.Int32(21);
        z.interactive = q.Bool(22);
        // A number outside 0 to 2 would give an enum value that no case handles, so it is read as
        // a plain event zone.
        const std::int32_t kind = q.Int32(23);
        z.kind = kind >= 0 && kind <= 2 ? static_cast<ZoneRecord::Kind>(kind) : ZoneRecord::Kind::Event;
        z.radius = q.Float(24);
        z.size_x = q.Float(25);
        z.size_z = q.Float(26);
        return z;
    }

    std::vector<ZoneRecord> LoadZones(std::int32_t world_id) {
        std::vector<ZoneRecord> out;
        // Leaves the segments out, which is why ListZones depends on the zones table alone. If
        // segments were ever loaded here, t_segments_ would have to join its table list.
        Stmt q(db_, (std::string(kZoneColumns) + "WHERE world_id = ? ORDER BY zone_id LIMIT ?").c_str());
        q.Bind(world_id).Bind(static_cast<std::int64_t>(kMaxListRows));
        while (q.Step()) out.push_back(ReadZone(q));
        return out;
    }

    // Two reads, the zone and then its segments. When several checkpoints of a world share a
    // number, the one with the lowest zone id is taken.
    std::optional<ZoneRecord> LoadCheckpoint(std::int32_t world_id, std::int32_t number) {
        std::optional<ZoneRecord> zone;
        {
            Stmt q(db_, (std::string(kZoneColumns) + "WHERE world_id = ? AND checkpoint = 1 AND number = ? "
                                                      "ORDER BY zone_id LIMIT 1").c_str());
            q.Bind(world_id).Bind(number);
            if (!q.Step()) return std::nullopt;
            zone = ReadZone(q);
        }
        Stmt s(db_, "SELECT picture, caption, text FROM segments WHERE world_id = ? AND zone_id = ? "
                    "ORDER BY position LIMIT ?");
        s.Bind(world_id).Bind(zone->zone_id).Bind(static_cast<std::int64_t>(kMaxListRows));
        while (s.Step()) {
            SegmentRecord seg;
            // NULL and empty mean different things in a segment: a present but empty picture still
            // makes it a picture segment. So the optional is set by the NULL test and not by the
            // length of the data.
            if (!s.IsNull(0)) seg.picture = s.Blob(0);
            if (!s.IsNull(1)) seg.caption = s.Text(1);
            seg.text = s.Text(2);
            zone->segments.push_back(std::move(seg));
        }
        return zone;
    }

    std::vector<ItemRecord> ListItems(std::int32_t world_id) override {
        std::vector<ItemRecord> out;
        // Reads all items of the world, without a row limit and without keeping the result. The
        // column numbers below follow this select list.
        Stmt q(db_, "SELECT world_id, item_id, zone_id, type, model, px, py, pz, rx, ry, rz, rw, primitive, radius, "
                    "size_x, size_y, size_z, description FROM items WHERE world_id = ? ORDER BY item_id");
        q.Bind(world_id);
        while (q.Step()) {
            ItemRecord i;
            i.world_id = q.Int32(0);
            i.item_id = q.Int32(1);
            i.zone_id = q.OptInt32(2);
            i.type = q.Int32(3);
            i.model = q.Int32(4);
            i.position = {q.Float(5), q.Float(6), q.Float(7)};
            i.rotation = {q.Float(8), q.Float(9), q.Float(10), q.Float(11)};
            i.primitive = q.Int32(12);
            i.radius = q.Float(13);
            i.size = {q.Float(14), q.Float(15), q.Float(16)};
            i.description = q.Text(17);
            out.push_back(std::move(i));
        }
        return out;
    }

    // Opens no transaction of its own, so AddItem and Seed can call it inside theirs. The item id
    // must be set already; a duplicate within the world violates the primary key and returns
    // false.
    bool InsertItem(const ItemRecord& i) {
        Stmt q(db_, "INSERT INTO items(world_id, item_id, zone_id, type, model, px, py, pz, rx, ry, rz, rw, primitive, "
                    "radius, size_x, size_y, size_z, description) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        return q.Bind(i.world_id).Bind(i.item_id).Bind(i.zone_id).Bind(i.type).Bind(i.model).Bind(i.position.x)
            .Bind(i.position.y).Bind(i.position.z).Bind(i.rotation[0]).Bind(i.rotation[1]).Bind(i.rotation[2])
            .Bind(i.rotation[3]).Bind(i.primitive).Bind(i.radius).Bind(i.size.x).Bind(i.size.y).Bind(i.size.z)
            .Bind(i.description).Run();
    }

    std::optional<std::int32_t> AddItem(const ItemRecord& item) override {
        std::optional<std::int32_t> id;
        const bool committed = Transaction([&] {
            {
                Stmt w(db_, "SELECT 1 FROM worlds WHERE id = ?");
                // An unknown world ends here with an ordinary refusal, without a failed insert in
                // the log.
                w.Bind(item.world_id);
                if (!w.Step()) return false;
            }
            Stmt q(db_, "SELECT COALESCE(MAX(item_id), 0) FROM items WHERE world_id = ?");
            q.Bind(item.world_id);
            if (!q.Step() || q.Int64(0) >= INT32_MAX) return false;
            // Ids are numbered per world, one past the highest: a world with items 1, 2 and 7
            // gives 8, an empty one gives 1. Any item_id the caller set is ignored, and the
            // transaction keeps another process from taking the same number.
            ItemRecord copy = item;
            copy.item_id = static_cast<std::int32_t>(q.Int64(0) + 1);
            if (!InsertItem(copy)) return false;
            id = copy.item_id;
            return true;
        });
        if (!committed) id.reset();
        return id;
    }

    bool SetItemPose(std::int32_t world_id, std::int32_t item_id, const std::optional<Vec3>& position,
                     const std::optional<std::array<float, 4>>& rotation) override {
        // Position and rotation change together or not at all: if the second update fails, the
        // first is rolled back. An unknown item changes no row and gives false. With neither value
        // given no update runs, and the call succeeds without looking for the item.
        return Transaction([&] {
            if (position) {
                Stmt q(db_, "UPDATE items SET px = ?, py = ?, pz = ? WHERE world_id = ? AND item_id = ?");
                if (!q.Bind(position->x).Bind(position->y).Bind(position->z).Bind(world_id).Bind(item_id).Run() ||
                    sqlite3_changes(db_) != 1)
                    return false;
            }
            if (rotation) {
                Stmt q(db_, "UPDATE items SET rx = ?, ry = ?, rz = ?, rw = ? WHERE world_id = ? AND item_id = ?");
                if (!q.Bind((*rotation)[0]).Bind((*rotation)[1]).Bind((*rotation)[2]).Bind((*rotation)[3])
                         .Bind(world_id).Bind(item_id).Run() ||
                    sqlite3_changes(db_) != 1)
                    return false;
            }
            return true;
        });
    }

    // [SECTION] taking part, rating

    bool JoinRace(std::int64_t account_id, std::int64_t race_id) override {
        return Transaction([&] {
            // Clears the other races first, so an account has at most one active race, which
            // ActiveRace counts on. Re-joining only sets the flag again and leaves points and
            // joined_at as they were. If the race does not exist the foreign key fails the insert,
            // and the rollback keeps the former race active.
            Stmt off(db_, "UPDATE participations SET active = 0 WHERE account_id = ? AND race_id <> ?");
            Stmt on(db_, "INSERT INTO participations(account_id, race_id, points, active, joined_at) "
                         "VALUES(?, ?, 0, 1, ?) ON CONFLICT(account_id, race_id) DO UPDATE SET active = 1");
            return off.Bind(account_id).Bind(race_id).Run() && on.Bind(account_id).Bind(race_id).Bind(NowMs()).Run();
        });
    }

    // [SECTION] diagnostics

    bool AddPingRecord(const PingRecord& r, std::size_t keep) override {
        // The insert and the trim commit together, so the limit per player holds after each
        // successful call. The trim runs only if the insert succeeded.
        return Transaction([&] {
            Stmt q(db_, "INSERT INTO ping_records(account_id, test_user, latitude, longitude, ping_ms, device_time, "
                        "received_at) VALUES(?, ?, ?, ?, ?, ?, ?)");
            return q.Bind(r.account_id).Bind(r.test_user).Bind(r.latitude).Bind(r.longitude).Bind(r.ping_ms)
                       .Bind(r.device_time).Bind(r.received_at_ms).Run() &&
                   Trim("ping_records", r.account_id, keep);
        });
    }

    std::vector<PingRecord> ListPingRecords(std::int64_t after_id, std::size_t limit, std::int64_t* last_id) override {
        // Pages through the records by id, oldest first, starting after after_id. With ids 4, 5
        // and 9 and a limit of 2, a call from 0 returns 4 and 5 and sets last_id to 5; the next
        // call from 5 returns 9. Gaps left by trimming do no harm, which they would with a row
        // offset.
        Stmt q(db_, "SELECT p.id, p.account_id, p.test_user, p.latitude, p.longitude, p.ping_ms, p.device_time, "
                    "p.received_at, a.email FROM ping_records p JOIN accounts a ON a.id = p.account_id "
                    "WHERE p.id > ? ORDER BY p.id LIMIT ?");
        q.Bind(after_id).Bind(static_cast<std::int64_t>(limit));
        std::vector<PingRecord> out;
        while (q.Step()) {
            PingRecord r;
            // Updated row by row, so it ends at the last one returned. When there are no rows it
            // is not touched and the caller's value stays.
            if (last_id) *last_id = q.Int64(0);
            r.account_id = q.Int64(1);
            r.test_user = q.Int32(2);
            r.latitude = q.Double(3);
            r.longitude = q.Double(4);
            r.ping_ms = q.Int32(5);
            r.device_time = q.Int64(6);
            r.received_at_ms = q.Int64(7);
            r.email = q.Text(8);
            out.push_back(std::move(r));
        }
        return out;
    }

    std::int64_t CountPingRecords() override { return CountRows("SELECT COUNT(*) FROM ping_records"); }

    // Keeps camera poses in the same way as ping samples: insert, then trim this account's rows in
    // one transaction.
    bool AddCameraPose(const CameraPose& c, std::size_t keep) override {
        return Transaction([&] {
            Stmt q(db_, "INSERT INTO camera_poses(account_id, px, py, pz, rx, ry, rz, received_at) "
                        "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
            return q.Bind(c.account_id).Bind(c.px).Bind(c.py).Bind(c.pz).Bind(c.rx).Bind(c.ry).Bind(c.rz)
                       .Bind(c.received_at_ms).Run() &&
                   Trim("camera_poses", c.account_id, keep);
        });
    }

    std::vector<CameraPose> ListCameraPoses(std::int64_t after_id, std::size_t limit, std::int64_t* last_id) override {
        // Uses the same paging by id as ListPingRecords, with last_id left alone when nothing is
        // found.
        Stmt q(db_, "SELECT c.id, c.account_id, c.px, c.py, c.pz, c.rx, c.ry, c.rz, c.received_at, a.email "
                    "FROM camera_poses c JOIN accounts a ON a.id = c.account_id WHERE c.id > ? ORDER BY c.id LIMIT ?");
        q.Bind(after_id).Bind(static_cast<std::int64_t>(limit));
        std::vector<CameraPose> out;
        while (q.Step()) {
            CameraPose c;
            if (last_id) *last_id = q.Int64(0);
            c.account_id = q.Int64(1);
            c.px = q.Float(2);
            c.py = q.Float(3);
            c.pz = q.Float(4);
            c.rx = q.Float(5);
            c.ry = q.Float(6);
            c.rz = q.Float(7);
            c.received_at_ms = q.Int64(8);
            c.email = q.Text(9);
            out.push_back(std::move(c));
        }
        return out;
    }

    std::int64_t CountCameraPoses() override { return CountRows("SELECT COUNT(*) FROM camera_poses"); }

    bool LeaveRace(std::int64_t account_id) override {
        // Only the flag changes; the row keeps its points and stays in the rating. Having no
        // active race is not an error.
        Stmt q(db_, "UPDATE participations SET active = 0 WHERE account_id = ?");
        return q.Bind(account_id).Run();
    }

    std::optional<std::int64_t> ActiveRace(std::int64_t account_id) override {
        // JoinRace leaves at most one active row per account, so the limit does not hide a choice.
        Stmt q(db_, "SELECT race_id FROM participations WHERE account_id = ? AND active = 1 LIMIT 1");
        q.Bind(account_id);
        if (q.Step()) return q.Int64(0);
        return std::nullopt;
    }

    bool ResetRaces(std::int64_t account_id) override {
        // Removes the account's points together with its participations. Its rows in race_states
        // are not touched.
        Stmt q(db_, "DELETE FROM participations WHERE account_id = ?");
        return q.Bind(account_id).Run();
    }

    bool AddPoints(std::int64_t account_id, std::int64_t race_id, std::int32_t points) override {
        // Points saturate at the int32 the rating carries.
        Stmt q(db_, "UPDATE participations SET points = MAX(-2147483648, MIN(2147483647, points + ?)) "
                    "WHERE account_id = ? AND race_id = ?");
        // SQLite adds in 64 bits, so the sum of two int32 values can't overflow before it is
        // clamped: 2147483600 plus 100 is stored as 2147483647. Without a participation row
        // nothing changes and the result is false, which makes RecordResult roll back.
        return q.Bind(points).Bind(account_id).Bind(race_id).Run() && sqlite3_changes(db_) == 1;
    }

    std::vector<RatingRow> Rating(std::size_t limit) override {
        std::vector<RatingRow> out;
        // Ranks all participations, active or not. Equal points go to the earlier joined_at, then
        // to the lower account id, so the order is the same at each call.
        Stmt q(db_, "SELECT a.name, p.points, r.title FROM participations p JOIN accounts a ON a.id = p.account_id "
                    "JOIN races r ON r.id = p.race_id ORDER BY p.points DESC, p.joined_at, a.id LIMIT ?");
        q.Bind(static_cast<std::int64_t>(std::min(limit, kMaxListRows)));
        while (q.Step()) out.push_back({q.Text(0), q.Int32(1), q.Text(2)});
        return out;
    }

    // [SECTION] race states

    static constexpr const char* kRaceStateColumns =
        "SELECT account_id, race_id, hp, max_hp, crystalls, max_crystalls, limit_count, action_points, harvested, "
        "x_count, distance, attack_next, shield_next, shield_until, heal_next, harvest_next, harvest_until, joined_at, "
        "deadline, left_race, recorded, result_points, checkpoints, pickups FROM race_states ";

    // Id lists are stored as text: "3 5 7 ".
    static std::vector<std::int32_t> ReadIdList(const std::string& text) {
        // Parsing stops at the first thing that is not an int32, so the trailing blank is harmless
        // and an empty text, the default of pickups, gives an empty list.
        std::vector<std::int32_t> out;
        std::istringstream list(text);
        std::int32_t id = 0;
        while (list >> id) out.push_back(id);
        return out;
    }
    static std::string IdListText(const std::vector<std::int32_t>& ids) {
        std::string text;
        for (std::int32_t id : ids) text += std::to_string(id) + " ";
        return text;
    }

    // Positions follow kRaceStateColumns. Skill times are spread over single columns, and only
    // those listed here are stored, so any other part of a player's rules state comes back with
    // its default.
    static RaceState ReadRaceState(const Stmt& q) {
        RaceState r;
        r.account_id = q.Int64(0);
        r.race_id = q.Int64(1);
        rules::PlayerState& p = r.player;
        p.hp = q.Int32(2);
        p.max_hp = q.Int32(3);
        p.crystalls = q.Int32(4);
        p.max_crystalls = q.Int32(5);
        p.limit_count = q.Int32(6);
        p.action_points = q.Int32(7);
        p.crystalls_harvested = q.Int32(8);
        p.x_count = q.Int32(9);
        p.distance = q.Double(10);
        p.attack.next_use = q.Double(11);
        p.shield.next_use = q.Double(12);
        p.shield.active_until = q.Double(13);
        p.heal.next_use = q.Double(14);
        p.harvest.next_use = q.Double(15);
        p.harvest.active_until = q.Double(16);
        r.joined_at = q.Double(17);
        r.deadline = q.Double(18);
        r.left = q.Bool(19);
        r.recorded = q.Bool(20);
        r.result_points = q.Int32(21);
        r.checkpoints = ReadIdList(q.Text(22));
        r.pickups = ReadIdList(q.Text(23));
        return r;
    }

    std::optional<RaceState> LoadRaceState(std::int64_t account_id, std::int64_t race_id) override {
        Stmt q(db_, (std::string(kRaceStateColumns) + "WHERE account_id = ? AND race_id = ?").c_str());
        q.Bind(account_id).Bind(race_id);
        if (q.Step()) return ReadRaceState(q);
        return std::nullopt;
    }

    // Moves the most recently saved result that was left but not yet recorded into the rating. The
    // mark and the points commit together, so a result can't be added twice or lost between the
    // two. An empty answer means that nothing was waiting or that the transaction failed.
    std::optional<std::int32_t> RecordResult(std::int64_t account_id) override {
        std::optional<std::int32_t> points;
        const bool committed = Transaction([&] {
            std::int64_t race_id = 0;
            {
                Stmt q(db_, "SELECT race_id, result_points FROM race_states WHERE account_id = ? AND left_race = 1 "
                            "AND recorded = 0 ORDER BY updated_at DESC LIMIT 1");
                q.Bind(account_id);
                if (!q.Step()) return false;
                race_id = q.Int64(0);
                points = q.Int32(1);
            }
            Stmt mark(db_, "UPDATE race_states SET recorded = 1 WHERE account_id = ? AND race_id = ?");
            // If the points find no participation row, the mark is undone with them and the result
            // keeps waiting.
            return mark.Bind(account_id).Bind(race_id).Run() && AddPoints(account_id, race_id, *points);
        });
        if (!committed) points.reset();
        return points;
    }

    bool SaveRaceStates(const std::vector<RaceState>& states) override {
        // A world without changes costs no transaction and no disk sync.
        if (states.empty()) return true;
        return Transaction([&] {
            // One time for the whole batch. RecordResult orders by it, so it tells later saves
            // from earlier ones and not the order within a batch.
            const std::int64_t now = NowMs();
            for (const auto& r : states) {
                const rules::PlayerState& p = r.player;
                // Replaces the whole row, so the stored state becomes just what the caller passes,
                // left and recorded included. The statement goes back at the end of each turn of
                // the loop, and the next player reuses the same compiled one.
                Stmt q(db_, "INSERT OR REPLACE INTO race_states(account_id, race_id, hp, max_hp, crystalls, max_crystalls, "
                            "limit_count, action_points, harvested, x_count, distance, attack_next, shield_next, "
                            "shield_until, heal_next, harvest_next, harvest_until, joined_at, deadline, left_race, "
                            "recorded, result_points, checkpoints, pickups, updated_at) "
                            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
                q.Bind(r.account_id).Bind(r.race_id).Bind(p.hp).Bind(p.max_hp).Bind(p.crystalls).Bind(p.max_crystalls)
                    .Bind(p.limit_count).Bind(p.action_points).Bind(p.crystalls_harvested).Bind(p.x_count)
                    .Bind(p.distance).Bind(p.attack.next_use).Bind(p.shield.next_use).Bind(p.shield.active_until)
                    .Bind(p.heal.next_use).Bind(p.harvest.next_use).Bind(p.harvest.active_until).Bind(r.joined_at)
                    .Bind(r.deadline).Bind(r.left).Bind(r.recorded).Bind(r.result_points).Bind(IdListText(r.checkpoints))
                    .Bind(IdListText(r.pickups)).Bind(now);
                // One failed row undoes the batch, so the caller can treat the states as stored
                // together or not at all before it releases the output that depends on them.
                if (!q.Run()) return false;
            }
            return true;
        });
    }

    // [SECTION] seeding

    bool IsSeeded() override {
        // The presence of the row decides, whatever its value. A failed read also answers false.
        Stmt q(db_, "SELECT 1 FROM meta WHERE key = 'seeded'");
        return q.Step();
    }

    bool Seed(const Content& content) override {
        // All content and the seeded mark commit as one, so an interrupted seeding leaves an empty
        // database that can be seeded again. Worlds come first because zones, items and races
        // refer to them and foreign keys are enforced as each row goes in.
        return Transaction([&] {
            for (const auto& w : content.worlds)
                if (!InsertWorld(w, true)) return false;
            for (const auto& z : content.zones) {
                Stmt q(db_, "INSERT INTO zones(world_id, zone_id, checkpoint, number, type, name, description, visible, "
                            "help, danger, crystalls, cx, cy, cz, sx, sy, sz, ex, ey, ez, rotation_y, model, interactive, "
                            "kind, radius, size_x, size_z) "
                            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
                q.Bind(z.world_id).Bind(z.zone_id).Bind(z.checkpoint).Bind(z.number).Bind(z.type).Bind(z.name)
                    .Bind(z.description).Bind(z.visible).Bind(z.help).Bind(z.danger).Bind(z.crystalls)
                    .Bind(z.center.x).Bind(z.center.y).Bind(z.center.z).Bind(z.start.x).Bind(z.start.y).Bind(z.start.z)
                    .Bind(z.end.x).Bind(z.end.y).Bind(z.end.z).Bind(z.rotation_y).Bind(z.model).Bind(z.interactive)
                    .Bind(static_cast<std::int32_t>(z.kind)).Bind(z.radius).Bind(z.size_x).Bind(z.size_z);
                if (!q.Run()) return false;
                // Segments are numbered from 0 within their zone in the order of the vector, and
                // LoadCheckpoint returns them in that order.
                std::int32_t position = 0;
                for (const auto& s : z.segments) {
                    Stmt seg(db_, "INSERT INTO segments(world_id, zone_id, position, picture, caption, text) "
                                  "VALUES(?, ?, ?, ?, ?, ?)");
                    if (!seg.Bind(z.world_id).Bind(z.zone_id).Bind(position++).Bind(s.picture).Bind(s.caption)
                             .Bind(s.text).Run())
                        return false;
                }
            }
            for (const auto& i : content.items)
                if (!InsertItem(i)) return false;
            for (const auto& r : content.races) {
                Stmt q(db_, "INSERT INTO races(id, title, start_time, under_construction, world_id, location, "
                            "winner_slots, prize_fond, trace_id, distance_km, materials, cover, map, race_minutes, max_speed) "
                            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
                if (!q.Bind(r.id).Bind(r.title).Bind(r.start_time).Bind(r.under_construction).Bind(r.world_id)
                         .Bind(r.location).Bind(r.winner_slots).Bind(r.prize_fond).Bind(r.trace_id).Bind(r.distance_km)
                         .Bind(r.materials).Bind(r.cover).Bind(r.map).Bind(r.race_minutes).Bind(r.max_speed).Run())
                    return false;
            }
            Stmt seeded(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES('seeded', '1')");
            return seeded.Run();
        });
    }

    bool Checkpoint() override {
        // Copies what it can from the log to the database file without waiting for readers or
        // writers. True does not mean that the whole log was copied; the rest is left for a later
        // checkpoint.
        return sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK;
    }

// [SECTION] front-end reads, answered from memory while their tables are unchanged

    std::optional<Account> FindAccount(std::int64_t id) override {
        // Any write to the accounts table makes all kept accounts stale, not just the one that
        // changed.
        return accounts_.Get(db_, {t_accounts_}, id, [&] { return LoadAccount(id); });
    }
    std::vector<RaceRecord> ListRaces() override {
        // There is a single list, so the key is a constant.
        return race_list_.Get(db_, {t_races_}, 0, [&] { return LoadRaces(); });
    }
    std::optional<RaceRecord> FindRace(std::int64_t id) override {
        return races_.Get(db_, {t_races_}, id, [&] { return LoadRace(id); });
    }
    std::optional<WorldRecord> FindWorld(std::int32_t id) override {
        return worlds_.Get(db_, {t_worlds_}, id, [&] { return LoadWorld(id); });
    }
    std::vector<ZoneRecord> ListZones(std::int32_t world_id) override {
        return zones_.Get(db_, {t_zones_}, world_id, [&] { return LoadZones(world_id); });
    }
    std::optional<std::uint64_t> RaceListStamp() override {
        // For callers that build something of their own from races and zones: equal stamps mean it
        // need not be built again. Failures are added so that a result built around a failed read
        // does not look current afterwards. Inside a transaction there is no stamp.
        const std::optional<std::uint64_t> stamp = db_.Stamp({t_races_, t_zones_});
        if (!stamp) return std::nullopt;
        // Every count in the sum only grows, so an equal sum means none of them moved.
        return *stamp + db_.failures();
    }
    std::optional<ZoneRecord> FindCheckpoint(std::int32_t world_id, std::int32_t number) override {
        // Packs both numbers into one key, the world in the upper 32 bits. World 2 and number 3
        // give 8589934595. The cast to uint32 keeps a negative number from spreading its sign bits
        // over the world's half.
        const std::int64_t key = (static_cast<std::int64_t>(world_id) << 32) | static_cast<std::uint32_t>(number);
        return checkpoints_.Get(db_, {t_zones_, t_segments_}, key,
                                [&] { return LoadCheckpoint(world_id, number); });
    }

private:
    // Must stay the first member: the table numbers below are taken from it while the object is
    // built.
    Db db_;
    // Registers the tables the kept reads depend on. Authorize later finds the same numbers by
    // name, so a misspelt name here would get a count that no write moves.
    const int t_accounts_ = db_.Table("accounts");
    const int t_races_ = db_.Table("races");
    const int t_worlds_ = db_.Table("worlds");
    const int t_zones_ = db_.Table("zones");
    const int t_segments_ = db_.Table("segments");
    KeptReads<std::int64_t, std::optional<Account>> accounts_;
    KeptReads<int, std::vector<RaceRecord>> race_list_;
    KeptReads<std::int64_t, std::optional<RaceRecord>> races_;
    KeptReads<std::int32_t, std::optional<WorldRecord>> worlds_;
    KeptReads<std::int32_t, std::vector<ZoneRecord>> zones_;
    KeptReads<std::int64_t, std::optional<ZoneRecord>> checkpoints_;
};

} // namespace

// Opens or creates the file, sets the connection up and brings the schema up to date. Returns null
// with error set if any of this fails.
std::unique_ptr<Storage> OpenSqliteStorage(const std::string& path, std::string& error) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        error = std::string("cannot open database ") + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite usually hands out a handle even when opening fails, to carry the message, and it
        // has to be closed too. The message is therefore built first; closing null does nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    // From here the storage owns the handle, and the early returns below close it through the Db
    // destructor.
    auto storage = std::make_unique<SqliteStorage>(db);
    sqlite3_busy_timeout(db, 2000);
    // WAL keeps readers off the writer's back; FULL syncs the log at every commit, so what has
    // been acknowledged to a client survives a power loss too (NORMAL may lose the last commits).
    if (!storage->Exec("PRAGMA journal_mode=WAL") || !storage->Exec("PRAGMA synchronous=FULL") ||
        !storage->Exec("PRAGMA foreign_keys=ON")) {
        error = "cannot configure database " + path;
        return nullptr;
    }
    if (!storage->Migrate(error)) return nullptr;
    return storage;
}

} // namespace orvel::server
