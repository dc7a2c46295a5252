// "TrainScene": offline training. The camera is the AR device's; once the ground is found under
// the cross-hair the environment stands on it: two shooting targets in the line of sight, a target
// to knock over, a crystal to harvest, a limit pickup and the robot Martin. Radiation comes and
// goes by itself. The HUD shows HP and crystals with the four action buttons; a back button
// returns to the front end. No server is needed.
#include "content/scene_parts.h"
#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/collider.h"
#include "engine/light.h"
#include "engine/renderer.h"
#include "engine/ui_layout.h"
#include "engine/ui_query.h"
#include "training/local_actions.h"
#include "training/train_scene.h"
#include "training/user_manager_local.h"
#include "world/item.h"

namespace orvel::content {
namespace {

using training::UserManagerLocal;

// Assembles the training scene in one pass: light and camera, the player's body, the hidden
// environment, the placement component and finally the HUD. Objects are joined by plain pointers
// assigned right after creation, so the order matters: the model must exist before the actions
// that use it, and the buttons before they are looked up by name. The UserManagerLocal on the
// canvas is the shared state; the four actions, the radiation and the body's three pickup
// components all point to it, and it in turn holds the bars, texts and buttons of the HUD.
constexpr int kTargetLayer = 8;

// A trigger volume standing for a training object of the given kind.
void Pickup(engine::Engine& engine, engine::SceneObject* environment, const std::string& name, Item_Type kind,
            glm::vec3 at, glm::vec3 reach, glm::vec4 color) {
    engine::SceneObject* item = SolidBox(engine, environment, name, at, {0.4f, 0.4f, 0.4f}, color);
    item->AddComponent<world::Item>()->EN_Type = kind;
    // The collider's size is in the item's own scaled space, so dividing by the box's 0.4 edge
    // cancels the scale. A reach of 3 x 4 x 6 becomes 7.5 x 10 x 15, which is 3 x 4 x 6 again in
    // the scene. Change both 0.4 values together.
    item->AddComponent<engine::BoxCollider>(reach / 0.4f, true);
}

// Positions are relative to the environment root, whose origin is the ground point. The targets
// and Martin are centred at half their height, so they stand on the ground: a target 1.2 high has
// its centre at 0.6.
void Environment(engine::Engine& engine, engine::SceneObject* environment) {
    // Shooting targets, placed where the cross-hair looks when the ground is found.
    for (int i = 0; i < 2; ++i) {
        const bool first = i == 0;
        engine::SceneObject* target = SolidBox(engine, environment, "TrainingTarget_" + std::to_string(i + 1),
                                            first ? glm::vec3(0.0f, 0.3f, -0.3f) : glm::vec3(1.6f, 0.6f, 2.5f),
                                            first ? glm::vec3(0.6f, 0.6f, 0.12f) : glm::vec3(0.8f, 1.2f, 0.15f),
                                            {0.85f, 0.2f, 0.25f, 1.0f});
        // Must be the layer whose bit is given to the attack action's TargetLayer below.
        target->SetLayer(kTargetLayer);
        // A size of 1 in the scaled space of the box matches its visible shape.
        target->AddComponent<engine::BoxCollider>(glm::vec3(1.0f));
        auto* t = target->AddComponent<training::TrainingTarget>();
        t->TargetAnimator = target->AddComponent<engine::Animator>();
    }
    // Not given kTargetLayer here, unlike the two shooting targets, and it has a component type of
    // its own.
    engine::SceneObject* tap = SolidBox(engine, environment, "Train_Target", {-1.6f, 0.5f, 1.5f}, {0.6f, 1.0f, 0.2f},
                                     {0.95f, 0.85f, 0.3f, 1.0f});
    tap->AddComponent<engine::BoxCollider>(glm::vec3(1.0f));
    tap->AddComponent<training::Train_Target>();
    // The crystal's area reaches back to the player standing where the ground was found from
    // (0.5 to 6.5 m before the found point: a phone held 15 to 70 degrees down).
    Pickup(engine, environment, "Crystall", Item_Type::Crystall, {0.8f, 0.3f, -3.5f}, {3.0f, 4.0f, 6.0f},
           {0.3f, 0.8f, 0.95f, 1.0f});
    // The trigger covers x from -3 to -2 and z from 3.5 to 4.5, beyond the found point, so the
    // player has to walk to it, unlike the crystal.
    Pickup(engine, environment, "Limiter", Item_Type::Stats_Multiplayer, {-2.5f, 0.3f, 4.0f}, {1.0f, 3.0f, 1.0f},
           {0.6f, 0.95f, 0.4f, 1.0f});
    engine::SceneObject* martin = SolidBox(engine, environment, "Martin", {2.5f, 0.7f, 4.0f}, {0.6f, 1.4f, 0.6f},
                                        {0.7f, 0.7f, 0.75f, 1.0f});
    martin->SetTag("Martin");
    // Twice the visible box, 1.2 x 2.8 x 1.2, and a trigger, so the player is within it before
    // reaching the body.
    martin->AddComponent<engine::BoxCollider>(glm::vec3(2.0f, 2.0f, 2.0f), true);
    SolidBox(engine, environment, "Ground_Mat", {0.0f, 0.01f, 1.5f}, {6.0f, 0.02f, 7.0f}, {0.22f, 0.26f, 0.22f, 1.0f});
}

// A bar with a filled image and a counter text; returns the fill.
engine::Image* Bar(engine::Engine& engine, engine::SceneObject* canvas, const std::string& name, float y, glm::vec4 color,
                   engine::Text** text, engine::Image** background) {
    // Measured from the canvas corner, the bar covers 40 to 560 and its text 570 to 830. The text
    // is a child of the canvas, not of the bar. Both output pointers are written without a check
    // and must be valid.
    engine::SceneObject* bar = Node(engine, canvas, name, {{0.0f, 0.0f}, {300.0f, y}, {520.0f, 60.0f}});
    *background = AddImage(*bar, {0.16f, 0.18f, 0.25f, 1.0f});
    engine::Image* fill = AddImage(*FullNode(engine, bar, name + "_Fill"), color);
    // Only the type is set; the level is left to whoever holds the returned image.
    fill->type = engine::ImageType::Filled;
    *text = Label(engine, canvas, name + "_Text", "", {{0.0f, 0.0f}, {700.0f, y}, {260.0f, 60.0f}}, 40.0f);
    return fill;
}

// A is deduced from the press method and must have the fields userManagerLocal and Phase_Slider.
// The component goes on the holder and only the button on the canvas, so hiding a button leaves
// its action component active. The action is returned for settings that only one kind has, such as
// TargetLayer.
template <class A>
A* ActionButton(engine::Engine& engine, engine::SceneObject* canvas, engine::SceneObject* holder, const std::string& name,
                const std::string& label, glm::vec2 at, void (A::*press)(), UserManagerLocal* model) {
    auto* action = holder->AddComponent<A>();
    action->userManagerLocal = model;
    engine::Button* button = MakeButton(engine, canvas, name, label, {{0.5f, 1.0f}, at, {300.0f, 110.0f}}, Call(action, press));
    // Centred 6 above the button's lower edge and 12 high, the strip lies just inside that edge.
    // As a child of the button it is hidden along with it.
    engine::SceneObject* phase = Node(engine, &button->Object(), name + "_Phase", {{0.5f, 1.0f}, {0.0f, -6.0f}, {300.0f, 12.0f}});
    action->Phase_Slider = AddImage(*phase, kAccent);
    action->Phase_Slider->type = engine::ImageType::Filled;
    return action;
}

} // namespace

void BuildTrainScene(engine::Engine& engine) {
    engine::SceneObject* sun = engine.CreateObject("Sun");
    sun->SetEulerAngles({50.0f, -30.0f, 0.0f});
    sun->AddComponent<engine::Light>();
    engine::SceneObject* eye = engine.CreateObject("AR_Camera");
    eye->SetTag("MainCamera");
    auto* camera = eye->AddComponent<engine::Camera>();
    camera->background = {0.12f, 0.14f, 0.18f, 1.0f};

    // The body is an object of its own, not a child of the camera. Its sphere is what meets the
    // pickup triggers, so the components that react to them are added to it at the end.
    engine::SceneObject* body = engine.CreateObject("User_Body");
    body->AddComponent<engine::SphereCollider>()->radius = 0.3f;
    engine::SceneObject* environment = engine.CreateObject("Environment");
    Environment(engine, environment);
    // Built completely first and then hidden, so nothing of it shows before the ground is found.
    environment->SetActive(false);
    // Has no parent and waits 100 below the origin, out of sight until it is moved.
    engine::SceneObject* marker = SolidBox(engine, nullptr, "Marker", {0, -100, 0}, {0.3f, 0.02f, 0.3f}, kAccent);

    auto* placement = engine.CreateObject("TrainSceneAR")->AddComponent<training::TrainSceneAR>();
    placement->MainCamera = camera;
    // Despite the field's name this is the body, not the camera object; the model's UserCamera
    // below gets the camera object instead.
    placement->User_Camera = body;
    placement->Environment = environment;
    placement->Marker = marker;
    // The mast is 1.6 high with its centre at 0.8, so it stands on the level of the root's origin,
    // a little to the side of it.
    placement->Antena_Template = engine::Template("Antena", [](engine::SceneObject& root, const engine::Template&) {
        SolidBox(root.GetEngine(), &root, "Antena_Mast", {-0.8f, 0.8f, 0.4f}, {0.08f, 1.6f, 0.08f}, {0.8f, 0.8f, 0.85f, 1.0f});
    });

    // The HUD.
    engine::SceneObject* canvas = MakeCanvas(engine, "Train_Canvas", 0);
    auto* model = canvas->AddComponent<UserManagerLocal>();
    model->UserCamera = eye;
    // Bar returns only the fill, so the text and background come back through these locals before
    // they are stored in the model.
    engine::Text* hp_text = nullptr;
    engine::Text* cry_text = nullptr;
    engine::Image* hp_back = nullptr;
    engine::Image* cry_back = nullptr;
    model->HpSlider = Bar(engine, canvas, "HpSlider", 80.0f, {0.85f, 0.25f, 0.3f, 1.0f}, &hp_text, &hp_back);
    model->HpText = hp_text;
    model->CrySlider = Bar(engine, canvas, "CrySlider", 160.0f, {0.3f, 0.75f, 0.95f, 1.0f}, &cry_text, &cry_back);
    model->CryText = cry_text;
    model->CryBackGround = cry_back;
    // The crystal bar's ends and the marker of the cap that HP puts on the crystals.
    engine::SceneObject* crystal_bar = &cry_back->Object();
    model->CryCornBot = Node(engine, crystal_bar, "CryCornBot", {{0.0f, 0.5f}, {0.0f, 0.0f}, {2.0f, 2.0f}});
    // The offset is the bar's width of 520 from Bar, measured from its left edge. If that width
    // changes, this has to change too, or the marked end no longer matches the bar.
    model->CryCornTop = Node(engine, crystal_bar, "CryCornTop", {{0.0f, 0.5f}, {520.0f, 0.0f}, {2.0f, 2.0f}});
    // At 76 high it stands out 8 above and 8 below the 60 high bar, and it starts at the left end.
    engine::SceneObject* limit = Node(engine, crystal_bar, "CrystallLimiter", {{0.0f, 0.5f}, {0.0f, 0.0f}, {6.0f, 76.0f}});
    AddImage(*limit, kWhite);
    model->CrystallLimiter = limit;
    engine::SceneObject* cross = Node(engine, canvas, "CrossImage", {{0.5f, 0.5f}, {0.0f, 0.0f}, {60.0f, 60.0f}});
    model->CrossImage = AddImage(*cross, {1.0f, 1.0f, 1.0f, 0.8f});
    engine::SceneObject* radiation = FullNode(engine, canvas, "RadiationEffect");
    AddImage(*radiation, {0.4f, 0.9f, 0.2f, 0.18f});
    radiation->SetActive(false);
    model->RadiationEffect = radiation;
    engine::SceneObject* limits = Node(engine, canvas, "LimiterContainer", {{1.0f, 0.0f}, {-140.0f, 240.0f}, {240.0f, 50.0f}});
    // With icons 40 wide and gaps of 8, the 240 wide container holds five: 5 x 40 + 4 x 8 = 232.
    limits->AddComponent<engine::HorizontalLayout>()->spacing = 8.0f;
    model->LimiterContainer = limits;
    model->Limiter_Icon_Template = engine::Template("Limiter_Icon", [](engine::SceneObject& root, const engine::Template&) {
        root.AddComponent<engine::UiRect>()->size_delta = {40.0f, 40.0f};
        AddImage(root, {0.6f, 0.95f, 0.4f, 1.0f});
    });

    engine::SceneObject* actions = engine.CreateObject("Training_Actions");
    // TargetLayer takes a bit mask, hence LayerBit rather than the layer number itself.
    ActionButton(engine, canvas, actions, "Button_Atack", "Атака", {-360.0f, -360.0f}, &training::UserAtackLocal::Bu_Atack, model)
        ->TargetLayer = engine::LayerBit(kTargetLayer);
    ActionButton(engine, canvas, actions, "Button_Defence", "Щит", {0.0f, -360.0f}, &training::UserDefenceLocal::Bu_Defence, model);
    ActionButton(engine, canvas, actions, "Button_Heal", "Лечение", {360.0f, -360.0f}, &training::UserHealLocal::Bu_Heal, model);
    // Sits in a row of its own: 165 to 275 above the bottom, between the return button, which ends
    // at 140, and the other three actions, which begin at 305.
    ActionButton(engine, canvas, actions, "Button_Harvest", "Сбор", {0.0f, -220.0f}, &training::UserHarvestLocal::BU_Harvest, model);
    // The names must match those passed to ActionButton exactly, as the results are used straight
    // away. Attack and harvest start hidden; heal and defence stay visible.
    model->AtackButton = engine::FindUiObject(engine, "Button_Atack");
    model->ButtonHeal = engine::FindUiObject(engine, "Button_Heal");
    model->HarvestButton = engine::FindUiObject(engine, "Button_Harvest");
    model->AtackButton->SetActive(false);
    model->HarvestButton->SetActive(false);
    MakeButton(engine, canvas, "Button_Return", "Назад", {{0.5f, 1.0f}, {0.0f, -90.0f}, {400.0f, 100.0f}},
               Call(placement, &training::TrainSceneAR::ReturnToMenu), kMuted);

    auto* radiation_damage = actions->AddComponent<training::RadiationDamageLocal>();
    radiation_damage->userManagerLocal = model;
    radiation_damage->RadiationPeriod = 30.0f;
    // These three belong on the body because its collider is the one that enters the crystal,
    // limiter and Martin triggers; they pass their effects on through the shared model.
    body->AddComponent<training::CrystallLocal>()->userManagerLocal = model;
    body->AddComponent<training::LimiterLocal>()->userManagerLocal = model;
    body->AddComponent<training::MartinHealLocal>()->userManagerLocal = model;
    MakeErrorPanel(engine, canvas);
}

} // namespace orvel::content
