// The server's storage. Everything the server keeps goes through this interface, so the rules
// never see SQL. A Storage is used by one thread at a time (the handler strand); it is not
// thread-safe. Every call that changes data has committed when it returns true: the caller may
// acknowledge it. A call that fails logs one line and returns false / nothing.
#pragma once

#include "server/records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvel::server {

inline constexpr int kSchemaVersion = 6;
inline constexpr std::size_t kMaxListRows = 256; // every list answer fits one byte-keyed table

class Storage {
public:
    virtual ~Storage() = default;

    // Accounts. Emails are compared as given: callers normalise them first.
    virtual std::optional<Account> FindAccountByEmail(const std::string& email) = 0;
    virtual std::optional<Account> FindAccount(std::int64_t id) = 0;
    // Nothing when the e-mail is taken or the write failed (exists tells which).
    virtual std::optional<std::int64_t> CreateAccount(const Account& account, bool& exists) = 0;
    virtual bool SetAdmin(const std::string& email, bool admin) = 0;
    virtual std::vector<Account> ListAccounts(std::size_t limit) = 0;

    // Pending e-mail verifications, one per address. A new code replaces the address's previous
    // one but keeps its try count while that one has not expired by v.sent_at_ms.
    virtual bool PutVerification(const Verification& v) = 0;
    virtual std::optional<Verification> FindVerification(const std::string& email) = 0;
    virtual bool CountVerificationTry(const std::string& email) = 0;
    virtual bool DeleteVerification(const std::string& email) = 0;

    // Races and worlds.
    virtual std::vector<RaceRecord> ListRaces() = 0;
    virtual std::optional<RaceRecord> FindRace(std::int64_t id) = 0;
    virtual std::optional<WorldRecord> FindWorld(std::int32_t id) = 0;
    virtual std::vector<WorldRecord> ListWorlds() = 0;
    virtual std::optional<std::int32_t> CreateWorld(const WorldRecord& world) = 0; // id assigned
    // Zones of a world in zone-id order; segments are filled only by FindCheckpoint.
    virtual std::vector<ZoneRecord> ListZones(std::int32_t world_id) = 0;
    // A stamp of what a race list is built from (the races and the zones of their worlds): equal
    // stamps taken at two times mean none of it changed in between and no read failed. Nothing
    // when that cannot be told now (inside a transaction, or the database could not be asked).
    virtual std::optional<std::uint64_t> RaceListStamp() = 0;
    virtual std::optional<ZoneRecord> FindCheckpoint(std::int32_t world_id, std::int32_t number) = 0;
    virtual std::vector<ItemRecord> ListItems(std::int32_t world_id) = 0;
    virtual std::optional<std::int32_t> AddItem(const ItemRecord& item) = 0; // item id assigned
    // Moves and/or turns one item of a world; false when the world has no such item.
    virtual bool SetItemPose(std::int32_t world_id, std::int32_t item_id, const std::optional<Vec3>& position,
                             const std::optional<std::array<float, 4>>& rotation) = 0;

    // Taking part: at most one active race per account.
    virtual bool JoinRace(std::int64_t account_id, std::int64_t race_id) = 0;
    virtual bool LeaveRace(std::int64_t account_id) = 0;
    virtual std::optional<std::int64_t> ActiveRace(std::int64_t account_id) = 0;
    virtual bool ResetRaces(std::int64_t account_id) = 0; // forgets every participation and its points
    virtual bool AddPoints(std::int64_t account_id, std::int64_t race_id, std::int32_t points) = 0;
    virtual std::vector<RatingRow> Rating(std::size_t limit) = 0;

    // Diagnostics. Each add keeps at most keep_per_player rows of that player, dropping the oldest.
    // Lists run oldest first, from after_id on (0: from the start), at most limit rows; the row id
    // comes back in *last_id so an export can page through everything.
    virtual bool AddPingRecord(const PingRecord& record, std::size_t keep_per_player) = 0;
    virtual std::vector<PingRecord> ListPingRecords(std::int64_t after_id, std::size_t limit, std::int64_t* last_id) = 0;
    virtual std::int64_t CountPingRecords() = 0;
    virtual bool AddCameraPose(const CameraPose& pose, std::size_t keep_per_player) = 0;
    virtual std::vector<CameraPose> ListCameraPoses(std::int64_t after_id, std::size_t limit, std::int64_t* last_id) = 0;
    virtual std::int64_t CountCameraPoses() = 0;
    // Race states, one per account and race. SaveRaceStates writes them all in one transaction
    // (the world's group commit once per tick).
    virtual std::optional<RaceState> LoadRaceState(std::int64_t account_id, std::int64_t race_id) = 0;
    virtual bool SaveRaceStates(const std::vector<RaceState>& states) = 0;
    // Adds the newest scored (left) but unrecorded result of the account to its race's points and
    // marks it recorded, in one transaction; the points added, or nothing when there was none.
    virtual std::optional<std::int32_t> RecordResult(std::int64_t account_id) = 0;

    // Whether Seed has run on this database (a database from before this was recorded counts as
    // seeded when it holds a race or a world). Seed writes the content and that record in one
    // transaction; false if it failed.
    virtual bool IsSeeded() = 0;
    virtual bool Seed(const Content& content) = 0;

    // Moves the write-ahead log into the main file (the data is already committed).
    virtual bool Checkpoint() = 0;
};

// Opens (creating or migrating as needed) a SQLite database in WAL mode. ":memory:" works for tests.
std::unique_ptr<Storage> OpenSqliteStorage(const std::string& path, std::string& error);

} // namespace orvel::server
