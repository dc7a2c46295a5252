// [Engine][Templates] fresh trees, search values without building, configured fields before Awake.
#include "engine/engine.h"
#include "engine/template.h"

#include <glm/gtc/epsilon.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>

#include <vector>

namespace orvel::engine {
namespace {

// Checks templates, which join a name, values stored under typed keys and a function that builds a
// fresh object tree. Values can be read straight from a template, and g_builds shows that doing so
// runs no build function. Instantiate builds a copy under a parent or at a pose, and KindMarker
// records whether its field was set before Awake ran.
enum class Kind { Boss = 1, Crystall = 7 };
// The type in the key is the type Get returns, wrapped in an optional that is empty when the
// template lacks the key.
constexpr TemplateKey<Kind> kKind{"EN_Type"};
constexpr TemplateKey<int> kModel{"Model"};

// Shared by all tests in the process, so a test that checks it sets it to 0 first.
int g_builds = 0;

class KindMarker : public Component {
public:
    Kind kind = Kind::Boss;
    // Starts as Boss, so a copy built as Crystall shows Crystall here only if kind was set before
    // Awake.
    Kind kind_at_awake = Kind::Boss;
    void Awake() override { kind_at_awake = kind; }
};

Template MakeItemTemplate(const char* name, Kind kind) {
    Template item(name, [](SceneObject& root, const Template& self) {
        ++g_builds;
        // Reads the value from the template it is given, not from a capture. value() throws if the
        // key is absent, so Set must come before the first copy is made.
        root.AddComponent<KindMarker>()->kind = self.Get(kKind).value();
        root.GetEngine().CreateObject("Body", &root);
    });
    item.Set(kKind, kind);
    return item;
}

TEST(TemplateTest, SearchValuesAreReadWithoutBuildingAndTheFirstMatchWins) {
    Engine engine;
    g_builds = 0;
    const std::vector<Template> templates = {MakeItemTemplate("Boss", Kind::Boss),
                                             MakeItemTemplate("Crystal_A", Kind::Crystall),
                                             MakeItemTemplate("Crystal_B", Kind::Crystall)};
    const Template* found = nullptr;
    for (const Template& candidate : templates)
        if (candidate.Get(kKind) == Kind::Crystall) {
            found = &candidate;
            break;
        }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name(), "Crystal_A");
    // Finding the template has not created a single object.
    EXPECT_EQ(g_builds, 0);
    EXPECT_FALSE(found->Get(kModel).has_value()) << "a key it does not carry";
}

TEST(TemplateTest, EachCopyIsAFreshTreeAwokenAfterItsFieldsAreSet) {
    Engine engine;
    const Template crystal = MakeItemTemplate("Crystal", Kind::Crystall);
    SceneObject* parent = engine.CreateObject("Zone");
    // glm's quaternion constructor takes w first, so this is the identity rotation.
    SceneObject* first = crystal.Instantiate(engine, {58, 59, 60}, glm::quat(1, 0, 0, 0));
    SceneObject* second = crystal.Instantiate(engine, parent);
    ASSERT_NE(first, second);
    EXPECT_EQ(first->Name(), "Crystal");
    EXPECT_EQ(first->Position(), glm::vec3(58, 59, 60));
    EXPECT_EQ(second->Parent(), parent);
    EXPECT_NE(first->FindChild("Body"), second->FindChild("Body"));
    EXPECT_EQ(first->GetComponent<KindMarker>()->kind_at_awake, Kind::Crystall);
}

TEST(TemplateTest, ACopyGivenAPoseAndAParentEndsAtThatWorldPoseWithItsOwnScaleAlsoWhenMadeDuringATreeWalk) {
    Engine engine;
    const Template crystal = MakeItemTemplate("Crystal", Kind::Crystall);
    SceneObject* zone = engine.CreateObject("Zone");
    zone->SetPosition({10, 0, 0});
    zone->SetEulerAngles({0, 90, 0});
    // Unequal scales on a turned parent make the conversion to local values depend on order. World
    // (1,2,3) is (-9,2,3) from the zone, (-3,2,-9) after undoing the turn, and about (-1.5, 0.667,
    // -18) after dividing by the scale.
    zone->SetLocalScale(glm::vec3(2.0f, 3.0f, 0.5f));
    const glm::vec3 position(1, 2, 3);
    const glm::quat rotation = glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0));
    for (const bool in_walk : {false, true}) {
        SCOPED_TRACE(in_walk ? "made during a tree walk" : "made between walks");
        Ref<SceneObject> copy;
        if (in_walk)
            engine.ForEachRoot([&](SceneObject& root) {
                // During a walk the tree cannot be changed directly, so this round checks that the
                // pose also survives a delayed attachment.
                if (&root == zone) copy = Ref<SceneObject>(crystal.Instantiate(engine, position, rotation, zone));
            });
        else
            copy = Ref<SceneObject>(crystal.Instantiate(engine, position, rotation, zone));
        // Lets the attachment put off during the walk take effect. The other round runs it too, so
        // both are checked at the same point.
        engine.Tick(0.016f);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->Parent(), zone);
        EXPECT_TRUE(glm::all(glm::epsilonEqual(copy->Position(), position, 1e-4f)));
        // q and -q are the same rotation, so the dot product may be 1 or -1.
        EXPECT_NEAR(std::abs(glm::dot(copy->Rotation(), rotation)), 1.0f, 1e-5f);
        EXPECT_TRUE(glm::all(glm::epsilonEqual(copy->LocalScale(), glm::vec3(1.0f), 1e-5f)))
            << "the copy keeps the template's own scale";
    }
}

} // namespace
} // namespace orvel::engine
