// The world simulation on the demo race: zones, content, checkpoints, radiation, crystals, bosses,
// creatures, actions and the race clock, driven by hand with a fake time.
#include "server_test_support.h"

#include "server/content_loader.h"
#include "server/play/world.h"
#include "server/tables.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvel::server::play {
namespace {

// Requests name an account while outputs are addressed to a connection, so the two kinds of id
// have different values here and mixing them up would show.
constexpr AccountId kRunner = 7;
constexpr AccountId kOther = 8;
constexpr ConnectionId kRunnerConn = 70;
constexpr ConnectionId kOtherConn = 80;

// Stands in for the wall clock by cutting fake seconds into a time of day. 8200 gives 8200 / 3600
// = 2 hours, 136 % 60 = 16 minutes and 40 seconds. Fractions are dropped and the day wraps at
// 86400.
TimeOfDay FixedClock(double t) {
    const auto s = static_cast<std::int64_t>(t) % 86400;
    return {static_cast<std::int32_t>(s / 3600), static_cast<std::int32_t>(s / 60 % 60), static_cast<std::int32_t>(s % 60)};
}

// Gives each test a fresh world and its own fake time. Tests send requests with Request_ or the
// Move helpers, then call Step to let time pass and collect what the world sent. Nothing here
// waits for real time.
class PlayWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal assertion in SetUp keeps the test body from running, so a content error is
        // reported by its own text and not as a null world_.
        ASSERT_TRUE(LoadContent(testing::SourceDir() + "/content", content_, error)) << error;
        WorldConfig config;
        // Without this hook, the finish time sent to players could not be compared with a value
        // computed from now_.
        config.time_of_day = &FixedClock;
        world_ = std::make_unique<World>(content_.worlds[0], 1, content_.zones, content_.items, config);
    }

    // Returns a reference into content_, which stays valid as long as the zone list is not
    // changed. An unknown id throws, which the test framework reports as a failure of that test.
    const ZoneRecord& ZoneById(std::int32_t id) {
        for (const auto& z : content_.zones)
            if (z.zone_id == id) return z;
        throw std::runtime_error("no zone");
    }
    // Finds the first match in content order, so where a zone holds several items of one type the
    // result depends on how the demo content is arranged.
    std::int32_t ItemOf(std::int32_t zone, Item_Type type) {
        for (const auto& i : content_.items)
            if (i.zone_id == zone && i.type == static_cast<std::int32_t>(type)) return i.item_id;
        throw std::runtime_error("no item");
    }
    std::int32_t ItemOfModel(std::int32_t zone, Model_Type model) {
        for (const auto& i : content_.items)
            if (i.zone_id == zone && i.model == static_cast<std::int32_t>(model)) return i.item_id;
        throw std::runtime_error("no item");
    }

    // Sends at the current fake time without moving it, so requests made between two steps all
    // carry the same time. The trailing underscore keeps the name apart from the Request enum.
    void Request_(AccountId who, Request op, const ParamTable& p = {}) { world_->OnRequest(who, op, p, now_); }
    // Sends a position only. Distance run is reported by a separate request, Update_Distance,
    // which the distance test uses.
    void MoveTo(AccountId who, double x, double z) {
        ParamTable p;
        p.Set(Params::Position_X, static_cast<float>(x)).Set(Params::Position_Y, 0.f).Set(Params::Position_Z, static_cast<float>(z));
        Request_(who, Request::Update_Position, p);
    }
    void MoveToZone(AccountId who, std::int32_t zone) {
        const auto& z = ZoneById(zone);
        MoveTo(who, z.center.x, z.center.z);
    }
    // Steps the world and returns what it sent (the commit in between is the caller's).
    std::vector<Output> Step(double dt = 0.1) {
        // Time moves before the tick, so a request sent just before Step(0.1) is 0.1 s old when
        // Tick runs.
        now_ += dt;
        world_->Tick(now_);
        // The changed records are taken and dropped, because these tests have no store to write
        // them to.
        world_->TakeDirty();
        return world_->TakeOutput();
    }
    // Turns one connection's outputs into short names in sending order, so a test can compare a
    // whole sequence at once. Events become "EV" plus their number and replies take their
    // request's name.
    static std::vector<std::string> Names(const std::vector<Output>& out, ConnectionId to) {
        std::vector<std::string> names;
        for (const auto& o : out) {
            if (o.to != to) continue;
            if (o.is_event)
                names.push_back("EV" + std::to_string(o.code));
            else if (o.code != static_cast<std::uint8_t>(Request::Stats))
                names.push_back(std::string(ToString(static_cast<Request>(o.code))));
        }
        return names;
    }
    // Works on its own copy and removes every entry equal to the name. Calls are nested to filter
    // out more than one event.
    static std::vector<std::string> Without(std::vector<std::string> v, const std::string& name) {
        v.erase(std::remove(v.begin(), v.end(), name), v.end());
        return v;
    }
    // Returns the first match, or null. The event flag is compared as well as the code, because
    // events and replies share one code field. The pointer leads into the given list, so calling
    // this on a temporary Step() is fine only for a found-or-not check within the same expression.
    static const Output* Find(const std::vector<Output>& out, ConnectionId to, bool event, std::uint8_t code) {
        for (const auto& o : out)
            if (o.to == to && o.is_event == event && o.code == code) return &o;
        return nullptr;
    }
    // Keeps the last match and not the first, since one step may carry several Stats replies and
    // the newest shows the final state.
    static const Output* LastStats(const std::vector<Output>& out, ConnectionId to) {
        const Output* last = nullptr;
        for (const auto& o : out)
            if (o.to == to && !o.is_event && o.code == static_cast<std::uint8_t>(Request::Stats)) last = &o;
        return last;
    }
    // Start and end are the same point, so the shot has no length and the target is named by
    // Item_ID alone.
    ParamTable Shot(std::int32_t target, const Vec3& from) {
        ParamTable start = VectorTable(from), end = VectorTable(from);
        ParamTable p;
        p.Set(Params::Start, start).Set(Params::End, end).Set(Params::Item_ID, target);
        return p;
    }
    // The step also drains the outputs of joining, so later checks see only what the test itself
    // causes. The clock stands at 1000.1 afterwards.
    void JoinRunner() {
        world_->Join(kRunner, kRunnerConn, std::nullopt, now_);
        Step();
    }

    // Declared before world_, so it is destroyed after the world that was built from it.
    Content content_;
    std::unique_ptr<World> world_;
    // Fake time in seconds. Only Step moves it.
    double now_ = 1000;
};

