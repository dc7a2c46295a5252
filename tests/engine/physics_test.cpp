// [Engine][Physics] ray casts, layer masks, triggers and camera rays.
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/physics.h"

#include <glm/gtc/epsilon.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvel::engine {
namespace {

class PhysicsTest : public ::testing::Test {
protected:
    // Makes a root object without a collider; the caller adds one afterwards, when position and
    // layer are already set.
    SceneObject* Place(const char* name, glm::vec3 position, int layer = 0) {
        SceneObject* object = engine.CreateObject(name);
        object->SetPosition(position);
        object->SetLayer(layer);
        return object;
    }
    // The framework builds a new fixture for each test, so no object or contact carries over
    // between tests. Within one test the engine outlives the test's local variables.
    Engine engine;
};

TEST_F(PhysicsTest, ARayReturnsTheNearestHitWithPointAndColliderForEveryShape) {
    // The far box is created first, so returning the first collider found would not pass for
    // returning the nearest.
    Place("far_box", {0, 0, 10})->AddComponent<BoxCollider>(glm::vec3(2.0f));
    auto* sphere = Place("sphere", {0, 0, 5})->AddComponent<SphereCollider>(1.0f);
    SceneObject* capsule_object = Place("capsule", {0, 0, 20});
    capsule_object->SetEulerAngles({90, 0, 0}); // lying along z
    capsule_object->AddComponent<CapsuleCollider>(0.5f, 4.0f);
    const Ray ray{{0, 0, 0}, {0, 0, 1}};

    const auto hit = engine.GetPhysics().Raycast(ray);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider.Get(), sphere);
    // The centre is at 5 and the radius is 1, so the ray meets the surface at 4.
    EXPECT_NEAR(hit->distance, 4.0f, 1e-4f);
    EXPECT_TRUE(glm::all(glm::epsilonEqual(hit->point, glm::vec3(0, 0, 4), 1e-4f)));
    EXPECT_TRUE(glm::all(glm::epsilonEqual(hit->normal, glm::vec3(0, 0, -1), 1e-4f)));

    const auto all = engine.GetPhysics().RaycastAll(ray);
    std::vector<std::string> names;
    std::vector<float> distances;
    for (const auto& h : all) {
        names.push_back(h.collider->Object().Name());
        distances.push_back(h.distance);
    }
    // Hits come back sorted by distance, not in the order of creation, which was box, sphere,
    // capsule.
    EXPECT_EQ(names, (std::vector<std::string>{"sphere", "far_box", "capsule"}));
    // The box has half size 1 around z = 10, so its front is at 9. The capsule is 4 long around z
    // = 20, so its tip is at 18.
    EXPECT_NEAR(distances[1], 9.0f, 1e-4f);
    EXPECT_NEAR(distances[2], 18.0f, 1e-4f);
    EXPECT_FALSE(engine.GetPhysics().Raycast(ray, 3.5f)) << "beyond the range";
}

TEST_F(PhysicsTest, TheLayerMaskSkipsOtherLayersAndARayStartingInsideIgnoresThatVolume) {
    Place("near", {0, 0, 3}, 8)->AddComponent<BoxCollider>();
    auto* far = Place("far", {0, 0, 6}, 0)->AddComponent<BoxCollider>();
    const Ray ray{{0, 0, 0}, {0, 0, 1}};
    EXPECT_EQ(engine.GetPhysics().Raycast(ray, 100.0f, kAllLayers)->collider->Object().Name(), "near");
    // Clearing bit 8 hides the nearer box, so the ray must go on to the one behind it rather than
    // stop with no hit.
    const auto masked = engine.GetPhysics().Raycast(ray, 100.0f, kAllLayers & ~LayerBit(8));
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->collider.Get(), far);
    EXPECT_FALSE(engine.GetPhysics().Raycast(ray, 100.0f, LayerBit(5)));
    // The ray starts at the centre of "near" with all layers allowed, so only the rule about
    // starting inside can make it skip that box.
    const auto inside = engine.GetPhysics().Raycast(Ray{{0, 0, 3}, {0, 0, 1}}, 100.0f, kAllLayers);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->collider.Get(), far);
}

TEST_F(PhysicsTest, AScaledAndTurnedBoxIsHitOnItsWorldSurface) {
    SceneObject* box = Place("box", {0, 0, 10});
    // In world space the box reaches 2 from its centre along x and 0.5 along z. From z = 0 the hit
    // is at 10 - 0.5 = 9.5; from x = -10 it is at 10 - 2 = 8. If the turn were ignored, the two
    // distances would swap.
    box->SetLocalScale({1, 1, 4});
    box->SetEulerAngles({0, 90, 0}); // its long z axis now lies along x
    box->AddComponent<BoxCollider>();
    const auto along_z = engine.GetPhysics().Raycast(Ray{{0, 0, 0}, {0, 0, 1}});
    ASSERT_TRUE(along_z);
    EXPECT_NEAR(along_z->distance, 9.5f, 1e-4f);
    const auto from_side = engine.GetPhysics().Raycast(Ray{{-10, 0, 10}, {1, 0, 0}});
    ASSERT_TRUE(from_side);
    EXPECT_NEAR(from_side->distance, 8.0f, 1e-4f);
}

