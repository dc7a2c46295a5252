/*
 * Runs one race in memory: it holds the players, items, bosses and zones, and changes them through
 * requests and a regular Tick. OnRequest checks what a client asks against the player's zone, then
 * lets the functions in rules decide and change the player's state. A new position is only stored;
 * Tick works out the zones from it, then moves items, refills crystal zones and lets bosses and
 * radiation strike. Nothing is sent or saved here: messages collect in output_ until TakeOutput,
 * and changed race states wait for TakeDirty. Time is passed in as now, in seconds.
 */
#include "server/play/world.h"

#include "platform/log.h"
#include "server/tables.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace orvel::server::play {
namespace {

constexpr float kMaxCoordinate = 1.0e6f; // metres from the world centre a request may name
constexpr std::size_t kMaxZoneItems = 256; // one byte-keyed table
// This and kHitNoItem arrive in place of an item id. Both skip the item lookup and the range check
// in CrutchAtack, yet the shot is still shown to the zone.
constexpr std::int32_t kNoTarget = -999;
constexpr std::int32_t kHitNoItem = -1;
constexpr double kAttackSlack = 5;    // metres beyond the range: AR positions are rough
constexpr double kCreatureStride = 1.5; // metres an ant walks per step, around its home

// Height is left out, so range, speed and zone checks work on the ground plane.
double Distance2D(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.z - b.z); }

Point ToPoint(const Vec3& v) { return {v.x, v.y, v.z}; }

ParamTable PointTable(const Point& p) {
    ParamTable t;
    t.Set(Params::Position_X, static_cast<float>(p.x))
        .Set(Params::Position_Y, static_cast<float>(p.y))
        .Set(Params::Position_Z, static_cast<float>(p.z));
    return t;
}

ParamTable TimeTable(const TimeOfDay& t) {
    ParamTable out;
    out.Set(Params::Hours, t.hours).Set(Params::Minutes, t.minutes).Set(Params::Seconds, t.seconds);
    return out;
}

// Three float fields of a table, each finite and within the world.
std::optional<Point> ReadPoint(const ParamTable& t, std::string& error) {
    FieldReader f(t);
    const auto x = f.Float(Params::Position_X, kMaxCoordinate);
    const auto y = f.Float(Params::Position_Y, kMaxCoordinate);
    const auto z = f.Float(Params::Position_Z, kMaxCoordinate);
    // The fields are read first and checked together; x, y and z may be dereferenced only after
    // this test.
    if (!f.ok()) {
        error = f.error();
        return std::nullopt;
    }
    return Point{*x, *y, *z};
}

std::optional<Point> ReadNestedPoint(const ParamTable& t, Params key, std::string& error) {
    const auto* nested = t.GetPtr<ParamTable>(key);
    if (!nested) {
        error = std::string(ToString(key)) + ": missing or not a table";
        return std::nullopt;
    }
    auto p = ReadPoint(*nested, error);
    // Puts the key in front, so the message tells which of several nested points was bad.
    if (!p) error = std::string(ToString(key)) + "." + error;
    return p;
}

bool IsBossKind(std::int32_t type) {
    // An int that matches no enumerator falls to the default, so unknown types from a record are
    // simply not bosses.
    switch (static_cast<Item_Type>(type)) {
    case Item_Type::Boss:
    case Item_Type::Lizard:
    case Item_Type::Spider:
    case Item_Type::Wolf:
    case Item_Type::Eagle: return true;
    default: return false;
    }
}

bool Walks(std::int32_t type) { return type == static_cast<std::int32_t>(Item_Type::Ant); }

} // namespace