TEST_F(PlayWorldTest, JoiningStartsTheClockAndSendsStatsWithEveryKeyInOrder) {
    world_->Join(kRunner, kRunnerConn, std::nullopt, now_);
    auto out = Step();
    ASSERT_TRUE(Find(out, kRunnerConn, true, static_cast<std::uint8_t>(EventCode::EV_Marafon_Started)));
    const Output* stats = LastStats(out, kRunnerConn);
    ASSERT_TRUE(stats);
    const std::vector<Params> keys = {Params::HP, Params::Max_HP, Params::Crystalls, Params::Max_Crystalls,
                                      Params::Total_Distance, Params::Upgrade_Cost, Params::X_Count,
                                      Params::User_Action_Points, Params::ServerTime, Params::Finish_Time};
    // A fatal check, because the loop below indexes both lists by the same i.
    ASSERT_EQ(stats->params.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(stats->params[i].key, static_cast<std::uint8_t>(keys[i]));
    EXPECT_EQ(stats->params.Get<float>(Params::HP), 75.f);
    EXPECT_EQ(stats->params.Get<std::int32_t>(Params::Crystalls), 30);
    const auto* finish = stats->params.GetPtr<ParamTable>(Params::Finish_Time);
    // The demo race lasts 120 minutes, so the finish is at 1000 + 7200 = 8200, or 2:16:40. Only
    // hours and minutes are compared.
    const TimeOfDay want = FixedClock(1000 + 120 * 60);
    EXPECT_EQ(finish->Get<std::int32_t>(Params::Hours), want.hours);
    EXPECT_EQ(finish->Get<std::int32_t>(Params::Minutes), want.minutes);

    // The clock ticks once a second, and a re-join does not start the race again.
    int timers = 0;
    // Thirty steps of 0.1 s make 3 s. The bounds of 2 to 4 leave room for where the first tick
    // falls and for rounding in the summed time.
    for (int i = 0; i < 30; ++i)
        for (const auto& o : Step())
            timers += o.is_event && o.code == static_cast<std::uint8_t>(EventCode::EV_Marafon_Timer);
    EXPECT_GE(timers, 2);
    EXPECT_LE(timers, 4);
    world_->Join(kRunner, kRunnerConn, std::nullopt, now_);
    EXPECT_FALSE(Find(Step(), kRunnerConn, true, static_cast<std::uint8_t>(EventCode::EV_Marafon_Started)));
}

// Walks in along the x axis and out again. Entering needs a distance within the radius, while
// leaving needs one beyond the radius plus a margin, which these positions place between 1 and 10.
TEST_F(PlayWorldTest, WalkingThroughAZoneSendsEnterContentCheckpointThenLeave) {
    JoinRunner();
    const auto& z = ZoneById(0);
    MoveTo(kRunner, z.center.x + z.radius + 5, z.center.z);
    EXPECT_TRUE(Without(Names(Step(), kRunnerConn), "EV11").empty()) << "outside the radius nothing happens";
    MoveTo(kRunner, z.center.x + z.radius - 1, z.center.z);
    auto out = Step();
    // The exact order is checked: the zone first, then its content, then the checkpoint.
    EXPECT_EQ(Without(Without(Names(out, kRunnerConn), "EV11"), "EV10"),
              (std::vector<std::string>{"Enter_Zone", "World_Content", "Check_Point"}));
    const Output* enter = Find(out, kRunnerConn, false, static_cast<std::uint8_t>(Request::Enter_Zone));
    EXPECT_EQ(enter->params.Get<std::int32_t>(Params::Model), 2);
    EXPECT_EQ(enter->params.Get<std::int32_t>(Params::Interactive), 1);
    const Output* content = Find(out, kRunnerConn, false, static_cast<std::uint8_t>(Request::World_Content));
    const auto* items = content->params.GetPtr<ParamTable>(Params::Items);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 6u);
    const ParamTable& first = *(*items)[0].value.table();
    // The position of the key is checked, not just its presence, so Item_ID has to stay first in
    // each item's table.
    EXPECT_EQ(first[0].key, static_cast<std::uint8_t>(Params::Item_ID));
    EXPECT_EQ(first.Get<std::int32_t>(Params::Primitive_Type), static_cast<std::int32_t>(Words::Sphere));
    EXPECT_TRUE(first.Get<float>(Params::Radius));
    EXPECT_TRUE(content->params.GetPtr<ParamTable>(Params::Start));

    // Just past the radius the zone is kept (a margin against GPS jitter); well past it, left.
    MoveTo(kRunner, z.center.x + z.radius + 1, z.center.z);
    EXPECT_TRUE(Without(Without(Names(Step(), kRunnerConn), "EV11"), "EV10").empty());
    MoveTo(kRunner, z.center.x + z.radius + 10, z.center.z);
    EXPECT_EQ(Without(Without(Names(Step(), kRunnerConn), "EV11"), "EV10"), (std::vector<std::string>{"Leave_Zone"}));
    // A second visit does not pass the checkpoint again.
    MoveToZone(kRunner, 0);
    EXPECT_EQ(Without(Without(Names(Step(), kRunnerConn), "EV11"), "EV10"),
              (std::vector<std::string>{"Enter_Zone", "World_Content"}));
}

