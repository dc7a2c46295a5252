// [Engine][Scenes] loading scenes by name, surviving objects, asynchronous progress.
#include "engine/engine.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvel::engine {
namespace {

// Registers small scenes as build functions under a name, loads them at once, asynchronously or
// from component hooks, and checks which objects are left. A load asked for between frames is
// complete when LoadScene returns. One asked for during a frame, or by a hook while a scene change
// is running, is kept and applied in a Tick. An asynchronous load is followed through its
// operation object, which moves on as frames pass.
class ScenesTest : public ::testing::Test {
protected:
    ScenesTest() {
        engine.Scenes().Register("Start_Scene", [](Engine& e) {
            e.CreateObject("Start_Root");
            e.CreateObject("Start_Other");
        });
        engine.Scenes().Register("Game", [](Engine& e) { e.CreateObject("Game_Root"); });
    }
    Engine engine;
};

TEST_F(ScenesTest, ASceneChangeDestroysExactlyTheObjectsNotMarkedToSurvive) {
    ASSERT_TRUE(engine.Scenes().LoadScene("Start_Scene"));
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
    SceneObject* session = engine.CreateObject("Photon_Manager");
    SceneObject* session_child = engine.CreateObject("Child", session);
    engine.DontDestroyOnLoad(session_child); // marks the whole tree through its root
    // Held as Ref because the load destroys these objects: a Ref then reads empty, where a raw
    // pointer would dangle.
    Ref<SceneObject> start_root(engine.FindObject("Start_Root"));
    Ref<SceneObject> start_other(engine.FindObject("Start_Other"));
    Ref<SceneObject> loose(engine.CreateObject("Loose"));

    ASSERT_TRUE(engine.Scenes().LoadScene("Game"));
    EXPECT_FALSE(start_root);
    EXPECT_FALSE(start_other);
    EXPECT_FALSE(loose);
    EXPECT_TRUE(Ref<SceneObject>(session));
    EXPECT_EQ(engine.FindObject("Child"), session_child);
    EXPECT_NE(engine.FindObject("Game_Root"), nullptr);
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Game");
    // Game_Root, Photon_Manager and Child. Destroyed objects count until their memory is released,
    // so this also shows that the old scene is gone without a Tick.
    EXPECT_EQ(engine.ObjectCount(), 3u);
    // The surviving tree is listed after the scene's roots.
    const auto roots = engine.Roots();
    // Child sits below Photon_Manager and is not a root.
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots.back(), session);
}

TEST_F(ScenesTest, AnAsynchronousLoadReportsProgressUpToNineTenthsThenCompletesOnALaterFrame) {
    engine.Scenes().LoadScene("Start_Scene");
    auto operation = engine.Scenes().LoadSceneAsync("Game");
    std::vector<float> progress;
    int frames = 0;
    // At most 20 frames, so a load that never completes fails the assertion below instead of
    // looping on.
    while (!operation->IsDone() && frames < 20) {
        EXPECT_GE(operation->Progress(), 0.0f);
        EXPECT_LE(operation->Progress(), 0.9f);
        EXPECT_EQ(engine.FindObject("Game_Root"), nullptr) << "the old scene stays until completion";
        // Taken before the Tick, so the last entry is the value shown just before the completing
        // frame.
        progress.push_back(operation->Progress());
        engine.Tick(0.016f);
        ++frames;
    }
    ASSERT_TRUE(operation->IsDone());
    // One Tick is not enough: the operation has to be seen unfinished after at least one frame.
    EXPECT_GE(frames, 2);
    EXPECT_FLOAT_EQ(progress.back(), 0.9f) << "the last frame before completion reports 0.9";
    // Equal neighbours pass, so progress may stand still but not fall.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FLOAT_EQ(operation->Progress(), 1.0f);
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Game");
    EXPECT_NE(engine.FindObject("Game_Root"), nullptr);
    EXPECT_EQ(engine.FindObject("Start_Root"), nullptr);
}

TEST_F(ScenesTest, AnUnknownSceneIsRefusedAndItsOperationNeverCompletes) {
    Log::SetStderr(false);
    EXPECT_FALSE(engine.Scenes().LoadScene("Nowhere"));
    auto operation = engine.Scenes().LoadSceneAsync("Nowhere");
    for (int i = 0; i < 5; ++i) engine.Tick(0.016f);
    // A failed operation reports Failed() while IsDone() stays false, so a loop that waits for
    // IsDone() alone would not end.
    EXPECT_TRUE(operation->Failed());
    EXPECT_FALSE(operation->IsDone());
    Log::SetStderr(true);
}

