// [Race][Actions] crystal costs, cooldowns and phase fills of attack, shield, heal, harvest and
// feed; the attack's aim through the cross-hair; the crystal range.
#include "race/race_fixture.h"
#include "engine/camera.h"
#include "content/race_hud.h"
#include "race/boss_controller.h"
#include "race/user_actions.h"

namespace orvel::test {
namespace {

class ActionsTest : public RaceTest {
protected:
    // Gives the player the crystals for a test, with HP at 50 of 100 by default so that the heal
    // button is shown. The NewSounds call drops the sounds heard so far, so the next call returns
    // only what the test itself causes.
    void Crystals(std::int32_t count, float hp = 50.0f) {
        Stats(ParamTable{}.Set(Params::HP, hp).Set(Params::Max_HP, 100.0f).Set(Params::Crystalls, count).Set(Params::Max_Crystalls, std::int32_t{100}));
        NewSounds();
    }
    // Counts since the start of the test and not since the last press, so an ignored press shows
    // as an unchanged number.
    std::size_t SentCount(Request r) const { return peer->SentOf(Op(r)).size(); }
};

TEST_F(ActionsTest, AnActionNeedsItsCostAndIgnoresPressesWhileCoolingDown) {
    race::User_Heal* heal = race::User_Heal::Inst.Get();
    ASSERT_NE(heal, nullptr);
    Crystals(9);
    ASSERT_TRUE(Shown("Button_Heal")) << "HP below its maximum shows the heal button";
    Press("Button_Heal");
    EXPECT_EQ(SentCount(Request::Heal), 0u) << "one crystal short";
    EXPECT_EQ(NewSounds(), (std::vector<std::string>{"lose_cristals"}));
    EXPECT_TRUE(Logged("not Enough Crystalls"));
    EXPECT_EQ(manager->Cry_BackGround->color, manager->Low_Cry_Color) << "the low-crystal flash";
    // The flash is timed: the panel has its normal colour back after 1.1 seconds, without any new
    // stats from the server.
    Seconds(1.1f);
    EXPECT_EQ(manager->Cry_BackGround->color, manager->Normal_Cry_Color);

    Crystals(10);
    Press("Button_Heal");
    EXPECT_EQ(SentCount(Request::Heal), 1u) << "exactly the cost is enough";
    EXPECT_TRUE(heal->Is_CoolDown);
    EXPECT_EQ(heal->CoolDown_Slider->color, heal->Charge_Color);
    // Half of a ten-second cooldown, hence the fill of 0.5. The tolerance leaves room for the
    // frame steps.
    Seconds(5.0f);
    EXPECT_NEAR(heal->CoolDown_Slider->FillAmount(), 0.5f, 0.02f);
    Press("Button_Heal");
    EXPECT_EQ(SentCount(Request::Heal), 1u) << "a press while cooling down is ignored";
    EXPECT_EQ(manager->Crystalls, 10) << "crystals are never deducted on the client";

    // While the heal cools down its button keeps its state; at the end it follows HP.
    Stats(ParamTable{}.Set(Params::HP, 100.0f));
    EXPECT_TRUE(Shown("Button_Heal"));
    Seconds(5.2f);
    EXPECT_FALSE(heal->Is_CoolDown);
    EXPECT_EQ(heal->CoolDown_Slider->color, heal->Active_Color);
    EXPECT_FALSE(Shown("Button_Heal")) << "at full HP the end of the cooldown hides it";
}

TEST_F(ActionsTest, TheShieldRunsSixtySecondsThenCoolsDownFiveAndOnlyThenTakesAPress) {
    race::User_Defence* shield = race::User_Defence::Inst.Get();
    Crystals(50);
    Respond(Request::Enter_Radiation, 0);
    ASSERT_TRUE(Shown("Button_Defence"));
    Press("Button_Defence");
    EXPECT_EQ(SentCount(Request::Defence), 1u);
    Frames(1);
    EXPECT_NEAR(shield->CoolDown_Slider->FillAmount(), 1.0f, 0.01f);
    // The active phase empties the slider from 1 over 60 seconds, so 30 seconds leave 0.5. The
    // small extra times in the later waits carry the test past each border whatever the frame
    // rounding.
    Seconds(30.0f);
    EXPECT_NEAR(shield->CoolDown_Slider->FillAmount(), 0.5f, 0.01f);
    EXPECT_NE(shield->CoolDown_Slider->color, shield->Charge_Color) << "the colour changes only when the active phase ends";
    Seconds(30.1f);
    EXPECT_TRUE(shield->Is_CoolDown);
    EXPECT_EQ(shield->CoolDown_Slider->color, shield->Charge_Color);
    // The slider now measures the five-second cooldown, so 2.5 seconds are again one half. The
    // shield is about 62.6 seconds old at the next press, and about 65.2 at the one that is
    // accepted.
    Seconds(2.5f);
    EXPECT_NEAR(shield->CoolDown_Slider->FillAmount(), 0.5f, 0.03f);
    Press("Button_Defence");
    EXPECT_EQ(SentCount(Request::Defence), 1u) << "before 65 s the press is ignored";
    Seconds(2.6f);
    Press("Button_Defence");
    EXPECT_EQ(SentCount(Request::Defence), 2u);
}

TEST_F(ActionsTest, HarvestInTheMapHarvestsTheZoneAndInTheArViewTheFirstCrystalInReach) {
    Respond(Request::Enter_Crystall_zone, 0);
    ASSERT_TRUE(Shown("Harv_Button"));
    EXPECT_EQ(vibrator.calls().size(), 1u) << "the zone's harvest button vibrates once";
    EXPECT_EQ(NewSounds(), (std::vector<std::string>{"btn"}));
    Press("Harv_Button");
    EXPECT_EQ(SentCount(Request::Crutch_Crystall_Zone_Harvest), 1u);
    Press("Harv_Button");
    EXPECT_EQ(SentCount(Request::Crutch_Crystall_Zone_Harvest), 1u) << "active phase: ignored";

    // AR view: the range lists crystals that enter it.
    Seconds(66.0f);
    world->state = session::GameState::ARCore;
    // In the map view leaving the zone would matter to the button. The state is switched to ARCore
    // first, so the message arrives when it must have no effect.
    Respond(Request::Leave_Crystall_Zone, 0);
    EXPECT_TRUE(Shown("Harv_Button")) << "outside the map view the zone messages leave the button alone";
    content::AddRacePlayToPlayer(*world->body); // what the AR rig carries
    race::Crystall_Manager* range = race::Crystall_Manager::Inst.Get();
    ASSERT_NE(range, nullptr);
    engine::SceneObject* rock = world->AddItem(7, Item_Type::Artifact, "Rock");
    // The rock gets the same collider as the crystal, so its item type is what keeps it out of the
    // list.
    rock->AddComponent<engine::SphereCollider>(0.3f);
    engine::SceneObject* crystal = world->AddItem(42, Item_Type::Crystall, "Crystal_42");
    crystal->AddComponent<engine::SphereCollider>(0.3f);
    Frames(2);
    ASSERT_EQ(range->Crystalls.size(), 1u) << "only crystal items are listed";
    EXPECT_EQ(NewSounds(), (std::vector<std::string>{"btn"}));
    Press("Harv_Button");
    // The AR view sends another request than the map view, and this one carries the ID of the
    // first crystal listed.
    const auto harvests = peer->SentOf(Op(Request::Crutch_Harvest));
    ASSERT_EQ(harvests.size(), 1u);
    EXPECT_EQ(harvests[0].parameters.Get<std::int32_t>(Params::Item_ID), 42);

    // A crystal destroyed in range is dropped when the next one enters; the last one leaving hides the button.
    engine.Destroy(crystal);
    // Nothing is checked after this frame on purpose: the entry of the destroyed crystal is
    // cleared when another one enters. With 43 added, a size of 1 proves that 42 is gone.
    Frames(1);
    engine::SceneObject* next = world->AddItem(43, Item_Type::Crystall, "Crystal_43");
    next->AddComponent<engine::SphereCollider>(0.3f);
    Frames(2);
    ASSERT_EQ(range->Crystalls.size(), 1u);
    EXPECT_EQ(range->Crystalls[0].ID, 43);
    next->SetPosition({10.0f, 0.0f, 0.0f});
    Frames(2);
    EXPECT_TRUE(range->Crystalls.empty());
    EXPECT_FALSE(Shown("Harv_Button"));
}

TEST_F(ActionsTest, FeedingTheBirdCostsTheUpgradeAndHasNoCooldown) {
    race::User_Feed* feed = race::User_Feed::Inst.Get();
    // Five crystals short of the upgrade cost, so the first press must send nothing.
    Stats(ParamTable{}.Set(Params::Crystalls, std::int32_t{20}).Set(Params::Upgrade_Cost, std::int32_t{25}));
    feed->Enable_Feed();
    EXPECT_TRUE(Shown("Feed_Button"));
    EXPECT_FALSE(Shown("Atack_Button"));
    Press("Feed_Button");
    EXPECT_EQ(SentCount(Request::Bird_Feed), 0u);
    // A cost of 0 stands for a bird at its maximum. Both presses follow without waiting, so the
    // count of 2 also shows that there is no cooldown.
    Stats(ParamTable{}.Set(Params::Upgrade_Cost, std::int32_t{0}));
    Press("Feed_Button");
    Press("Feed_Button");
    EXPECT_EQ(SentCount(Request::Bird_Feed), 2u) << "at the maximum the request still goes out";
    EXPECT_EQ(LoggedCount("user req feed bird"), 2);
    feed->Enable_Atack();
    EXPECT_TRUE(Shown("Atack_Button"));
    EXPECT_FALSE(Shown("Feed_Button"));
}

TEST_F(ActionsTest, TheAttackAimsThroughTheCrossHairAndSendsItsShot) {
    // Five crystals are enough for all three shots below, because the client does not deduct the
    // cost itself.
    Crystals(5);
    engine::SceneObject* body = world->body.Get();
    body->AddComponent<engine::Camera>();
    // The camera stands at a height of 1.5 and looks along +z. The boss and the wall are placed at
    // the same height so that the ray through the cross-hair meets them.
    body->SetPosition({0.0f, 1.5f, 0.0f});
    world->state = session::GameState::ARCore;
    // The world part shows the attack button and the cross-hair in the AR view.
    Obj("Atack_Button")->SetActive(true);
    Obj("Cross")->SetActive(true);

    // Nothing under the cross-hair: a shot at nothing, 10 units ahead, id -999.
    Frames(2);
    EXPECT_EQ(manager->Atack_Button_Image->color, manager->Miss_Collor);
    Press("Atack_Button");
    auto shots = peer->SentOf(Op(Request::Crutch_Atack));
    ASSERT_EQ(shots.size(), 1u);
    // The end point is a table nested under End, so its coordinates are read in two steps.
    const ParamTable* end = shots[0].parameters.Find(Params::End)->table();
    EXPECT_NEAR(*end->Get<float>(Params::Position_Z), 10.0f, 1e-3f);
    EXPECT_EQ(shots[0].parameters.Get<std::int32_t>(Params::Item_ID), -999);
    Press("Atack_Button");
    EXPECT_EQ(peer->SentOf(Op(Request::Crutch_Atack)).size(), 1u) << "5 s cooldown";

    // A boss ahead lights the button, and the shot names it.
    engine::SceneObject* boss = world->AddItem(42, Item_Type::Spider, "Spider");
    // The centre is 8 units away and the radius is 1, so the ray enters the sphere at 7. That is
    // the Position_Z expected in the shot.
    boss->SetPosition({0.0f, 1.5f, 8.0f});
    boss->AddComponent<engine::SphereCollider>(1.0f);
    boss->AddComponent<race::Boss_Controller>();
    // Waits out the five seconds of the first shot; during the cooldown the button keeps the miss
    // colour even with a target ahead.
    Seconds(5.2f);
    EXPECT_EQ(manager->Atack_Button_Image->color, manager->Atack_Collor);
    Press("Atack_Button");
    shots = peer->SentOf(Op(Request::Crutch_Atack));
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[1].parameters.Get<std::int32_t>(Params::Item_ID), 42);
    EXPECT_NEAR(*shots[1].parameters.Find(Params::End)->table()->Get<float>(Params::Position_Z), 7.0f, 1e-3f);
    EXPECT_EQ(manager->Atack_Button_Image->color, manager->Miss_Collor) << "cooling down";

    // Scenery without an item: the hit point, id -999.
    engine::SceneObject* wall = engine.CreateObject("Wall");
    // The wall stands between the camera and the boss, and the nearer hit wins. Its box is 0.2
    // deep around z = 3, so the front face is at 2.9, and the boss behind it must not lend the
    // shot its ID.
    wall->SetPosition({0.0f, 1.5f, 3.0f});
    wall->AddComponent<engine::BoxCollider>(glm::vec3(4.0f, 4.0f, 0.2f));
    Seconds(5.2f);
    Press("Atack_Button");
    shots = peer->SentOf(Op(Request::Crutch_Atack));
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[2].parameters.Get<std::int32_t>(Params::Item_ID), -999);
    EXPECT_NEAR(*shots[2].parameters.Find(Params::End)->table()->Get<float>(Params::Position_Z), 2.9f, 1e-3f);
}

} // namespace
} // namespace orvel::test
