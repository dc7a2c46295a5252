// [Engine][Camera] the main camera query against a full walk of the scene tree, through every kind
// of change that decides which camera comes first.
#include "engine/camera.h"
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvel::engine {
namespace {

// What Camera::Main must answer: the first camera of a pre-order walk over the roots.
Camera* MainByWalk(Engine& engine) {
    // Roots are taken in the engine's own order, so a root that comes earlier wins over a deeper
    // or older camera elsewhere. A camera counts only if it is active, enabled and on a tagged
    // object; the first match ends the walk.
    for (SceneObject* root : engine.Roots())
        for (Camera* camera : root->GetComponentsInChildren<Camera>())
            if (camera->IsActiveAndEnabled() && camera->Object().CompareTag("MainCamera")) return camera;
    return nullptr;
}

// A missing camera becomes the string "none", so a step can expect it by name without
// dereferencing null.
std::string NameOf(const Camera* camera) { return camera ? camera->Object().Name() : "none"; }

// Reads Camera::Main from inside the hooks of a deactivation or a destroy.
class MainReader final : public Component {
public:
    // Stays null until the test sets it after AddComponent returns; a hook that runs before then
    // records nothing.
    std::vector<std::string>* seen = nullptr;
    // Each entry holds both answers, as in "other/other", so a disagreement inside the hook shows
    // up in the final comparison of lists.
    void OnDisable() override {
        if (seen) seen->push_back(NameOf(Camera::Main(GetEngine())) + "/" + NameOf(MainByWalk(GetEngine())));
    }
};

// The steps share one scene and each starts from the state the last one left, so they can't be
// reordered. Cameras are added in the order eye, map, spare while the walk meets eye, spare, map:
// an answer by age of camera would fail at the second step.
TEST(CameraMain, FollowsEnablingTagsOrderAndDestroysAsAWalkWould) {
    Engine engine;
    SceneObject* rig = engine.CreateObject("rig");
    SceneObject* eye = engine.CreateObject("eye", rig);
    SceneObject* map = engine.CreateObject("map");
    SceneObject* spare = engine.CreateObject("spare", rig);
    for (SceneObject* object : {eye, map, spare}) {
        object->AddComponent<Camera>();
        object->SetTag("MainCamera");
    }
    // The fixed name guards against both lookups being wrong together. The pointer comparison
    // tells apart two cameras on the same object, which share a name.
    auto expect = [&](const char* step, const char* name) {
        EXPECT_EQ(NameOf(Camera::Main(engine)), name) << step;
        EXPECT_EQ(Camera::Main(engine), MainByWalk(engine)) << step;
    };
    expect("the first in pre-order", "eye");
    eye->GetComponent<Camera>()->SetEnabled(false);
    expect("the first one disabled: its sibling", "spare");
    // Takes eye and spare out through their parent while their own settings stay as they were.
    rig->SetActive(false);
    expect("their parent deactivated", "map");
    rig->SetActive(true);
    eye->GetComponent<Camera>()->SetEnabled(true);
    expect("back on", "eye");
    // Swaps rig's children to spare, eye, with no change to any camera or tag.
    eye->SetSiblingIndex(1);
    expect("eye moved after spare", "spare");
    spare->SetTag("Untagged");
    expect("spare untagged", "eye");
    rig->SetParent(map);
    expect("rig under map: map's own camera comes first", "map");
    engine.DontDestroyOnLoad(map);
    SceneObject* late = engine.CreateObject("late");
    late->AddComponent<Camera>();
    late->SetTag("MainCamera");
    expect("a scene root before the surviving ones", "late");
    engine.Destroy(late);
    expect("destroyed: gone at once, before the end of the frame", "map");
    engine.Tick(0.01f);
    expect("freed", "map");
    // The object map keeps its tag and its child rig. The walk passes map, skips the untagged
    // spare and reaches eye.
    engine.Destroy(map->GetComponent<Camera>());
    expect("the component destroyed alone", "eye");
    engine.Tick(0.01f);
    auto* second = eye->AddComponent<Camera>();
    eye->GetComponent<Camera>()->SetEnabled(false);
    expect("the second camera of one object", "eye");
    // Both cameras of eye give the name "eye", so only the pointer proves that the disabled first
    // one was passed over.
    EXPECT_EQ(Camera::Main(engine), second);
    engine.Destroy(rig);
    engine.Tick(0.01f);
    expect("every camera gone", "none");
    // The untagged spare could not show up in Main, yet its camera was still enabled; the empty
    // list shows that it left with rig too.
    EXPECT_TRUE(engine.EnabledCameras().empty());
}

TEST(CameraMain, HooksOfADeactivationOrADestroySeeWhatAWalkSees) {
    Engine engine;
    std::vector<std::string> seen;
    SceneObject* rig = engine.CreateObject("rig");
    SceneObject* eye = engine.CreateObject("eye", rig);
    eye->AddComponent<Camera>();
    eye->SetTag("MainCamera");
    SceneObject* other = engine.CreateObject("other");
    other->AddComponent<Camera>();
    other->SetTag("MainCamera");
    // The reader sits on the rig, ahead of the camera: it is told first.
    rig->AddComponent<MainReader>()->seen = &seen;
    // Of the three changes that follow, two run OnDisable: this one and the destroy. In both, the
    // reader must already get "other", although the camera on eye has not been told yet.
    rig->SetActive(false);
    rig->SetActive(true);
    engine.Destroy(rig);
    engine.Tick(0.01f);
    EXPECT_EQ(seen, (std::vector<std::string>{"other/other", "other/other"}));
    EXPECT_EQ(NameOf(Camera::Main(engine)), "other");
}

// A long random run of tree, tag, enable and destroy changes, checked after each one.
TEST(CameraMain, AgreesWithAWalkThroughARandomRunOfChanges) {
    Engine engine;
    // The fixed seed lets a build repeat the same run, so a mismatch can be reproduced.
    std::mt19937 random(16);
    auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    // Refs are held because steps destroy objects along with their children; the list of usable
    // pointers is rebuilt from them at each step.
    std::vector<Ref<SceneObject>> objects;
    for (int i = 0; i < 12; ++i) objects.emplace_back(engine.CreateObject("object " + std::to_string(i)));
    auto alive = [&] {
        std::vector<SceneObject*> found;
        for (const Ref<SceneObject>& ref : objects)
            if (ref) found.push_back(ref.Get());
        return found;
    };
    int mismatches = 0;
    for (int step = 0; step < 2000; ++step) {
        std::vector<SceneObject*> live = alive();
        // Keeps the scene from dying out and keeps pick from taking a remainder by zero. Such a
        // step only adds a root and skips the comparison.
        if (live.size() < 4) {
            objects.emplace_back(engine.CreateObject("object " + std::to_string(step)));
            continue;
        }
        SceneObject* a = live[pick(live.size())];
        SceneObject* b = live[pick(live.size())];
        switch (pick(11)) {
        case 0: a->AddComponent<Camera>(); break;
        case 1: a->SetTag(a->CompareTag("MainCamera") ? "Untagged" : "MainCamera"); break;
        case 2: if (auto* camera = a->GetComponent<Camera>()) camera->SetEnabled(!camera->Enabled()); break;
        case 3: a->SetActive(!a->ActiveSelf()); break;
        case 4:
            // Parenting a under its own descendant would close a loop in the tree, so that draw
            // does nothing. Otherwise one draw in four makes a a root.
            if (!b->IsChildOf(*a)) a->SetParent(pick(4) == 0 ? nullptr : b, pick(2) == 0);
            break;
        case 5: a->SetSiblingIndex(pick(4)); break;
        case 6: engine.DontDestroyOnLoad(a); break;
        case 7: if (pick(3) == 0) engine.Destroy(a); break;
        case 8: if (auto* camera = a->GetComponent<Camera>(); camera && pick(2) == 0) engine.Destroy(camera); break;
        case 9: objects.emplace_back(engine.CreateObject("object " + std::to_string(step), pick(2) ? a : nullptr)); break;
        // Ticks come only now and then, so destroyed objects can wait through several steps,
        // during which Main must already ignore them.
        case 10: engine.Tick(0.01f); break;
        }
        // Mismatches are counted and reported once at the end; two nulls count as agreement.
        if (Camera::Main(engine) != MainByWalk(engine)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace orvel::engine
