// [Race][Bosses] boss events on a boss model (animation, attack, stun countdown, shots,
// teleports) and the contact reactions of the creatures.
#include "race/race_fixture.h"
#include "engine/particle_effect.h"
#include "content/race_hud.h"
#include "race/boss_controller.h"
#include "race/creatures.h"
#include "race/user_actions.h"

namespace orvel::test {
namespace {

// Builds a spider boss with item ID 42 by hand, with the parts that the controller drives:
// animator, materials, stun display and attack effect. All are linked before the first frame, so
// the controller finds them when it starts.
class BossTest : public RaceTest {
protected:
    void SetUp() override {
        RaceTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only. Without this check
        // the code below would go on with a world that may not exist.
        if (HasFatalFailure()) return;
        boss_object = world->AddItem(42, Item_Type::Spider, "Spider");
        boss_object->SetPosition({0.0f, 0.5f, 5.0f});
        boss = boss_object->AddComponent<race::Boss_Controller>();
        animator = boss_object->AddComponent<engine::Animator>();
        boss->_Animator = engine::Ref<engine::Animator>(animator);
        // This is the material the boss is given at first. At its start the controller puts a
        // private copy in its place, so tests read boss->_Electro anew and do not keep this
        // pointer.
        boss->_Electro = std::make_shared<engine::Material>("Electro", "Electro");
        // A value set before the start, which a test later looks for in the copy to see that the
        // properties were carried over.
        boss->_Electro->SetFloat("_Dissolve", 0.3f);
        mesh = boss_object->AddComponent<engine::Renderer>();
        // The second material has Electro in its name but is another object than boss->_Electro.
        // The controller has to swap it for its private copy and leave Body alone.
        mesh->materials = {std::make_shared<engine::Material>("Body"), std::make_shared<engine::Material>("Electro", "Electro (Instance)")};
        boss->Electro_Meshes = {engine::Ref<engine::Renderer>(mesh)};
        engine::SceneObject* display = engine.CreateObject("Stun_Display", boss_object);
        boss->Stun_Slider_Container = engine::Ref<engine::SceneObject>(display);
        boss->IM_Stun_Slider = engine::Ref<engine::Image>(display->AddComponent<engine::Image>());
        boss->TE_Stun_Text = engine::Ref<engine::Text>(display->AddComponent<engine::Text>());
        engine::SceneObject* effect = engine.CreateObject("Boss_Atack_Effect", boss_object);
        boss->Atack_Effect = engine::Ref<engine::SceneObject>(effect);
        // Runs the controller's start, which fires the Idle trigger, copies the material and
        // switches the attack effect off. The tests begin from that state.
        Frames(1);
    }
    static ParamTable Point(float x, float y, float z) {
        ParamTable p;
        p.Set(Params::Position_X, x).Set(Params::Position_Y, y).Set(Params::Position_Z, z);
        return p;
    }
    // Looks the material up on each call, because the start replaces it.
    float Cutoff() const { return boss->_Electro->GetFloat("_Cutoff"); }