TEST_F(PlayWorldTest, ARefusedActionChangesNothingAndIsAnsweredWithTheUnchangedStats) {
    JoinRunner();
    // A copy, not a reference to the live state, which would only be compared with itself after
    // each request.
    const rules::PlayerState before = *world_->PlayerStateOf(kRunner);
    // The runner has joined but sent no position, so the zone actions have no zone to act in. The
    // last two cases fail on their parameters as well.
    struct Case {
        Request op;
        ParamTable params;
    } cases[] = {
        {Request::Crutch_Atack, Shot(-999, {})},                     // outside any zone
        {Request::Crutch_Harvest, ParamTable().Set(Params::Item_ID, 1)},
        {Request::Ant_Damage, {}},                                   // no ant here
        {Request::MartinHeal, {}},
        {Request::Bird_Feed, {}},
        {Request::Upgrade_Limits, ParamTable().Set(Params::Item_ID, 1)},
        {Request::Crutch_Crystall_Zone_Harvest, {}},
        {Request::Crutch_Atack, ParamTable().Set(Params::Item_ID, 1)}, // no Start / End
        {Request::Crutch_Harvest, ParamTable().Set(Params::Item_ID, 1.5f)}, // wrong type
    };
    for (const auto& c : cases) {
        Request_(kRunner, c.op, c.params);
        auto out = Step();
        // The whole player state is compared, so a refused action may not even start a cooldown or
        // change a counter that is part of it.
        EXPECT_EQ(*world_->PlayerStateOf(kRunner), before) << ToString(c.op);
        const Output* stats = LastStats(out, kRunnerConn);
        ASSERT_TRUE(stats) << ToString(c.op);
        EXPECT_EQ(stats->params.Get<std::int32_t>(Params::Crystalls), before.crystalls);
    }
    // Positions outside the world's range are refused too.
    ParamTable far;
    far.Set(Params::Position_X, 5.0e6f).Set(Params::Position_Y, 0.f).Set(Params::Position_Z, 0.f);
    Request_(kRunner, Request::Update_Position, far);
    EXPECT_TRUE(Without(Names(Step(), kRunnerConn), "EV10").empty());
}