class TriggerLog : public Component {
public:
    std::vector<std::string> events;
    // The stranger sits inside the volume from the start; without the tag check its enter would be
    // in the log as well.
    void OnTriggerEnter(Collider& other) override {
        if (other.Object().CompareTag("MainCamera")) events.push_back("enter " + other.Object().Name());
    }
    void OnTriggerExit(Collider& other) override {
        if (other.Object().CompareTag("MainCamera")) events.push_back("exit " + other.Object().Name());
    }
};

TEST_F(PhysicsTest, TriggerEnterAndExitFireOnceEachAsABodyPassesThrough) {
    SceneObject* ant = Place("ant", {0, 0, 0});
    ant->AddComponent<BoxCollider>(glm::vec3(2.0f), true);
    auto* log = ant->AddComponent<TriggerLog>();
    SceneObject* body = Place("body", {0, 0, -5});
    body->SetTag("MainCamera");
    body->AddComponent<SphereCollider>(0.5f);
    SceneObject* stranger = Place("stranger", {0, 0, 0});
    stranger->AddComponent<CapsuleCollider>(0.3f, 1.0f); // untagged: ignored by the component

    // The radius of 0.5 and the box's half size of 1 overlap while z is within 1.5 of zero, so
    // contact lasts several frames and must still give one enter. The run stops at z = 5, well
    // clear, so the exit has been sent before the log is read.
    for (float z = -5.0f; z <= 5.0f; z += 0.5f) {
        body->SetPosition({0, 0, z});
        // The body is moved before the tick, which is where contacts are compared and the hooks
        // run.
        engine.Tick(0.016f);
    }
    EXPECT_EQ(log->events, (std::vector<std::string>{"enter body", "exit body"}));
}

// Writes every trigger event into a list the test owns, so it can be read after the object is gone.
class TriggerJournal : public Component {
public:
    // Keeps a reference, so the list must outlive the component.
    explicit TriggerJournal(std::vector<std::string>& events) : events_(events) {}
    void OnTriggerEnter(Collider& other) override { events_.push_back("enter " + other.Object().Name()); }
    void OnTriggerExit(Collider& other) override { events_.push_back("exit " + other.Object().Name()); }

private:
    std::vector<std::string>& events_;
};

TEST_F(PhysicsTest, AContactEndedByDisablingDeactivatingOrDestroyingASideSendsOneExitToWhatRemains) {
    enum class Leave { DisableCollider, Deactivate, Destroy };
    struct Case {
        Leave how;
        bool zone_leaves; // else the player's body leaves
    };
    // Three ways of leaving for each of the two sides: the trigger volume and the plain body don't
    // play the same part in a contact, so each must be tried as the one that leaves.
    const Case cases[] = {{Leave::DisableCollider, false}, {Leave::Deactivate, false}, {Leave::Destroy, false},
                          {Leave::DisableCollider, true},  {Leave::Deactivate, true},  {Leave::Destroy, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "how " << static_cast<int>(c.how) << " zone " << c.zone_leaves);
        std::vector<std::string> zone_events;
        std::vector<std::string> body_events;
        SceneObject* zone = Place("zone", {0, 0, 0});
        zone->AddComponent<BoxCollider>(glm::vec3(2.0f), true);
        zone->AddComponent<TriggerJournal>(zone_events);
        SceneObject* body = Place("body", {0, 0, 0});
        body->AddComponent<SphereCollider>(0.5f);
        body->AddComponent<TriggerJournal>(body_events);
        // Opens the contact. Both sides hear the enter, including the body, whose own collider is
        // not a trigger.
        engine.Tick(0.016f);
        ASSERT_EQ(zone_events, std::vector<std::string>{"enter body"});
        ASSERT_EQ(body_events, std::vector<std::string>{"enter zone"});

        // Refs are taken before anything is destroyed, since the Destroy cases free one side in
        // the frames below and leave its raw pointer dangling.
        const Ref<SceneObject> zone_ref(zone);
        const Ref<SceneObject> body_ref(body);
        SceneObject* leaving = c.zone_leaves ? zone : body;
        switch (c.how) {
        // Asking for the base type finds the box on the zone and the sphere on the body alike.
        case Leave::DisableCollider: leaving->GetComponent<Collider>()->SetEnabled(false); break;
        case Leave::Deactivate: leaving->SetActive(false); break;
        case Leave::Destroy: engine.Destroy(leaving); break;
        }
        // More than one frame, so that an exit sent again in a later frame would show up in the
        // lists.
        for (int frame = 0; frame < 3; ++frame) engine.Tick(0.016f);

        using Events = std::vector<std::string>;
        const std::string leaver = c.zone_leaves ? "zone" : "body";
        const std::string stayer = c.zone_leaves ? "body" : "zone";
        // The side that stays must hear exactly one enter and one exit, however the other side
        // left.
        EXPECT_EQ(c.zone_leaves ? body_events : zone_events, (Events{"enter " + leaver, "exit " + leaver}));
        // A disabled collider leaves its object's other components in play: they hear the exit too.
        Events leaver_expected{"enter " + stayer};
        // A side that was deactivated or destroyed hears no exit, so its list ends with the enter.
        if (c.how == Leave::DisableCollider) leaver_expected.push_back("exit " + stayer);
        EXPECT_EQ(c.zone_leaves ? zone_events : body_events, leaver_expected);
        // Both sides must be gone before the next case: the lists the journals write to end with
        // this pass of the loop, while the engine lives on.
        engine.Destroy(zone_ref.Get());
        engine.Destroy(body_ref.Get());
        engine.Tick(0.016f);
    }
}

