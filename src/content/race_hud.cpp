#include "content/race_hud.h"

#include "content/scene_parts.h"
#include "engine/collider.h"
#include "engine/physics.h"
#include "engine/template.h"
#include "engine/ui_layout.h"
#include "engine/ui_slider.h"
#include "engine/animator.h"
#include "engine/material.h"
#include "engine/particle_effect.h"
#include "engine/audio.h"
#include "engine/renderer.h"
#include "race/audio_manager.h"
#include "race/boss_controller.h"
#include "race/creatures.h"
#include "race/tushkan.h"
#include "race/final_score_ui.h"
#include "race/game_scene_manager.h"
#include "race/sound_files.h"
#include "race/user_actions.h"
#include "session/client_services.h"

namespace orvel::content {
namespace {

constexpr glm::vec4 kBarBack{0.10f, 0.11f, 0.15f, 0.85f};
constexpr glm::vec4 kHpColour{0.85f, 0.18f, 0.22f, 1.0f};
constexpr glm::vec4 kCryColour{0.25f, 0.75f, 0.95f, 1.0f};
constexpr glm::vec4 kOverlayRed{0.9f, 0.05f, 0.05f, 0.35f};
constexpr glm::vec4 kOverlayGreen{0.35f, 0.95f, 0.15f, 0.30f};
constexpr glm::vec4 kShade{0.0f, 0.0f, 0.0f, 0.6f};

template <class T>
engine::Ref<T> R(T* target) {
    return engine::Ref<T>(target);
}

engine::Image* Filled(engine::SceneObject& object, glm::vec4 colour, engine::FillMethod method) {
    engine::Image* image = AddImage(object, colour);
    image->type = engine::ImageType::Filled;
    image->fill_method = method;
    return image;
}

template <class T>
std::function<void()> On(T* target, void (T::*method)()) {
    return Call(target, method);
}

// A round action button: its face, a phase fill over it and a caption.
struct ActionButton {
    engine::SceneObject* object;
    engine::Image* face;
    engine::Image* phase;
};
ActionButton MakeActionButton(engine::Engine& engine, engine::SceneObject* parent, const std::string& name,
                              const std::string& caption, Box box, std::function<void()> on_click, glm::vec4 colour) {
    engine::Button* button = MakeButton(engine, parent, name, "", box, std::move(on_click), colour);
    engine::SceneObject& object = button->Object();
    engine::Image* phase = Filled(*FullNode(engine, &object, name + "_CoolDown"), {1, 1, 1, 0.35f}, engine::FillMethod::Radial360);
    phase->raycast_target = false;
    Label(engine, &object, name + "_Caption", caption, {{0.5f, 0.5f}, {0.0f, 0.0f}, box.size}, 34.0f, kWhite);
    return {&object, button->target_graphic.Get(), phase};
}

engine::Template XIconTemplate() {
    return engine::Template("X_Icon", [](engine::SceneObject& root, const engine::Template&) {
        root.AddComponent<engine::UiRect>()->size_delta = {56.0f, 56.0f};
        AddImage(root, {0.95f, 0.85f, 0.2f, 1.0f});
        Label(root.GetEngine(), &root, "X_Icon_Mark", "X", {{0.5f, 0.5f}, {0.0f, 0.0f}, {56.0f, 56.0f}}, 40.0f, kInk);
    });
}

std::vector<race::Sound> SoundTable() {
    const std::string dir =
        HasServices() && !Services().config.Sounds_Dir.empty() ? Services().config.Sounds_Dir : race::DefaultSoundsDir();
    const auto& recordings = race::SoundFilesIn(dir);
    std::vector<race::Sound> rows;
    for (std::size_t i = 0; i < race::kAudioNameCount; ++i) {
        const auto name = static_cast<race::AudioNames>(i);
        race::Sound row;
        row.Audio_Name = name;
        auto clip = std::make_shared<engine::AudioClip>();
        clip->name = std::string(race::ToString(name));
        const auto found = recordings.find(clip->name);
        clip->length = found != recordings.end() ? found->second.Length() : 1.0f;
        row.Audio_Clip = clip;
        row.Audio_Loop = name == race::AudioNames::radiation || name == race::AudioNames::zero_enegry;
        rows.push_back(row);
    }
    return rows;
}

} // namespace

RaceHudParts BuildRaceHud(engine::Engine& engine, engine::SceneObject* canvas, const RaceHudLinks& links) {
    // The sound manager of the run (a later copy removes itself when it wakes).
    engine.CreateObject("AudioManager")->AddComponent<race::AudioManager>()->Sounds = SoundTable();

    engine::SceneObject* manager_object = engine.CreateObject("Game_Scene_Manager");
    auto* manager = manager_object->AddComponent<race::Game_Scene_Manager>();
    engine::SceneObject* hud = FullNode(engine, canvas, "HUD");

    // Overlays under everything else.
    engine::SceneObject* damage = FullNode(engine, hud, "Damage_Effect");
    AddImage(*damage, kOverlayRed)->raycast_target = false;
    damage->SetActive(false);
    manager->Damage_Effect = R(damage);
    engine::SceneObject* radiation = FullNode(engine, hud, "Radiation_Effect");
    AddImage(*radiation, kOverlayGreen)->raycast_target = false;
    Label(engine, radiation, "Radiation_Caption", "РАДИАЦИЯ", {{0.5f, 0.0f}, {0.0f, 660.0f}, {800.0f, 90.0f}}, 64.0f,
          {0.7f, 1.0f, 0.3f, 1.0f});
    radiation->SetActive(false);
    manager->Radiation_Effect = R(radiation);

    // HP bar across the top, under the world part's strip (name, distance, zone slider).
    engine::SceneObject* hp_back = Node(engine, hud, "HP_Bar", {{0.5f, 0.0f}, {0.0f, 150.0f}, {1000.0f, 70.0f}});
    AddImage(*hp_back, kBarBack);
    manager->HP_Slider = R(Filled(*FullNode(engine, hp_back, "HP_Slider"), kHpColour, engine::FillMethod::Horizontal));
    manager->TE_User_HP = R(Label(engine, hp_back, "TE_User_HP", "", {{0.5f, 0.5f}, {0.0f, 0.0f}, {1000.0f, 70.0f}}, 40.0f));

    // Points, race clock and X icons under it, then the radio slider, the end-race button and
    // the world part's status line.
    manager->TE_User_Points =
        R(Label(engine, hud, "TE_User_Points", "0", {{1.0f, 0.0f}, {-150.0f, 245.0f}, {260.0f, 80.0f}}, 56.0f, kAccent));
    manager->TE_Marafon_Timer =
        R(Label(engine, hud, "TE_Marafon_Timer", "--:--", {{0.5f, 0.0f}, {0.0f, 245.0f}, {360.0f, 80.0f}}, 60.0f));
    engine::SceneObject* xs = Node(engine, hud, "X_Container", {{0.0f, 0.0f}, {300.0f, 245.0f}, {520.0f, 60.0f}});
    xs->AddComponent<engine::HorizontalLayout>()->spacing = 8.0f;
    manager->X_Container = R(xs);
    manager->X_Icon_Template = XIconTemplate();

    // The crystal bar on the left, filling upwards, with the limit marker between its two anchors.
    engine::SceneObject* cry = Node(engine, hud, "Cry_Bar", {{0.0f, 0.5f}, {70.0f, 0.0f}, {70.0f, 700.0f}});
    manager->Cry_BackGround = R(AddImage(*cry, manager->Normal_Cry_Color * glm::vec4(0.35f, 0.35f, 0.35f, 1.0f)));
    manager->Normal_Cry_Color = manager->Cry_BackGround->color;
    engine::Image* cry_fill = Filled(*FullNode(engine, cry, "Cry_Slider"), kCryColour, engine::FillMethod::Vertical);
    manager->Cry_Slider = R(cry_fill);
    manager->Cry_Corn_Bot = R(Node(engine, cry, "Cry_Corn_Bot", {{0.5f, 1.0f}, {0.0f, 0.0f}, {4.0f, 4.0f}}));
    manager->Cry_Corn_top = R(Node(engine, cry, "Cry_Corn_top", {{0.5f, 1.0f}, {0.0f, -700.0f}, {4.0f, 4.0f}}));
    engine::SceneObject* limiter = Node(engine, cry, "Crystall_Limiter", {{0.5f, 1.0f}, {0.0f, 0.0f}, {110.0f, 10.0f}});
    AddImage(*limiter, {1.0f, 0.9f, 0.2f, 1.0f});
    manager->Crystall_Limiter = R(limiter);
    manager->TE_User_Cry = R(Label(engine, hud, "TE_User_Cry", "", {{0.0f, 0.5f}, {200.0f, 390.0f}, {330.0f, 60.0f}}, 36.0f));

    // Cross-hair, in the middle of the screen until the world part places it (its position is
    // counted from the upper-left corner of the canvas).
    engine::SceneObject* cross = Node(engine, hud, "Cross", {{0.0f, 0.0f}, {540.0f, 960.0f}, {120.0f, 120.0f}});
    AddImage(*cross, {1, 1, 1, 0.5f})->raycast_target = false;
    engine::Image* cross_atack = AddImage(*FullNode(engine, cross, "Cross_Atack_Image"), {1.0f, 0.2f, 0.2f, 0.9f});
    cross_atack->raycast_target = false;
    cross_atack->SetEnabled(false);
    manager->Cross_Atack_Image = R(cross_atack);

    // The action buttons above the world part's bottom row (heal and harvest clear of the checkpoint
    // panel); attack and feed share one place.
    engine::SceneObject* actions = engine.CreateObject("Race_Actions");
    auto* defence = actions->AddComponent<race::User_Defence>();
    auto* heal = actions->AddComponent<race::User_Heal>();
    auto* harvest = actions->AddComponent<race::User_Harvest>();
    auto* feed = actions->AddComponent<race::User_Feed>();
    auto* atack_action = actions->AddComponent<race::User_Atack>();
    atack_action->Cross = R(cross);
    // The aim skips the layer of this number: the one the player's own body is on.
    atack_action->Target_Layer = engine::kIgnoreRaycastLayer;

    const ActionButton atack = MakeActionButton(engine, hud, "Atack_Button", "Атака", {{1.0f, 1.0f}, {-150.0f, -320.0f}, {220.0f, 220.0f}},
                                                On(atack_action, &race::User_Atack::Bu_Atack), manager->Miss_Collor);
    atack_action->CoolDown_Slider = R(atack.phase);
    manager->Atack_Button = R(atack.object);
    manager->Atack_Button_Image = R(atack.face);
    const ActionButton feed_button = MakeActionButton(engine, hud, "Feed_Button", "Кормить", {{1.0f, 1.0f}, {-150.0f, -320.0f}, {220.0f, 220.0f}},
                                                      On(feed, &race::User_Feed::Bu_Feed), {0.3f, 0.7f, 0.3f, 1.0f});
    feed_button.object->SetActive(false);
    feed->GO_BU_Atack = R(atack.object);
    feed->GO_BU_Feed = R(feed_button.object);
    feed->IM_Action_Button = R(atack.face);

    const ActionButton shield = MakeActionButton(engine, hud, "Button_Defence", "Щит", {{1.0f, 1.0f}, {-150.0f, -560.0f}, {180.0f, 180.0f}},
                                                 On(defence, &race::User_Defence::Bu_Defence), {0.3f, 0.5f, 0.95f, 1.0f});
    defence->Button_Defence = R(shield.face);
    defence->CoolDown_Slider = R(shield.phase);
    shield.object->SetActive(false);

    const ActionButton heal_button = MakeActionButton(engine, hud, "Button_Heal", "Лечить", {{1.0f, 1.0f}, {-380.0f, -340.0f}, {170.0f, 170.0f}},
                                                      On(heal, &race::User_Heal::Bu_Heal), {0.9f, 0.3f, 0.5f, 1.0f});
    heal->Button_Heal = R(heal_button.face);
    heal->CoolDown_Slider = R(heal_button.phase);
    heal_button.object->SetActive(false);

    const ActionButton harvest_button = MakeActionButton(engine, hud, "Harv_Button", "Сбор", {{1.0f, 1.0f}, {-580.0f, -340.0f}, {170.0f, 170.0f}},
                                                         On(harvest, &race::User_Harvest::BU_Harvest), {0.25f, 0.75f, 0.95f, 1.0f});
    harvest->Harv_Button = R(harvest_button.object);
    harvest->CoolDown_Slider = R(harvest_button.phase);
    harvest_button.object->SetActive(false);

    // The AR button is the world part's when the scene has one (it opens the zone); a HUD alone gets
    // a button that only shows the look.
    engine::SceneObject* ar_object = links.ar_button;
    engine::Image* ar_face = ar_object ? ar_object->GetComponent<engine::Image>() : nullptr;
    if (!ar_object || !ar_face) {
        const ActionButton ar = MakeActionButton(engine, hud, "ARCore_Button", "AR", {{0.0f, 1.0f}, {150.0f, -200.0f}, {200.0f, 200.0f}},
                                                 [] {}, manager->Passive_Arcore);
        ar_object = ar.object;
        ar_face = ar.face;
    }
    ar_face->color = manager->Passive_Arcore;
    manager->ARCore_Button = R(ar_object);
    manager->ARCore_Button_Image = R(ar_face);
    engine::Image* glow = AddImage(*Node(engine, ar_object, "ARCore_Button_Glow", {{0.5f, 0.5f}, {0.0f, 0.0f}, {240.0f, 240.0f}}),
                                   {0.4f, 1.0f, 0.5f, 0.35f});
    glow->raycast_target = false;
    glow->SetEnabled(false);
    manager->ARCore_Button_Glow = R(glow);

    manager->ButtonEndRace = R(MakeButton(engine, hud, "ButtonEndRace", "Завершить гонку",
                                          {{1.0f, 0.0f}, {-230.0f, 420.0f}, {420.0f, 80.0f}},
                                          On(manager, &race::Game_Scene_Manager::ButtonEndRaceClick), {0.55f, 0.2f, 0.2f, 1.0f}));

    // The debug text the boss events write to (hidden; the log console shows the same lines).
    engine::Text* logg = Label(engine, hud, "Logg", "", {{0.0f, 1.0f}, {300.0f, -500.0f}, {560.0f, 300.0f}}, 22.0f, kMuted,
                               engine::TextAlign::LowerLeft);
    logg->Object().SetActive(false);
    manager->Logg = R(logg);

    // Radio volume.
    engine::SceneObject* radio = Node(engine, hud, "Slider_Radio_Volume", {{0.5f, 0.0f}, {330.0f, 330.0f}, {300.0f, 30.0f}});
    AddImage(*radio, kBarBack);
    Label(engine, radio, "Radio_Caption", "Радио", {{0.0f, 0.5f}, {-70.0f, 0.0f}, {130.0f, 40.0f}}, 28.0f, kMuted);
    auto* radio_slider = radio->AddComponent<engine::Slider>();
    radio_slider->SetValueWithoutNotify(1.0f);
    engine::Ref<race::Game_Scene_Manager> manager_ref(manager);
    radio_slider->on_value_changed.AddListener([manager_ref](float) {
        if (race::Game_Scene_Manager* alive = manager_ref.Get()) alive->Set_Radio_Volume();
    });
    manager->Slider_Radio_Volume = R(radio_slider);

    // The final score window, hidden until the result arrives: a shade over the whole race (the HUD
    // stays readable through it, clicks pass as before) and the score panel on it.
    engine::SceneObject* window = FullNode(engine, canvas, "WiFinalScore");
    AddImage(*window, kShade)->raycast_target = false;
    engine::SceneObject* panel =
        Window(engine, window, "Final_Score_Panel", "Итог гонки", {{0.5f, 0.5f}, {0.0f, 0.0f}, {940.0f, 1300.0f}});
    auto* score = window->AddComponent<race::FinalScoreUI>();
    float row = 200.0f;
    auto line = [&](const std::string& name, const std::string& caption, float size) {
        if (!caption.empty()) {
            Label(engine, panel, name + "_Caption", caption, {{0.0f, 0.0f}, {250.0f, row}, {420.0f, 70.0f}}, 36.0f, kMuted,
                  engine::TextAlign::MiddleLeft);
        }
        engine::Text* text = Label(engine, panel, name, "", {{caption.empty() ? 0.5f : 1.0f, 0.0f}, {caption.empty() ? 0.0f : -200.0f, row},
                                                              {caption.empty() ? 860.0f : 340.0f, 70.0f}}, size);
        row += size + 40.0f;
        return R(text);
    };
    score->FinalScore = line("FinalScore", "", 110.0f);
    score->FinalDistance = line("FinalDistance", "", 44.0f);
    score->FinalTime = line("FinalTime", "", 44.0f);
    score->CrystallPoint = line("CrystallPoint", "Кристаллы на финише", 40.0f);
    score->TotalCrystallPoint = line("TotalCrystallPoint", "Все кристаллы", 40.0f);
    score->AtackPoint = line("AtackPoint", "Бои", 40.0f);
    score->DistancePoint = line("DistancePoint", "Дистанция", 40.0f);
    score->TimePoint = line("TimePoint", "Время", 40.0f);
    score->CrystallAnimator = R(window->AddComponent<engine::Animator>());
    engine::Button* confirm = MakeButton(engine, panel, "ButtonDyclar", "Подтвердить", {{0.5f, 1.0f}, {0.0f, -110.0f}, {520.0f, 110.0f}},
                                         On(score, &race::FinalScoreUI::ButtonDyclarClick));
    engine::Button* end_game = MakeButton(engine, panel, "ButtonEndGame", "В меню", {{0.5f, 1.0f}, {0.0f, -110.0f}, {520.0f, 110.0f}},
                                          On(score, &race::FinalScoreUI::ButtonEndGameClick), kAccent);
    end_game->Object().SetActive(false);
    score->ButtonDyclar = R(&confirm->Object());
    score->ButtonEndGame = R(&end_game->Object());
    window->SetActive(false);
    manager->finalScoreUI = R(score);
    manager->WiFinalScore = R(window);

    // The narrator figure beside the score.
    engine::SceneObject* nelva = Node(engine, panel, "Nelva", {{0.0f, 0.0f}, {110.0f, 120.0f}, {140.0f, 140.0f}});
    AddImage(*nelva, {0.6f, 0.4f, 0.9f, 1.0f});
    auto* narrator = engine.CreateObject("VideoController")->AddComponent<race::VideoController>();
    narrator->NelvaAnimator = R(nelva->AddComponent<engine::Animator>());
    return {cross, atack.object};
}

namespace {

// A trigger volume on the item's body for creatures whose body is solid: the player's body
// (itself solid) only sets off contacts with a trigger. Off the raycast layers, so aiming passes it.
engine::SceneObject& ContactVolume(engine::SceneObject& body, float radius, float height) {
    engine::SceneObject* volume = body.GetEngine().CreateObject("Contact_Volume", &body);
    volume->SetLayer(engine::kIgnoreRaycastLayer);
    volume->AddComponent<engine::SphereCollider>(radius, true)->center = {0.0f, height, 0.0f};
    return *volume;
}

engine::AudioClipRef Clip(const char* name) { return std::make_shared<engine::AudioClip>(engine::AudioClip{name, 2.0f}); }

} // namespace

void AddRacePlayToItem(engine::SceneObject& root, engine::SceneObject& body, Item_Type kind) {
    switch (kind) {
    case Item_Type::Boss:
    case Item_Type::Lizard:
    case Item_Type::Spider:
    case Item_Type::Wolf:
    case Item_Type::Eagle: {
        auto* boss = root.AddComponent<race::Boss_Controller>();
        boss->_Animator = R(root.AddComponent<engine::Animator>());
        auto electro = std::make_shared<engine::Material>("Electro", "Electro (Instance)");
        electro->SetColor("_Color", {0.4f, 0.8f, 1.0f, 1.0f});
        electro->SetFloat("_Cutoff", 1.0f);
        boss->_Electro = electro;
        if (auto* renderer = body.GetComponentInChildren<engine::Renderer>()) {
            renderer->materials.push_back(electro);
            boss->Electro_Meshes.push_back(R(renderer));
        }
        break;
    }
    case Item_Type::Ant: body.AddComponent<race::Ant_Controller>(); break;
    case Item_Type::Train: body.AddComponent<race::Train_Controller>(); break;
    case Item_Type::Camel: {
        auto* camel = ContactVolume(body, 1.6f, 0.9f).AddComponent<race::Camel_Controller>();
        camel->Camel_Voice = R(body.AddComponent<engine::AudioSource>());
        for (const char* line : {"nelva_verblud", "energy_martin"}) camel->Forward_List.push_back(Clip(line));
        camel->Backward_List = camel->Forward_List;
        break;
    }
    // Martin (a beacon): heals on contact, with a voice line and two heal effects when HP is low.
    case Item_Type::Beacon: {
        auto* martin = ContactVolume(body, 1.2f, 0.6f).AddComponent<race::MartinController>();
        martin->MartinVoice = R(body.AddComponent<engine::AudioSource>());
        martin->MartinClip = Clip("energy_martin");
        martin->HealEffect_1 = R(body.AddComponent<engine::ParticleEffect>());
        martin->HealEffect_2 = R(body.AddComponent<engine::ParticleEffect>());
        break;
    }
    // The gopher (an artifact): talks when the player comes by.
    case Item_Type::Artifact: {
        auto* gopher = body.AddComponent<race::Suslik_Controller>();
        auto* voice = body.AddComponent<engine::AudioSource>();
        voice->clip = Clip("nelva_suslik");
        gopher->Sound_0 = R(voice);
        gopher->Suslik_Animator = R(root.AddComponent<engine::Animator>());
        break;
    }
    // The radiation hazard (a trap): its trigger body hurts on contact.
    case Item_Type::Trap: body.AddComponent<race::Radiation_Trigger>(); break;
    // A limit pickup needs only its trigger body: the player's limiter volume reports it.
    case Item_Type::Stats_Multiplayer: break;
    case Item_Type::Tushkan: {
        root.AddComponent<race::Tushkan_Controller>();
        root.AddComponent<race::Tushkan_Teleport>()->Root_007 = R(&root);
        root.AddComponent<engine::Animator>();
        // The scene's one teleport runner, made with the first jerboa and kept for the scene (the
        // runner hides the jerboa while it jumps, so it cannot sit on the jerboa itself); each jerboa
        // made registers itself with it.
        race::Tushkan_Animation* runner = race::Tushkan_Animation::Inst.Get();
        if (!runner) {
            runner = root.GetEngine().CreateObject("Tushkan_Animation")->AddComponent<race::Tushkan_Animation>();
            race::Tushkan_Animation::Inst = R(runner); // taken now, so a second jerboa this frame finds it
        }
        runner->Add_Tushkan(&root);
        break;
    }
    default: break;
    }
}

void AddRacePlayByModel(engine::SceneObject& root, Model_Type model) {
    if (model != Model_Type::Bird || root.GetComponentInChildren<race::Bird_Controller>(true)) return;
    // The content makes the bird an artifact, which is otherwise the gopher: the bird does not talk.
    if (auto* gopher = root.GetComponentInChildren<race::Suslik_Controller>(true)) gopher->SetEnabled(false);
    // Contacts reach the components beside the volume: the model's body.
    engine::Collider* volume = root.GetComponentInChildren<engine::Collider>(true);
    auto* bird = (volume ? volume->Object() : root).AddComponent<race::Bird_Controller>();
    engine::SceneObject* menu = root.GetEngine().CreateObject("Feed_Menu", &root);
    menu->SetLocalPosition({0.0f, 1.2f, 0.0f});
    menu->AddComponent<race::Feed_Menu_Controller>();
    bird->TE_Upgrade_cost = R(menu->AddComponent<engine::Text>());
    bird->GO_Feed_Menu = R(menu);
    menu->SetActive(false);
}

void AddRacePlayToPlayer(engine::SceneObject& camera) {
    engine::Engine& engine = camera.GetEngine();
    // The player's own contact volume, which creatures and hazards react to: from the phone in the
    // hand down to the ground (the camera is held about 1.4 m up).
    auto* player = camera.AddComponent<engine::CapsuleCollider>(0.4f, 1.8f);
    player->center = {0.0f, -0.6f, 0.0f};
    engine::SceneObject* range = engine.CreateObject("Crystall_Range", &camera);
    range->SetLayer(engine::kIgnoreRaycastLayer);
    range->AddComponent<engine::SphereCollider>(3.0f, true);
    range->AddComponent<race::Crystall_Manager>();
    engine::SceneObject* limiter = engine.CreateObject("Limiter", &camera);
    limiter->SetLayer(engine::kIgnoreRaycastLayer);
    limiter->AddComponent<engine::SphereCollider>(1.0f, true);
    limiter->AddComponent<race::Limiter_Manager>();
}

} // namespace orvel::content