// One crystal is worth 20 here, taking the starting 30 to 50. Both later attempts have to leave it
// at 50, each for a different reason.
TEST_F(PlayWorldTest, HarvestingACrystalTakesItAwayForAWhileAndTheCooldownHolds) {
    JoinRunner();
    MoveToZone(kRunner, 0);
    Step();
    const std::int32_t crystal = ItemOf(0, Item_Type::Crystall);
    Request_(kRunner, Request::Crutch_Harvest, ParamTable().Set(Params::Item_ID, crystal));
    auto out = Step();
    EXPECT_EQ(world_->PlayerStateOf(kRunner)->crystalls, 50);
    const Output* gone = Find(out, kRunnerConn, true, static_cast<std::uint8_t>(EventCode::EV_Remove_Item));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->params.Get<std::int32_t>(Params::Item_ID), crystal);
    // The same crystal is gone, and another one is refused while the harvest cools down.
    Request_(kRunner, Request::Crutch_Harvest, ParamTable().Set(Params::Item_ID, crystal));
    Step();
    // Takes the next id as another crystal of the zone, which relies on the order of ids in the
    // demo content. Only about 0.2 s have passed since the harvest, so the cooldown still runs.
    Request_(kRunner, Request::Crutch_Harvest, ParamTable().Set(Params::Item_ID, crystal + 1));
    Step();
    EXPECT_EQ(world_->PlayerStateOf(kRunner)->crystalls, 50);
    bool back = false;
    // Waits up to 1300 steps, or 130 s of fake time, and stops at the first created item.
    for (int i = 0; i < 1300 && !back; ++i) back = Find(Step(), kRunnerConn, true, static_cast<std::uint8_t>(EventCode::EV_Create_Item));
    EXPECT_TRUE(back) << "the crystal comes back";
}

