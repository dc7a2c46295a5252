// The rules of play, in one place: a player's race state and every change that play makes to it
// (costs, cooldowns and active phases of the actions, heals, damage, crystal gains, limit steps,
// boss points). The game server applies them authoritatively and the training mode locally, so a
// rule or a number changes here and nowhere else.
//
// Pure values: a PlayerState is a plain struct, each rule is a function of it and of the time
// (seconds on the caller's clock; any origin, only differences matter). A rule that refuses
// changes nothing and says why. No threads, no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvel::rules {

// [SECTION] values

// The limit steps: maximum HP and maximum crystals after 0, 1, ... 4 limit pickups or feedings.
inline constexpr std::array<std::int32_t, 5> kLimitSteps{100, 200, 400, 800, 1600};

struct ActionTiming {
    std::int32_t cost = 0;  // crystals taken by a use
    double active = 0;      // seconds of the active phase (shield, harvest)
    double cooldown = 0;    // seconds after the active phase before the next use
};

// Every number the rules use. Content may replace the ones marked "content" per race (see
// docs/game-rules.md); the rest are fixed.
struct Values {
    std::int32_t start_hp = 75;         // of kLimitSteps[0]
    std::int32_t start_crystalls = 30;
    ActionTiming attack{1, 0, 5};
    ActionTiming shield{10, 60, 5};
    ActionTiming heal{10, 0, 10};
    ActionTiming harvest{0, 60, 5};     // a crystal item or a crystal zone: one timer
    std::int32_t heal_percent = 10;     // of the maximum HP
    std::int32_t harvest_gain = 20;     // crystals per harvest
    std::int32_t martin_heal_percent = 100;
    double martin_period = 30;          // seconds between two heals by one Martin
    std::int32_t camel_heal_percent = 20;
    double camel_period = 15;
    std::int32_t ant_damage_percent = 5;
    double ant_period = 2;
    std::int32_t train_damage_percent = 20;
    double train_period = 5;
    std::int32_t radiation_damage_percent = 1; // per radiation tick, unless shielded
    double radiation_period = 1;
    // A request may arrive this much before its cooldown ends (network jitter) and still count.
    double cooldown_slack = 0.5;
    // Bosses.
    std::int32_t boss_damage_percent = 5;
    std::int32_t boss_hits_to_stun = 3;
    std::int32_t boss_stuns_to_beat = 2;
    std::int32_t points_per_boss_hit = 10;
    std::int32_t points_per_boss_beaten = 100;
    double boss_attack_period = 4;    // seconds between two strikes of an idle boss with a player near
    double boss_stun_seconds = 10;
    double boss_respawn_seconds = 300; // a beaten boss comes back
    // Items and areas.
    double attack_range = 20;          // metres from the shot's start to its target
    double crystall_respawn_seconds = 120;
    std::int32_t crystall_zone_stock = 5; // harvests before a crystal zone is used up
    double crystall_zone_refill_seconds = 120;
    double jerboa_period = 20;         // seconds between two jumps of a jerboa
    double creature_step_seconds = 1;  // how often walking creatures move
    // Points at the finish.
    std::int32_t points_per_crystall_held = 1;
    std::int32_t points_per_crystall_harvested = 2;
    double metres_per_distance_point = 10;
    std::int32_t points_per_minute_left = 5;
};

const Values& DefaultValues();

// [SECTION] state

struct Timer {
    double next_use = 0;   // earliest time of the next use (before slack)
    double active_until = 0;
    bool operator==(const Timer&) const = default;
};

struct PlayerState {
    std::int32_t hp = 75;
    std::int32_t max_hp = kLimitSteps[0];
    std::int32_t crystalls = 30;
    std::int32_t max_crystalls = kLimitSteps[0];
    std::int32_t limit_count = 0;      // limit steps taken, 0..4
    std::int32_t action_points = 0;    // boss points
    std::int32_t crystalls_harvested = 0;
    std::int32_t x_count = 0;          // bosses beaten
    double distance = 0;               // metres counted
    Timer attack, shield, heal, harvest;
    bool operator==(const PlayerState&) const = default;
};

