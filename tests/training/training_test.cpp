// [Training] the local player model against the rules of play, the local actions, contacts and
// radiation, and the training scene's placement and targets, with the simulated AR service.
#include "engine/animator.h"
#include "engine/collider.h"
#include "engine/ui_image.h"
#include "engine/ui_rect.h"
#include "frontend/front_end_fixture.h"
#include "platform/ar.h"
#include "platform/vibration.h"
#include "rules/player_rules.h"
#include "training/local_actions.h"
#include "training/train_scene.h"
#include "training/user_manager_local.h"

#include <algorithm>
#include <functional>

#include <glm/gtc/quaternion.hpp>

namespace orvel::test {
namespace {

// One case of the model: a start state, a change, and the HP, crystals and maxima after it.
struct ModelCase {
    // Printed when an expectation fails, since one loop runs all the cases.
    const char* name;
    // max_hp also serves as the crystal maximum, and limits is the number of limit steps already
    // taken before the change.
    std::int32_t hp, max_hp, crystalls, limits;
    // The same change written twice: local applies it to the component, rule to a bare
    // PlayerState, so that the two results can be compared.
    std::function<void(training::UserManagerLocal&)> local;
    std::function<void(rules::PlayerState&)> rule;
    std::int32_t hp_after, crystalls_after, max_after;
};

class TrainingModelTest : public ::testing::Test {
protected:
    // Each call creates another object with its own component, so no state passes from one case to
    // the next. Call it once per case and keep the reference.
    training::UserManagerLocal& Model() {
        return *engine.CreateObject("model")->AddComponent<training::UserManagerLocal>();
    }
    engine::Engine engine;
};

// Gives a new component and a new PlayerState the same start values, applies the change to both,
// then checks the component against the expected numbers and against the rules' result. A change
// to the rules therefore needs the same change in the component, and new numbers here.
TEST_F(TrainingModelTest, TheLocalModelAndTheRulesAgreeOnEveryCase) {
    using M = training::UserManagerLocal;
    const double shielded_at = 1000.0;
    const std::vector<ModelCase> cases = {
        {"TakeHp(30) pulls the crystals down to HP", 75, 100, 60, 0, [](M& m) { m.TakeHp(30); },
         [](rules::PlayerState& p) { rules::TakeHp(p, 30); }, 45, 45, 100},
        {"TakeHp(1) at 150 removes 1.5 truncated", 100, 150, 10, 0, [](M& m) { m.TakeHp(1); },
         [](rules::PlayerState& p) { rules::TakeHp(p, 1); }, 99, 10, 150},
        {"TakeHp never goes below 0", 5, 100, 5, 0, [](M& m) { m.TakeHp(30); },
         [](rules::PlayerState& p) { rules::TakeHp(p, 30); }, 0, 0, 100},
        {"AddHp(10) at 1600 adds 160", 1000, 1600, 0, 4, [](M& m) { m.AddHp(10); },
         [](rules::PlayerState& p) { rules::AddHp(p, 10); }, 1160, 0, 1600},
        {"AddHp(10) at 1590 of 1600 stops at the maximum", 1590, 1600, 0, 4, [](M& m) { m.AddHp(10); },
         [](rules::PlayerState& p) { rules::AddHp(p, 10); }, 1600, 0, 1600},
        {"a crystal gain stops at HP", 95, 100, 90, 0, [](M& m) { m.AddCry(20); },
         [](rules::PlayerState& p) { rules::AddCrystalls(p, 20); }, 95, 95, 100},
        {"a crystal gain stops at the maximum", 100, 100, 90, 0, [](M& m) { m.AddCry(20); },
         [](rules::PlayerState& p) { rules::AddCrystalls(p, 20); }, 100, 100, 100},
        {"the first limit step gives 200", 75, 100, 30, 0, [](M& m) { m.AddLimiter(); },
         [](rules::PlayerState& p) { rules::AddLimit(p); }, 75, 30, 200},
        {"the fourth step gives 1600", 75, 800, 30, 3, [](M& m) { m.AddLimiter(); },
         [](rules::PlayerState& p) { rules::AddLimit(p); }, 75, 30, 1600},
        {"a step after the last changes nothing", 75, 1600, 30, 4, [](M& m) { m.AddLimiter(); },
         [](rules::PlayerState& p) { rules::AddLimit(p); }, 75, 30, 1600},
        {"radiation hurts without the shield", 75, 100, 30, 0, [](M& m) { m.RadiationDamage(); },
         [](rules::PlayerState& p) { rules::RadiationDamage(p, 0.0); }, 74, 30, 100},
        {"radiation is blocked by the shield", 75, 100, 30, 0,
         [shielded_at](M& m) {
             // The shield ends at 1060 while the time is 1000, so it is still up when the damage
             // comes and HP stays at 75.
             m.Player.shield.active_until = shielded_at + 60;
             m.RadiationDamage();
         },
         [shielded_at](rules::PlayerState& p) {
             p.shield.active_until = shielded_at + 60;
             rules::RadiationDamage(p, shielded_at);
         },
         75, 30, 100},
        {"Martin heals fully", 10, 400, 5, 2, [](M& m) { rules::MartinHeal(m.Player); m.Refresh(); },
         [](rules::PlayerState& p) { rules::MartinHeal(p); }, 400, 5, 400},
    };
    // The component's RadiationDamage() takes no time argument, while the rules are handed theirs;
    // setting the clock to 1000 puts both at the same moment.
    engine.GetClock().SetTime(shielded_at);
    for (const ModelCase& c : cases) {
        training::UserManagerLocal& m = Model();
        rules::PlayerState p = rules::NewPlayer();
        // One loop writes both states, so a start value cannot be set in one and forgotten in the
        // other.
        for (rules::PlayerState* s : {&m.Player, &p}) {
            s->hp = c.hp;
            s->max_hp = s->max_crystalls = c.max_hp;
            s->crystalls = c.crystalls;
            s->limit_count = c.limits;
        }
        c.local(m);
        c.rule(p);
        EXPECT_EQ(m.Hp(), c.hp_after) << c.name;
        EXPECT_EQ(m.Cry(), c.crystalls_after) << c.name;
        EXPECT_EQ(m.MaxHp(), c.max_after) << c.name;
        EXPECT_EQ(m.MaxCry(), c.max_after) << c.name;
        // The checks above read only HP, crystals and the maxima; this one compares the player
        // states themselves.
        EXPECT_EQ(m.Player, p) << c.name << ": the local model and the rules differ";
    }
}

// The training scene with the simulated AR service and no server.
class TrainSceneTest : public FrontEndTest {
protected:
    // The services keep the addresses of these members, so the fakes are in place before a test
    // loads the scene.
    TrainSceneTest() {
        services.ar = &ar;
        services.vibrator = &vibrator;
    }
    // Returns after two frames, before the default ground is found. Tests that need the
    // environment step 45 more frames, 1.5 s, because finding it takes about a second.
    void OpenTraining() {
        engine.Scenes().LoadScene("TrainScene");
        Step(2);
    }
    // Frames with the AR service advanced as the program does.
    void Step(int frames, float dt = 1.0f / 30.0f) {
        for (int i = 0; i < frames; ++i) {
            // Tracking advances before the engine, so an engine frame works with the planes and
            // the pose of its own time step.
            ar.Update(dt);
            engine.Tick(dt);
        }
    }
    // Valid only while the training scene is loaded, because the component sits on that scene's
    // Train_Canvas.
    training::UserManagerLocal& Model() {
        return *Obj("Train_Canvas")->GetComponent<training::UserManagerLocal>();
    }
    SimulatedArService ar;
    DesktopVibrator vibrator;
};

TEST_F(TrainSceneTest, TheEnvironmentIsPlacedOnceOnTheFirstPlaneFoundUnderTheCrossHair) {
    SimulatedArConfig none;
    none.ground_plane = false;
    // Assigned in place and before the scene loads: services.ar holds this member's address, so
    // the scene gets the tracker that has no ground plane.
    ar = SimulatedArService(none);
    OpenTraining();
    // Two seconds, twice what the default ground needs, so a placement without a plane would have
    // shown by now.
    Step(60);
    EXPECT_FALSE(Shown("Environment")) << "no plane in view: nothing is placed";
    EXPECT_EQ(vibrator.calls().size(), 0u);

    TrackedPlane floor;
    floor.pose.position = {0.0f, -1.4f, 0.0f};
    floor.size = {20, 20};
    ar.AddPlane(floor);
    Step(2);
    ASSERT_TRUE(Shown("Environment"));
    const glm::vec3 placed = Obj("Environment")->Position();
    EXPECT_NEAR(placed.y, -1.4f, 1e-4f);
    EXPECT_NE(engine::FindUiObject(engine, "Antena"), nullptr);
    // Once for the placement, once for the harvest button of the crystal the player stands in.
    EXPECT_EQ(vibrator.calls().size(), 2u);
    EXPECT_TRUE(Shown("Button_Harvest"));
    // rfind with position 0 matches only at the start of the line, so the coordinates after the
    // bracket are left unchecked.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("ARCore_Pose (", 0) == 0; }));

    // A second, higher plane under the cross-hair does not move the environment.
    TrackedPlane table = floor;
    // The height differs from the floor's -1.4, so a second placement would change the position
    // and fail the comparison with placed.
    table.pose.position.y = -0.7f;
    ar.AddPlane(table);
    Step(5);
    EXPECT_EQ(Obj("Environment")->Position(), placed);
    EXPECT_EQ(vibrator.calls().size(), 2u);
}

// Follows the crystals through one round of play: 29 after the shot, 20 more for the harvest make
// 49, and the shield's cost of 10 leaves 39. The steps depend on each other, so a new action in
// between shifts the later numbers.
TEST_F(TrainSceneTest, AShotHitsATargetHarvestingAndTheShieldFollowTheRulesAndBackReturnsToTheFrontEnd) {
    OpenTraining();
    Step(45); // the ground is found after a second
    ASSERT_TRUE(Shown("Environment"));
    training::UserManagerLocal& m = Model();
    // HP is read from the model instead of being written as a number, because radiation has been
    // lowering it since the scene started.
    EXPECT_EQ(TextAt("HpSlider_Text"), "[" + std::to_string(m.Hp()) + "/100]");
    ASSERT_TRUE(Shown("Button_Atack")) << "a target is under the cross-hair";
    EXPECT_TRUE(Press("Button_Atack"));
    Step(1);
    EXPECT_EQ(m.Cry(), 29);
    // The number of triggers stands for the hits that the target accepted, so it must stay at 1
    // after the press during the cooldown.
    auto* animator = Obj("TrainingTarget_1")->GetComponent<engine::Animator>();
    EXPECT_EQ(animator->Triggers().size(), 1u);
    Press("Button_Atack");
    Step(1);
    EXPECT_EQ(m.Cry(), 29) << "a press while cooling down is ignored";
    EXPECT_EQ(animator->Triggers().size(), 1u);

    // The crystal reaches the player: harvest once, the second press within the phase is ignored.
    ASSERT_TRUE(Shown("Button_Harvest"));
    // No frame runs between the two presses, so the second meets the phase that the first began.
    // The count rises once, from 29 to 49; two harvests would try to add 40.
    Press("Button_Harvest");
    Press("Button_Harvest");
    Step(1);
    EXPECT_EQ(m.Cry(), 49);
    EXPECT_EQ(TextAt("CrySlider_Text"), "[49/100]");

    // Radiation started with the scene; once the shield is up it does no harm, the overlay stays.
    const std::int32_t before = m.Hp();
    // HP below 75 shows that radiation had already struck, so the steady value after the next
    // three seconds is due to the shield and not to a lack of radiation.
    EXPECT_LT(before, 75);
    Press("Button_Defence");
    Step(90);
    EXPECT_EQ(m.Hp(), before);
    EXPECT_TRUE(Shown("RadiationEffect"));
    EXPECT_TRUE(Logged("radiation blocked by the shield"));
    EXPECT_EQ(m.Cry(), 39);
    // The limit marker stands on the crystal bar where HP caps the crystals.
    EXPECT_NEAR(Obj("CrystallLimiter")->GetComponent<engine::UiRect>()->anchored_position.x,
                520.0f * static_cast<float>(m.Hp()) / 100.0f, 1e-3f);

    Press("Button_Return");
    // Waits at most 30 frames for the scene change and stops as soon as it happens; the check
    // below fails if it never does.
    for (int i = 0; i < 30 && engine.Scenes().ActiveSceneName() != "Start_Scene"; ++i) Step(1);
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
}

TEST_F(TrainSceneTest, TooFewCrystalsFlashTheBarThreeTimesAndChangeNothing) {
    OpenTraining();
    Step(45);
    training::UserManagerLocal& m = Model();
    m.Player.crystalls = 0;
    // Player was written directly, so Refresh() follows, and the copy to compare with is taken
    // only after both.
    m.Refresh();
    const rules::PlayerState before = m.Player;
    auto* background = Obj("CrySlider")->GetComponent<engine::Image>();
    int flashes = 0;
    bool was_low = false;
    Press("Button_Atack");
    for (int i = 0; i < 45; ++i) {
        const bool low = background->color == m.LowCryColor;
        // Counts changes into the low colour, not frames that show it: low, low, normal, low gives
        // 2. The colour is read before Step, so a flash that starts with the press itself is
        // counted too.
        flashes += low && !was_low;
        was_low = low;
        Step(1);
    }
    EXPECT_EQ(flashes, 3);
    EXPECT_EQ(background->color, m.NormalCryColor);
    EXPECT_TRUE(Logged("not Enough Crystalls"));
    EXPECT_EQ(m.Player.crystalls, before.crystalls);
    EXPECT_EQ(m.Player.attack, before.attack) << "no cooldown started";
    EXPECT_EQ(Obj("TrainingTarget_1")->GetComponent<engine::Animator>()->Triggers().size(), 0u);
}

// Contacts come from placing the device exactly on an object's position and letting two frames
// pass, without any button press.
TEST_F(TrainSceneTest, ALimitPickupAndMartinChangeTheMaximaAndHpOnContact) {
    OpenTraining();
    Step(45);
    training::UserManagerLocal& m = Model();
    // Walk the body (the AR service moves it every frame, so move the device) onto the pickup.
    Pose at;
    at.position = Obj("Limiter")->Position();
    ar.SetCameraPose(at);
    Step(2);
    EXPECT_EQ(m.MaxHp(), 200);
    EXPECT_EQ(Obj("LimiterContainer")->ChildCount(), 1u);
    at.position = Obj("Martin")->Position();
    ar.SetCameraPose(at);
    Step(2);
    // The expected 200 relies on the pickup having raised the maximum first; a full heal before it
    // would have stopped at 100.
    EXPECT_EQ(m.Hp(), 200) << "a full heal";
    EXPECT_EQ(TextAt("HpSlider_Text"), "[200/200]");
    EXPECT_FALSE(Shown("Button_Heal"));
}

TEST_F(TrainSceneTest, TheFrontEndsTrainingButtonOpensTheSceneAndItsBackButtonReturnsToTheRaces) {
    LogIn();
    Press("Button_Start");
    ASSERT_TRUE(Shown("Button_Train"));
    Press("Button_Train");
    for (int i = 0; i < 30 && engine.Scenes().ActiveSceneName() != "TrainScene"; ++i) Step(1);
    ASSERT_EQ(engine.Scenes().ActiveSceneName(), "TrainScene");
    Step(45);
    EXPECT_TRUE(Shown("Environment"));
    Press("Button_Return");
    for (int i = 0; i < 30 && engine.Scenes().ActiveSceneName() != "Start_Scene"; ++i) Step(1);
    ASSERT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
    Step(1);
    EXPECT_TRUE(Shown("WiAllRaces")) << "back on the races, not the title screen";
    // Still the one peer made at login, so neither scene change opened a second connection.
    EXPECT_EQ(peers_made, 1) << "the session goes on";
}

// Needs no scene or AR service: the components are put on bare objects and the animator is
// connected by hand.
TEST(TrainingTargets, TwoHitsHalfASecondApartPlayOneAnimationAndATappedTargetRisesAgain) {
    engine::Engine engine;
    engine::SceneObject* object = engine.CreateObject("target");
    auto* target = object->AddComponent<training::TrainingTarget>();
    target->TargetAnimator = object->AddComponent<engine::Animator>();
    target->Hit();
    for (int i = 0; i < 15; ++i) engine.Tick(1.0f / 30.0f);
    target->Hit();
    EXPECT_EQ(target->TargetAnimator->Triggers().size(), 1u);
    // With the 15 frames before, this is 35 frames, about 1.17 s after the first hit but only 0.67
    // s after the ignored one.
    for (int i = 0; i < 20; ++i) engine.Tick(1.0f / 30.0f);
    target->Hit();
    EXPECT_EQ(target->TargetAnimator->Triggers().size(), 2u) << "a second later it can be hit again";

    auto* tap = engine.CreateObject("tap")->AddComponent<training::Train_Target>();
    tap->UP_Speed = 3.0f;
    tap->OnPointerDown({});
    // glm::angle gives the quaternion's whole turn in radians, so 90 degrees means knocked over
    // and 0 means no rotation.
    auto tilt = [&] { return glm::degrees(glm::angle(tap->Object().Rotation())); };
    EXPECT_NEAR(tilt(), 90.0f, 1e-3f);
    float last = tilt();
    // Larger than any real step, so the first pass of the loop meets the comparison.
    float last_step = 1e9f;
    for (int i = 0; i < 10; ++i) {
        engine.Tick(0.1f);
        const float step = last - tilt();
        EXPECT_GT(step, 0.0f);
        EXPECT_LT(step, last_step) << "it rises ever more slowly";
        last_step = step;
        last = tilt();
    }
    tap->OnPointerDown({});
    EXPECT_NEAR(tilt(), 90.0f, 1e-3f) << "a tap knocks it over again";
    // A minute of simulated time. The comparison after it is exact, so the rise has to end on
    // Start_Rotation itself and not merely close to it.
    for (int i = 0; i < 600; ++i) engine.Tick(0.1f);
    EXPECT_EQ(tap->Object().Rotation(), tap->Start_Rotation) << "it stops upright";
}

} // namespace
} // namespace orvel::test
