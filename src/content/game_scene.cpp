// "Game": the race scene. The world part (Builder) with its templates, the map camera rig, the
// emulated walker, the view buttons, the cross-hair and the noise transition, the checkpoint
// panel, a back button and the error panel.
#include "content/race_hud.h"
#include "content/scene_parts.h"
#include "content/world_templates.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/light.h"
#include "engine/renderer.h"
#include "engine/ui_slider.h"
#include "race/audio_manager.h"
#include "race/audio_names.h"
#include "race/final_score_ui.h"
#include "race/user_actions.h"
#include "session/client_services.h"
#include "world/builder.h"
#include "world/check_point.h"
#include "world/desktop_controls.h"
#include "world/layers.h"
#include "world/map.h"

namespace orvel::content {

namespace {

constexpr glm::vec4 kPanel{0.05f, 0.06f, 0.09f, 0.72f};

} // namespace

void BuildGameScene(engine::Engine& engine) {
    // [SECTION] the map camera rig, its light and the player's marker
    engine::SceneObject* rig = engine.CreateObject("Map_Camera_Rig");
    engine::SceneObject* camera_object = engine.CreateObject("Map_Camera", rig);
    // High and steep enough to show the route's zones around the player (the demo map is about
    // 14 by 12 units); the zoom multiplies this offset.
    camera_object->SetLocalPosition({0.0f, 21.0f, -8.0f});
    camera_object->LookAt({0.0f, 0.0f, 0.0f});
    auto* map_camera = camera_object->AddComponent<engine::Camera>();
    map_camera->background = {0.10f, 0.12f, 0.16f, 1.0f};
    map_camera->culling_mask = engine::LayerBit(world::kMapLayer);
    auto* map_listener = camera_object->AddComponent<engine::AudioListener>();
    engine::SceneObject* light_object = engine.CreateObject("Map_Light");
    light_object->SetEulerAngles({50.0f, 30.0f, 0.0f});
    auto* map_light = light_object->AddComponent<engine::Light>();

    engine::SceneObject* marker = UserMarkerTemplate().Instantiate(engine);
    auto* camera_controller = rig->AddComponent<world::MapCameraController>();
    camera_controller->Map_Camera = rig;
    camera_controller->User_Marker = marker;
    camera_controller->UserMarkerRenderer = marker->GetComponent<engine::Renderer>();

    // The emulated walker: in emulator mode its position is what goes out.
    engine::SceneObject* walker = engine.CreateObject("Run_Emulator");

    // [SECTION] the interface
    engine::SceneObject* background = MakeCanvas(engine, "BackGround_Canvas", -1);
    engine::SceneObject* canvas = MakeCanvas(engine, "Game_Canvas", 0);
    // The top strip: the scene's name, the distance and the zone slider in one row left of the log
    // console's button; the world part's status line sits under the HUD's clock row.
    Label(engine, canvas, "Game_Label", "Гонка", {{0.0f, 0.0f}, {110.0f, 50.0f}, {200.0f, 56.0f}}, 36.0f, kAccent);
    engine::Text* distance =
        Label(engine, canvas, "TE_User_Total_Distance", "0 m", {{0.0f, 0.0f}, {330.0f, 50.0f}, {220.0f, 56.0f}}, 36.0f);
    engine::Text* logger = Label(engine, canvas, "Logger", "", {{0.0f, 0.0f}, {330.0f, 420.0f}, {600.0f, 50.0f}}, 28.0f, kMuted);
    engine::SceneObject* slider_object = Node(engine, canvas, "Zone_Slider", {{1.0f, 0.0f}, {-420.0f, 50.0f}, {260.0f, 24.0f}});
    AddImage(*slider_object, kMuted);
    auto* slider = slider_object->AddComponent<engine::Slider>();
    slider->min_value = 0.0f;
    slider->max_value = 360.0f;
    slider->interactable = false;
    engine::Text* slider_value =
        Label(engine, canvas, "Slider_Value", "0", {{1.0f, 0.0f}, {-235.0f, 50.0f}, {90.0f, 50.0f}}, 30.0f);

    auto* builder_object = engine.CreateObject("Builder");
    auto* builder = builder_object->AddComponent<world::Builder>();
    MakeButton(engine, canvas, "Button_Back", "Назад", {{0.0f, 1.0f}, {120.0f, -420.0f}, {200.0f, 90.0f}},
               Call(builder, &world::Builder::Return_To_Front_End), kMuted);
    // Bottom left, clear of the HUD's action buttons (right) and its end-race button (centre).
    engine::Button* ar_button = MakeButton(engine, canvas, "BU_Activate_Arcore", "AR",
                                           {{0.0f, 1.0f}, {150.0f, -200.0f}, {200.0f, 200.0f}},
                                           Call(builder, &world::Builder::Activate_ARCore));
    engine::Button* map_button = MakeButton(engine, canvas, "BU_Activate_Map", "Карта",
                                            {{0.0f, 1.0f}, {150.0f, -200.0f}, {200.0f, 200.0f}},
                                            Call(builder, &world::Builder::Activate_Map));

    // The checkpoint panel (testers, map view): previous, the zone's name, next.
    engine::SceneObject* panel = Node(engine, canvas, "Check_Point_Panel", {{0.5f, 1.0f}, {0.0f, -170.0f}, {420.0f, 110.0f}});
    AddImage(*panel, kPanel);
    auto* checkpoints = panel->AddComponent<world::Check_Point_Controller>();
    checkpoints->Run_Emulator = walker;
    checkpoints->Current_Zone_Name =
        Label(engine, panel, "Current_Zone_Name", "", {{0.5f, 0.5f}, {0.0f, 0.0f}, {240.0f, 100.0f}}, 28.0f);
    MakeButton(engine, panel, "Button_Prev_Check_Point", "<", {{0.0f, 0.5f}, {45.0f, 0.0f}, {80.0f, 100.0f}},
               Call(checkpoints, &world::Check_Point_Controller::Prev_Check_Point));
    MakeButton(engine, panel, "Button_Next_Check_Point", ">", {{1.0f, 0.5f}, {-45.0f, 0.0f}, {80.0f, 100.0f}},
               Call(checkpoints, &world::Check_Point_Controller::Next_Check_Point));
    // The race HUD shares the AR button; the world part places its cross-hair and shows its attack
    // button in the AR view.
    const RaceHudParts hud = BuildRaceHud(engine, canvas, {&ar_button->Object()});
    engine::SceneObject* cross = hud.cross;
    engine::SceneObject* attack = hud.atack_button;
    AddImage(*Node(engine, cross, "Cross_H", {{0.5f, 0.5f}, {0.0f, 0.0f}, {120.0f, 10.0f}}), kWhite)->raycast_target = false;
    AddImage(*Node(engine, cross, "Cross_V", {{0.5f, 0.5f}, {0.0f, 0.0f}, {10.0f, 120.0f}}), kWhite)->raycast_target = false;
    // The noise transition over everything but the error panel.
    engine::SceneObject* noise = FullNode(engine, canvas, "Noise");
    AddImage(*noise, {0.85f, 0.85f, 0.85f, 0.9f})->raycast_target = false;
    MakeErrorPanel(engine, canvas);

    // [SECTION] the world part
    builder->Item_Templates = ItemTemplates();
    builder->environmentControllers = EnvironmentTemplates();
    builder->Zone_Template = ZoneTemplate();
    builder->Zone_Slider = slider;
    builder->Slider_Value = slider_value;
    builder->Logger = logger;
    builder->Event_Zone_Marker = EventZoneMarkerTemplate();
    builder->Check_Point_Controll = checkpoints;
    builder->Radiation_Template = RadiationMarkerTemplate();
    builder->Radiation_Zone_Template = RadiationAreaTemplate();
    builder->Is_Emulator = HasServices() && Services().config.Emulator_Mode;
    builder->Emulator_Body = walker;
    builder->Map_Templates = MapTemplates();
    builder->mapCameraController = camera_controller;
    builder->TE_User_Total_Distance = distance;
    builder->BU_Activate_Arcore = ar_button;
    builder->BU_Activate_Map = map_button;
    builder->Map_Camera = map_camera;
    builder->Map_Light = map_light;
    builder->Atack_Button = attack;
    builder->BackGround_Canvas = background->GetComponent<engine::Canvas>();
    builder->Map_Audio_Listener = map_listener;
    builder->AR_Rig_Template = ArRigTemplate();
    builder->AR_Session_Template = ArSessionTemplate();
    builder->Antena_Template = AntenaTemplate();
    builder->Cross = cross;
    builder->Noise = noise;
    builder->Play_Announcement = [](const std::string& name) {
        const auto sound = race::ParseAudioName(name);
        if (!sound) return;
        engine::AudioSource* source = race::PlaySound(*sound);
        if (race::VideoController* narrator = race::VideoController::Inst.Get()) narrator->Play(source);
    };
    builder->Enable_Atack = [] {
        if (race::User_Feed* feed = race::User_Feed::Inst.Get()) feed->Enable_Atack();
    };
    noise->SetActive(false);
    cross->SetActive(false);

    builder->Item_Created.AddListener([](world::Item& item) { AddRacePlayByModel(item.Object(), item.EN_Model); });

    auto* controls = builder_object->AddComponent<world::Desktop_Controls>();
    controls->builder = builder;
    controls->Walker = walker;
}

} // namespace orvel::content