PlayerState NewPlayer(const Values& v = DefaultValues());

enum class Outcome {
    Ok,
    Dead,              // HP 0: no action
    NotEnoughCrystalls,
    CoolingDown,
    AtMaximum,         // no further limit step
};
std::string_view ToString(Outcome o);

// [SECTION] the rules

// Heal by a percentage of the maximum HP (truncated), clipped at the maximum.
void AddHp(PlayerState& p, std::int32_t percent);
// Damage by a percentage of the maximum HP (truncated), not below 0; crystals follow HP down.
void TakeHp(PlayerState& p, std::int32_t percent);
// Crystal gain, capped by HP and by the maximum crystals. Returns the crystals actually gained.
std::int32_t AddCrystalls(PlayerState& p, std::int32_t amount);
// The next limit step: both maxima to the next entry of kLimitSteps; HP and crystals unchanged.
Outcome AddLimit(PlayerState& p);
// Crystals the bird takes for the next limit step; 0 once the last step is reached.
std::int32_t UpgradeCost(const PlayerState& p);

bool Shielded(const PlayerState& p, double now);

// The actions. Each checks in this order: dead, crystals, cooldown; then takes the cost, starts
// its timers and applies its effect.
Outcome Attack(PlayerState& p, double now, const Values& v = DefaultValues());
Outcome Shield(PlayerState& p, double now, const Values& v = DefaultValues());
Outcome Heal(PlayerState& p, double now, const Values& v = DefaultValues());
Outcome Harvest(PlayerState& p, double now, const Values& v = DefaultValues()); // gains harvest_gain
Outcome FeedBird(PlayerState& p, const Values& v = DefaultValues());           // pays UpgradeCost, next limit

// Contacts (the caller enforces each creature's rate). Heals work at HP 0: they revive.
void MartinHeal(PlayerState& p, const Values& v = DefaultValues());
void CamelHeal(PlayerState& p, const Values& v = DefaultValues());
void AntDamage(PlayerState& p, const Values& v = DefaultValues());
void TrainDamage(PlayerState& p, const Values& v = DefaultValues());
// Radiation: damage unless the shield is up; true when it hurt.
bool RadiationDamage(PlayerState& p, double now, const Values& v = DefaultValues());
// A boss strikes: damage unless the shield is up; true when it hurt.
bool BossStrike(PlayerState& p, double now, const Values& v = DefaultValues());

// [SECTION] bosses

enum class BossPhase { Idle, Attacking, Stunned, Hidden };

struct BossState {
    BossPhase phase = BossPhase::Idle;
    std::int32_t hits = 0;  // since the last stun
    std::int32_t stuns = 0;
};

// A player's shot hits the boss: points for the shooter, and the boss may fall stunned or be
// beaten; when beaten, every player who hit it gets points_per_boss_beaten (the caller knows who).
// Shots at a hidden boss count nothing.
struct HitResult {
    bool counted = false;
    bool stunned = false;
    bool beaten = false;
    std::int32_t points = 0; // for the shooter's hit
};
HitResult HitBoss(BossState& b, const Values& v = DefaultValues());

// [SECTION] finish

struct FinishPoints {
    std::int32_t crystalls_held = 0;     // Finish_Crystall_Points
    std::int32_t crystalls_harvested = 0; // Total_Crystall_Points
    std::int32_t animals = 0;             // Total_Animal_Points
    std::int32_t distance = 0;            // Total_Distance_Points
    std::int32_t time = 0;                // Total_Time_Points
    std::int32_t total = 0;               // Result_Points
};
FinishPoints ScoreAtFinish(const PlayerState& p, double seconds_left, const Values& v = DefaultValues());

} // namespace orvel::rules