    // These pointers are set again in SetUp for each test, as googletest makes a new fixture
    // object every time. They point into the scene and are not deleted here.
    engine::SceneObject* boss_object = nullptr;
    race::Boss_Controller* boss = nullptr;
    engine::Animator* animator = nullptr;
    engine::Renderer* mesh = nullptr;
};

TEST_F(BossTest, AtStartTheBossIdlesWithItsOwnElectroMaterial) {
    EXPECT_EQ(animator->Triggers(), (std::vector<std::string>{"Idle"}));
    EXPECT_EQ(Cutoff(), 1.0f);
    // Compares the pointers and not the contents: the mesh must show the very material whose
    // _Cutoff the controller changes, or the stun would not be visible.
    EXPECT_EQ(mesh->materials[1], boss->_Electro) << "the private copy replaced the shared one";
    EXPECT_FLOAT_EQ(boss->_Electro->GetFloat("_Dissolve"), 0.3f);
    EXPECT_FALSE(boss->Atack_Effect->ActiveSelf());
}

TEST_F(BossTest, AnimationEventsIdleAttackStunAndHideTheBoss) {
    auto animate = [this](Animations a) {
        Event(EventCode::EV_Animation, ParamTable{}.Set(Params::Item_ID, std::int32_t{42}).Set(Params::Animation, a));
    };
    animate(Animations::Stun);
    EXPECT_EQ(animator->LastTrigger(), "Stun");
    EXPECT_EQ(Cutoff(), 0.5f);
    animate(Animations::Hide);
    EXPECT_FALSE(boss_object->ActiveSelf());
    // Idle also makes the boss active again, so the event has to reach an object that is hidden at
    // that moment.
    animate(Animations::Idle);
    EXPECT_TRUE(boss_object->ActiveSelf());
    EXPECT_EQ(animator->LastTrigger(), "Idle");
    EXPECT_EQ(Cutoff(), 1.0f);
    animate(Animations::Atack);
    EXPECT_EQ(animator->LastTrigger(), "Atack");
    EXPECT_TRUE(Logged("new animation for 42 // Atack"));
    // No item has ID 7, so the last trigger must still be the one from the attack before it.
    Event(EventCode::EV_Animation, ParamTable{}.Set(Params::Item_ID, std::int32_t{7}).Set(Params::Animation, Animations::Stun));
    EXPECT_EQ(animator->LastTrigger(), "Atack") << "an unknown item is ignored";
}

TEST_F(BossTest, ABossAttackTurnsToItsTargetOnlyAboutTheVerticalAndPlaysItsSound) {
    Event(EventCode::EV_Boss_Atack, ParamTable{}.Set(Params::Boss_ID, std::int32_t{42}));
    EXPECT_TRUE(boss->Atack_Effect->ActiveSelf());
    // The boss still looks along +z, its direction from the start.
    EXPECT_NEAR(boss_object->Forward().z, 1.0f, 1e-4f) << "without Target_ID it does not turn";
    Seconds(0.6f);
    EXPECT_FALSE(boss->Atack_Effect->ActiveSelf());
    EXPECT_EQ(NewSounds(), (std::vector<std::string>{"spider_atack"}));

    // The target is 5 units along +x from the boss and far above it, at 9 against 0.5. The height
    // is replaced by the boss's own, so the log shows 0.50 for the target and Forward has no y
    // part.
    ParamTable aimed = Point(5.0f, 9.0f, 5.0f);
    aimed.Set(Params::Boss_ID, std::int32_t{42}).Set(Params::Target_ID, std::int32_t{1});
    Event(EventCode::EV_Boss_Atack, aimed);
    EXPECT_NEAR(boss_object->Forward().x, 1.0f, 1e-4f);
    EXPECT_NEAR(boss_object->Forward().y, 0.0f, 1e-4f);
    ASSERT_TRUE(manager->Logg);
    EXPECT_NE(manager->Logg->text.find("\nspider pos (0.00, 0.50, 5.00)\ntarget pos (5.00, 0.50, 5.00)"), std::string::npos)
        << manager->Logg->text;

    Event(EventCode::EV_Boss_Atack, ParamTable{}.Set(Params::Boss_ID, std::int32_t{9}));
    EXPECT_TRUE(Logged("boss not found"));

    // A boss of a kind outside the sound table attacks silently.
    world->kinds[boss_object] = {42, Item_Type::Camel};
    Event(EventCode::EV_Boss_Atack, ParamTable{}.Set(Params::Boss_ID, std::int32_t{42}));
    Seconds(0.6f);
    EXPECT_TRUE(NewSounds().empty());
}

TEST_F(BossTest, AStunCountsDownWholeSecondsAndHidesAfterOne) {
    ParamTable stun;
    // Five seconds left of ten gives the slider fill of 0.5 checked below.
    stun.Set(Params::Boss_ID, std::int32_t{42}).Set(Params::Stun_Time, 5.0f).Set(Params::Max_Stun_Time, 10.0f);
    Event(EventCode::EV_Boss_Stun, stun);
    ASSERT_TRUE(boss->Stun_Slider_Container->ActiveSelf());
    EXPECT_EQ(boss->TE_Stun_Text->text, "5");
    EXPECT_FLOAT_EQ(boss->IM_Stun_Slider->FillAmount(), 0.5f);
    std::vector<std::string> shown;
    // Steps one frame at a time for longer than the stun lasts, so that no text shown on the way
    // is missed, and goes on past its end to see the display hidden.
    for (int i = 0; i < 6 * 30; ++i) {
        Frames(1);
        // Notes a text when it differs from the last one, and only while the display is visible. A
        // 0 written after hiding is therefore not counted. The empty test comes first because
        // back() needs an element.
        if (boss->Stun_Slider_Container->ActiveSelf() && (shown.empty() || shown.back() != boss->TE_Stun_Text->text)) {
            shown.push_back(boss->TE_Stun_Text->text);
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
    EXPECT_FALSE(boss->Stun_Slider_Container->ActiveSelf()) << "0 is never shown";
}

TEST_F(BossTest, ShotsShowTheirEffectsOnlyInsideAnActiveZone) {
    // The templates build nothing, so each effect is a bare object that can be found and counted
    // by its name.
    manager->Atack_Effect = engine::Template("Shot", [](engine::SceneObject&, const engine::Template&) {});
    manager->Hit_Effect = engine::Template("Hit", [](engine::SceneObject&, const engine::Template&) {});
    auto shot = [this](std::int32_t id) {
        ParamTable t;
        t.Set(Params::Start, Point(0, 1.5f, 0)).Set(Params::End, Point(0, 1.5f, 5)).Set(Params::Item_ID, id);
        Event(EventCode::EV_Crutch_Atack, t);
    };
    // The ID tells the cases apart: -999 is a miss, -1 a hit on something that is no item, and 42
    // a hit on the boss.
    shot(-999);
    EXPECT_EQ(engine.FindObjects("Shot").size(), 1u);
    EXPECT_EQ(engine.FindObjects("Hit").size(), 0u) << "a miss shows no hit";
    EXPECT_NEAR(engine.FindObject("Shot")->Position().y, 1.3f, 1e-4f) << "lowered by 0.2";
    shot(-1);
    ASSERT_EQ(engine.FindObjects("Hit").size(), 1u);
    EXPECT_NEAR(engine.FindObject("Hit")->Forward().y, 1.0f, 1e-4f) << "a hit without an item points up";
    // Puts the player at the start of the shot. From the hit at z = 5 the way to the player runs
    // along -z, which is the direction expected below.
    world->body->SetPosition({0.0f, 1.5f, 0.0f});
    shot(42);
    ASSERT_EQ(engine.FindObjects("Hit").size(), 2u);
    // Index 1 is the new effect; the one from the shot before is still in the scene at index 0.
    EXPECT_NEAR(engine.FindObjects("Hit")[1]->Forward().z, -1.0f, 1e-4f) << "faces the player";
    Seconds(5.1f);
    EXPECT_TRUE(engine.FindObjects("Shot").empty());

    world->zone->SetActive(false);
    shot(42);
    EXPECT_TRUE(engine.FindObjects("Shot").empty());
    ParamTable move;
    // The end point has a height of 7, but the boss must land at (3, 0.5, 4), keeping the 0.5 it
    // had from SetUp.
    move.Set(Params::Item_ID, std::int32_t{42}).Set(Params::Start, Point(0, 0, 0)).Set(Params::End, Point(3, 7, 4));
    Event(EventCode::EV_Teleport_Item, move);
    EXPECT_NEAR(boss_object->Position().x, 0.0f, 1e-4f) << "ignored outside an active zone";
    world->zone->SetActive(true);
    Event(EventCode::EV_Teleport_Item, move);
    EXPECT_EQ(boss_object->Position(), glm::vec3(3.0f, 0.5f, 4.0f)) << "keeps its own height";
}

TEST_F(RaceTest, EachCreatureSendsItsRequestOncePerContact) {
    // Pairs a creature component with the request it must send. The component is added by a
    // function because each case needs another template type.
    const struct {
        std::function<void(engine::SceneObject&)> add;
        Request request;
    } cases[] = {
        {[](engine::SceneObject& o) { o.AddComponent<race::Ant_Controller>(); }, Request::Ant_Damage},
        {[](engine::SceneObject& o) { o.AddComponent<race::Train_Controller>(); }, Request::Train_Damage},
        {[](engine::SceneObject& o) { o.AddComponent<race::Radiation_Controller>(); }, Request::Radiation_Damage},
        {[](engine::SceneObject& o) { o.AddComponent<race::Radiation_Trigger>(); }, Request::Radiation_Damage},
        {[](engine::SceneObject& o) { o.AddComponent<race::Camel_Controller>(); }, Request::Camel_Heal},
        {[](engine::SceneObject& o) { o.AddComponent<race::MartinController>(); }, Request::MartinHeal},
    };
    engine::SceneObject* body = world->body.Get();
    // The creatures are not removed between cases, so each gets its own place 10 units further on,
    // where the player touches the new one alone.
    float x = 10.0f;
    for (const auto& c : cases) {
        peer->sent.clear();
        engine::SceneObject* creature = engine.CreateObject("Creature");
        creature->SetPosition({x, 0.0f, 0.0f});
        creature->AddComponent<engine::SphereCollider>(1.0f, true);
        c.add(*creature);
        body->SetPosition({x, 0.0f, 0.0f});
        // The player stays inside for several frames; a request for each frame instead of each
        // entry would push the count above 2.
        Frames(3);
        body->SetPosition({0.0f, 0.0f, 0.0f});
        Frames(2);
        body->SetPosition({x, 0.0f, 0.0f});
        Frames(2);
        EXPECT_EQ(peer->SentOf(Op(c.request)).size(), 2u) << static_cast<int>(c.request) << ": once per entry";
        // The first check counts the expected request and this one counts all of them, so a
        // creature that also sends something else fails here.
        EXPECT_EQ(peer->sent.size(), 2u);
        body->SetPosition({0.0f, 0.0f, 0.0f});
        Frames(2);
        x += 10.0f;
    }
    // Something that is not the player sends nothing.
    peer->sent.clear();
    engine::SceneObject* ant = engine.CreateObject("Ant");
    ant->SetPosition({-10.0f, 0.0f, 0.0f});
    ant->AddComponent<engine::SphereCollider>(1.0f, true);
    ant->AddComponent<race::Ant_Controller>();
    // The stone overlaps the ant as the player would, so what differs is that it is not the
    // player.
    engine.CreateObject("Stone")->AddComponent<engine::SphereCollider>(0.5f)->Object().SetPosition({-10.0f, 0.0f, 0.0f});
    Frames(2);
    EXPECT_TRUE(peer->sent.empty());
}

TEST_F(RaceTest, TheCamelAlternatesItsFirstTwoLinesFromTheListTheCheckpointChooses) {
    engine::SceneObject* camel = engine.CreateObject("Camel");
    auto* controller = camel->AddComponent<race::Camel_Controller>();
    auto* voice = camel->AddComponent<engine::AudioSource>();
    controller->Camel_Voice = engine::Ref<engine::AudioSource>(voice);
    // Each clip lasts one second, so the wait of 1.1 seconds in the loop lets a line end before
    // the next contact.
    auto clip = [](const char* name) { return std::make_shared<engine::AudioClip>(engine::AudioClip{name, 1.0f}); };
    controller->Forward_List = {clip("f0"), clip("f1"), clip("f2")};
    controller->Backward_List = {clip("b0"), clip("b1")};
    engine::SphereCollider* player = world->body->GetComponent<engine::SphereCollider>();
    std::vector<std::string> heard;
    for (int i = 0; i < 3; ++i) {
        // Calls the trigger directly instead of moving the player, so the number of contacts is
        // exactly the number of calls.
        controller->OnTriggerEnter(*player);
        heard.push_back(voice->clip->name);
        controller->OnTriggerEnter(*player); // still talking: request only
        Seconds(1.1f);
    }
    // The third clip f2 is left out although it is in the list: the camel goes back and forth
    // between the first two.
    EXPECT_EQ(heard, (std::vector<std::string>{"f0", "f1", "f0"}));
    // Three rounds with two contacts each. The second contact of a round comes while the camel
    // talks and still sends its heal request.
    EXPECT_EQ(peer->SentOf(Op(Request::Camel_Heal)).size(), 6u);
    session::Options::Inst->Have_Check_Point = true;
    // The first backward line is b1 and not b0: after f0, f1, f0 it is the second line's turn, and
    // changing the list does not start the alternation again.
    controller->OnTriggerEnter(*player);
    EXPECT_EQ(voice->clip->name, "b1");
}

TEST_F(RaceTest, MartinTalksAndHealsVisiblyOnlyWhenHpIsTenOrLess) {
    engine::SceneObject* martin = engine.CreateObject("Martin");
    auto* controller = martin->AddComponent<race::MartinController>();
    auto* voice = martin->AddComponent<engine::AudioSource>();
    controller->MartinClip = std::make_shared<engine::AudioClip>(engine::AudioClip{"martin", 2.0f});
    auto* effect = martin->AddComponent<engine::ParticleEffect>();
    controller->HealEffect_1 = engine::Ref<engine::ParticleEffect>(effect);
    // Lets the controller start and find the AudioSource. It was not linked by hand as the camel's
    // was, so before this frame there would be no voice to play.
    Frames(1);
    engine::SphereCollider* player = world->body->GetComponent<engine::SphereCollider>();
    Stats(ParamTable{}.Set(Params::HP, 11.0f));
    controller->OnTriggerEnter(*player);
    EXPECT_FALSE(voice->IsPlaying());
    EXPECT_EQ(effect->PlayCount(), 0);
    // The border lies between 11 and 10.9: the fraction does not lift the HP above ten, so 10.9
    // still counts as ten.
    Stats(ParamTable{}.Set(Params::HP, 10.9f));
    controller->OnTriggerEnter(*player);
    EXPECT_TRUE(voice->IsPlaying()) << "the voice was taken from the model at start";
    EXPECT_EQ(effect->PlayCount(), 1);
    // Both contacts send the request. The HP decides only about the voice and the effect on the
    // client.
    EXPECT_EQ(peer->SentOf(Op(Request::MartinHeal)).size(), 2u);
}

TEST_F(RaceTest, TheBirdSwapsTheActionButtonAndTheLimiterReportsPickups) {
    engine::SceneObject* bird = engine.CreateObject("Bird");
    auto* controller = bird->AddComponent<race::Bird_Controller>();
    engine::SceneObject* menu = engine.CreateObject("Feed_Menu", bird);
    // The menu starts hidden, so that the first contact can be seen to open it.
    menu->SetActive(false);
    controller->GO_Feed_Menu = engine::Ref<engine::SceneObject>(menu);
    controller->TE_Upgrade_cost = engine::Ref<engine::Text>(menu->AddComponent<engine::Text>());
    Stats(ParamTable{}.Set(Params::Upgrade_Cost, std::int32_t{25}));
    engine::SphereCollider* player = world->body->GetComponent<engine::SphereCollider>();
    controller->OnTriggerEnter(*player);
    EXPECT_TRUE(menu->ActiveSelf());
    EXPECT_EQ(controller->TE_Upgrade_cost->text, "Fedd Bird for 25 Cry");
    EXPECT_TRUE(Shown("Feed_Button"));
    // The label must change without a new contact, while the menu is open. A cost of 0 stands for
    // the maximum.
    Stats(ParamTable{}.Set(Params::Upgrade_Cost, std::int32_t{0}));
    EXPECT_EQ(controller->TE_Upgrade_cost->text, "Maximum Cry") << "the HUD keeps the bird's label current";
    controller->OnTriggerExit(*player);
    EXPECT_FALSE(menu->ActiveSelf());
    EXPECT_TRUE(Shown("Atack_Button"));

    engine::SceneObject* limiter = engine.CreateObject("Limiter");
    limiter->AddComponent<engine::SphereCollider>(1.0f, true);
    limiter->AddComponent<race::Limiter_Manager>();
    engine::SceneObject* pickup = world->AddItem(77, Item_Type::Stats_Multiplayer, "Pickup");
    pickup->AddComponent<engine::SphereCollider>(0.3f);
    // The crystal touches the limiter just as the pickup does, and its item type is what keeps it
    // from being reported.
    engine::SceneObject* crystal = world->AddItem(78, Item_Type::Crystall, "Crystal");
    crystal->AddComponent<engine::SphereCollider>(0.3f);
    Frames(2);
    const auto upgrades = peer->SentOf(Op(Request::Upgrade_Limits));
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(upgrades[0].parameters.Get<std::int32_t>(Params::Item_ID), 77);
}

TEST_F(RaceTest, MartinsBlasterKeepsTheFirstPieceAndFiresEveryPeriod) {
    engine::SceneObject* blaster = engine.CreateObject("Blaster");
    auto* controller = blaster->AddComponent<race::Martin_Blaster>();
    engine::SceneObject* container = engine.CreateObject("Pieces", blaster);
    for (const char* name : {"p0", "p1", "p2"}) engine.CreateObject(name, container);
    controller->Effect_Container = engine::Ref<engine::SceneObject>(container);
    auto* effect = blaster->AddComponent<engine::ParticleEffect>();
    controller->Blaster_Effect = engine::Ref<engine::ParticleEffect>(effect);
    // Gives the blaster time to start: it keeps the child p0, removes the other two and plays the
    // effect for the first time.
    Frames(2);
    ASSERT_EQ(container->ChildCount(), 1u);
    EXPECT_EQ(container->Child(0)->Name(), "p0");
    EXPECT_EQ(effect->PlayCount(), 1);
    // One period ends within these 3.1 seconds and a second one does not, hence exactly one more
    // play.
    Seconds(3.1f);
    EXPECT_EQ(effect->PlayCount(), 2);
}

} // namespace
} // namespace orvel::test

namespace orvel::test {
namespace {

TEST_F(RaceTest, ThePhoneHeldUpStillTouchesGroundCreaturesAndABirdModelGetsItsFeedMenu) {
    engine::SceneObject* phone = engine.CreateObject("AR_Camera");
    phone->SetTag("MainCamera");
    // The phone is at 1.4, while the top of the ant's box is at only 0.25 (centre 0.1 plus half of
    // 0.3). Contact therefore depends on the volume that AddRacePlayToPlayer gives the phone
    // reaching down that far.
    phone->SetPosition({20.0f, 1.4f, 0.0f});
    content::AddRacePlayToPlayer(*phone);
    engine::SceneObject* ant = engine.CreateObject("Ant");
    ant->SetPosition({20.0f, 0.1f, 0.0f});
    ant->AddComponent<engine::BoxCollider>(glm::vec3(0.4f, 0.3f, 0.6f), true);
    ant->AddComponent<race::Ant_Controller>();
    engine::SceneObject* bird = world->AddItem(60, Item_Type::Artifact, "Bird");
    engine::SceneObject* bird_body = engine.CreateObject("Body", bird);
    bird_body->AddComponent<engine::BoxCollider>(glm::vec3(0.5f), true);
    content::AddRacePlayByModel(*bird, Model_Type::Bird);
    // The second call is deliberate: adding race play to the same model again must not give it a
    // second controller.
    content::AddRacePlayByModel(*bird, Model_Type::Bird);
    EXPECT_EQ(bird->GetComponentsInChildren<race::Bird_Controller>(true).size(), 1u) << "once per model";
    bird->SetPosition({30.0f, 0.2f, 0.0f});
    // The controller belongs on the child that holds the trigger box and not on the item's root
    // object, because contacts are reported where the collider is.
    EXPECT_NE(bird_body->GetComponent<race::Bird_Controller>(), nullptr) << "beside the contact volume";
    Frames(2);
    EXPECT_EQ(peer->SentOf(Op(Request::Ant_Damage)).size(), 1u) << "the player's volume reaches the ground";
    engine::SceneObject* menu = bird->FindChild("Feed_Menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->ActiveSelf());
    // Moves the phone from the ant at x = 20 to the bird at x = 30, so the menu opens through a
    // real contact and not a direct call.
    phone->SetPosition({30.0f, 1.4f, 0.0f});
    Frames(2);
    EXPECT_TRUE(menu->ActiveSelf());
    EXPECT_TRUE(Shown("Feed_Button"));
}

} // namespace
} // namespace orvel::test
