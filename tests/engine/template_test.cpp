// [Engine][Templates] fresh trees, search values without building, configured fields before Awake.
#include "engine/engine.h"
#include "engine/template.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::engine {
namespace {

enum class Kind { Boss = 1, Crystall = 7 };
constexpr TemplateKey<Kind> kKind{"EN_Type"};
constexpr TemplateKey<int> kModel{"Model"};

int g_builds = 0;

class KindMarker : public Component {
public:
    Kind kind = Kind::Boss;
    Kind kind_at_awake = Kind::Boss;
    void Awake() override { kind_at_awake = kind; }
};

Template MakeItemTemplate(const char* name, Kind kind) {
    Template item(name, [](SceneObject& root, const Template& self) {
        ++g_builds;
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
    EXPECT_EQ(g_builds, 0);
    EXPECT_FALSE(found->Get(kModel).has_value()) << "a key it does not carry";
}

TEST(TemplateTest, EachCopyIsAFreshTreeAwokenAfterItsFieldsAreSet) {
    Engine engine;
    const Template crystal = MakeItemTemplate("Crystal", Kind::Crystall);
    SceneObject* parent = engine.CreateObject("Zone");
    SceneObject* first = crystal.Instantiate(engine, {58, 59, 60}, glm::quat(1, 0, 0, 0));
    SceneObject* second = crystal.Instantiate(engine, parent);
    ASSERT_NE(first, second);
    EXPECT_EQ(first->Name(), "Crystal");
    EXPECT_EQ(first->Position(), glm::vec3(58, 59, 60));
    EXPECT_EQ(second->Parent(), parent);
    EXPECT_NE(first->FindChild("Body"), second->FindChild("Body"));
    EXPECT_EQ(first->GetComponent<KindMarker>()->kind_at_awake, Kind::Crystall);
}

} // namespace
} // namespace orvel::engine