// Asks for the load from inside Update. Its own object belongs to the scene being replaced, so the
// change must not happen while this call is still running.
class SceneSwitcher : public Component {
public:
    void Update() override { GetEngine().Scenes().LoadScene("Game"); }
};

TEST_F(ScenesTest, ALoadRequestedDuringAFrameAppliesAtItsEnd) {
    engine.Scenes().LoadScene("Start_Scene");
    engine.FindObject("Start_Root")->AddComponent<SceneSwitcher>();
    engine.Tick(0.016f);
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Game");
    EXPECT_EQ(engine.FindObject("Start_Root"), nullptr);
}

// Loads a scene from one of its hooks, as a component that finds no session sends the game back to
// the loader.
class HookLoader : public Component {
public:
    enum class When { Awake, OnEnable, OnDestroy };
    HookLoader(When when, std::string scene) : when_(when), scene_(std::move(scene)) {}
    void Awake() override { LoadIf(When::Awake); }
    void OnEnable() override { LoadIf(When::OnEnable); }
    void OnDestroy() override { LoadIf(When::OnDestroy); }

private:
    // All three hooks come through here, and only the one chosen in the constructor asks for the
    // load.
    void LoadIf(When when) {
        if (when == when_) GetEngine().Scenes().LoadScene(scene_);
    }
    When when_;
    std::string scene_;
};

// Counts into a variable of the test, held by reference, which must live until the last Awake has
// run.
class AwakeCounter : public Component {
public:
    explicit AwakeCounter(int& awakes) : awakes_(awakes) {}
    void Awake() override { ++awakes_; }

private:
    int& awakes_;
};

TEST_F(ScenesTest, ASceneWhoseAwakeOrOnEnableLoadsAnotherIsBuiltWholeAndReplacedOnTheNextFrame) {
    for (HookLoader::When when : {HookLoader::When::Awake, HookLoader::When::OnEnable}) {
        SCOPED_TRACE(static_cast<int>(when));
        int awakes = 0;
        // The name is registered again in the second round, with a lambda that refers to that
        // round's own counter. The check for 2 below holds only if the new function takes the
        // place of the old one.
        engine.Scenes().Register("Bounce", [&awakes, when](Engine& e) {
            SceneObject* object = e.CreateObject("Bounce_Root");
            object->AddComponent<HookLoader>(when, "Game");
            object->AddComponent<AwakeCounter>(awakes); // walked after the load was asked for
            e.CreateObject("Bounce_Other")->AddComponent<AwakeCounter>(awakes);
        });
        ASSERT_TRUE(engine.Scenes().LoadScene("Bounce"));
        EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Bounce");
        // One Awake on each of the two objects. Both still run although HookLoader asked for
        // another scene first, so no half-built scene is left.
        EXPECT_EQ(awakes, 2);
        EXPECT_NE(engine.FindObject("Bounce_Root"), nullptr);
        EXPECT_EQ(engine.FindObject("Game_Root"), nullptr);

        engine.Tick(0.016f);
        EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Game");
        EXPECT_EQ(engine.FindObject("Bounce_Root"), nullptr);
        EXPECT_NE(engine.FindObject("Game_Root"), nullptr);
    }
}

TEST_F(ScenesTest, ALoadAskedForByAnOnDestroyDuringASceneChangeFollowsThatChange) {
    engine.Scenes().Register("Other", [](Engine& e) { e.CreateObject("Other_Root"); });
    engine.Scenes().LoadScene("Start_Scene");
    // This hook runs while LoadScene("Other") is clearing the old scene, so its request arrives in
    // the middle of another change.
    engine.FindObject("Start_Root")->AddComponent<HookLoader>(HookLoader::When::OnDestroy, "Game");

    ASSERT_TRUE(engine.Scenes().LoadScene("Other"));
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Other");
    EXPECT_NE(engine.FindObject("Other_Root"), nullptr);
    // Had the nested request been carried out at once, Game would have been built inside the
    // change to Other.
    EXPECT_EQ(engine.FindObject("Game_Root"), nullptr);

    engine.Tick(0.016f);
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Game");
    EXPECT_EQ(engine.FindObject("Other_Root"), nullptr);
    EXPECT_NE(engine.FindObject("Game_Root"), nullptr);
    // Only Game_Root is left; nothing from the two earlier scenes remains in memory.
    EXPECT_EQ(engine.ObjectCount(), 1u);
}

} // namespace
} // namespace orvel::engine
