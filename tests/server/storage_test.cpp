// The SQLite storage on real files: schema, migration guard, reopening, parameter binding.
#include "server/storage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

namespace orvel::server {
namespace {

// Gives each test its own folder, named after the process and the test, so tests running side by
// side never share a database. Within a test every open uses the same path_, which is what lets a
// test close a storage, edit the file by hand and open it again.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("orvel-storage-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by a run that died before TearDown
        // is cleared first; otherwise the test could start on an old database.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "server.db").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Asks SQLite directly instead of the storage, so the answer does not depend on the code under
    // test. A missing table leaves q null, sqlite3_step then returns an error code, and the result
    // is -1, as it is for an empty table.
    int RawVersion() {
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "SELECT version FROM schema_version", -1, &q, nullptr);
        const int v = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
        sqlite3_finalize(q);
        sqlite3_close(db);
        return v;
    }

    // World 7 and race 1 ("one") played on it.
    static Content OneRaceOnWorld7() {
        Content c;
        c.worlds.push_back(WorldRecord{7, "w", "d", {1, 2, 3}, -1, -1, 1, 1});
        c.races.push_back(RaceRecord{});
        c.races.back().id = 1;
        c.races.back().title = "one";
        c.races.back().world_id = 7;
        return c;
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(StorageTest, ANewDatabaseGetsTheCurrentSchemaAndKeepsItsDataAcrossReopening) {
    std::string error;
    Account a;
    // Each text would break a statement built by joining strings: the apostrophe would end the
    // literal early, and the name carries a whole second statement. The city adds double quotes
    // and non-ASCII letters.
    a.email = "o'brien@example.org";
    a.name = "Robert'); DROP TABLE accounts;--";
    a.city = "\"Город\"";
    a.password_hash = "$argon2id$x";
    {
        // The block ends this storage's life, so the checks after it read what reached the file
        // and not what an open object remembers.
        auto s = OpenSqliteStorage(path_, error);
        ASSERT_TRUE(s) << error;
        // Starts as the opposite of what the first call must report, so the check below proves
        // that CreateAccount wrote to it.
        bool exists = true;
        ASSERT_TRUE(s->CreateAccount(a, exists));
        EXPECT_FALSE(exists);
        EXPECT_FALSE(s->CreateAccount(a, exists)) << "one account per e-mail";
        EXPECT_TRUE(exists);
        EXPECT_FALSE(s->IsSeeded());
    }
    EXPECT_EQ(RawVersion(), kSchemaVersion);
    auto s = OpenSqliteStorage(path_, error);
    ASSERT_TRUE(s) << error;
    const auto back = s->FindAccountByEmail("o'brien@example.org");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, a.name) << "text is bound, never spliced into SQL";
    EXPECT_EQ(back->city, a.city);
    EXPECT_FALSE(back->admin);
    EXPECT_TRUE(s->SetAdmin(a.email, true));
    // An unknown address must be reported as false, which tells a grant that changed nothing from
    // one that worked.
    EXPECT_FALSE(s->SetAdmin("nobody@example.org", true));
    EXPECT_TRUE(s->FindAccount(back->id)->admin);
}

TEST_F(StorageTest, ADatabaseFromANewerServerIsRefused) {
    std::string error;
    // The storage is a temporary that is gone when this check ends; what stays is a file with the
    // current schema, ready for the edit below.
    ASSERT_TRUE(OpenSqliteStorage(path_, error));
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    // 99 only has to be above kSchemaVersion. The refusal must also say why, hence the search for
    // "newer" in the error text.
    sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_FALSE(OpenSqliteStorage(path_, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

TEST_F(StorageTest, SeedingIsRecordedSoContentWithoutRacesIsNotSeededAgainOnTheNextStart) {
    Content worlds_only;
    // With a world and no race, a storage that judged by its races alone would answer "not seeded"
    // after reopening.
    worlds_only.worlds.push_back(WorldRecord{7, "w", "d", {1, 2, 3}, -1, -1, 1, 1});
    std::string error;
    {
        auto s = OpenSqliteStorage(path_, error);
        ASSERT_TRUE(s) << error;
        EXPECT_FALSE(s->IsSeeded());
        ASSERT_TRUE(s->Seed(worlds_only));
    }
    auto s = OpenSqliteStorage(path_, error);
    ASSERT_TRUE(s) << error;
    EXPECT_TRUE(s->IsSeeded()) << "the second start must not seed the same world ids again";
}

TEST_F(StorageTest, ADatabaseFromBeforeTheSeedRecordCountsAsSeededWhenItHoldsContent) {
    struct Case {
        const char* what;
        bool with_race;
        bool with_world;
        bool seeded;
    };
    const Case cases[] = {
        {"with a race", true, false, true}, {"with a world only", false, true, true}, {"empty", false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, not once for each case, so the file must go here or
        // the second case would still find the first one's race.
        std::filesystem::remove(path_);
        std::string error;
        {
            auto s = OpenSqliteStorage(path_, error);
            ASSERT_TRUE(s) << error;
            Content content;
            if (c.with_race) {
                content.races.push_back(RaceRecord{});
                content.races.back().id = 1;
                content.races.back().title = "one";
            }
            if (c.with_world) content.worlds.push_back(WorldRecord{7, "w", "d", {1, 2, 3}, -1, -1, 1, 1});
            // The empty case is seeded too. Any record of that goes with the meta table dropped
            // below, so each case is judged by its rows alone.
            ASSERT_TRUE(s->Seed(content));
        }
        // What an older server left behind: no seed record, schema version 2.
        sqlite3* db = nullptr;
        // The edit has to undo everything added after version 2. When a migration adds another
        // table or column, drop it here as well; otherwise the reopened file already has it, and
        // adding a column that exists fails in SQLite.
        sqlite3_open(path_.c_str(), &db);
        // (The later migrations' additions go too, so the file is what version 2 wrote.)
        ASSERT_EQ(sqlite3_exec(db,
                               "DROP TABLE meta; DROP TABLE race_states; ALTER TABLE zones DROP COLUMN kind; "
                               "ALTER TABLE zones DROP COLUMN radius; ALTER TABLE zones DROP COLUMN size_x; "
                               "ALTER TABLE zones DROP COLUMN size_z; ALTER TABLE races DROP COLUMN race_minutes; "
                               "ALTER TABLE races DROP COLUMN max_speed; UPDATE schema_version SET version = 2",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        auto s = OpenSqliteStorage(path_, error);
        ASSERT_TRUE(s) << error;
        // Opening has migrated the file from version 2 by now, so this answer comes from the
        // content found there: a race or a world alone is enough, and an empty file stays open for
        // seeding.
        EXPECT_EQ(s->IsSeeded(), c.seeded);
        EXPECT_EQ(RawVersion(), kSchemaVersion);
    }
}

TEST_F(StorageTest, ARaceIsJoinedOneAtATimeAndItemsGetFreshIds) {
    std::string error;
    auto s = OpenSqliteStorage(path_, error);
    ASSERT_TRUE(s);
    Content c = OneRaceOnWorld7();
    // The second race is a copy of the first with id 2, on the same world, so the joins below
    // differ in nothing but the race id.
    c.races.push_back(c.races.back());
    c.races.back().id = 2;
    ASSERT_TRUE(s->Seed(c));
    EXPECT_TRUE(s->IsSeeded());
    bool exists = false;
    // The 0 in the record is only a placeholder; the id to use afterwards is the returned one.
    const auto id = *s->CreateAccount(Account{0, "p@example.org", "P", "C", "h", false}, exists);
    ASSERT_TRUE(s->JoinRace(id, 1));
    ASSERT_TRUE(s->JoinRace(id, 2));
    // Joining race 2 replaces race 1 as the active one; no explicit leave is needed in between.
    EXPECT_EQ(s->ActiveRace(id), 2);
    EXPECT_FALSE(s->JoinRace(id, 99)) << "no such race";
    EXPECT_EQ(s->ActiveRace(id), 2) << "a failed join changes nothing";
    ItemRecord item;
    item.world_id = 7;
    // The same record goes in twice and comes back with ids 1 and 2, so the storage numbers the
    // items itself.
    EXPECT_EQ(s->AddItem(item), 1);
    EXPECT_EQ(s->AddItem(item), 2);
    // Only world 7 was seeded, so an item for world 8 must be refused.
    item.world_id = 8;
    EXPECT_FALSE(s->AddItem(item));
}

TEST_F(StorageTest, ARaceStateComesBackWholeAfterReopeningAndAResultIsRecordedOnce) {
    std::string error;
    RaceState state;
    {
        auto s = OpenSqliteStorage(path_, error);
        ASSERT_TRUE(s) << error;
        Content c;
        c.races.push_back(RaceRecord{});
        c.races.back().id = 1;
        ASSERT_TRUE(s->Seed(c));
        bool exists = false;
        state.account_id = *s->CreateAccount(Account{0, "r@example.org", "R", "C", "h", false}, exists);
        ASSERT_TRUE(s->JoinRace(state.account_id, 1));
        state.race_id = 1;
        state.player = rules::NewPlayer();
        state.player.distance = 1234.5678;
        // A float near 1'800'000'065.25 moves in steps of 128, so a trip through float would lose
        // the seconds as well as the fraction. Quarters and halves are exact in a double, which
        // keeps the equality check below fair.
        state.player.shield = {1'800'000'065.25, 1'800'000'060.25};
        state.player.limit_count = 2;
        state.joined_at = 1'800'000'000.5;
        state.deadline = 1'800'007'200.5;
        state.checkpoints = {0, 1};
        state.pickups = {17};
        ASSERT_TRUE(s->SaveRaceStates({state}));
        EXPECT_FALSE(s->RecordResult(state.account_id)) << "not left yet";
        state.left = true;
        state.result_points = 321;
        // The second save for the same account and race must replace the first: the state loaded
        // below has left set and 321 points.
        ASSERT_TRUE(s->SaveRaceStates({state}));
    }
    auto s = OpenSqliteStorage(path_, error);
    ASSERT_TRUE(s) << error;
    const auto back = s->LoadRaceState(state.account_id, 1);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, state);
    EXPECT_EQ(s->RecordResult(state.account_id), 321);
    EXPECT_FALSE(s->RecordResult(state.account_id));
    // The refused second call must not count again: the rating shows 321, not 642.
    EXPECT_EQ(s->Rating(10).at(0).points, 321);
}

TEST_F(StorageTest, ReadsKeptInMemoryFollowEveryWriteOfThisAndOtherConnections) {
    std::string error;
    auto s = OpenSqliteStorage(path_, error);
    ASSERT_TRUE(s) << error;
    Content c = OneRaceOnWorld7();
    ASSERT_TRUE(s->Seed(c));
    bool exists = false;
    const auto id = *s->CreateAccount(Account{0, "k@example.org", "K", "C", "h", false}, exists);

    // Each read twice: the second comes from memory and must still be right after a write.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(s->FindAccount(id)->admin);
        // World 8 is asked for while it is missing, so a remembered "not there" has to be dropped
        // once CreateWorld makes it.
        EXPECT_FALSE(s->FindWorld(8));
        EXPECT_EQ(s->ListRaces().at(0).title, "one");
        EXPECT_EQ(s->FindRace(1)->title, "one");
    }
    ASSERT_TRUE(s->SetAdmin("k@example.org", true));
    EXPECT_TRUE(s->FindAccount(id)->admin) << "a write of this connection";
    // The new id follows the highest one present, 7, and so lands on the very id looked up above.
    ASSERT_EQ(s->CreateWorld(WorldRecord{0, "new", "", {0, 0, 0}, 0, 0, 1, 1}), 8);
    EXPECT_EQ(s->FindWorld(8)->name, "new") << "a world that was missing when first asked for";

    // Another process (an administrator's grant, a hand edit) writes the same file.
    auto other = OpenSqliteStorage(path_, error);
    ASSERT_TRUE(other) << error;
    // s stays open and has just read admin as true, so a stale copy would show in the next check.
    ASSERT_TRUE(other->SetAdmin("k@example.org", false));
    EXPECT_FALSE(s->FindAccount(id)->admin) << "a write of another connection";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
    // This write bypasses the storage code altogether, so s can learn of it only from the database
    // itself. The list and the single race are both checked, since both were read before.
    ASSERT_EQ(sqlite3_exec(raw, "UPDATE races SET title = 'renamed'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    EXPECT_EQ(s->ListRaces().at(0).title, "renamed");
    EXPECT_EQ(s->FindRace(1)->title, "renamed");
}

} // namespace
} // namespace orvel::server
