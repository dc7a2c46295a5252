// The rules of play, case by case: each rule's main path, its caps and its refusals.
#include "rules/player_rules.h"

#include <gtest/gtest.h>

namespace orvel::rules {
namespace {

// Both maxima get the same value, so a case names only one. HP and crystals are stored as given,
// without clipping, which lets a case start with more crystals than HP. Every other field keeps
// its PlayerState default.
PlayerState With(std::int32_t hp, std::int32_t max, std::int32_t cry) {
    PlayerState p;
    p.hp = hp;
    p.max_hp = p.max_crystalls = max;
    p.crystalls = cry;
    return p;
}

// The percentage is taken of the maximum, not of the current HP: 30% damage at 75 of 100 takes 30
// and leaves 45. Damage then pulls crystals down to the new HP, so 60 become 45, while 10 crystals
// under 99 HP stay as they are.
TEST(Rules, HealAndDamageArePercentagesOfTheMaximumTruncatedAndClipped) {
    struct Case {
        const char* what;
        std::int32_t hp, max, cry, percent;
        bool heal;
        std::int32_t want_hp, want_cry;
    } cases[] = {
        {"damage pulls crystals down to HP", 75, 100, 60, 30, false, 45, 45},
        {"damage never goes below zero", 10, 100, 5, 30, false, 0, 0},
        {"1% of 150 truncates to 1", 100, 150, 10, 1, false, 99, 10},
        {"heal by 10% of 1600 adds 160", 1000, 1600, 0, 10, true, 1160, 0},
        {"heal stops at the maximum", 1590, 1600, 0, 10, true, 1600, 0},
        {"a full heal from zero", 0, 200, 0, 100, true, 200, 0},
    };
    for (const auto& c : cases) {
        // A fresh player for each row keeps one case from leaking into the next.
        PlayerState p = With(c.hp, c.max, c.cry);
        if (c.heal)
            AddHp(p, c.percent);
        else
            TakeHp(p, c.percent);
        EXPECT_EQ(p.hp, c.want_hp) << c.what;
        EXPECT_EQ(p.crystalls, c.want_cry) << c.what;
    }
}

TEST(Rules, CrystalGainsAreCappedByHpAndByTheMaximum) {
    struct Case {
        // The gain stops at the lower of HP and the maximum: 90 + 20 gives 95 with 95 HP. A gain
        // never takes crystals away, so 10 held at 5 HP stay 10. The last row asks for the largest
        // int32 and must still end at 100.
        std::int32_t hp, cry, gain, want;
    } cases[] = {{95, 90, 20, 95}, {100, 90, 20, 100}, {100, 10, 20, 30}, {5, 10, 20, 10}, {100, 0, INT32_MAX, 100}};
    for (const auto& c : cases) {
        PlayerState p = With(c.hp, 100, c.cry);
        AddCrystalls(p, c.gain);
        EXPECT_EQ(p.crystalls, c.want) << c.hp << " " << c.cry << " " << c.gain;
    }
}

TEST(Rules, LimitStepsGoFrom100To1600AndStop) {
    PlayerState p = NewPlayer();
    EXPECT_EQ(p.hp, 75);
    EXPECT_EQ(p.crystalls, 30);
    for (std::int32_t want : {200, 400, 800, 1600}) {
        // The cost is a quarter of the maximum before the step, so it has to be read ahead of
        // AddLimit, which doubles the maximum. The four steps cost 25, 50, 100 and 200.
        EXPECT_EQ(UpgradeCost(p), p.max_hp / 4);
        EXPECT_EQ(AddLimit(p), Outcome::Ok);
        EXPECT_EQ(p.max_hp, want);
        EXPECT_EQ(p.max_crystalls, want);
        EXPECT_EQ(p.hp, 75) << "HP is not raised";
    }
    EXPECT_EQ(AddLimit(p), Outcome::AtMaximum);
    EXPECT_EQ(p.max_hp, 1600);
    // A cost of 0 here means there is no further step, not that one is free; the refusal itself
    // comes from the AtMaximum outcome.
    EXPECT_EQ(UpgradeCost(p), 0);
}

TEST(Rules, PaidActionsCheckDeathThenCrystalsThenCooldown) {
    const Values& v = DefaultValues();
    using Fn = Outcome (*)(PlayerState&, double, const Values&);
    struct Case {
        const char* name;
        // A function pointer carries no default arguments, so the calls below pass the values
        // explicitly, unlike the shorter calls in other tests.
        Fn fn;
        ActionTiming timing;
    } cases[] = {{"attack", &Attack, v.attack}, {"shield", &Shield, v.shield}, {"heal", &Heal, v.heal}};
    for (const auto& c : cases) {
        PlayerState p = With(50, 100, c.timing.cost);
        EXPECT_EQ(c.fn(p, 100, v), Outcome::Ok) << c.name << ": exactly the cost is enough";
        EXPECT_EQ(p.crystalls, 0) << c.name;
        // The first call spent everything. Refilling makes sure that the next refusal comes from
        // the cooldown and not from a lack of crystals.
        p.crystalls = 50;
        const PlayerState before = p;
        // The cooldown begins when the active time ends, so both are added to the starting moment
        // 100. The slack then moves the earliest accepted moment forward: 0.01 s before that edge
        // is refused, the edge itself is accepted.
        const double ready = 100 + c.timing.active + c.timing.cooldown;
        EXPECT_EQ(c.fn(p, ready - v.cooldown_slack - 0.01, v), Outcome::CoolingDown) << c.name;
        EXPECT_EQ(p, before) << c.name << ": a refusal changes nothing";
        EXPECT_EQ(c.fn(p, ready - v.cooldown_slack, v), Outcome::Ok) << c.name << ": the slack is allowed";

        // This player has not used the action yet, so being one crystal short is the only possible
        // ground for refusal.
        PlayerState poor = With(50, 100, c.timing.cost - 1);
        EXPECT_EQ(c.fn(poor, 0, v), Outcome::NotEnoughCrystalls) << c.name;
        // With neither HP nor crystals, two refusals would fit; getting Dead shows that death is
        // checked first.
        PlayerState dead = With(0, 100, 0);
        EXPECT_EQ(c.fn(dead, 0, v), Outcome::Dead) << c.name;
    }
}

TEST(Rules, TheShieldStopsRadiationAndBossStrikesOnlyWhileActive) {
    PlayerState p = With(100, 100, 50);
    ASSERT_EQ(Shield(p, 0), Outcome::Ok);
    // The active time is half open: 59.9 is still covered, 60 no longer is. The damage functions
    // return whether the player was hurt, and a blocked one leaves HP alone. After the shield
    // ends, radiation takes 1 and the boss 5 of the 100.
    EXPECT_TRUE(Shielded(p, 59.9));
    EXPECT_FALSE(RadiationDamage(p, 30));
    EXPECT_FALSE(BossStrike(p, 59));
    EXPECT_EQ(p.hp, 100);
    EXPECT_FALSE(Shielded(p, 60));
    EXPECT_TRUE(RadiationDamage(p, 60));
    EXPECT_EQ(p.hp, 99);
    EXPECT_TRUE(BossStrike(p, 61));
    EXPECT_EQ(p.hp, 94);
}

TEST(Rules, HealIsAllowedAtFullHpAndHarvestNeedsNoCrystals) {
    PlayerState p = With(100, 100, 10);
    EXPECT_EQ(Heal(p, 0), Outcome::Ok);
    EXPECT_EQ(p.hp, 100);
    // Healing at full HP still takes its 10 crystals, which leaves none and so shows that Harvest
    // asks for none.
    EXPECT_EQ(p.crystalls, 0);
    EXPECT_EQ(Harvest(p, 0), Outcome::Ok);
    EXPECT_EQ(p.crystalls, 20);
    EXPECT_EQ(p.crystalls_harvested, 20);
    EXPECT_EQ(Harvest(p, 60), Outcome::CoolingDown) << "60 s active and 5 s cooldown";
    EXPECT_EQ(Harvest(p, 65), Outcome::Ok);
    EXPECT_EQ(p.crystalls, 40);
}

TEST(Rules, FeedingTheBirdPaysTheUpgradeCostForTheNextStep) {
    PlayerState p = With(100, 100, 24);
    EXPECT_EQ(FeedBird(p), Outcome::NotEnoughCrystalls);
    p.crystalls = 25;
    EXPECT_EQ(FeedBird(p), Outcome::Ok);
    EXPECT_EQ(p.crystalls, 0);
    EXPECT_EQ(p.max_hp, 200);
    EXPECT_EQ(UpgradeCost(p), 50);
    // The step count and both maxima are set together so that they agree on a player at the last
    // step. The 100 crystals are there to show that a refused feeding takes no payment.
    p.limit_count = 4;
    p.max_hp = p.max_crystalls = 1600;
    p.crystalls = 100;
    EXPECT_EQ(FeedBird(p), Outcome::AtMaximum);
    EXPECT_EQ(p.crystalls, 100);
}

TEST(Rules, ContactsHealAndHurtByTheirOwnPercentages) {
    // A maximum of 200 keeps percentages apart from plain points: the ant takes 10 (5%), the train
    // 40 (20%) and the camel returns 40 (20%).
    PlayerState p = With(0, 200, 0);
    MartinHeal(p);
    EXPECT_EQ(p.hp, 200) << "Martin heals fully, also from zero";
    AntDamage(p);
    EXPECT_EQ(p.hp, 190);
    TrainDamage(p);
    EXPECT_EQ(p.hp, 150);
    CamelHeal(p);
    EXPECT_EQ(p.hp, 190);
}

TEST(Rules, ABossIsStunnedAfterEnoughHitsAndBeatenAfterEnoughStuns) {
    BossState b;
    const Values& v = DefaultValues();
    std::int32_t points = 0;
    int stuns = 0;
    // These are just the hits that count towards a stun. If the extra hit on a stunned boss also
    // counted, the boss would be hidden too early and r.counted would fail before the loop ends.
    for (int i = 0; i < v.boss_hits_to_stun * v.boss_stuns_to_beat; ++i) {
        const HitResult r = HitBoss(b);
        EXPECT_TRUE(r.counted);
        points += r.points;
        if (r.stunned) {
            ++stuns;
            EXPECT_EQ(b.phase, BossPhase::Stunned);
            EXPECT_FALSE(HitBoss(b).stunned) << "a stunned boss is not stunned again";
            points += v.points_per_boss_hit;
            // HitBoss does not end a stun by itself, so the test does it to let the next round of
            // hits count.
            b.phase = BossPhase::Idle; // the stun wears off
        }
    }
    // The last round beats the boss instead of stunning it. With 3 hits to a stun and 2 stuns to
    // beat, for example, 6 hits would give one stun and then Hidden.
    EXPECT_EQ(stuns, v.boss_stuns_to_beat - 1);
    EXPECT_EQ(b.phase, BossPhase::Hidden);
    EXPECT_EQ(points, (v.boss_hits_to_stun * v.boss_stuns_to_beat + stuns) * v.points_per_boss_hit);
    EXPECT_FALSE(HitBoss(b).counted) << "a hidden boss counts nothing";
}

TEST(Rules, FinishPointsAddUpFromTheirParts) {
    PlayerState p = With(100, 100, 40);
    p.crystalls_harvested = 60;
    p.action_points = 130;
    p.distance = 2345.6;
    // Harvested crystals count double (60 gives 120). Distance is divided by ten and truncated, so
    // 2345.6 gives 234 and not 235. Time gives 5 points for each full minute left; the spare 59
    // seconds add nothing.
    const FinishPoints f = ScoreAtFinish(p, 10 * 60 + 59);
    EXPECT_EQ(f.crystalls_held, 40);
    EXPECT_EQ(f.crystalls_harvested, 120);
    EXPECT_EQ(f.animals, 130);
    EXPECT_EQ(f.distance, 234);
    EXPECT_EQ(f.time, 50);
    EXPECT_EQ(f.total, 40 + 120 + 130 + 234 + 50);
    EXPECT_EQ(ScoreAtFinish(p, -100).time, 0) << "no time points past the deadline";
}

} // namespace
} // namespace orvel::rules
