// "Scene_Loader": the persistent loading screen, the loading indicator, the permission asker and
// the Android service starter, and the log console.
#include "content/scene_parts.h"
#include "engine/picture.h"
#include "session/scene_loader.h"
#include "session/scene_managers.h"
#include "tools/mini_chat.h"

namespace orvel::content {

void BuildLoaderScene(engine::Engine& engine) {
    // The loader's tree survives every scene change; its canvas draws over everything.
    engine::SceneObject* root = MakeCanvas(engine, "Scene_Loader", 100);
    auto* loader = root->AddComponent<session::Scene_Loader>();
    engine::SceneObject* background = FullNode(engine, root, "GO_BackGround");
    engine::Image* picture = AddImage(*background, kWhite);
    Label(engine, background, "Loading_Title", "ORVEL", {{0.5f, 0.3f}, {0.0f, 0.0f}, {900.0f, 200.0f}}, 120.0f, kAccent);
    engine::SceneObject* slider = Node(engine, root, "GO_Slider", {{0.5f, 1.0f}, {0.0f, -240.0f}, {840.0f, 48.0f}});
    AddImage(*slider, {0.1f, 0.1f, 0.12f, 0.9f});
    engine::SceneObject* fill = FullNode(engine, slider, "Loading_Slider");
    engine::Image* bar = AddImage(*fill, kAccent);
    bar->type = engine::ImageType::Filled;
    bar->fill_method = engine::FillMethod::Horizontal;
    bar->SetFillAmount(0.0f);
    loader->GO_BackGround = background;
    loader->GO_Slider = slider;
    loader->Image_BackGround = picture;
    loader->Loading_Slider = bar;
    loader->No_Spider_Sprite = engine::MakeSolidPicture(4, 4, 0x1b2333ffu, "No_Spider_Sprite");
    loader->Spider_Sprite = engine::MakeSolidPicture(4, 4, 0x331b1bffu, "Spider_Sprite");
    background->SetActive(false);
    slider->SetActive(false);

    // The spinner of the loader scene itself.
    engine::SceneObject* canvas = MakeCanvas(engine, "Loader_Canvas", 0);
    AddImage(*FullNode(engine, canvas, "Loader_Background"), kInk);
    auto* indicator = canvas->AddComponent<session::Manager_Loader>();
    indicator->Rotation_Speed = 180.0f;
    engine::SceneObject* spinner = Node(engine, canvas, "Image_Loading", {{0.5f, 0.5f}, {0.0f, 0.0f}, {160.0f, 160.0f}});
    indicator->Image_Loading = AddImage(*spinner, kAccent);
    indicator->Text_Loading =
        Label(engine, canvas, "Text_Loading", "Loading... [ 0 ]", {{0.5f, 0.5f}, {0.0f, 160.0f}, {800.0f, 80.0f}});

    // The device managers live for the whole run: permissions are asked again whenever the
    // application regains focus, and location stops when it quits, whichever scene is open.
    engine::SceneObject* permissions = engine.CreateObject("Android_Permision_Manager");
    permissions->AddComponent<session::Android_Permision_Manager>();
    engine::SceneObject* service = engine.CreateObject("Service");
    service->AddComponent<session::Service>();
    engine::SceneObject* sensors = engine.CreateObject("Sensors_Manager");
    sensors->AddComponent<session::Sensors_Manager>();
    for (engine::SceneObject* manager : {permissions, service, sensors}) engine.DontDestroyOnLoad(manager);

    // The log console starts with the first scene, so it lists every line from then on.
    auto* scene_manager = engine.CreateObject("Main_Scene_Manager")->AddComponent<session::Main_Scene_Manager>();
    tools::Mini_Chat* chat = MakeLogConsole(engine);
    scene_manager->_Chat.Fill(*chat, *chat);
}

} // namespace orvel::content