// Journals like TriggerJournal under "<own name>: " and runs a hook on each enter.
class HookedJournal : public Component {
public:
    // Passing nullptr gives an empty function, which means a journal with no hook.
    HookedJournal(std::vector<std::string>& events, std::function<void(Collider&)> on_enter)
        : events_(events), on_enter_(std::move(on_enter)) {}
    void OnTriggerEnter(Collider& other) override {
        // The event is written before the hook runs, so anything the hook sets off is listed after
        // the enter that caused it.
        events_.push_back(Object().Name() + ": enter " + other.Object().Name());
        if (on_enter_) on_enter_(other);
    }
    void OnTriggerExit(Collider& other) override {
        events_.push_back(Object().Name() + ": exit " + other.Object().Name());
    }

private:
    std::vector<std::string>& events_;
    std::function<void(Collider&)> on_enter_;
};

// Every exit a side hears follows an enter it heard from the same volume, and each ends level.
void ExpectEveryExitFollowsItsEnter(const std::vector<std::string>& events) {
    // Counts open contacts by listener and other side. "checkpoint: enter player" splits into side
    // "checkpoint" and rest "enter player", and is counted under "checkpoint/player". Names must
    // therefore be unique among the objects of one journal.
    std::map<std::string, int> open;
    for (const std::string& event : events) {
        const auto colon = event.find(": ");
        const std::string side = event.substr(0, colon);
        const std::string rest = event.substr(colon + 2);
        const bool enter = rest.starts_with("enter ");
        const std::string pair = side + "/" + rest.substr(rest.find(' ') + 1);
        if (enter) {
            // The count before the change is what is checked: it must be 0 on an enter and 1 on an
            // exit. Entering again after an exit is therefore allowed.
            EXPECT_EQ(open[pair]++, 0) << "second enter: " << event;
        } else {
            EXPECT_EQ(open[pair]--, 1) << "exit without enter: " << event;
        }
    }
    // A contact still open counts as a failure, so callers must bring the contacts to an end
    // before they call this.
    for (const auto& [pair, count] : open) EXPECT_EQ(count, 0) << "left open: " << pair;
}

TEST_F(PhysicsTest, AnEnterHookThatDisablesAColliderLeavesEverySideWithExitsOnlyAfterEnters) {
    {
        SCOPED_TRACE("a checkpoint that switches itself off when entered");
        std::vector<std::string> events;
        SceneObject* checkpoint = Place("checkpoint", {0, 0, 0});
        auto* volume = checkpoint->AddComponent<BoxCollider>(glm::vec3(2.0f), true);
        // The hook switches off its own collider while the contact is still being reported, before
        // it is known whether the player has been told. The captured pointer stays valid because
        // the checkpoint lives until the end of this block.
        checkpoint->AddComponent<HookedJournal>(events, [volume](Collider&) { volume->SetEnabled(false); });
        SceneObject* player = Place("player", {0, 0, 0});
        player->AddComponent<SphereCollider>(0.5f);
        player->AddComponent<HookedJournal>(events, nullptr);
        for (int frame = 0; frame < 3; ++frame) engine.Tick(0.016f);
        // Only the first event is fixed. Whether the player hears an enter and an exit or neither
        // is left open, as both keep the pairs level.
        EXPECT_EQ(events.front(), "checkpoint: enter player");
        ExpectEveryExitFollowsItsEnter(events);
        engine.Destroy(checkpoint);
        engine.Destroy(player);
        engine.Tick(0.016f);
    }
    {
        SCOPED_TRACE("a zone whose enter for one body switches off another it met the same frame");
        std::vector<std::string> events;
        SceneObject* zone = Place("zone", {0, 0, 0});
        zone->AddComponent<BoxCollider>(glm::vec3(2.0f), true);
        SceneObject* a = Place("a", {0, 0, 0});
        a->AddComponent<SphereCollider>(0.5f);
        a->AddComponent<HookedJournal>(events, nullptr);
        SceneObject* b = Place("b", {0, 0, 0});
        auto* b_volume = b->AddComponent<SphereCollider>(0.5f);
        b->AddComponent<HookedJournal>(events, nullptr);
        // a and b overlap the zone in the same frame, so b is switched off while its own contact
        // may be already reported or still waiting. The checks hold for either order.
        zone->AddComponent<HookedJournal>(events, [b_volume](Collider& other) {
            if (other.Object().Name() == "a") b_volume->SetEnabled(false);
        });
        for (int frame = 0; frame < 3; ++frame) engine.Tick(0.016f);
        // The contact with a must survive the change to b: losing it and finding it again would
        // give a second enter.
        EXPECT_EQ(std::count(events.begin(), events.end(), "zone: enter a"), 1);
        zone->SetPosition({0, 0, 50}); // moves off: the contacts still open end now
        engine.Tick(0.016f);
        ExpectEveryExitFollowsItsEnter(events);
        for (SceneObject* object : {zone, a, b}) engine.Destroy(object);
        engine.Tick(0.016f);
    }
}

