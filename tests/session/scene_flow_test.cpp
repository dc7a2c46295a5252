// [Session][Scenes] the loading screen, the permission asker, the Android service starter, the
// loading indicator and the run-time settings of the scene managers.
#include "engine/ui_image.h"
#include "engine/ui_text.h"
#include "session/client_fixture.h"
#include "session/scene_loader.h"
#include "session/scene_managers.h"

#include <gtest/gtest.h>

namespace orvel::test {
namespace {

using session::Scene_Loader;

// Registers a loader scene made of the real components. The loader pointer is null until
// "Scene_Loader" has been loaded, so every test loads that scene before using it, directly or
// through StartCountingGameBuilds.
class LoaderTest : public ClientFixture {
protected:
    LoaderTest() {
        engine.Scenes().Register("Scene_Loader", [this](engine::Engine& e) {
            engine::SceneObject* root = e.CreateObject("Scene_Loader");
            engine::SceneObject* background = e.CreateObject("GO_BackGround", root);
            engine::SceneObject* slider = e.CreateObject("GO_Slider", root);
            loader = root->AddComponent<Scene_Loader>();
            loader->GO_BackGround = background;
            loader->GO_Slider = slider;
            loader->Image_BackGround = background->AddComponent<engine::Image>();
            loader->Loading_Slider = slider->AddComponent<engine::Image>();
            loader->No_Spider_Sprite = no_spider;
            loader->Spider_Sprite = spider;
            // Both parts start hidden, so finding them active later proves that the loader itself
            // has shown them.
            background->SetActive(false);
            slider->SetActive(false);
        });
        for (const char* name : {"Start_Scene", "Game", "TrainScene"})
            engine.Scenes().Register(name, [](engine::Engine&) {});
    }

    // Runs frames until the active scene is name, recording the bar's fill on each frame.
    std::vector<float> RunUntilActive(const std::string& name) {
        std::vector<float> fills;
        for (int i = 0; i < 20 && engine.Scenes().ActiveSceneName() != name; ++i) {
            Frames(1);
            fills.push_back(loader->Loading_Slider->FillAmount());
        }
        return fills;
    }

    // Opens the front end through the loader, with "Game" counting its builds in builds.
    void StartCountingGameBuilds() {
        // Replaces the empty builder from the constructor. Counting the builds reveals a repeated
        // load, which the name of the active scene could not show.
        engine.Scenes().Register("Game", [this](engine::Engine&) { ++builds; });
        engine.Scenes().SetAsyncLoadFrames(3);
        engine.Scenes().LoadScene("Scene_Loader");
        Frames(1);
        RunUntilActive("Start_Scene");
        // The loading screen comes down only after the scene has become active, so these frames
        // let the first load finish before a test asks for another one.
        Frames(2);
    }