TEST_F(PlayWorldTest, RadiationHurtsOncePerSecondUnlessShieldedAndIsAnnouncedOnTheMap) {
    JoinRunner();
    MoveToZone(kRunner, 1); // near the radiation area
    auto out = Step();
    const Output* area = Find(out, kRunnerConn, true, static_cast<std::uint8_t>(EventCode::EV_Create_Radiation));
    ASSERT_TRUE(area);
    EXPECT_EQ(area->params.Get<float>(Params::Size_X), 40.f);
    const std::int32_t hp = world_->PlayerStateOf(kRunner)->hp; // the lizard has struck once
    MoveToZone(kRunner, 3);
    out = Step();
    EXPECT_TRUE(Find(out, kRunnerConn, false, static_cast<std::uint8_t>(Request::Enter_Radiation)));
    // Twenty steps make 2 s, so with the tick at entry the loss is 1 + 2 = 3 points.
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_EQ(world_->PlayerStateOf(kRunner)->hp, hp - 3) << "a tick at entry and one a second";
    Request_(kRunner, Request::Defence);
    Step();
    // The baseline is read again once the shield is up, so damage taken before it doesn't count.
    // The next 50 steps then cover 5 s in which no point may be lost.
    const std::int32_t shielded_hp = world_->PlayerStateOf(kRunner)->hp;
    for (int i = 0; i < 50; ++i) Step();
    EXPECT_EQ(world_->PlayerStateOf(kRunner)->hp, shielded_hp);
    MoveToZone(kRunner, 6);
    EXPECT_TRUE(Find(Step(), kRunnerConn, false, static_cast<std::uint8_t>(Request::Leave_Radiation)));
}

// The stock belongs to the zone and not to a player: two players take turns and together use it
// up.
TEST_F(PlayWorldTest, ACrystalZoneGivesHarvestsUntilItIsUsedUp) {
    JoinRunner();
    MoveToZone(kRunner, 5);
    EXPECT_TRUE(Find(Step(), kRunnerConn, false, static_cast<std::uint8_t>(Request::Enter_Crystall_zone)));
    world_->Join(kOther, kOtherConn, std::nullopt, now_);
    MoveToZone(kOther, 5);
    Step();
    const auto& v = rules::DefaultValues();
    bool disposed = false;
    for (int i = 0; i < v.crystall_zone_stock; ++i) {
        Request_(i % 2 ? kOther : kRunner, Request::Crutch_Crystall_Zone_Harvest);
        // The step covers the harvest and its cooldown, so no attempt is refused for coming too
        // soon, including the one after the loop.
        auto out = Step(v.harvest.active + v.harvest.cooldown);
        // Overwritten on each pass, so only the output of the last harvest decides. A zone
        // disposed of too early would leave this false and fail the test.
        disposed = Find(out, kRunnerConn, false, static_cast<std::uint8_t>(Request::Dispose_Crystall_Zone));
    }
    EXPECT_TRUE(disposed);
    const std::int32_t cry = world_->PlayerStateOf(kRunner)->crystalls;
    Request_(kRunner, Request::Crutch_Crystall_Zone_Harvest);
    Step();
    EXPECT_EQ(world_->PlayerStateOf(kRunner)->crystalls, cry) << "used up";
}