TEST_F(PhysicsTest, OverlapTestsAgreeForEachPairOfShapes) {
    SceneObject* a = Place("a", {0, 0, 0});
    SceneObject* b = Place("b", {0, 0, 0});
    auto* box = a->AddComponent<BoxCollider>(glm::vec3(2.0f));
    auto* capsule = b->AddComponent<CapsuleCollider>(0.5f, 3.0f);
    struct Case {
        glm::vec3 at;
        bool overlaps;
    };
    // The box reaches 1 from its centre; the capsule has radius 0.5 and reaches 1.5 upward.
    // Contact ends at 1 + 0.5 = 1.5 along x and at 1 + 1.5 = 2.5 along y, and each limit is tried
    // 0.1 to either side.
    const Case cases[] = {{{1.4f, 0, 0}, true}, {{1.6f, 0, 0}, false}, {{0, 2.4f, 0}, true}, {{0, 2.6f, 0}, false}};
    for (const Case& c : cases) {
        b->SetPosition(c.at);
        // No tick comes between the move and the test, so Overlaps has to work from the current
        // positions.
        EXPECT_EQ(Physics::Overlaps(*box, *capsule), c.overlaps) << c.at.x << "," << c.at.y;
    }
    auto* sphere = Place("s", {2.9f, 0, 0})->AddComponent<SphereCollider>(2.0f);
    // The last case left the capsule at y = 2.6; it goes back to the origin so that the sums below
    // hold.
    b->SetPosition({0, 0, 0});
    // The box's 1 and the sphere's 2 add up to 3, just over the 2.9 between the centres.
    EXPECT_TRUE(Physics::Overlaps(*box, *sphere));
    EXPECT_FALSE(Physics::Overlaps(*capsule, *sphere)) << "0.5 + 2.0 < 2.9";
    sphere->Object().SetPosition({0, 0, 3.1f});
    EXPECT_FALSE(Physics::Overlaps(*box, *sphere)) << "1 + 2 < 3.1";
}

TEST_F(PhysicsTest, ACameraTurnsTheScreenCentreIntoItsForwardRayAndCornersSpreadByTheFieldOfView) {
    engine.Screen() = {1000, 500};
    SceneObject* rig = Place("camera", {1, 2, 3});
    // Turns the forward axis from +z to +x, so a ray that ignored the rotation would fail the
    // first check.
    rig->SetEulerAngles({0, 90, 0});
    auto* camera = rig->AddComponent<Camera>();
    const Ray centre = camera->ScreenPointToRay({500, 250, 0});
    EXPECT_TRUE(glm::all(glm::epsilonEqual(centre.direction, glm::vec3(1, 0, 0), 1e-5f)));
    const Ray top = camera->ScreenPointToRay({500, 500, 0});
    // The ray through the middle of the top edge rises by half the vertical field of view, which
    // makes the full angle 60 degrees. For a direction of length 1, y is the sine of that rise.
    EXPECT_NEAR(glm::degrees(std::asin(top.direction.y)), 30.0f, 1e-3f);
    // Projecting a point on the centre ray must give back the pixel the ray came from, so the two
    // conversions are checked as inverses. Depth is not compared.
    const glm::vec3 back = camera->WorldToScreenPoint(centre.PointAt(10.0f));
    EXPECT_NEAR(back.x, 500.0f, 1e-2f);
    EXPECT_NEAR(back.y, 250.0f, 1e-2f);
}

} // namespace
} // namespace orvel::engine
