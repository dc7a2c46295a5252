/*
 * Computes the changes play makes to a player and a boss, and the points at the finish, as plain
 * arithmetic on structs the caller owns. Attack, Shield and Heal run through PayAndStart, which
 * refuses before it writes anything; Harvest uses the same Check and Start around its own gain. HP
 * changes go through AddHp and TakeHp, and crystals stay at or below HP because gains are capped
 * by it and damage pulls them down with it. Time is passed in, so one player's calls need a single
 * consistent clock.
 */
#include "rules/player_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel::rules {
namespace {

// A percentage of a maximum, truncated toward zero.
std::int32_t PercentOf(std::int32_t max, std::int32_t percent) {
    // The product is taken in 64 bits so that a large maximum cannot overflow before the division.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(max) * percent / 100);
}

// With the default slack of 0.5, a timer whose next_use is 105 accepts a request from 104.5 on.
bool Ready(const Timer& t, double now, const Values& v) { return now + v.cooldown_slack >= t.next_use; }

// The cooldown counts from the end of the active phase: a default shield raised at 100 is active
// until 160 and usable again at 165.
void Start(Timer& t, const ActionTiming& a, double now) {
    t.active_until = now + a.active;
    t.next_use = now + a.active + a.cooldown;
}

// The shared order of the paid actions.
Outcome Check(const PlayerState& p, const Timer& t, const ActionTiming& a, double now, const Values& v) {
    if (p.hp <= 0) return Outcome::Dead;
    if (p.crystalls < a.cost) return Outcome::NotEnoughCrystalls;
    if (!Ready(t, now, v)) return Outcome::CoolingDown;
    return Outcome::Ok;
}

// A paid action that passes the checks: its cost is taken and its timer started.
Outcome PayAndStart(PlayerState& p, Timer& t, const ActionTiming& a, double now, const Values& v) {
    const Outcome o = Check(p, t, a, now, v);
    if (o != Outcome::Ok) return o;
    p.crystalls -= a.cost;
    Start(t, a, now);
    return o;
}

// The sum is clamped to 0 and the int32 maximum, so a negative sum becomes 0 rather than wrapping.
std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
    const std::int64_t s = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, 0, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

const Values& DefaultValues() {
    static const Values v;
    return v;
}

PlayerState NewPlayer(const Values& v) {
    PlayerState p;
    p.max_hp = p.max_crystalls = kLimitSteps[0];
    p.hp = std::clamp(v.start_hp, 0, p.max_hp);
    // Clamped by the HP set just above, so a new player already has no more crystals than HP.
    p.crystalls = std::clamp(v.start_crystalls, 0, p.hp);
    return p;
}

std::string_view ToString(Outcome o) {
    switch (o) {
    case Outcome::Ok: return "ok";
    case Outcome::Dead: return "the player has no HP left";
    case Outcome::NotEnoughCrystalls: return "not enough crystals";
    case Outcome::CoolingDown: return "still cooling down";
    case Outcome::AtMaximum: return "the limits are at their maximum";
    }
    return "?";
}

void AddHp(PlayerState& p, std::int32_t percent) {
    p.hp = std::min(p.max_hp, SaturatingAdd(p.hp, PercentOf(p.max_hp, percent)));
}

void TakeHp(PlayerState& p, std::int32_t percent) {
    p.hp = std::max(0, p.hp - PercentOf(p.max_hp, percent));
    // Must follow the HP change: with a maximum of 100, HP 30 and 28 crystals, 20 percent damage
    // leaves both at 10.
    p.crystalls = std::min(p.crystalls, p.hp);
}

std::int32_t AddCrystalls(PlayerState& p, std::int32_t amount) {
    const std::int32_t before = p.crystalls;
    // The outer max keeps a gain from ever lowering the count. With HP 75 and 70 crystals, a gain
    // of 20 stops at 75 and returns 5.
    p.crystalls = std::max(before, std::min({p.hp, p.max_crystalls, SaturatingAdd(p.crystalls, amount)}));
    return p.crystalls - before;
}

Outcome AddLimit(PlayerState& p) {
    if (p.limit_count + 1 >= static_cast<std::int32_t>(kLimitSteps.size())) return Outcome::AtMaximum;
    ++p.limit_count;
    p.max_hp = p.max_crystalls = kLimitSteps[static_cast<std::size_t>(p.limit_count)];
    return Outcome::Ok;
}

std::int32_t UpgradeCost(const PlayerState& p) {
    if (p.limit_count + 1 >= static_cast<std::int32_t>(kLimitSteps.size())) return 0;
    // A quarter of the current maximum, so the steps cost 25, 50, 100 and 200.
    return kLimitSteps[static_cast<std::size_t>(p.limit_count)] / 4;
}

// The end is exclusive, so a timer that was never started, with both times 0, gives no shield from
// time 0 on.
bool Shielded(const PlayerState& p, double now) { return now < p.shield.active_until; }

Outcome Attack(PlayerState& p, double now, const Values& v) {
    return PayAndStart(p, p.attack, v.attack, now, v);
}

Outcome Shield(PlayerState& p, double now, const Values& v) {
    return PayAndStart(p, p.shield, v.shield, now, v);
}

Outcome Heal(PlayerState& p, double now, const Values& v) {
    const Outcome o = PayAndStart(p, p.heal, v.heal, now, v);
    if (o != Outcome::Ok) return o;
    AddHp(p, v.heal_percent); // allowed at full HP: the gain is clipped
    return o;
}

Outcome Harvest(PlayerState& p, double now, const Values& v) {
    const Outcome o = Check(p, p.harvest, v.harvest, now, v);
    if (o != Outcome::Ok) return o;
    Start(p.harvest, v.harvest, now);
    // Only crystals that fitted under the caps count towards the harvested total, yet the timer
    // starts even when nothing fitted.
    p.crystalls_harvested = SaturatingAdd(p.crystalls_harvested, AddCrystalls(p, v.harvest_gain));
    return o;
}

Outcome FeedBird(PlayerState& p, const Values&) {
    if (p.hp <= 0) return Outcome::Dead;
    // Priced before AddLimit raises limit_count; a cost of 0 marks the last step, so AddLimit
    // cannot refuse below.
    const std::int32_t cost = UpgradeCost(p);
    if (cost == 0) return Outcome::AtMaximum;
    if (p.crystalls < cost) return Outcome::NotEnoughCrystalls;
    p.crystalls -= cost;
    AddLimit(p);
    return Outcome::Ok;
}

void MartinHeal(PlayerState& p, const Values& v) { AddHp(p, v.martin_heal_percent); }
void CamelHeal(PlayerState& p, const Values& v) { AddHp(p, v.camel_heal_percent); }
void AntDamage(PlayerState& p, const Values& v) { TakeHp(p, v.ant_damage_percent); }
void TrainDamage(PlayerState& p, const Values& v) { TakeHp(p, v.train_damage_percent); }

bool RadiationDamage(PlayerState& p, double now, const Values& v) {
    if (Shielded(p, now)) return false;
    TakeHp(p, v.radiation_damage_percent);
    return true;
}

bool BossStrike(PlayerState& p, double now, const Values& v) {
    if (Shielded(p, now)) return false;
    TakeHp(p, v.boss_damage_percent);
    return true;
}

HitResult HitBoss(BossState& b, const Values& v) {
    HitResult r;
    if (b.phase == BossPhase::Hidden) return r;
    r.counted = true;
    r.points = v.points_per_boss_hit;
    if (b.phase == BossPhase::Stunned) return r; // hits on a stunned boss score but do not stun again
    if (++b.hits < v.boss_hits_to_stun) return r;
    b.hits = 0;
    // By default the third counted hit stuns and the third after that stun beats the boss. Nothing
    // here ends a stun or clears stuns, so the caller does both when the boss recovers or returns.
    if (++b.stuns >= v.boss_stuns_to_beat) {
        b.phase = BossPhase::Hidden;
        r.beaten = true;
    } else {
        b.phase = BossPhase::Stunned;
        r.stunned = true;
    }
    return r;
}

FinishPoints ScoreAtFinish(const PlayerState& p, double seconds_left, const Values& v) {
    FinishPoints f;
    auto clamp32 = [](double x) {
        // Written as a negation so that NaN also gives 0; the cap of 1e9 keeps the cast within
        // int32.
        if (!(x > 0)) return std::int32_t{0};
        return static_cast<std::int32_t>(std::min(x, 1.0e9));
    };
    f.crystalls_held = clamp32(static_cast<double>(p.crystalls) * v.points_per_crystall_held);
    f.crystalls_harvested = clamp32(static_cast<double>(p.crystalls_harvested) * v.points_per_crystall_harvested);
    f.animals = std::max(0, p.action_points);
    f.distance = v.metres_per_distance_point > 0 ? clamp32(p.distance / v.metres_per_distance_point) : 0;
    // Whole minutes only: 119 seconds left count as one minute, 5 points by default, and negative
    // time gives 0.
    f.time = clamp32(std::floor(seconds_left / 60.0) * v.points_per_minute_left);
    // Summed as double because the parts together can exceed int32 before the cap applies.
    f.total = clamp32(static_cast<double>(f.crystalls_held) + f.crystalls_harvested + f.animals + f.distance + f.time);
    return f;
}

} // namespace orvel::rules