    int builds = 0;
    // Two separate pictures, so comparing the sprite tells which of them the loader has chosen.
    engine::PictureRef no_spider = engine::MakeSolidPicture(2, 2, 0xffffffffu, "No_Spider");
    engine::PictureRef spider = engine::MakeSolidPicture(2, 2, 0xff0000ffu, "Spider");
    Scene_Loader* loader = nullptr;
};

TEST_F(LoaderTest, TheLoaderSurvivesAndOpensTheFrontEndWithItsOwnPicture) {
    engine.Scenes().LoadScene("Scene_Loader");
    Frames(1); // Start: the routine shows the loading screen
    EXPECT_TRUE(loader->GO_BackGround->ActiveSelf());
    EXPECT_TRUE(loader->GO_Slider->ActiveSelf());
    EXPECT_EQ(loader->Image_BackGround->sprite, no_spider);
    RunUntilActive("Start_Scene");
    ASSERT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
    ASSERT_TRUE(Scene_Loader::Inst);
    EXPECT_EQ(Scene_Loader::Inst.Get(), loader);
    // The screen is still being taken down when the scene becomes active, hence one more frame
    // before the checks. The bar must also be back at 0 for the next load.
    Frames(1);
    EXPECT_FALSE(loader->GO_BackGround->ActiveSelf());
    EXPECT_FALSE(loader->GO_Slider->ActiveSelf());
    EXPECT_EQ(loader->Loading_Slider->FillAmount(), 0.0f);
}

TEST_F(LoaderTest, TheBarFollowsTheProgressOverNineTenthsAndOtherScenesShowTheSpider) {
    // With two load frames the progress takes the values 0.45 and 0.9. Divided by 0.9 they fill
    // the bar to 0.5 and 1.0, the two values looked for below.
    engine.Scenes().SetAsyncLoadFrames(2); // progress 0.45 then 0.9
    engine.Scenes().LoadScene("Scene_Loader");
    Frames(1);
    RunUntilActive("Start_Scene");
    Frames(2);
    for (const char* target : {"Game", "TrainScene"}) {
        loader->Load_Scene(target);
        // Checked before any frame runs, so Load_Scene has to change the picture at once and not
        // leave it to the routine.
        EXPECT_EQ(loader->Image_BackGround->sprite, spider) << target;
        const std::vector<float> fills = RunUntilActive(target);
        EXPECT_NE(std::find(fills.begin(), fills.end(), 0.5f), fills.end()) << "0.45 fills half the bar";
        EXPECT_NE(std::find(fills.begin(), fills.end(), 1.0f), fills.end()) << "0.9 fills all of it";
        Frames(1);
        EXPECT_FALSE(loader->GO_BackGround->ActiveSelf());
        EXPECT_EQ(loader->Loading_Slider->FillAmount(), 0.0f);
    }
}

TEST_F(LoaderTest, ASceneAskedForAgainWhileItLoadsIsLoadedOnce) {
    StartCountingGameBuilds();
    loader->Load_Scene("Game");
    Frames(1);
    loader->Load_Scene("Game"); // a second Join_World answer, say
    RunUntilActive("Game");
    // The extra frames leave room for a second, queued load, which would raise the count to 2.
    Frames(10);
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(loader->GO_BackGround->ActiveSelf());
    loader->Load_Scene("Game"); // once loaded, it may be loaded again
    Frames(10);
    EXPECT_EQ(builds, 2);
}

TEST_F(LoaderTest, ASceneStillLoadingBehindAnotherRequestIsNotLoadedTwiceAndAStoppedLoadCanBeAskedAgain) {
    StartCountingGameBuilds();
    loader->Load_Scene("Game");
    // Another scene is asked for in between, so remembering only the latest request would not be
    // enough: "Game" must still be known as loading when it is asked for again.
    loader->Load_Scene("Start_Scene");
    loader->Load_Scene("Game");
    Frames(30); // loads queue: time for all three
    EXPECT_EQ(builds, 1);

    const int built = builds;
    loader->Load_Scene("Game");
    // No frame has run since the request, so the load was never queued and the count stays at 1.
    // The loader must forget the request, or "Game" could not be asked for again; the next call
    // brings the count to 2.
    loader->StopAllRoutines(); // the load ends before the scene is built
    Frames(10);
    ASSERT_EQ(builds, built);
    loader->Load_Scene("Game");
    Frames(10);
    EXPECT_EQ(builds, built + 1);

    // Stopped after the load was queued: the queued load still runs, and is not asked twice.
    loader->Load_Scene("Game");
    // Two frames are enough for the load to be queued, and stopping the routine no longer cancels
    // it. The repeated request must not add another, so the count goes from 2 to 3 and not to 4.
    Frames(2);
    loader->StopAllRoutines();
    loader->Load_Scene("Game");
    Frames(20);
    EXPECT_EQ(builds, built + 2);
}

TEST_F(LoaderTest, ASceneThatDoesNotExistTakesTheLoadingScreenDownAndKeepsTheCurrentScene) {
    engine.Scenes().LoadScene("Scene_Loader");
    Frames(1);
    RunUntilActive("Start_Scene");
    Frames(2);
    loader->Load_Scene("NoSuchScene");
    // The screen does go up for an unknown name. It has to come down again by itself, because no
    // scene will ever become active to end the wait.
    Frames(1);
    EXPECT_TRUE(loader->GO_BackGround->ActiveSelf());
    Frames(3);
    EXPECT_FALSE(loader->GO_BackGround->ActiveSelf());
    EXPECT_FALSE(loader->GO_Slider->ActiveSelf());
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
}

TEST_F(ClientFixture, ThePermissionAskerWaitsForTheCameraAnswerBeforeAskingForTheMicrophone) {
    // Holds the answers back until the test gives them, so that the wait between the two questions
    // can be seen.
    permissions.SetAnswerAuthorizationsAtOnce(false);
    engine.CreateObject("Permissions")->AddComponent<session::Android_Permision_Manager>();
    Frames(2);
    EXPECT_EQ(permissions.authorization_requests(), std::vector<UserAuthorization>{UserAuthorization::WebCam});
    // The camera is refused here, and the microphone is asked for all the same: the routine waits
    // for an answer, not for a consent.
    permissions.AnswerAuthorization(UserAuthorization::WebCam, false);
    Frames(2);
    EXPECT_EQ(permissions.authorization_requests(),
              (std::vector<UserAuthorization>{UserAuthorization::WebCam, UserAuthorization::Microphone}));
}

TEST_F(ClientFixture, AFocusChangeRequestsOnlyTheMissingPermissions) {
    engine.CreateObject("Permissions")->AddComponent<session::Android_Permision_Manager>();
    Frames(1);
    // Nothing is missing at this point, so gaining the focus asks for nothing. The later call
    // loses the focus and does ask, so the check runs on that change too.
    engine.SetFocus(true);
    EXPECT_TRUE(permissions.permission_requests().empty());
    permissions.SetPermission(kPermissionCamera, false);
    permissions.SetPermission(kPermissionFineLocation, false);
    engine.SetFocus(false);
    EXPECT_EQ(permissions.permission_requests(),
              (std::vector<std::string>{std::string(kPermissionCamera), std::string(kPermissionFineLocation)}));
}

TEST_F(ClientFixture, TheServiceHandsTheActivityToTheAndroidClassThenStartsItsService) {
    engine.CreateObject("Service")->AddComponent<session::Service>();
    Frames(1);
    ASSERT_EQ(android.calls().size(), 2u);
    // The order matters: the start call has no arguments, so the activity has to be handed over
    // beforehand.
    EXPECT_EQ(android.calls()[0],
              (AndroidCall{"com.example.StatusCheckStarter", "receiveActivityInstance",
                           {DesktopAndroidBridge::kDesktopActivity}}));
    EXPECT_EQ(android.calls()[1], (AndroidCall{"com.example.StatusCheckStarter", "StartCheckerService", {}}));
}

TEST_F(ClientFixture, TheLoadingIndicatorTurnsWithoutWrappingAndShowsItsAngle) {
    engine::SceneObject* object = engine.CreateObject("Loader");
    auto* indicator = object->AddComponent<session::Manager_Loader>();
    indicator->Rotation_Speed = 100.0f;
    indicator->Text_Loading = object->AddComponent<engine::Text>();
    indicator->Image_Loading = engine.CreateObject("Spinner", object)->AddComponent<engine::Image>();
    // Eight steps of 0.5 s at speed 100 add up to 400. That is past a full turn, so an angle
    // wrapped at 360 would read 40 instead.
    for (int i = 0; i < 8; ++i) engine.Tick(0.5f);
    EXPECT_FLOAT_EQ(indicator->Rotation_Z, 400.0f);
    EXPECT_EQ(indicator->Text_Loading->text, "Loading... [ 400 ]");
}

TEST_F(ClientFixture, QuittingStopsTheLocationService) {
    // Started by the test itself, so that the stopped status afterwards can only come from
    // quitting.
    location.Start();
    engine.CreateObject("Sensors")->AddComponent<session::Sensors_Manager>();
    engine.Quit();
    EXPECT_EQ(location.Status(), LocationStatus::Stopped);
}

TEST_F(ClientFixture, TheEditorSceneManagerInitialisesTheSessionBetweenItsTwoLines) {
    engine::SceneObject* object = engine.CreateObject("Builder_Scene_Manager");
    auto* manager = object->AddComponent<session::Builder_Scene_Manager>();
    // Set before the first frame, because the manager initialises this session when the scene
    // starts.
    manager->_Photon = engine.CreateObject("Photon_Manager")->AddComponent<session::Photon_Manager>();
    Frames(1);
    EXPECT_EQ(session::Photon_Manager::Inst.Get(), manager->_Photon.Get());
    EXPECT_TRUE(Logged("ini Photon"));
    EXPECT_TRUE(Logged("Photon ini succes"));
}

TEST_F(ClientFixture, TheMainSceneManagerKeepsRunningInTheBackgroundAndNeverSleeps) {
    auto* manager = engine.CreateObject("Main_Scene_Manager")->AddComponent<session::Main_Scene_Manager>();
    // Read before any frame has run, so the settings must be applied as soon as the component is
    // added. The session is initialised only later, in the first frame, which is why _Photon can
    // still be set below.
    EXPECT_TRUE(engine.Settings().run_in_background);
    EXPECT_EQ(engine.Settings().sleep_timeout, engine::SleepTimeout::NeverSleep);
    manager->_Photon = engine.CreateObject("Photon_Manager")->AddComponent<session::Photon_Manager>();
    Frames(1);
    EXPECT_EQ(session::Photon_Manager::Inst.Get(), manager->_Photon.Get()) << "the scene start initialises the session";
    EXPECT_EQ(engine.Settings().target_frame_rate, -1) << "the frame rate stays unchanged";
}

} // namespace
} // namespace orvel::test