TEST_F(PlayWorldTest, ABossStrikesPlayersInItsZoneIsStunnedByHitsAndBeatenForPoints) {
    JoinRunner();
    world_->Join(kOther, kOtherConn, std::nullopt, now_);
    MoveToZone(kRunner, 4);
    MoveToZone(kOther, 4);
    Step();
    const std::int32_t wolf = ItemOf(4, Item_Type::Wolf);
    bool struck = false;
    // Gives the boss up to 5 s to strike. The strike and its animation have to arrive in the same
    // step.
    for (int i = 0; i < 50 && !struck; ++i) {
        auto out = Step();
        const Output* a = Find(out, kRunnerConn, true, static_cast<std::uint8_t>(EventCode::EV_Boss_Atack));
        if (a) {
            struck = true;
            EXPECT_EQ(a->params.Get<std::int32_t>(Params::Boss_ID), wolf);
            EXPECT_TRUE(a->params.Get<std::int32_t>(Params::Target_ID));
            EXPECT_TRUE(Find(out, kRunnerConn, true, static_cast<std::uint8_t>(EventCode::EV_Animation)));
        }
    }
    EXPECT_TRUE(struck);

    const auto& v = rules::DefaultValues();
    const Vec3 from = ZoneById(4).center;
    int stuns = 0;
    bool hidden = false, other_saw_shot = false;
    // The product is the number of hits that beats the boss. If 3 hits stunned it and 4 stuns beat
    // it, that would be 12 shots.
    for (int shot = 0; shot < v.boss_hits_to_stun * v.boss_stuns_to_beat && !hidden; ++shot) {
        Request_(kRunner, Request::Crutch_Atack, Shot(wolf, from));
        // Waits out the attack cooldown, so that each shot can count as a hit.
        auto out = Step(v.attack.cooldown);
        other_saw_shot = other_saw_shot || Find(out, kOtherConn, true, static_cast<std::uint8_t>(EventCode::EV_Crutch_Atack));
        if (const Output* s = Find(out, kRunnerConn, true, static_cast<std::uint8_t>(EventCode::EV_Boss_Stun))) {
            ++stuns;
            EXPECT_EQ(s->params.Get<float>(Params::Stun_Time), static_cast<float>(v.boss_stun_seconds));
            // The output of this step is dropped. The search for the Hide animation below still
            // reads the output of the shot itself.
            Step(v.boss_stun_seconds); // the stun wears off
        }
        for (const auto& o : out)
            hidden = hidden || (o.is_event && o.code == static_cast<std::uint8_t>(EventCode::EV_Animation) &&
                                o.params.Get<std::int32_t>(Params::Animation) == static_cast<std::int32_t>(Animations::Hide));
    }
    EXPECT_TRUE(other_saw_shot) << "a second player in the zone sees the shot";
    // The last round of hits beats the boss and sends no stun. With 4 rounds there would be 3
    // stuns and then the Hide animation.
    EXPECT_EQ(stuns, v.boss_stuns_to_beat - 1);
    EXPECT_TRUE(hidden);
    const auto* p = world_->PlayerStateOf(kRunner);
    EXPECT_EQ(p->x_count, 1);
    // Every hit scores, and beating the boss adds a bonus on top. The runner fired all the shots,
    // so all the points are the runner's.
    EXPECT_EQ(p->action_points, v.boss_hits_to_stun * v.boss_stuns_to_beat * v.points_per_boss_hit + v.points_per_boss_beaten);
    EXPECT_EQ(world_->PlayerStateOf(kOther)->action_points, 0) << "only those who hit it score";
}