TimeOfDay LocalTimeOfDay(double unix_seconds) {
    // A plain cast rounds toward zero; floor keeps times before 1970 in the right second, -0.5
    // becoming -1 and not 0. The result is in the time zone of the process.
    const std::time_t t = static_cast<std::time_t>(std::floor(unix_seconds));
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// [SECTION] set-up

World::World(const WorldRecord& world, std::int64_t race_id, std::vector<ZoneRecord> zones,
             std::vector<ItemRecord> items, WorldConfig config)
    : world_(world), race_id_(race_id), config_(std::move(config)), zones_(std::move(zones)) {
    items_.reserve(items.size());
    for (auto& rec : items) {
        Item it;
        // The position has to be read before rec is moved from, two lines below. home stays fixed
        // afterwards and is the centre of every later move.
        it.position = it.home = ToPoint(rec.position);
        // Spreads the starting phases over the ids, so neighbouring creatures do not move in step:
        // id 11 starts at 3, id 12 at 4.
        it.step_phase = static_cast<double>(rec.item_id % 8);
        it.rec = std::move(rec);
        // Stores the index the item is about to get, so this must come before the push_back.
        // items_ does not grow after the constructor, which keeps indexes and Item pointers valid.
        item_index_[it.rec.item_id] = items_.size();
        // A boss without a zone gets no Boss entry, since its attacks and animations are addressed
        // to a zone.
        if (IsBossKind(it.rec.type) && it.rec.zone_id) {
            Boss b;
            b.item_id = it.rec.item_id;
            b.zone_id = *it.rec.zone_id;
            bosses_.push_back(b);
        }
        items_.push_back(std::move(it));
    }
    for (const auto& z : zones_)
        if (z.kind == ZoneRecord::Kind::Crystalls) crystal_zones_[z.zone_id].stock = config_.values.crystall_zone_stock;
}

// The pointer leads into players_, so it must not be kept across Leave or a Tick that may forget
// the player. Returns nullptr for an account that is not in the race.
const rules::PlayerState* World::PlayerStateOf(AccountId account) const {
    auto it = players_.find(account);
    return it == players_.end() ? nullptr : &it->second.state.player;
}

// [SECTION] joining and leaving

void World::Join(AccountId account, ConnectionId connection, const std::optional<RaceState>& saved, double now) {
    // try_emplace leaves a player who is still in memory untouched. On a re-join that state wins
    // over saved, which may be older.
    auto [it, fresh] = players_.try_emplace(account);
    Player& p = it->second;
    // Set before anything is sent, because Push and Respond drop messages for a player without a
    // connection.
    p.connection = connection;
    // A re-join starts the zone bookkeeping over, so the client hears its zone again.
    p.zone.reset();
    p.radiation.clear();
    p.crystal.clear();
    p.announced_radiation.reset();
    p.has_position = false;
    // The first distance report after a join only sets a new starting point, so ground covered
    // while away is not counted.
    p.last_distance_point.reset();
    p.next_timer = now;
    if (fresh) {
        p.account = account;
        // A saved race that was left is not resumed: the player starts a new one with a fresh
        // deadline.
        if (saved && !saved->left) {
            p.state = *saved;
        } else {
            p.state = RaceState{};
            p.state.account_id = account;
            p.state.race_id = race_id_;
            p.state.player = rules::NewPlayer(config_.values);
            p.state.joined_at = now;
            p.state.deadline = now + config_.race_seconds;
            MarkDirty(p);
            Push(p, EventCode::EV_Marafon_Started, {});
        }
    }
    SendStats(p, now);
}

void World::Disconnect(AccountId account, ConnectionId connection, double now) {
    auto it = players_.find(account);
    // A late close of an old socket must not detach a player who has already joined again on a new
    // one, so the connection has to match. The player stays in players_ until Tick forgets them,
    // and a return before that finds everything in place.
    if (it == players_.end() || it->second.connection != connection) return;
    it->second.connection = 0;
    it->second.offline_since = now;
}

// Takes the player out and returns the final state with its score. TakeDirty can no longer report
// this player, so the returned copy is the only one left to save.
std::optional<RaceState> World::Leave(AccountId account, double now) {
    auto it = players_.find(account);
    if (it == players_.end()) return std::nullopt;
    Player& p = it->second;
    // These go out before the erase, while the player still has a connection to answer on.
    if (!p.radiation.empty()) Respond(p, Request::Dispose_Radiation);
    if (!p.crystal.empty()) Respond(p, Request::Dispose_Crystall_Zone);
    // A copy, since p refers to memory that the erase below frees.
    RaceState s = p.state;
    // The second argument is the time left in seconds; it is negative once the deadline has
    // passed.
    const rules::FinishPoints f = rules::ScoreAtFinish(s.player, s.deadline - now, config_.values);
    s.left = true;
    s.result_points = f.total;
    players_.erase(it);
    return s;
}

// [SECTION] requests

void World::OnRequest(AccountId account, Request op, const ParamTable& params, double now) {
    // Requests from an account that has not joined are dropped without an answer.
    auto it = players_.find(account);
    if (it == players_.end()) return;
    Player& p = it->second;
    switch (op) {
    case Request::Update_Position: return Position(p, params, now);
    case Request::Update_Distance: return Distance(p, params, now);
    case Request::Stats: return SendStats(p, now);
    case Request::Crutch_Atack: return CrutchAtack(p, params, now);
    case Request::Crutch_Harvest: return CrutchHarvest(p, params, now);
    case Request::Crutch_Crystall_Zone_Harvest: return CrystalZoneHarvest(p, now);
    case Request::Upgrade_Limits: return UpgradeLimits(p, params, now);
    case Request::Heal:
    case Request::Defence:
    case Request::Bird_Feed: return Paid(p, op, now);
    case Request::Camel_Heal:
    case Request::MartinHeal:
    case Request::Ant_Damage:
    case Request::Train_Damage:
    case Request::Radiation_Damage: return Contact(p, op, now);
    default: return;
    }
}

void World::Position(Player& p, const ParamTable& params, double now) {
    std::string error;
    const auto point = ReadPoint(params, error);
    if (!point) return Refuse(p, Request::Update_Position, error, now);
    // The height sent must be valid, but it is then replaced by 0. The zones are not touched here:
    // moved makes the next Tick work them out once, however many positions came in between.
    p.position = {point->x, 0, point->z};
    p.has_position = true;
    p.moved = true;
}

// Adds the straight line between two successive reports to the player's distance, if the speed is
// believable. It keeps its own last point and time and does not touch the position used for zones.
void World::Distance(Player& p, const ParamTable& params, double now) {
    std::string error;
    const auto point = ReadPoint(params, error);
    if (!point) return Refuse(p, Request::Update_Distance, error, now);
    const Point here{point->x, 0, point->z};
    if (p.last_distance_point) {
        const double d = Distance2D(*p.last_distance_point, here);
        const double dt = now - p.last_distance_time;
        // dt > 0 also guards the division. With a max_speed of 10, 30 m in 4 s is 7.5 m/s and
        // counts, while 30 m in 2 s is 15 m/s and does not.
        if (d > 0 && dt > 0 && d / dt <= config_.max_speed) {
            p.state.player.distance += d;
            MarkDirty(p);
            SendStats(p, now);
        } else if (d > 0 && now >= p.next_speed_log) {
            p.next_speed_log = now + config_.speed_log_period;
            LogWarning("player " + std::to_string(p.account) + " moved " + std::to_string(static_cast<int>(d)) +
                       " m in " + std::to_string(dt) + " s: not counted (faster than " +
                       std::to_string(config_.max_speed) + " m/s)");
        }
    }
    // Moved on even when the step was not counted. One jump therefore costs only its own stretch,
    // and the next report is measured from the new place.
    p.last_distance_point = here;
    p.last_distance_time = now;
}

void World::CrutchAtack(Player& p, const ParamTable& params, double now) {
    std::string error;
    const auto start = ReadNestedPoint(params, Params::Start, error);
    // End is read only if Start was good; otherwise a second failure would overwrite the message
    // about the first.
    const auto end = start ? ReadNestedPoint(params, Params::End, error) : std::nullopt;
    FieldReader f(params);
    const auto target = f.Int32(Params::Item_ID, INT32_MIN, INT32_MAX);
    if (!start || !end) return Refuse(p, Request::Crutch_Atack, error, now);
    if (!f.ok()) return Refuse(p, Request::Crutch_Atack, f.error(), now);
    if (!p.zone) return Refuse(p, Request::Crutch_Atack, "not in a zone", now);
    Item* item = nullptr;
    if (*target != kNoTarget && *target != kHitNoItem) {
        item = ZoneItem(p, *target);
        if (!item) return Refuse(p, Request::Crutch_Atack, "no item " + std::to_string(*target) + " in the zone", now);
        // The distance runs from the start point of the shot, not from the stored position. With
        // an attack_range of 30, a target 35 m away is still accepted.
        if (Distance2D(*start, item->position) > config_.values.attack_range + kAttackSlack)
            return Refuse(p, Request::Crutch_Atack, "target out of range", now);
    }
    // Asked last, because an accepted attack changes the player's state; the refusals above must
    // leave it as it was.
    const rules::Outcome o = rules::Attack(p.state.player, now, config_.values);
    if (o != rules::Outcome::Ok) return Refuse(p, Request::Crutch_Atack, std::string(rules::ToString(o)), now);
    MarkDirty(p);

    ParamTable shot;
    shot.Set(Params::Start, PointTable(*start)).Set(Params::End, PointTable(*end)).Set(Params::Item_ID, *target);
    PushToZone(*p.zone, EventCode::EV_Crutch_Atack, shot);

    if (item && item->rec.type == static_cast<std::int32_t>(Item_Type::Tushkan)) {
        // RunItems acts on this at the next tick. It also replaces a next_step that is still 0, so
        // the first jump is not skipped.
        item->next_step = now; // a jerboa that is shot at jumps away at once
    } else if (Boss* b = item ? FindBoss(item->rec.item_id) : nullptr) {
        const rules::HitResult r = rules::HitBoss(b->state, config_.values);
        if (r.counted) {
            // A set, so a player who hits many times is still rewarded once when the boss is
            // beaten.
            b->hitters.insert(p.account);
            p.state.player.action_points += r.points;
        }
        ParamTable anim;
        anim.Set(Params::Item_ID, b->item_id);
        if (r.stunned) {
            // RunBoss wakes the boss at this time; until then it does not strike.
            b->stun_until = now + config_.values.boss_stun_seconds;
            anim.Set(Params::Animation, Animations::Stun);
            PushToZone(b->zone_id, EventCode::EV_Animation, anim);
            ParamTable stun;
            const auto secs = static_cast<float>(config_.values.boss_stun_seconds);
            stun.Set(Params::Boss_ID, b->item_id).Set(Params::Max_Stun_Time, secs).Set(Params::Stun_Time, secs);
            PushToZone(b->zone_id, EventCode::EV_Boss_Stun, stun);
        } else if (r.beaten) {
            b->back_at = now + config_.values.boss_respawn_seconds;
            anim.Set(Params::Animation, Animations::Hide);
            PushToZone(b->zone_id, EventCode::EV_Animation, anim);
            for (AccountId hitter : b->hitters) {
                // A hitter who has left the race is passed over. One who is only offline is still
                // in players_ and gets the points.
                auto h = players_.find(hitter);
                if (h == players_.end()) continue;
                h->second.state.player.action_points += config_.values.points_per_boss_beaten;
                ++h->second.state.player.x_count;
                MarkDirty(h->second);
                // The shooter is left out here because the SendStats at the end of the method
                // already carries the reward.
                if (hitter != p.account) SendStats(h->second, now);
            }
            // Emptied so that the next fight over this boss starts with no one to reward.
            b->hitters.clear();
        }
    }
    SendStats(p, now);
}

void World::CrutchHarvest(Player& p, const ParamTable& params, double now) {
    FieldReader f(params);
    const auto id = f.Int32(Params::Item_ID, INT32_MIN, INT32_MAX);
    if (!f.ok()) return Refuse(p, Request::Crutch_Harvest, f.error(), now);
    if (!p.zone) return Refuse(p, Request::Crutch_Harvest, "not in a zone", now);
    // ZoneItem finds only items that are present, so of two players after the same crystal the
    // second is refused until it is back.
    Item* item = ZoneItem(p, *id);
    if (!item || item->rec.type != static_cast<std::int32_t>(Item_Type::Crystall))
        return Refuse(p, Request::Crutch_Harvest, "no crystal " + std::to_string(*id) + " in the zone", now);
    const rules::Outcome o = rules::Harvest(p.state.player, now, config_.values);
    if (o != rules::Outcome::Ok) return Refuse(p, Request::Crutch_Harvest, std::string(rules::ToString(o)), now);
    MarkDirty(p);
    // The item stays in items_ and is only hidden; RunItems shows it again once back_at is
    // reached.
    item->present = false;
    item->back_at = now + config_.values.crystall_respawn_seconds;
    ParamTable gone;
    gone.Set(Params::Item_ID, item->rec.item_id);
    PushToZone(*p.zone, EventCode::EV_Remove_Item, gone);
    SendStats(p, now);
}

void World::CrystalZoneHarvest(Player& p, double now) {
    // The set is tested first, as begin() of an empty one must not be dereferenced.
    auto it = p.crystal.empty() ? crystal_zones_.end() : crystal_zones_.find(*p.crystal.begin());
    if (it == crystal_zones_.end() || it->second.stock <= 0)
        return Refuse(p, Request::Crutch_Crystall_Zone_Harvest, "not in a crystal zone with crystals left", now);
    const rules::Outcome o = rules::Harvest(p.state.player, now, config_.values);
    if (o != rules::Outcome::Ok)
        return Refuse(p, Request::Crutch_Crystall_Zone_Harvest, std::string(rules::ToString(o)), now);
    MarkDirty(p);
    // Reached once per emptying, since a stock of 0 is refused above. Going from 1 to 0 starts the
    // refill time and tells every player inside that the zone is used up.
    if (--it->second.stock == 0) {
        it->second.refill_at = now + config_.values.crystall_zone_refill_seconds;
        for (auto& [account, other] : players_)
            if (other.crystal.count(it->first)) Respond(other, Request::Dispose_Crystall_Zone);
    }
    SendStats(p, now);
}

void World::UpgradeLimits(Player& p, const ParamTable& params, double now) {
    FieldReader f(params);
    const auto id = f.Int32(Params::Item_ID, INT32_MIN, INT32_MAX);
    if (!f.ok()) return Refuse(p, Request::Upgrade_Limits, f.error(), now);
    if (!p.zone) return Refuse(p, Request::Upgrade_Limits, "not in a zone", now);
    if (p.state.player.hp <= 0) return Refuse(p, Request::Upgrade_Limits, "the player has no HP left", now);
    Item* item = ZoneItem(p, *id);
    if (!item || item->rec.type != static_cast<std::int32_t>(Item_Type::Stats_Multiplayer))
        return Refuse(p, Request::Upgrade_Limits, "no limit pickup " + std::to_string(*id) + " in the zone", now);
    // Pickups are remembered per player and the item itself stays present, so each player in the
    // zone can take it once.
    auto& taken = p.state.pickups;
    if (std::find(taken.begin(), taken.end(), *id) != taken.end())
        return Refuse(p, Request::Upgrade_Limits, "pickup already taken", now);
    const rules::Outcome o = rules::AddLimit(p.state.player);
    if (o != rules::Outcome::Ok) return Refuse(p, Request::Upgrade_Limits, std::string(rules::ToString(o)), now);
    // Noted only after AddLimit agreed, so a pickup that was refused can be tried again later.
    taken.push_back(*id);
    MarkDirty(p);
    SendStats(p, now);
}

// Heal, shield and the bird: the player's own actions, allowed anywhere in the race except the
// bird, which must be in the player's zone.
void World::Paid(Player& p, Request op, double now) {
    rules::Outcome o = rules::Outcome::Ok;
    if (op == Request::Heal) {
        o = rules::Heal(p.state.player, now, config_.values);
    } else if (op == Request::Defence) {
        o = rules::Shield(p.state.player, now, config_.values);
    } else {
        // OnRequest sends only three requests here, so this branch is Bird_Feed.
        if (!ZoneItemOfModel(p, Model_Type::Bird)) return Refuse(p, op, "no bird in the zone", now);
        o = rules::FeedBird(p.state.player, config_.values);
    }
    if (o != rules::Outcome::Ok) return Refuse(p, op, std::string(rules::ToString(o)), now);
    MarkDirty(p);
    SendStats(p, now);
}

// Contacts: only from a creature of that kind in the player's zone, at most at its rate.
void World::Contact(Player& p, Request op, double now) {
    const rules::Values& v = config_.values;
    Item* creature = nullptr;
    double period = 0;
    struct Kind {
        Request op;
        Item_Type creature;
        double period;
    };
    // Ties each request to the creature that must be near and to the shortest time between two
    // contacts. A new kind of contact needs a row here, a case in the switch below and one in
    // OnRequest.
    const Kind kinds[] = {{Request::Camel_Heal, Item_Type::Camel, v.camel_period},
                          {Request::MartinHeal, Item_Type::Beacon, v.martin_period},
                          {Request::Ant_Damage, Item_Type::Ant, v.ant_period},
                          {Request::Train_Damage, Item_Type::Train, v.train_period},
                          {Request::Radiation_Damage, Item_Type::Trap, v.radiation_period}};
    const Kind* kind = nullptr;
    for (const auto& k : kinds)
        if (k.op == op) kind = &k;
    if (!kind) return;
    creature = ZoneItemOfKind(p, kind->creature);
    period = kind->period;
    // Radiation counts with either a Trap item in the event zone or a radiation area around the
    // player, so no creature is needed in the second case.
    const bool in_radiation = op == Request::Radiation_Damage && !p.radiation.empty();
    if (!creature && !in_radiation) return Refuse(p, op, "no such creature in the player's zone", now);
    // A radiation area has no item to key on, so the negated request code takes its place and
    // keeps a separate waiting time.
    const std::int32_t key = creature ? creature->rec.item_id : -static_cast<std::int32_t>(op);
    // A key seen for the first time starts at 0, so the first contact is accepted at once.
    double& ready = p.contact_ready[key];
    // The slack forgives small timing differences. With a period of 2 and a slack of 0.2, a
    // contact at 10 sets ready to 12; the next is refused at 11.7 and accepted at 11.9.
    if (now + v.cooldown_slack < ready) return Refuse(p, op, "faster than the creature's rate", now);
    const bool heals = op == Request::Camel_Heal || op == Request::MartinHeal;
    // Healing is still allowed at 0 HP, damage is not. This stands before ready is set, so a
    // refused contact does not start a new wait.
    if (!heals && p.state.player.hp <= 0) return Refuse(p, op, "the player has no HP left", now);
    ready = now + period;
    switch (op) {
    case Request::Camel_Heal: rules::CamelHeal(p.state.player, v); break;
    case Request::MartinHeal: rules::MartinHeal(p.state.player, v); break;
    case Request::Ant_Damage: rules::AntDamage(p.state.player, v); break;
    case Request::Train_Damage: rules::TrainDamage(p.state.player, v); break;
    default: rules::RadiationDamage(p.state.player, now, v); break;
    }
    MarkDirty(p);
    SendStats(p, now);
}

// [SECTION] simulation

void World::Tick(double now) {
    // Zones first, so a boss never strikes a player who has walked away.
    for (auto& [account, p] : players_) {
        if (!p.moved) continue;
        // Cleared before the zones are worked out, so players who stand still cost nothing in
        // later ticks.
        p.moved = false;
        UpdateZones(p, now);
    }
    RunItems(now);
    RunCrystalZones(now);
    for (auto& b : bosses_) RunBoss(b, now);
    // erase returns the next iterator, so the loop advances by hand only when the player stays.
    for (auto it = players_.begin(); it != players_.end();) {
        Player& p = it->second;
        Radiation(p, now);
        Clock(p, now);
        // Dirty states wait for their commit: TakeDirty runs after this tick.
        if (!p.connection && !p.dirty && now - p.offline_since >= config_.forget_offline_after)
            it = players_.erase(it);
        else
            ++it;
    }
}

// The margin applies only to a player already inside, which stops a shaky position at the edge
// from entering and leaving over and over. With a radius of 20 and a margin of 5, a player enters
// at 20 m and leaves beyond 25 m. Radiation areas are rectangles along the axes, given by full
// side lengths; other zones are circles.
bool World::Inside(const ZoneRecord& z, const Point& p, bool already_in) const {
    const double margin = already_in ? config_.zone_exit_margin : 0;
    if (z.kind == ZoneRecord::Kind::Radiation)
        return std::fabs(p.x - z.center.x) <= z.size_x / 2 + margin && std::fabs(p.z - z.center.z) <= z.size_z / 2 + margin;
    return Distance2D(ToPoint(z.center), p) <= z.radius + margin;
}

void World::UpdateZones(Player& p, double now) {
    // Event zones: the player is in at most one, the first (by id) whose circle holds it.
    if (p.zone) {
        const ZoneRecord* z = Zone(*p.zone);
        // Leaving is settled before entering, so a player can go from one zone straight into the
        // next within one tick.
        if (!z || !Inside(*z, p.position, true)) LeaveZone(p);
    }
    if (!p.zone) {
        for (const auto& z : zones_) {
            if (z.kind == ZoneRecord::Kind::Event && Inside(z, p.position, false)) {
                EnterZone(p, z);
                break;
            }
        }
    }
    const ZoneRecord* nearest_radiation = nullptr;
    double nearest = 0;
    for (const auto& z : zones_) {
        if (z.kind == ZoneRecord::Kind::Radiation) {
            const double d = Distance2D(ToPoint(z.center), p.position);
            // The strict comparison keeps the earlier zone when two are equally far.
            if (!nearest_radiation || d < nearest) nearest_radiation = &z, nearest = d;
            const bool was = p.radiation.count(z.zone_id) != 0;
            const bool is = Inside(z, p.position, was);
            if (is && !was) {
                p.radiation.insert(z.zone_id);
                // Radiation runs later in the same tick, so the first damage falls at the moment
                // of entry.
                p.next_radiation_tick = now;
                Respond(p, Request::Enter_Radiation);
            } else if (!is && was) {
                p.radiation.erase(z.zone_id);
                Respond(p, Request::Leave_Radiation);
            }
        } else if (z.kind == ZoneRecord::Kind::Crystalls) {
            const bool was = p.crystal.count(z.zone_id) != 0;
            const bool is = Inside(z, p.position, was);
            if (is && !was) {
                // Membership is recorded even when the stock is empty. The player hears nothing
                // then, and RunCrystalZones sends the Enter message when the zone is refilled.
                p.crystal.insert(z.zone_id);
                if (crystal_zones_[z.zone_id].stock > 0) Respond(p, Request::Enter_Crystall_zone);
            } else if (!is && was) {
                p.crystal.erase(z.zone_id);
                Respond(p, Request::Leave_Crystall_Zone);
            }
        }
    }
    // The map shows one radiation area at a time: the nearest.
    if (nearest_radiation && p.announced_radiation != nearest_radiation->zone_id) {
        p.announced_radiation = nearest_radiation->zone_id;
        ParamTable t = PointTable(ToPoint(nearest_radiation->center));
        t.Set(Params::Size_X, nearest_radiation->size_x).Set(Params::Size_Y, 1.0f).Set(Params::Size_Z, nearest_radiation->size_z);
        Push(p, EventCode::EV_Create_Radiation, std::move(t));
    }
}

void World::EnterZone(Player& p, const ZoneRecord& z) {
    // The zone is set and its content listed in the same call, so item events pushed to the zone
    // from here on apply to the list the client has just been given.
    p.zone = z.zone_id;
    ParamTable enter;
    enter.Set(Params::Model, z.model).Set(Params::Interactive, z.interactive ? 1 : 0);
    Respond(p, Request::Enter_Zone, std::move(enter));
    Respond(p, Request::World_Content, ZoneContent(z));
    // Each checkpoint is stored and announced once per race, however often the player comes back.
    if (z.checkpoint && std::find(p.state.checkpoints.begin(), p.state.checkpoints.end(), z.zone_id) == p.state.checkpoints.end()) {
        p.state.checkpoints.push_back(z.zone_id);
        MarkDirty(p);
        ParamTable cp;
        cp.Set(Params::Zone_ID, z.zone_id);
        Respond(p, Request::Check_Point, std::move(cp));
    }
}

void World::LeaveZone(Player& p) {
    p.zone.reset();
    Respond(p, Request::Leave_Zone);
}

// A boss is hidden, stunned or able to strike. The first two states end by time, set in
// CrutchAtack, and each takes up a whole call, so the animation back to Idle goes out before any
// strike.
void World::RunBoss(Boss& b, double now) {
    using rules::BossPhase;
    ParamTable anim;
    anim.Set(Params::Item_ID, b.item_id);
    if (b.state.phase == BossPhase::Hidden) {
        if (now < b.back_at) return;
        // A fresh state, so nothing from the lost fight carries over.
        b.state = rules::BossState{};
        anim.Set(Params::Animation, Animations::Idle);
        PushToZone(b.zone_id, EventCode::EV_Animation, anim);
        return;
    }
    if (b.state.phase == BossPhase::Stunned) {
        if (now < b.stun_until) return;
        b.state.phase = BossPhase::Idle;
        // Gives the players one full attack period after the boss wakes up.
        b.next_attack = now + config_.values.boss_attack_period;
        anim.Set(Params::Animation, Animations::Idle);
        PushToZone(b.zone_id, EventCode::EV_Animation, anim);
        return;
    }
    if (now < b.next_attack) return;
    // Strike the players in the zone in turn, skipping those with no HP left.
    std::vector<Player*> near;
    for (auto& [account, p] : players_)
        if (p.zone == b.zone_id && p.state.player.hp > 0) near.push_back(&p);
    // next_attack is left alone while no one is near, so once it has passed, the first player to
    // come in is struck on that same tick.
    if (near.empty()) return;
    b.next_attack = now + config_.values.boss_attack_period;
    // The counter runs on while the group may change, so the remainder keeps it in range: with
    // three players near, counts 5, 6 and 7 pick indexes 2, 0 and 1.
    Player& target = *near[b.next_target++ % near.size()];
    anim.Set(Params::Animation, Animations::Atack);
    PushToZone(b.zone_id, EventCode::EV_Animation, anim);
    ParamTable strike;
    // Players have no item id of their own, so Target_ID is a fixed base plus the account.
    strike.Set(Params::Boss_ID, b.item_id)
        .Set(Params::Target_ID, static_cast<std::int32_t>(kPlayerItemIdBase + target.account));
    const ParamTable at = PointTable(target.position);
    for (const auto& e : at) strike.SetValue(e.key, e.value);
    PushToZone(b.zone_id, EventCode::EV_Boss_Atack, strike);
    // The zone sees the strike in any case; the state is saved and sent only when the rule reports
    // that something changed.
    if (rules::BossStrike(target.state.player, now, config_.values)) {
        MarkDirty(target);
        SendStats(target, now);
    }
}

void World::RunItems(double now) {
    const rules::Values& v = config_.values;
    for (auto& it : items_) {
        // Items outside all zones have no one to be shown to, so they neither move nor come back.
        if (!it.rec.zone_id) continue;
        if (!it.present) {
            if (now < it.back_at) continue;
            it.present = true;
            PushToZone(*it.rec.zone_id, EventCode::EV_Create_Item, ItemTable(it));
            continue;
        }
        if (now < it.next_step) continue;
        if (Walks(it.rec.type)) {
            it.next_step = now + v.creature_step_seconds;
            it.step_phase += 1;
            const double a = it.step_phase * 0.5;
            // Computed from home and not from the last position, so rounding errors cannot add up
            // to a drift. A phase of 4 gives an angle of 2 radians and an offset of about -0.62 in
            // x and 1.36 in z; a full circle takes between 12 and 13 steps.
            it.position = {it.home.x + kCreatureStride * std::cos(a), it.home.y, it.home.z + kCreatureStride * std::sin(a)};
            ParamTable t;
            t.Set(Params::Item_ID, it.rec.item_id);
            for (const auto& e : PointTable(it.position)) t.SetValue(e.key, e.value);
            PushToZone(*it.rec.zone_id, EventCode::EV_Item_Transform, t);
        } else if (it.rec.type == static_cast<std::int32_t>(Item_Type::Tushkan)) {
            // 0 means that no jump was planned yet. The first tick only starts the timer;
            // otherwise every jerboa would jump as soon as the world begins.
            const bool first = it.next_step == 0;
            it.next_step = now + v.jerboa_period;
            if (first) continue;
            // 2.4 radians is about 137 degrees, so after the first jump from home each one covers
            // roughly 7.5 m across the circle.
            it.step_phase += 2.4; // a new place each time, within 4 m of home
            // Saved before the position is replaced, because the event carries both ends of the
            // jump.
            const Point from = it.position;
            it.position = {it.home.x + 4 * std::cos(it.step_phase), it.home.y, it.home.z + 4 * std::sin(it.step_phase)};
            ParamTable t;
            t.Set(Params::Item_ID, it.rec.item_id).Set(Params::Start, PointTable(from)).Set(Params::End, PointTable(it.position));
            PushToZone(*it.rec.zone_id, EventCode::EV_Teleport_Item, t);
        }
    }
}

void World::RunCrystalZones(double now) {
    for (auto& [zone_id, cz] : crystal_zones_) {
        // Only empty zones have a refill time that matters; a zone with some stock left is not
        // topped up.
        if (cz.stock > 0 || now < cz.refill_at) continue;
        cz.stock = config_.values.crystall_zone_stock;
        for (auto& [account, p] : players_)
            if (p.crystal.count(zone_id)) Respond(p, Request::Enter_Crystall_zone);
    }
}

void World::Radiation(Player& p, double now) {
    // One timer serves all areas the player is in, so overlapping radiation does not add up.
    if (p.radiation.empty() || now < p.next_radiation_tick) return;
    p.next_radiation_tick = now + config_.values.radiation_period;
    if (p.state.player.hp <= 0) return;
    if (rules::RadiationDamage(p.state.player, now, config_.values)) {
        MarkDirty(p);
        SendStats(p, now);
    }
}

void World::Clock(Player& p, double now) {
    if (now < p.next_timer) return;
    // Aims at the next whole second, so the clock does not drift with the tick rate: sent at
    // 100.3, it is due again at 101. After a tick at 103.6 the next is due at 104, and the seconds
    // missed are not made up.
    p.next_timer = std::floor(now) + 1;
    Push(p, EventCode::EV_Marafon_Timer, TimeTable(config_.time_of_day(now)));
}

// [SECTION] helpers

void World::Refuse(Player& p, Request op, const std::string& why, double now) {
    // The log is limited per player, whatever the reason, so a client that repeats a bad request
    // cannot flood it.
    if (now >= p.next_refusal_log) {
        p.next_refusal_log = now + config_.refusal_log_period;
        LogWarning("world " + std::to_string(world_.id) + ": player " + std::to_string(p.account) + ": refused " +
                   std::string(ToString(op)) + ": " + why);
    }
    // The answer to a refused action is the unchanged stats, which put the client back on the
    // server's values. Movement reports come too often for that and get no answer.
    if (op != Request::Update_Position && op != Request::Update_Distance) SendStats(p, now);
}

void World::SendStats(Player& p, double now) {
    const rules::PlayerState& s = p.state.player;
    ParamTable t;
    // Deadline and server time are both sent as a time of day, without the date.
    t.Set(Params::HP, static_cast<float>(s.hp))
        .Set(Params::Max_HP, static_cast<float>(s.max_hp))
        .Set(Params::Crystalls, s.crystalls)
        .Set(Params::Max_Crystalls, s.max_crystalls)
        .Set(Params::Total_Distance, static_cast<float>(s.distance))
        .Set(Params::Upgrade_Cost, rules::UpgradeCost(s))
        .Set(Params::X_Count, s.x_count)
        .Set(Params::User_Action_Points, s.action_points)
        .Set(Params::ServerTime, TimeTable(config_.time_of_day(now)))
        .Set(Params::Finish_Time, TimeTable(config_.time_of_day(p.state.deadline)));
    Respond(p, Request::Stats, std::move(t));
}

void World::Respond(const Player& p, Request op, ParamTable params) {
    // 0 stands for no connection. Messages for offline players are dropped and not kept for their
    // return; Join sends the stats anew instead.
    if (!p.connection) return;
    output_.push_back({p.connection, false, static_cast<std::uint8_t>(op), std::move(params)});
}

void World::Push(const Player& p, EventCode ev, ParamTable params) {
    if (!p.connection) return;
    output_.push_back({p.connection, true, static_cast<std::uint8_t>(ev), std::move(params)});
}

// Each player in the zone gets their own copy of the table, because Push takes it by value and
// moves it into the output.
void World::PushToZone(std::int32_t zone_id, EventCode ev, const ParamTable& params) {
    for (const auto& [account, p] : players_)
        if (p.zone == zone_id) Push(p, ev, params);
}

World::Item* World::FindItem(std::int32_t item_id) {
    auto it = item_index_.find(item_id);
    return it == item_index_.end() ? nullptr : &items_[it->second];
}

World::Item* World::ZoneItem(const Player& p, std::int32_t item_id) {
    Item* it = FindItem(item_id);
    // The test of p.zone is needed: two empty optionals compare equal, so without it a player
    // outside all zones would reach items that belong to none.
    return it && it->present && p.zone && it->rec.zone_id == p.zone ? it : nullptr;
}

// Returns the first match in the order of items_, so with several creatures of one kind in a zone
// a contact is timed against the first one present.
World::Item* World::ZoneItemOfKind(const Player& p, Item_Type type) {
    for (auto& it : items_)
        if (it.present && p.zone && it.rec.zone_id == p.zone && it.rec.type == static_cast<std::int32_t>(type)) return &it;
    return nullptr;
}

World::Item* World::ZoneItemOfModel(const Player& p, Model_Type model) {
    for (auto& it : items_)
        if (it.present && p.zone && it.rec.zone_id == p.zone && it.rec.model == static_cast<std::int32_t>(model)) return &it;
    return nullptr;
}

// Returns nullptr for ordinary items, and also for a boss record that had no zone.
World::Boss* World::FindBoss(std::int32_t item_id) {
    for (auto& b : bosses_)
        if (b.item_id == item_id) return &b;
    return nullptr;
}

const ZoneRecord* World::Zone(std::int32_t zone_id) const {
    for (const auto& z : zones_)
        if (z.zone_id == zone_id) return &z;
    return nullptr;
}

ParamTable World::ItemTable(const Item& it) const {
    const ItemRecord& r = it.rec;
    ParamTable t;
    t.Set(Params::Item_ID, r.item_id).Set(Params::Item_Type, r.type);
    // The key is left out entirely when the item has no zone.
    if (r.zone_id) t.Set(Params::Zone_ID, *r.zone_id);
    t.Set(Params::Model_Type, r.model);
    for (const auto& e : PointTable(it.position)) t.SetValue(e.key, e.value);
    t.Set(Params::Rotation_X, r.rotation[0])
        .Set(Params::Rotation_Y, r.rotation[1])
        .Set(Params::Rotation_Z, r.rotation[2])
        .Set(Params::Rotation_W, r.rotation[3]);
    // Size fields depend on the shape: a sphere has a radius, a box three sides, and any other
    // value sends neither these nor the type.
    if (r.primitive == static_cast<std::int32_t>(Words::Sphere)) {
        t.Set(Params::Primitive_Type, r.primitive).Set(Params::Radius, r.radius);
    } else if (r.primitive == static_cast<std::int32_t>(Words::Box)) {
        t.Set(Params::Primitive_Type, r.primitive)
            .Set(Params::Size_X, r.size.x)
            .Set(Params::Size_Y, r.size.y)
            .Set(Params::Size_Z, r.size.z);
    }
    return t;
}

ParamTable World::ZoneContent(const ZoneRecord& z) const {
    ParamTable t;
    t.Set(Params::Zone_ID, z.zone_id);
    for (const auto& e : VectorTable(z.center)) t.SetValue(e.key, e.value);
    t.Set(Params::Rotation_Y, z.rotation_y)
        .Set(Params::Start, VectorTable(z.start))
        .Set(Params::End, VectorTable(z.end))
        .Set(Params::Model, z.model);
    ParamTable list;
    std::size_t key = 0;
    for (const auto& it : items_) {
        if (!it.present || it.rec.zone_id != z.zone_id) continue;
        // The keys are single bytes from 0 to 255. A 257th item would wrap around to 0 and replace
        // the first, so the list stops there.
        if (key >= kMaxZoneItems) break;
        // The key grows only for items that are listed, so the numbering has no gaps.
        list.Set(static_cast<std::uint8_t>(key++), ItemTable(it));
    }
    t.Set(Params::Items, std::move(list));
    return t;
}

// Hands out a copy of each changed state and clears its mark. The caller has to save what it gets,
// as a state is not reported again until the next change.
std::vector<RaceState> World::TakeDirty() {
    std::vector<RaceState> out;
    for (auto& [account, p] : players_) {
        if (!p.dirty) continue;
        p.dirty = false;
        out.push_back(p.state);
    }
    return out;
}

std::vector<Output> World::TakeOutput() {
    std::vector<Output> out;
    // The swap leaves output_ empty and hands over the messages in the order they were queued.
    out.swap(output_);
    return out;
}

} // namespace orvel::server::play
