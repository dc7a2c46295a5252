// One race world in play: its zones and live items, its bosses and creatures, and the players
// racing in it. Requests change the players through the rules of src/rules; a fixed tick (10 Hz)
// moves creatures, runs bosses, radiation and the race clock, and detects zone entry and exit.
//
// Output is held: every answer and push a world makes waits in its outbox until the caller has
// committed the changed race states (TakeDirty, then SaveRaceStates, then TakeOutput), so nothing
// is told to a client before it is stored. Output goes to connections, never to accounts: a player
// who is offline gets nothing and catches up on re-joining.
//
// Threads: a World is used on the handler strand only. It keeps no reference to the storage.
// Lifetime: owned by the play host; players stay in memory while offline until they leave.
#pragma once

#include "protocol/codes.h"
#include "protocol/event_codes.h"
#include "protocol/param_table.h"
#include "rules/player_rules.h"
#include "server/records.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvel::server::play {

using AccountId = std::int64_t;
using ConnectionId = std::uint64_t;

// A response (op set) or an event (event set) for one connection.
struct Output {
    ConnectionId to = 0;
    bool is_event = false;
    std::uint8_t code = 0;
    ParamTable params;
};

// Positions in double precision, world metres relative to the world centre.
struct Point {
    double x = 0, y = 0, z = 0;
};

// The time of day shown to the client (its clock compares hours, minutes and seconds only).
struct TimeOfDay {
    std::int32_t hours = 0, minutes = 0, seconds = 0;
};
using TimeOfDayFn = TimeOfDay (*)(double unix_seconds);
TimeOfDay LocalTimeOfDay(double unix_seconds);

struct WorldConfig {
    rules::Values values;
    double race_seconds = 120 * 60;
    double max_speed = 12;           // m/s
    double zone_exit_margin = 2;     // metres beyond the radius before a zone counts as left
    double refusal_log_period = 1;   // seconds between two logged refusals of one player
    double speed_log_period = 60;
    double forget_offline_after = 600; // seconds; a stored player offline this long leaves memory
    TimeOfDayFn time_of_day = &LocalTimeOfDay;
};

class World {
public:
    World(const WorldRecord& world, std::int64_t race_id, std::vector<ZoneRecord> zones, std::vector<ItemRecord> items,
          WorldConfig config);

    std::int32_t id() const { return world_.id; }
    std::int64_t race_id() const { return race_id_; }

    // A player joins (or re-joins) on a connection; saved is its stored state, if any that is
    // still racing. A new player's deadline starts now. Sends the race start and the stats.
    void Join(AccountId account, ConnectionId connection, const std::optional<RaceState>& saved, double now);
    // The connection went away: the player stays, unseen, until it re-joins; once its state is
    // stored and it has been away for forget_offline_after, it leaves memory (a re-join loads it).
    void Disconnect(AccountId account, ConnectionId connection, double now);
    // LeaveRace: scores the player, takes it out and returns its final state (left, scored);
    // nothing when the player is not in this world. The caller stores it before answering.
    std::optional<RaceState> Leave(AccountId account, double now);
    bool Has(AccountId account) const { return players_.count(account) != 0; }

    // Play requests; each validates its fields and answers with the stats (unchanged on refusal).
    void OnRequest(AccountId account, Request op, const ParamTable& params, double now);

    void Tick(double now);

    // Group commit: states changed since the last call, then (once stored) the held output.
    std::vector<RaceState> TakeDirty();
    std::vector<Output> TakeOutput();

    std::size_t player_count() const { return players_.size(); }
    // For tests: a player's rules state.
    const rules::PlayerState* PlayerStateOf(AccountId account) const;

private:
    struct Item {
        ItemRecord rec;
        Point position; // current
        Point home;
        bool present = true;
        double back_at = 0;
        double next_step = 0;
        double step_phase = 0;
    };
    struct Boss {
        std::int32_t item_id = 0;
        std::int32_t zone_id = 0;
        rules::BossState state;
        double next_attack = 0;
        double stun_until = 0;
        double back_at = 0;
        std::set<AccountId> hitters;
        std::size_t next_target = 0;
    };
    struct CrystalZone {
        std::int32_t stock = 0;
        double refill_at = 0;
    };
    struct Player {
        AccountId account = 0;
        ConnectionId connection = 0;
        double offline_since = 0;
        RaceState state;
        bool has_position = false;
        bool moved = false;
        Point position;
        std::optional<std::int32_t> zone; // the event zone the player is in
        std::set<std::int32_t> radiation, crystal; // areas the player is in
        std::optional<std::int32_t> announced_radiation;
        double next_radiation_tick = 0;
        std::optional<Point> last_distance_point;
        double last_distance_time = 0;
        double next_speed_log = 0;
        double next_refusal_log = 0;
        double next_timer = 0;
        std::map<std::int32_t, double> contact_ready; // creature item id -> next allowed contact
        bool dirty = false;
    };

    // [SECTION] requests
    void Position(Player& p, const ParamTable& params, double now);
    void Distance(Player& p, const ParamTable& params, double now);
    void CrutchAtack(Player& p, const ParamTable& params, double now);
    void CrutchHarvest(Player& p, const ParamTable& params, double now);
    void CrystalZoneHarvest(Player& p, double now);
    void UpgradeLimits(Player& p, const ParamTable& params, double now);
    void Contact(Player& p, Request op, double now);
    void Paid(Player& p, Request op, double now);

    // [SECTION] simulation
    void UpdateZones(Player& p, double now);
    void EnterZone(Player& p, const ZoneRecord& z);
    void LeaveZone(Player& p);
    void RunBoss(Boss& b, double now);
    void RunItems(double now);
    void RunCrystalZones(double now);
    void Radiation(Player& p, double now);
    void Clock(Player& p, double now);

    // [SECTION] helpers
    void Refuse(Player& p, Request op, const std::string& why, double now);
    void SendStats(Player& p, double now);
    void Respond(const Player& p, Request op, ParamTable params = {});
    void Push(const Player& p, EventCode ev, ParamTable params);
    void PushToZone(std::int32_t zone_id, EventCode ev, const ParamTable& params);
    Item* FindItem(std::int32_t item_id);
    // The item in the player's zone with that id, present.
    Item* ZoneItem(const Player& p, std::int32_t item_id);
    // The first present item in the player's zone of that kind (type, or model when type is 0).
    Item* ZoneItemOfKind(const Player& p, Item_Type type);
    Item* ZoneItemOfModel(const Player& p, Model_Type model);
    Boss* FindBoss(std::int32_t item_id);
    ParamTable ItemTable(const Item& item) const;
    ParamTable ZoneContent(const ZoneRecord& z) const;
    const ZoneRecord* Zone(std::int32_t zone_id) const;
    bool Inside(const ZoneRecord& z, const Point& p, bool already_in) const;
    void MarkDirty(Player& p) { p.dirty = true; }

    WorldRecord world_;
    std::int64_t race_id_;
    WorldConfig config_;
    std::vector<ZoneRecord> zones_;
    std::vector<Item> items_;
    std::unordered_map<std::int32_t, std::size_t> item_index_;
    std::vector<Boss> bosses_;
    std::map<std::int32_t, CrystalZone> crystal_zones_;
    std::map<AccountId, Player> players_;
    std::vector<Output> output_;
};

} // namespace orvel::server::play
