// [Engine][SceneObject] lifetime, hooks, transform, hierarchy and single instances.
#include "engine/engine.h"
#include "engine/instance_slot.h"
#include "platform/log.h"

#include <glm/gtc/epsilon.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace orvel::engine {
namespace {

// Checks Engine objects and components in small trees: destruction, hook order, poses, reparenting
// and single instances. Recorder components write entries such as "a.Awake" to the journal this
// pointer names, so a test can compare a whole sequence of hooks at once. The fixture sets the
// pointer before a test body runs. Many tests change the tree, look at what holds at once, then
// call Tick and look at what was put off to the frame. One long random test compares the kept
// world values with values composed from scratch.
std::vector<std::string>* g_journal = nullptr;

class Recorder : public Component {
public:
    explicit Recorder(std::string label = "r") : label_(std::move(label)) {}
    int configured = 0;
    // -1 tells a component that was never awoken from one awoken with configured still at 0.
    int configured_at_awake = -1;
    int updates = 0;
    void Awake() override {
        configured_at_awake = configured;
        Note("Awake");
    }
    void Start() override { Note("Start"); }
    void Update() override {
        ++updates;
        Note("Update");
    }
    void OnEnable() override { Note("OnEnable"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

private:
    void Note(const char* hook) {
        // Without a journal the hooks are silently skipped.
        if (g_journal) g_journal->push_back(label_ + "." + hook);
    }
    std::string label_;
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest() { g_journal = &journal; }
    // This body runs before the members are destroyed, so hooks that run while the engine is torn
    // down find no journal and add nothing.
    ~EngineTest() override { g_journal = nullptr; }
    std::vector<std::string> journal;
    // Declared after journal, so the engine is destroyed first.
    Engine engine;
};

// The tolerance of 1e-4 is absolute and applies to each component on its own.
void ExpectNear(glm::vec3 actual, glm::vec3 expected) {
    EXPECT_TRUE(glm::all(glm::epsilonEqual(actual, expected, 1e-4f)))
        << actual.x << "," << actual.y << "," << actual.z << " vs " << expected.x << "," << expected.y << ","
        << expected.z;
}

TEST_F(EngineTest, ADestroyedObjectsRefsReadEmptyAtOnceAndItsMemoryGoesAtTheEndOfTheFrame) {
    SceneObject* parent = engine.CreateObject("parent");
    SceneObject* child = engine.CreateObject("child", parent);
    auto* recorder = child->AddComponent<Recorder>("child");
    Ref<SceneObject> parent_ref(parent);
    Ref<SceneObject> child_ref(child);
    Ref<Recorder> component_ref(recorder);

    // Only the parent is named, yet the Refs to the child and to its component must read empty as
    // well, before any frame has run.
    engine.Destroy(parent);
    EXPECT_FALSE(parent_ref);
    EXPECT_FALSE(child_ref);
    EXPECT_FALSE(component_ref);
    EXPECT_EQ(engine.FindObject("child"), nullptr);
    EXPECT_EQ(engine.ObjectCount(), 2u); // still in memory until the frame ends
    // Drops the Awake and OnEnable entries. As this comes after Destroy, it also proves that
    // OnDisable and OnDestroy run in the Tick and not in the Destroy call.
    journal.clear();
    engine.Tick(0.016f);
    EXPECT_EQ(engine.ObjectCount(), 0u);
    EXPECT_EQ(journal, (std::vector<std::string>{"child.OnDisable", "child.OnDestroy"}));
}

TEST_F(EngineTest, HooksRunAwakeEnableThenStartBeforeTheFirstUpdate) {
    SceneObject* object = engine.CreateObject("o");
    object->AddComponent<Recorder>("a");
    // On an active object both hooks run inside AddComponent. Start is left for the first frame.
    EXPECT_EQ(journal, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
    engine.Tick(0.016f);
    engine.Tick(0.016f);
    // The second frame adds an Update but no second Start.
    EXPECT_EQ(journal, (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.Update"}));
}

TEST_F(EngineTest, AnInactiveParentStopsUpdatesAndDisablesItsSubtreeUntilShownAgain) {
    SceneObject* parent = engine.CreateObject("parent");
    SceneObject* child = engine.CreateObject("child", parent);
    // Hidden before the component is added, so its Awake has to wait until the parent is shown.
    parent->SetActive(false);
    auto* recorder = child->AddComponent<Recorder>("c");
    // The child's own flag is untouched; only the value combined with its parents is false.
    EXPECT_TRUE(child->ActiveSelf());
    EXPECT_FALSE(child->ActiveInHierarchy());
    engine.Tick(0.016f);
    EXPECT_TRUE(journal.empty()); // never awoken while hidden
    parent->SetActive(true);
    engine.Tick(0.016f);
    EXPECT_EQ(recorder->updates, 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"c.Awake", "c.OnEnable", "c.Start", "c.Update"}));
    journal.clear();
    parent->SetActive(false);
    engine.Tick(0.016f);
    // No Update follows the disabling, and hiding is not destruction, so there is no OnDestroy
    // either.
    EXPECT_EQ(journal, (std::vector<std::string>{"c.OnDisable"}));
}

TEST_F(EngineTest, ABuildScopeDelaysAwakeUntilTheConfiguredFieldsAreSet) {
    Recorder* recorder;
    {
        // Hooks of components added within the braces wait until the scope ends. Without it Awake
        // would run inside AddComponent and see configured as 0.
        Engine::BuildScope scope(engine);
        recorder = engine.CreateObject("o")->AddComponent<Recorder>();
        recorder->configured = 7;
        EXPECT_TRUE(journal.empty());
    }
    EXPECT_EQ(recorder->configured_at_awake, 7);
}

TEST_F(EngineTest, WorldPoseComposesThroughParentsAndReparentingKeepsItWhenAsked) {
    SceneObject* parent = engine.CreateObject("parent");
    parent->SetLocalPosition({10, 0, 0});
    parent->SetLocalEulerAngles({0, 90, 0});
    parent->SetLocalScale(glm::vec3(2.0f));
    SceneObject* child = engine.CreateObject("child", parent);
    child->SetLocalPosition({0, 0, 1});
    // The steps for (0,0,1) are scale to (0,0,2), turn to (2,0,0), then move by the parent's 10 to
    // (12,0,0).
    ExpectNear(child->Position(), {12, 0, 0}); // +z turned 90 degrees about y is +x, scaled by 2
    ExpectNear(child->Forward(), {1, 0, 0});

    SceneObject* other = engine.CreateObject("other");
    other->SetLocalPosition({0, 5, 0});
    // With true the world pose stays and the local values are worked out anew: the new parent is
    // at y = 5, so the local y becomes -5, and the child takes over the scale of 2 that its old
    // parent gave it.
    ASSERT_TRUE(child->SetParent(other, true));
    ExpectNear(child->Position(), {12, 0, 0});
    ExpectNear(child->LocalPosition(), {12, -5, 0});
    ExpectNear(child->LossyScale(), glm::vec3(2.0f));
    ExpectNear(child->Forward(), {1, 0, 0});

    ASSERT_TRUE(child->SetParent(parent, false)); // local values stay
    ExpectNear(child->LocalPosition(), {12, -5, 0});
    // At this point child is below parent, so the call would make parent its own ancestor.
    EXPECT_FALSE(parent->SetParent(child)) << "a cycle is refused";
}

// The world values composed from scratch up the tree, as every query did before they were kept.
struct Composed {
    glm::mat4 matrix;
    glm::quat rotation;
    glm::vec3 scale;
};
// Recurses to the root and multiplies on the way back, with the parent on the left because its
// transform is applied last. The scale is a plain product per axis, so it leaves out the shear
// that a turned child under an unequal scale has in its matrix.
Composed ComposeUpTheTree(const SceneObject& object) {
    Composed own{object.LocalMatrix(), object.LocalRotation(), object.LocalScale()};
    if (!object.Parent()) return own;
    const Composed parent = ComposeUpTheTree(*object.Parent());
    return {parent.matrix * own.matrix, parent.rotation * own.rotation, parent.scale * own.scale};
}

// Compares the bits of each float, so 0 and -0 count as different, which == would miss. The
// assertion makes sure T divides into whole floats, and memcpy reads them without breaking the
// aliasing rules.
template <class T>
bool SameFloats(const T& a, const T& b) {
    static_assert(sizeof(T) % sizeof(float) == 0);
    float x[sizeof(T) / sizeof(float)];
    float y[sizeof(T) / sizeof(float)];
    std::memcpy(x, &a, sizeof(T));
    std::memcpy(y, &b, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T) / sizeof(float); ++i)
        if (!(std::isnan(x[i]) && std::isnan(y[i])) && std::memcmp(&x[i], &y[i], sizeof(float)) != 0) return false;
    return true;
}

TEST_F(EngineTest, KeptWorldValuesFollowEveryChangeToTheObjectItsParentsAndItsPlaceInTheTree) {
    // The fixed seed makes a failure repeatable with the same build.
    std::mt19937 random(7);
    auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    // pick gives 0 to 2000, so the result runs from -10.00 to 10.00 in steps of 0.01.
    auto some = [&] { return static_cast<float>(static_cast<int>(pick(2001)) - 1000) / 100.0f; };
    std::vector<SceneObject*> objects;
    for (int i = 0; i < 10; ++i) objects.push_back(engine.CreateObject("o" + std::to_string(i)));
    // Mismatches are counted and checked once at the end, so a broken update gives one message and
    // not thousands.
    int mismatches = 0;
    for (int step = 0; step < 3000; ++step) {
        SceneObject* a = objects[pick(objects.size())];
        SceneObject* b = objects[pick(objects.size())];
        const glm::vec3 v{some(), some(), some()};
        switch (pick(10)) {
        case 0: a->SetLocalPosition(v); break;
        case 1: a->SetPosition(v); break;
        // This quaternion is not normalized, so the kept rotation has to match for other lengths
        // than 1 too.
        case 2: a->SetLocalRotation(glm::quat(some(), v.x, v.y, v.z)); break;
        case 3: a->SetRotation(EulerToQuat(v * 10.0f)); break;
        // About one time in 40 the x scale is zero, which gives a matrix without an inverse.
        // Otherwise the factors lie between -2 and 2, so mirrored axes occur as well.
        case 4: a->SetLocalScale(pick(40) == 0 ? glm::vec3(0.0f, 1.0f, 1.0f) : v * 0.2f); break;
        case 5: a->Rotate(v); break;
        case 6: a->SetLocalEulerAngles(v * 20.0f); break;
        case 7: a->LookAt(v); break;
        case 8:
            // b must not be below a, or the move would make a cycle. About one move in five makes
            // a into a root, and about half of the moves keep the world pose.
            if (!b->IsChildOf(*a)) a->SetParent(pick(5) == 0 ? nullptr : b, pick(2) == 0);
            break;
        case 9: a->SetPositionAndRotation(v, EulerToQuat(v)); break;
        }
        // Query a few objects (some before others, so stale parents and fresh children both occur).
        for (int q = 0; q < 3; ++q) {
            const SceneObject& object = *objects[pick(objects.size())];
            const Composed expected = ComposeUpTheTree(object);
            // The local position is a point in the parent's space, hence w = 1 so that the
            // parent's translation counts. For a root it is already the world position.
            const glm::vec3 position =
                object.Parent() ? glm::vec3(ComposeUpTheTree(*object.Parent()).matrix *
                                            glm::vec4(object.LocalPosition(), 1.0f))
                                : object.LocalPosition();
            // Bit for bit: the same arithmetic, kept or not. A flat scale gives NaNs, whose sign
            // depends on the operand order the compiler picked, so any NaN matches any NaN.
            if (!SameFloats(object.LocalToWorldMatrix(), expected.matrix) ||
                !SameFloats(object.Rotation(), expected.rotation) || !SameFloats(object.LossyScale(), expected.scale) ||
                !SameFloats(object.Position(), position))
                ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(EngineTest, LookAtPointsForwardAtTheTargetAndEulerAnglesRoundTrip) {
    SceneObject* rig = engine.CreateObject("rig");
    rig->SetPosition({3, 0, 0});
    rig->LookAt({3, 0, 40});
    ExpectNear(rig->Forward(), {0, 0, 1});
    // From (3,0,0) the way to the target is (-4,0,0), which has the unit direction (-1,0,0). The
    // check of Up shows that the turn adds no roll.
    rig->LookAt({-1, 0, 0});
    ExpectNear(rig->Forward(), {-1, 0, 0});
    ExpectNear(rig->Up(), {0, 1, 0});
    // The angles have to come back in the same form, 350 and not -10. The x values stay away from
    // 90 degrees, where y and z turn about the same axis and could not be told apart.
    const glm::vec3 cases[] = {{10, 20, 30}, {0, 270, 0}, {350, 45, 5}, {80, 0, 0}};
    for (glm::vec3 angles : cases) {
        rig->SetEulerAngles(angles);
        ExpectNear(rig->EulerAngles(), angles);
    }
}

TEST_F(EngineTest, TreeChangesDuringAWalkAreRefusedAndTheDeferredCallAppliesAtFrameEnd) {
    Log::SetStderr(false);
    std::vector<std::string> lines;
    // Collects the texts so that the refusal message can be read below. The lambda refers to the
    // local vector, so it is unsubscribed before the test ends.
    const auto id = Log::Subscribe([&](const LogLine& line) { lines.push_back(line.text); });
    SceneObject* root = engine.CreateObject("root");
    SceneObject* a = engine.CreateObject("a", root);
    SceneObject* elsewhere = engine.CreateObject("elsewhere");
    // Moving a child now would change the list being walked. SetParent therefore returns false,
    // while the deferred call only records the wish.
    root->ForEachChild([&](SceneObject& child) {
        EXPECT_FALSE(child.SetParent(elsewhere));
        child.SetParentDeferred(elsewhere);
    });
    EXPECT_EQ(a->Parent(), root);
    ASSERT_FALSE(lines.empty());
    // The refusal has to name the call that works during a walk.
    EXPECT_NE(lines.back().find("SetParentDeferred()"), std::string::npos);
    engine.Tick(0.016f);
    EXPECT_EQ(a->Parent(), elsewhere);
    Log::Unsubscribe(id);
    Log::SetStderr(true);
}

class Manager : public Component, public InstanceSlot<Manager> {
public:
    int state = 0;
    void Awake() override {
        // ClaimInst returns false for a second instance, whose object is then already destroyed,
        // so Awake must do nothing more after that.
        if (!ClaimInst(Survive::SceneChanges)) return;
    }
};

TEST_F(EngineTest, ASecondSingleInstanceRemovesItselfAndTheFirstKeepsItsState) {
    auto* first = engine.CreateObject("first")->AddComponent<Manager>();
    first->state = 42;
    Ref<SceneObject> second_object(engine.CreateObject("second"));
    // Awake runs inside AddComponent, so the second object is gone when the call returns. The
    // returned pointer is therefore not kept.
    second_object->AddComponent<Manager>();
    EXPECT_FALSE(second_object) << "the copy destroyed its own object";
    ASSERT_TRUE(Manager::Inst);
    EXPECT_EQ(Manager::Inst.Get(), first);
    EXPECT_EQ(Manager::Inst->state, 42);
    // Claiming with Survive::SceneChanges also marks the object to stay through scene loads.
    EXPECT_TRUE(first->Object().IsPersistent());
    engine.Tick(0.016f);
    EXPECT_EQ(engine.FindObject("second"), nullptr);
    engine.Destroy(&first->Object());
    // The slot is empty right after Destroy, without a Tick.
    EXPECT_FALSE(Manager::Inst);
}

TEST_F(EngineTest, ADestroyedComponentLeavesItsObjectAndDelayedDestroyWaitsForItsTime) {
    SceneObject* object = engine.CreateObject("o");
    auto* recorder = object->AddComponent<Recorder>("r");
    engine.Destroy(recorder);
    engine.Tick(0.125f);
    EXPECT_EQ(object->GetComponent<Recorder>(), nullptr);
    EXPECT_TRUE(object->Components().empty());

    Ref<SceneObject> effect(engine.CreateObject("effect"));
    engine.Destroy(effect.Get(), 0.5f);
    // 0.125 has an exact binary form, so the sums carry no rounding: three frames make 0.375,
    // short of the delay, and the fourth makes exactly 0.5.
    for (int i = 0; i < 3; ++i) engine.Tick(0.125f);
    EXPECT_TRUE(effect);
    engine.Tick(0.125f);
    EXPECT_FALSE(effect);
}

} // namespace
} // namespace orvel::engine