TEST_F(PlayWorldTest, TheBirdThePickupAndTheCreaturesActOnlyInTheirZoneAndAtTheirRate) {
    JoinRunner();
    Request_(kRunner, Request::Defence); // keeps the bosses' strikes off
    MoveToZone(kRunner, 4);
    Step();
    Request_(kRunner, Request::Upgrade_Limits, ParamTable().Set(Params::Item_ID, ItemOf(4, Item_Type::Stats_Multiplayer)));
    Step();
    EXPECT_EQ(world_->PlayerStateOf(kRunner)->max_hp, 200);
    Request_(kRunner, Request::Upgrade_Limits, ParamTable().Set(Params::Item_ID, ItemOf(4, Item_Type::Stats_Multiplayer)));
    Step();
    EXPECT_EQ(world_->PlayerStateOf(kRunner)->max_hp, 200) << "a pickup is taken once";
    Request_(kRunner, Request::Bird_Feed); // costs 50, the player holds 30
    Step();
    EXPECT_EQ(world_->PlayerStateOf(kRunner)->max_hp, 200);

    MoveToZone(kRunner, 7);
    Step();
    Request_(kRunner, Request::Ant_Damage);
    Step();
    Request_(kRunner, Request::Ant_Damage); // faster than the ant's rate
    Step();
    // The pickup raised only the limit, so health was still 75, and one bite of 10 counts. Defence
    // was raised about half a second earlier and the radiation test keeps it up for 5 s, so the
    // bite is expected to pass the shield.
    EXPECT_EQ(world_->PlayerStateOf(kRunner)->hp, 75 - 10);
    Request_(kRunner, Request::MartinHeal); // no Martin here
    Step();
    EXPECT_EQ(world_->PlayerStateOf(kRunner)->hp, 65);

    MoveToZone(kRunner, 6);
    Step();
    Request_(kRunner, Request::MartinHeal);
    Step();
    // The heal fills health up to the raised limit, from 65 to 200. The train then takes 40.
    EXPECT_EQ(world_->PlayerStateOf(kRunner)->hp, 200);
    Request_(kRunner, Request::Train_Damage);
    Step();
    EXPECT_EQ(world_->PlayerStateOf(kRunner)->hp, 160);
}

TEST_F(PlayWorldTest, DistanceCountsRunningSpeedOnlyAndLeavingScoresTheRace) {
    JoinRunner();
    auto point = [](double x) {
        return ParamTable().Set(Params::Position_X, static_cast<float>(x)).Set(Params::Position_Y, 0.f).Set(Params::Position_Z, 0.f);
    };
    // The first point only sets where measuring starts and adds no distance.
    Request_(kRunner, Request::Update_Distance, point(0));
    Step(10);
    Request_(kRunner, Request::Update_Distance, point(50)); // 5 m/s
    Step(10);
    Request_(kRunner, Request::Update_Distance, point(1050)); // 100 m/s: a GPS jump
    Step(10);
    // The jump adds nothing but still becomes the new reference point, so this adds 1100 - 1050 =
    // 50 and the total is 100. Measured from 50 it would be 1050 m in 20 s, again too fast, and
    // the total would stay at 50.
    Request_(kRunner, Request::Update_Distance, point(1100));
    // Read without a Step, so the distance has to be updated while the request is handled and not
    // in the next tick.
    EXPECT_DOUBLE_EQ(world_->PlayerStateOf(kRunner)->distance, 100);

    const auto left = world_->Leave(kRunner, now_);
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->left);
    // The score depends on the time left, so it is computed from the returned deadline and the
    // same now_ that was passed to Leave.
    EXPECT_EQ(left->result_points, rules::ScoreAtFinish(left->player, left->deadline - now_).total);
    // Leaving removes the player at once, while a player who only disconnects is kept for a time,
    // as the next test shows.
    EXPECT_FALSE(world_->Has(kRunner));
}

TEST_F(PlayWorldTest, AnOfflinePlayerStaysUnseenAndLeavesMemoryOnlyOnceStoredAndLongGone) {
    JoinRunner();
    world_->Join(kOther, kOtherConn, std::nullopt, now_);
    Step();
    world_->Disconnect(kRunner, 999, now_); // another connection's goodbye changes nothing
    world_->Disconnect(kRunner, kRunnerConn, now_);
    MoveToZone(kOther, 0);
    for (const auto& o : Step(2)) EXPECT_NE(o.to, kRunnerConn) << "nothing goes to an offline player";
    EXPECT_TRUE(world_->Has(kRunner));
    // The Step(2) above has already taken the changed records, so this tick finds the runner both
    // stored and long offline.
    Step(600);
    EXPECT_FALSE(world_->Has(kRunner));
    // The other player has been silent for just as long but is still connected, so silence alone
    // doesn't remove anyone.
    EXPECT_TRUE(world_->Has(kOther));
}

} // namespace
} // namespace orvel::server::play
