// "Start_Scene": the front end. Title screen, login and registration windows, the main user menu
// with its four tabs (races, rating, profile, help with four pages), the race detail page, zone
// cards, the connection-lost notice and the error panel, drawn in that order (later on top).
#include "content/client_scenes.h"
#include "content/help_pictures.h"
#include "content/scene_parts.h"
#include "engine/ui_layout.h"
#include "engine/ui_scroll_view.h"
#include "frontend/manuals.h"
#include "frontend/show_error_ui.h"
#include "frontend/start_scene_manager.h"
#include "session/client_services.h"
#include "session/options.h"
#include "session/photon_manager.h"
#include "session/scene_managers.h"

namespace orvel::content {

namespace {

using frontend::Start_Scene_Manager;
using M = Start_Scene_Manager;

// Takes a non-null object. Most builders call it after filling a window, so windows leave here
// built in full but inactive, and the manager switches them on through the refs stored in it.
void Hide(engine::SceneObject* object) { object->SetActive(false); }

// A flat one-colour picture of 4 by 4 pixels. Its size does not matter, because the node that
// carries the image sets the drawn area.
engine::PictureRef Solid(std::uint32_t rgba, const char* name) { return engine::MakeSolidPicture(4, 4, rgba, name); }

// The session's own objects placed in this scene; the first copies become the persistent ones.
void SessionObjects(engine::Engine& engine, M& manager) {
    // The refs point at the copies made in this scene. They are set before any window is built, so
    // the builders that follow get a manager that already has both.
    manager._Photon = MakeSessionObject(engine);
    manager._Options = engine.CreateObject("Options")->AddComponent<session::Options>();
}

// The three backgrounds are created first so that they lie under the title and the buttons. They
// and the buttons end up hidden; just the title and subtitle are active when this returns.
void TitleScreen(engine::Engine& engine, engine::SceneObject* canvas, M& manager) {
    engine::SceneObject* main = FullNode(engine, canvas, "BG_Image_Main");
    AddImage(*main, {1, 1, 1, 1})->sprite = Solid(0x1b2333ffu, "BG_Main");
    engine::SceneObject* slide_1 = FullNode(engine, canvas, "BG_Image_Slide_1");
    AddImage(*slide_1, {1, 1, 1, 1})->sprite = Solid(0x2d1b33ffu, "BG_Slide_1");
    engine::SceneObject* slide_2 = FullNode(engine, canvas, "BG_Image_Slide_2");
    AddImage(*slide_2, {1, 1, 1, 1})->sprite = Solid(0x1b332dffu, "BG_Slide_2");
    Hide(main);
    Hide(slide_1);
    Hide(slide_2);
    manager.BG_Image_Main = main;
    manager.BG_Image_Slide_1 = slide_1;
    manager.BG_Image_Slide_2 = slide_2;

    Label(engine, canvas, "Title_Text", "ORVEL", {{0.5f, 0.0f}, {0.0f, 420.0f}, {900.0f, 200.0f}}, 140.0f, kAccent);
    Label(engine, canvas, "Title_Subtitle", "AR-гонки по реальным маршрутам", {{0.5f, 0.0f}, {0.0f, 560.0f}, {900.0f, 80.0f}},
          44.0f, kWhite);
    // An anchor y of 1 is the parent's bottom edge and y grows downwards, so -520 puts the
    // button's centre 520 above the bottom. Being 140 high, it covers 450 to 590, and the
    // registration button at -350 covers 280 to 420, which leaves a gap of 30.
    manager.Button_Start = &MakeButton(engine, canvas, "Button_Start", "Старт", {{0.5f, 1.0f}, {0.0f, -520.0f}, {640.0f, 140.0f}},
                                       Call(&manager, &M::Button_Start_Click), kAccent)->Object();
    // Takes exactly the same rectangle as Button_Start, so only one of the two may be active at a
    // time; with both active, this later one would cover the other.
    manager.Button_Enter = &MakeButton(engine, canvas, "Button_Enter", "Войти", {{0.5f, 1.0f}, {0.0f, -520.0f}, {640.0f, 140.0f}},
                                       Call(&manager, &M::ShowWiLogin))->Object();
    manager.Button_Open_Registration =
        &MakeButton(engine, canvas, "Button_Open_Registration", "Регистрация", {{0.5f, 1.0f}, {0.0f, -350.0f}, {640.0f, 140.0f}},
                    Call(&manager, &M::ShowWiRegistration))->Object();
    Hide(manager.Button_Start.Get());
    Hide(manager.Button_Enter.Get());
    Hide(manager.Button_Open_Registration.Get());
}

// Makes a window's close button with its centre from_bottom above the window's lower edge. A
// caller can pass its own handler; without one the button gets a component that does the closing.
engine::Button* CloseButton(engine::Engine& engine, engine::SceneObject* window, const std::string& name, float from_bottom,
                            std::function<void()> handler = nullptr) {
    engine::Button* button = MakeButton(engine, window, name, "Закрыть", {{0.5f, 1.0f}, {0.0f, -from_bottom}, {420.0f, 110.0f}},
                                        std::move(handler), kMuted);
    // The listener count is tested rather than the handler, since the handler has been moved from
    // by now. A button that already has a listener must not get ButtonCloseUI too, or one click
    // would run both.
    if (!button->on_click.ListenerCount()) button->Object().AddComponent<frontend::ButtonCloseUI>();
    return button;
}

// Both input fields are stored in the manager because the OK handler is a manager method and takes
// no arguments, so it can reach the typed text only through these refs.
void LoginWindow(engine::Engine& engine, engine::SceneObject* canvas, M& manager) {
    engine::SceneObject* window = Window(engine, canvas, "WiLogin", "Вход", {{0.5f, 0.5f}, {0.0f, 170.0f}, {960.0f, 1100.0f}});
    manager.WiLogin = window;
    manager.InputLoginAutorization = MakeField(engine, window, "InputLoginAutorization", "E-mail",
                                               {{0.5f, 0.0f}, {0.0f, 220.0f}, {820.0f, 110.0f}}, engine::ContentType::Email);
    manager.InputPasswordAutorization = MakeField(engine, window, "InputPasswordAutorization", "Пароль",
                                                  {{0.5f, 0.0f}, {0.0f, 360.0f}, {820.0f, 110.0f}}, engine::ContentType::Password);
    MakeButton(engine, window, "Button_Login_Ok", "OK", {{0.5f, 0.0f}, {0.0f, 510.0f}, {420.0f, 120.0f}},
               Call(&manager, &M::BU_Login_Ok), kAccent);
    // No handler is passed, so CloseButton falls back to ButtonCloseUI and the manager is not
    // called when this window is closed.
    CloseButton(engine, window, "Button_Close_Login", 90.0f);
    Hide(window);
}

// Builds the form from a table, one row per field, with a running y. The verification button is
// slipped in after the e-mail field, so adding or moving a row shifts everything below it, the
// registration button included.
void RegistrationWindow(engine::Engine& engine, engine::SceneObject* canvas, M& manager) {
    engine::SceneObject* window =
        Window(engine, canvas, "WiRegistration", "Регистрация", {{0.5f, 0.5f}, {0.0f, 0.0f}, {1000.0f, 1800.0f}});
    manager.WiRegistration = window;
    struct FieldSpec {
        // Address of the manager's own ref. The loop writes the new field through it and also
        // compares it to recognise the e-mail row.
        engine::Ref<engine::TextField>* slot;
        const char* name;
        const char* placeholder;
        engine::ContentType type;
    };
    // Row order is the order on screen. InputEmailConfirm has to follow InputEmail directly to
    // stay beneath the button that requests the code.
    const FieldSpec fields[] = {
        {&manager.InputSurname, "InputSurname", "Фамилия", engine::ContentType::Standard},
        {&manager.InputName, "InputName", "Имя", engine::ContentType::Standard},
        {&manager.InputFatherName, "InputFatherName", "Отчество", engine::ContentType::Standard},
        {&manager.InputEmail, "InputEmail", "E-mail", engine::ContentType::Email},
        {&manager.InputEmailConfirm, "InputEmailConfirm", "Код из письма", engine::ContentType::IntegerNumber},
        {&manager.InputCity, "InputCity", "Город", engine::ContentType::Standard},
        {&manager.InputPassword, "InputPassword", "Пароль", engine::ContentType::Password},
        {&manager.InputConfirmPassword, "InputConfirmPassword", "Повторите пароль", engine::ContentType::Password},
    };
    // Centre of the next row. Fields are 110 high and the step is 135, so rows are 25 apart:
    // surname 200, name 335, father's name 470, e-mail 605, code button 740, code 875, city 1010,
    // passwords 1145 and 1280.
    float y = 200.0f;
    // The listeners capture this Ref by value and test it before use, so a change event that
    // arrives once the manager is gone does nothing.
    engine::Ref<M> ref(&manager);
    for (const FieldSpec& spec : fields) {
        engine::TextField* field = MakeField(engine, window, spec.name, spec.placeholder, {{0.5f, 0.0f}, {0.0f, y}, {860.0f, 110.0f}},
                                             spec.type);
        *spec.slot = field;
        // A separate Ref for each turn of the loop, captured by value, ties each listener to its
        // own field; the local pointer would not outlive the loop body if captured by reference.
        engine::Ref<engine::TextField> field_ref(field);
        field->on_value_changed.AddListener([ref, field_ref](const std::string&) {
            if (ref && field_ref) ref->ResetInputFieldColor(*field_ref);
        });
        y += 135.0f;
        // Matches by slot address, not by name or index, so the code button stays with the e-mail
        // field even if the table is reordered. The extra step of y makes room for it.
        if (spec.slot == &manager.InputEmail) {
            manager.ButtonVerificateEmail =
                MakeButton(engine, window, "ButtonVerificateEmail", "Получить код", {{0.5f, 0.0f}, {0.0f, y}, {860.0f, 110.0f}},
                           Call(&manager, &M::SendEmailVerification));
            y += 135.0f;
        }
    }
    // Must come after the loop, which is what fills InputEmailConfirm. This is a second listener
    // on that field, beside the colour reset, and it runs on every edit, so EnterConfirmCode also
    // gets called with partly typed codes.
    manager.InputEmailConfirm->on_value_changed.AddListener([ref](const std::string&) {
        if (ref) ref->EnterConfirmCode();
    });
    // After the loop y is 1415, so the button's centre is at 1435 and its top at 1375, 40 below
    // the last field. Its bottom at 1495 stays well above the close button in the 1800-high
    // window.
    manager.ButtonRegistration = MakeButton(engine, window, "ButtonRegistration", "Зарегистрироваться",
                                            {{0.5f, 0.0f}, {0.0f, y + 20.0f}, {860.0f, 120.0f}},
                                            Call(&manager, &M::ButtonRegistrarion), kAccent);
    // Hidden separately from the window, so opening the window does not bring this button up; it
    // has to be activated through the manager's ref.
    Hide(&manager.ButtonRegistration->Object());
    CloseButton(engine, window, "Button_Close_Registration", 80.0f);
    Hide(window);
}

// Builds a row of four tabs for both the main menu and the help menu. titles, button_names and
// handlers are read by the same index without a bounds check, so each needs at least four entries
// in matching order. Marks are appended, so the vector should be empty on entry for mark i to
// belong to tab i.
void Selectors(engine::Engine& engine, engine::SceneObject* bar, const char* prefix, const char* const* titles,
               const std::vector<std::function<void()>>& handlers, std::vector<engine::Ref<engine::SceneObject>>& marks,
               const char* const* button_names, float y_anchor) {
    const float width = 1080.0f / 4.0f;
    for (int i = 0; i < 4; ++i) {
        // Centres each tab in its quarter of a 1080-wide bar, measured from the bar's middle. With
        // width 270 the centres are -405, -135, 135 and 405; the buttons are 254 wide, which
        // leaves 16 between neighbours.
        const float x = width * (static_cast<float>(i) + 0.5f) - 540.0f;
        engine::Button* button = MakeButton(engine, bar, button_names[i], titles[i],
                                            {{0.5f, y_anchor}, {x, 0.0f}, {width - 16.0f, 120.0f}}, handlers[static_cast<std::size_t>(i)],
                                            {0.14f, 0.16f, 0.22f, 1.0f});
        // The underline is a child of its button, so it follows the button's place. It is 10 high
        // with its centre 6 above the lower edge, so it stays just inside the button.
        engine::SceneObject* mark =
            Node(engine, &button->Object(), std::string(prefix) + std::to_string(i), {{0.5f, 1.0f}, {0.0f, -6.0f}, {width - 40.0f, 10.0f}});
        AddImage(*mark, kAccent);
        Hide(mark);
        marks.emplace_back(mark);
    }
}

// Fills a page for any Manual derived from StepPages: picture, row of dots and next button, with
// text only for some types. The compile-time branches keep members that a type may lack from being
// named. For types not derived from StepManual, texts and pictures are dropped, and with_label
// counts only for VizorManualController.
template <class Manual>
Manual* ManualPage(engine::Engine& engine, engine::SceneObject* page, const std::string& prefix,
                   std::vector<std::string> texts, bool with_label, std::vector<engine::PictureRef> pictures = {}) {
    auto* manual = page->AddComponent<Manual>();
    // Vertical layout inside the page: the picture covers 160 to 680, the text 710 to 930, the
    // dots 970 to 1010 and the next button 1055 to 1165. A change to one height has to respect its
    // neighbours.
    manual->StepImage = AddImage(*Node(engine, page, prefix + "_StepImage", {{0.5f, 0.0f}, {0.0f, 420.0f}, {800.0f, 520.0f}}), kWhite);
    if constexpr (std::is_base_of_v<frontend::StepManual, Manual>) {
        manual->StepText = Label(engine, page, prefix + "_StepText", "", {{0.5f, 0.0f}, {0.0f, 820.0f}, {900.0f, 220.0f}}, 38.0f);
        manual->StepTexts = std::move(texts);
        manual->StemImages = std::move(pictures);
    }
    if constexpr (std::is_same_v<Manual, frontend::VizorManualController>) {
        if (with_label)
            manual->StepNumber = Label(engine, page, "StepNumber", "", {{0.5f, 0.0f}, {0.0f, 110.0f}, {600.0f, 80.0f}}, 44.0f, kAccent);
    }
    engine::SceneObject* dots = Node(engine, page, prefix + "_PaginationContainer", {{0.5f, 0.0f}, {0.0f, 990.0f}, {600.0f, 40.0f}});
    auto* row = dots->AddComponent<engine::HorizontalLayout>();
    row->spacing = 20.0f;
    row->child_alignment = engine::TextAlign::MiddleCenter;
    // The highlighted dot is a child of the layout row, so the row decides its place and the zero
    // position given here is only a start value.
    engine::SceneObject* highlighted = Node(engine, dots, prefix + "_StepPagination", {{0.5f, 0.5f}, {0.0f, 0.0f}, {28.0f, 28.0f}});
    AddImage(*highlighted, kAccent);
    manual->PaginationContainer = dots;
    manual->StepPagination = highlighted;
    manual->EmptyDotTemplate = EmptyDotTemplate();
    // The cast makes the object pointer match the class of the member function, so one handler
    // serves every manual type. The button sits right of centre, from 20 to 380, which leaves the
    // left half free for a skip button.
    MakeButton(engine, page, prefix + "_Button_Next", "Далее", {{0.5f, 0.0f}, {200.0f, 1110.0f}, {360.0f, 110.0f}},
               Call(static_cast<frontend::StepPages*>(manual), &frontend::StepPages::ButtonNextStep), kAccent);
    return manual;
}

// Four pages share the area under one tab bar. Each page starts hidden, and so does the whole
// sub-menu, so both a page and SubUserMenu must be active for anything to be seen.
void HelpMenu(engine::Engine& engine, engine::SceneObject* area, M& manager) {
    engine::SceneObject* sub = FullNode(engine, area, "SubUserMenu");
    manager.SubUserMenu = sub;
    engine::SceneObject* bar = Node(engine, sub, "SubMenuBar", {{0.5f, 0.0f}, {0.0f, 70.0f}, {1080.0f, 140.0f}});
    const char* titles[] = {"Правила", "О проекте", "Визор", "Интерфейс"};
    const char* names[] = {"Button_Rules", "Button_AppDescription", "Button_ManualVisor", "Button_ManualInterface"};
    Selectors(engine, bar, "SubMenuSelector_", titles,
              {Call(&manager, &M::ShowRules), Call(&manager, &M::ShowAppDescription), Call(&manager, &M::ShowManualVisor),
               Call(&manager, &M::ShowManualInterface)},
              manager.SubMenuSelectors, names, 0.5f);
    // Makes an empty page that is hidden at once, before its content is added. Callers therefore
    // add children and components to an inactive object.
    auto page = [&](const char* name) {
        engine::SceneObject* object = FullNode(engine, sub, name);
        // The top edge is moved down by 160: the tab bar takes 0 to 140, and 20 is left as a gap.
        object->GetComponent<engine::UiRect>()->SetOffsets({0.0f, 160.0f}, {0.0f, 0.0f});
        Hide(object);
        return object;
    };
    engine::SceneObject* rules = page("WiRules");
    Label(engine, rules, "Rules_Text",
          "Пройдите маршрут гонки, входите в зоны, сражайтесь с боссами щитом и прицелом, собирайте кристаллы. "
          "Очки дают пройденное расстояние, время и победы. Побеждает тот, у кого больше очков к концу гонки.",
          {{0.5f, 0.0f}, {0.0f, 300.0f}, {940.0f, 500.0f}}, 38.0f, kWhite, engine::TextAlign::UpperLeft);
    engine::SceneObject* description = page("WiAppDescription");
    Label(engine, description, "AppDescription_Text",
          "ORVEL — гонка дополненной реальности: карта ведёт по настоящему маршруту, а камера показывает зону на земле.",
          {{0.5f, 0.0f}, {0.0f, 200.0f}, {940.0f, 300.0f}}, 38.0f, kWhite, engine::TextAlign::UpperLeft);
    // The comic gets its own node below the text because ManualPage lays things out from the top
    // of the object it is given. The node starts at 280, inside the text's box that ends at 350,
    // but its picture begins 160 lower, at 440.
    engine::SceneObject* comics = Node(engine, description, "Comics", {{0.5f, 0.0f}, {0.0f, 900.0f}, {1000.0f, 1240.0f}});
    // The pictures are set on the returned component, since ManualPage passes its own pictures
    // argument on only to StepManual types.
    ManualPage<frontend::ButtonComics>(engine, comics, "Comics", {}, false)->StepImages = ComicsPictures();
    engine::SceneObject* visor = page("WiManualVisor");
    ManualPage<frontend::VizorManualController>(
        engine, visor, "Visor",
        {"Нажмите кнопку камеры, когда войдёте в зону.", "Наведите прицел на землю и дождитесь, пока зона встанет на место.",
         "Атакуйте босса прицелом, защищайтесь щитом."},
        true, VisorManualPictures());
    // Skipping a manual leaves it for the help's first page (hiding its steps would blank the page).
    MakeButton(engine, visor, "Visor_Button_Skip", "Пропустить", {{0.5f, 0.0f}, {-200.0f, 1110.0f}, {360.0f, 110.0f}},
               Call(&manager, &M::ShowRules), kMuted);
    engine::SceneObject* interface_page = page("WiManualInterface");
    ManualPage<frontend::InaterfaceManualController>(
        engine, interface_page, "Interface",
        {"Сверху — здоровье и кристаллы.", "Внизу — кнопки действий: атака, щит, лечение, сбор.",
         "Часы показывают, сколько осталось до конца гонки."},
        false, InterfaceManualPictures());
    MakeButton(engine, interface_page, "Interface_Button_Skip", "Пропустить", {{0.5f, 0.0f}, {-200.0f, 1110.0f}, {360.0f, 110.0f}},
               Call(&manager, &M::ShowRules), kMuted);
    manager.WiRules = rules;
    manager.WiAppDescription = description;
    manager.WiManualVisor = visor;
    manager.WiManualInterface = interface_page;
    Hide(sub);
}

// Stacks the tab from the top: title 20 to 120, selector strip 120 to 160, card container 160 to
// 1160, previous and next buttons 1185 to 1295, training button 1325 to 1435.
void RacesTab(engine::Engine& engine, engine::SceneObject* area, M& manager) {
    engine::SceneObject* races = FullNode(engine, area, "WiRaces");
    manager.WiRaces = races;
    engine::SceneObject* all = FullNode(engine, races, "WiAllRaces");
    manager.WiAllRaces = all;
    Label(engine, all, "Races_Title", "Гонки", {{0.5f, 0.0f}, {0.0f, 70.0f}, {900.0f, 100.0f}}, 60.0f, kAccent);
    engine::SceneObject* container = Node(engine, all, "RaceContainer", {{0.5f, 0.0f}, {0.0f, 660.0f}, {1000.0f, 1000.0f}});
    manager.RaceContainer = container;
    engine::Button* previous = MakeButton(engine, all, "Button_Previous_Race", "<",
                                          {{0.5f, 0.0f}, {-265.0f, 1240.0f}, {490.0f, 110.0f}}, Call(&manager, &M::PreviousRace));
    engine::Button* next = MakeButton(engine, all, "Button_Next_Race", ">", {{0.5f, 0.0f}, {265.0f, 1240.0f}, {490.0f, 110.0f}},
                                      Call(&manager, &M::NextRace));
    // The rename has to come before the lookups by the new names below. It relies on MakeButton
    // naming its caption child "Label"; FindChild's result is used unchecked, so another name
    // there would break this.
    previous->Object().FindChild("Label")->SetName("LeftSelectButtonText");
    next->Object().FindChild("Label")->SetName("RightSelectButtonText");
    manager.LeftSelectButtonText = previous->Object().FindChild("LeftSelectButtonText")->GetComponent<engine::Text>();
    manager.RightSelectButtonText = next->Object().FindChild("RightSelectButtonText")->GetComponent<engine::Text>();
    manager.LeftSelectButtonText->font_size = manager.RightSelectButtonText->font_size = 32.0f;
    engine::SceneObject* strip = Node(engine, all, "ButoonRaceSelectContainer", {{0.5f, 0.0f}, {0.0f, 140.0f}, {1000.0f, 40.0f}});
    strip->AddComponent<engine::HorizontalLayout>()->spacing = 10.0f;
    manager.ButoonRaceSelectContainer = strip;
    manager.Button_Train = MakeButton(engine, all, "Button_Train", "Тренировка", {{0.5f, 0.0f}, {0.0f, 1380.0f}, {640.0f, 110.0f}},
                                      Call(&manager, &M::ButtonTrainClick), kMuted);
    manager.RaceInfoTemplate = RaceCardTemplate();
    manager.DefaultInfoTexture = Solid(0x2b3040ffu, "DefaultInfoTexture");
    // Only the outer object is hidden. WiAllRaces stays active inside it, so activating WiRaces is
    // enough to show the list.
    Hide(races);
}

void RatingAndProfileTabs(engine::Engine& engine, engine::SceneObject* area, M& manager) {
    engine::SceneObject* rating = FullNode(engine, area, "WiRating");
    manager.WiRating = rating;
    Label(engine, rating, "Rating_Title", "Рейтинг", {{0.5f, 0.0f}, {0.0f, 70.0f}, {900.0f, 100.0f}}, 60.0f, kAccent);
    engine::SceneObject* view = Node(engine, rating, "RatingView", {{0.5f, 0.0f}, {0.0f, 820.0f}, {1000.0f, 1400.0f}});
    // Starts with zero height; the layout grows it to fit the rows.
    engine::SceneObject* rows = Node(engine, view, "UserRatingContainer", {{0.5f, 0.0f}, {0.0f, 0.0f}, {1000.0f, 0.0f}});
    auto* rows_rect = rows->GetComponent<engine::UiRect>();
    // With the pivot on its top edge the list grows downwards from the top of the view. A centred
    // pivot would push half of the growth above the view, where the first rows would be out of
    // sight.
    rows_rect->pivot = {0.5f, 0.0f};
    auto* layout = rows->AddComponent<engine::VerticalLayout>();
    layout->spacing = 8.0f;
    layout->control_child_width = true;
    layout->fit_to_content = true;
    view->AddComponent<engine::ScrollView>()->content = rows_rect;
    auto* rating_ui = rating->AddComponent<frontend::RatingUI>();
    rating_ui->UserRatingContainer = rows;
    rating_ui->RowTemplate = RatingRowTemplate();
    engine::Text* empty = Label(engine, rating, "RatingEmpty", "Результатов пока нет: рейтинг появится после первой гонки",
                                {{0.5f, 0.0f}, {0.0f, 400.0f}, {900.0f, 200.0f}}, 40.0f, kMuted);
    // The notice lies outside the scrolled list, so it is not laid out as a row. It starts hidden,
    // and RatingUI holds the ref needed to show it.
    rating_ui->EmptyRatingText = &empty->Object();
    Hide(&empty->Object());
    manager.ratingUI = rating_ui;
    Hide(rating);

    engine::SceneObject* profile = FullNode(engine, area, "WiProfile");
    manager.WiProfile = profile;
    Label(engine, profile, "Profile_Title", "Профиль", {{0.5f, 0.0f}, {0.0f, 70.0f}, {900.0f, 100.0f}}, 60.0f, kAccent);
    Label(engine, profile, "Profile_Name_Caption", "Имя", {{0.5f, 0.0f}, {0.0f, 300.0f}, {900.0f, 60.0f}}, 34.0f, kMuted);
    manager.UserNameText = Label(engine, profile, "UserNameText", "", {{0.5f, 0.0f}, {0.0f, 380.0f}, {900.0f, 90.0f}}, 48.0f);
    Label(engine, profile, "Profile_City_Caption", "Город", {{0.5f, 0.0f}, {0.0f, 520.0f}, {900.0f, 60.0f}}, 34.0f, kMuted);
    manager.UsetCityText = Label(engine, profile, "UsetCityText", "", {{0.5f, 0.0f}, {0.0f, 600.0f}, {900.0f, 90.0f}}, 48.0f);
    MakeButton(engine, profile, "Button_Test", "Проверка связи", {{0.5f, 0.0f}, {0.0f, 800.0f}, {640.0f, 110.0f}},
               Call(&manager, &M::sendtest), kMuted);
    // This button and the world editor button start hidden, and the manager holds their objects.
    // Positions are fixed rather than laid out, so showing one without the other leaves a gap but
    // moves nothing.
    engine::Button* console = MakeButton(engine, profile, "Button_Admin_Console", "Консоль администратора",
                                         {{0.5f, 0.0f}, {0.0f, 960.0f}, {640.0f, 110.0f}},
                                         Call(&manager, &M::ButtonAdminConsoleClick));
    manager.Button_Admin_Console = &console->Object();
    Hide(&console->Object());
    engine::Button* editor = MakeButton(engine, profile, "Button_World_Editor", "Редактор миров",
                                        {{0.5f, 0.0f}, {0.0f, 1100.0f}, {640.0f, 110.0f}},
                                        Call(&manager, &M::ButtonWorldEditorClick));
    manager.Button_World_Editor = &editor->Object();
    Hide(&editor->Object());
    Hide(profile);
}

// The tab pages all fill the same area and overlap, so just one should be active at a time. Each
// tab builder hides its own page, and the menu as a whole is hidden at the end.
void MainMenu(engine::Engine& engine, engine::SceneObject* canvas, M& manager) {
    engine::SceneObject* menu = FullNode(engine, canvas, "MainUserMenu");
    AddImage(*menu, kInk);
    manager.MainUserMenu = menu;
    engine::SceneObject* area = FullNode(engine, menu, "MainMenuArea");
    // Keeps the lower 150 free for the tab bar, which is 150 high with its centre 75 above the
    // bottom. The two values have to change together, or pages would run under the bar.
    area->GetComponent<engine::UiRect>()->SetOffsets({0.0f, 0.0f}, {0.0f, -150.0f});
    RacesTab(engine, area, manager);
    RatingAndProfileTabs(engine, area, manager);
    HelpMenu(engine, area, manager);
    engine::SceneObject* bar = Node(engine, menu, "MainMenuBar", {{0.5f, 1.0f}, {0.0f, -75.0f}, {1080.0f, 150.0f}});
    AddImage(*bar, {0.10f, 0.11f, 0.15f, 1.0f});
    const char* titles[] = {"Гонки", "Рейтинг", "Профиль", "Помощь"};
    const char* names[] = {"Button_Races", "Button_Rating", "Button_Profile", "Button_Help"};
    // Handlers, titles and names share one order, and it is also the index order of
    // MainMenuSelectors: races 0, rating 1, profile 2, help 3.
    Selectors(engine, bar, "MainMenuSelector_", titles,
              {Call(&manager, &M::ShowWiRaces), Call(&manager, &M::ShowWiRating), Call(&manager, &M::ShowWiProfile),
               Call(&manager, &M::ShowHelp)},
              manager.MainMenuSelectors, names, 0.5f);
    Hide(menu);
}

// RaceDetailUI sits on the window object and receives refs to every part it fills in. Texts start
// empty; the captions beside them are fixed and are not stored.
void RaceDetailWindow(engine::Engine& engine, engine::SceneObject* canvas, M& manager) {
    engine::SceneObject* window = Window(engine, canvas, "WiRaceDetail", "Гонка", {{0.5f, 0.5f}, {0.0f, 0.0f}, {1040.0f, 1880.0f}});
    manager.WiRaceDetail = window;
    auto* detail = window->AddComponent<frontend::RaceDetailUI>();
    manager.RaceDetailComponent = detail;
    detail->RaceTitle = Label(engine, window, "RaceTitle", "", {{0.5f, 0.0f}, {0.0f, 170.0f}, {960.0f, 90.0f}}, 54.0f, kAccent);
    detail->MapPicture = AddImage(*Node(engine, window, "MapPicture", {{0.5f, 0.0f}, {0.0f, 520.0f}, {960.0f, 560.0f}}), kWhite);
    struct Row {
        engine::Ref<engine::Text>* slot;
        const char* name;
        const char* caption;
    };
    // Each row gives a caption on the left and a value on the right. The value goes into the slot,
    // so a new detail needs a row here and a field in RaceDetailUI.
    const Row rows[] = {
        {&detail->RaceDate, "RaceDate", "Дата"},
        {&detail->RaceStartTime, "RaceStartTime", "Старт"},
        {&detail->RaceLocation, "RaceLocation", "Место"},
        {&detail->RaceWinnerSlots, "RaceWinnerSlots", "Призовых мест"},
        {&detail->RacePrizeFond, "RacePrizeFond", "Призовой фонд"},
        {&detail->RaceDistance, "RaceDistance", "Дистанция"},
        {&detail->RaceMaterials, "RaceMaterials", "Материалы"},
    };
    // Seven rows at a step of 80 have centres from 860 to 1340. The first begins at 825, below the
    // map that ends at 800, and the last ends at 1375, above the checkpoints at 1405; an eighth
    // row would overlap them.
    float y = 860.0f;
    for (const Row& row : rows) {
        Label(engine, window, std::string(row.name) + "_Caption", row.caption, {{0.0f, 0.0f}, {250.0f, y}, {420.0f, 70.0f}}, 36.0f,
              kMuted, engine::TextAlign::MiddleLeft);
        *row.slot = Label(engine, window, row.name, "", {{1.0f, 0.0f}, {-290.0f, y}, {520.0f, 70.0f}}, 38.0f, kWhite,
                          engine::TextAlign::MiddleRight);
        y += 80.0f;
    }
    engine::SceneObject* checkpoints = Node(engine, window, "CheckPointsContainer", {{0.5f, 0.0f}, {0.0f, 1520.0f}, {960.0f, 230.0f}});
    auto* grid = checkpoints->AddComponent<engine::GridLayout>();
    // Seven cells fit across the 960-wide container: 7 × 120 + 6 × 12 = 912, while eight would
    // need 1044. Two rows take 212 of the 230 in height, so more than 14 checkpoints would not
    // fit.
    grid->cell_size = {120.0f, 100.0f};
    grid->spacing = {12.0f, 12.0f};
    detail->CheckPointsContainer = checkpoints;
    detail->CheckPointButtonTemplate = CheckPointButtonTemplate();
    // Play and buy share one rectangle, and both are active when this returns. Whoever opens the
    // window has to leave only the fitting one active. Play is handled by the detail component,
    // buy by the manager.
    detail->ButtonPlay = &MakeButton(engine, window, "ButtonPlay", "Играть", {{0.5f, 1.0f}, {230.0f, -90.0f}, {420.0f, 110.0f}},
                                     Call(detail, &frontend::RaceDetailUI::ButtonPlayRaceClick), kAccent)->Object();
    detail->ButtonBuyRace = &MakeButton(engine, window, "ButtonBuyRace", "Купить", {{0.5f, 1.0f}, {230.0f, -90.0f}, {420.0f, 110.0f}},
                                        Call(&manager, &M::ButtonBuyRace), kAccent)->Object();
    // Goes through the manager's HideRaceDetail rather than CloseButton, so the manager takes part
    // in closing this window.
    MakeButton(engine, window, "Button_Close_RaceDetail", "Закрыть", {{0.5f, 1.0f}, {-230.0f, -90.0f}, {420.0f, 110.0f}},
               Call(&manager, &M::HideRaceDetail), kMuted);
    Hide(window);
}

void ZoneCardsWindow(engine::Engine& engine, engine::SceneObject* canvas, M& manager) {
    engine::SceneObject* window = FullNode(engine, canvas, "WiZoneCards");
    AddImage(*window, kInk);
    manager.WiZoneCards = window;
    engine::SceneObject* container = FullNode(engine, window, "ZoneCardsContainer");
    // The cards stop 150 above the bottom. The back button is 120 high with its centre at 75, so
    // it covers 15 to 135 and stays clear of them.
    container->GetComponent<engine::UiRect>()->SetOffsets({0.0f, 0.0f}, {0.0f, -150.0f});
    manager.ZoneCardsContainer = container;
    manager.ZoneCardTemplate = ZoneCardTemplate();
    manager.DefaultCardTexture = Solid(0x30384aFFu, "DefaultCardTexture");
    MakeButton(engine, window, "Button_Close_ZoneCards", "Назад", {{0.5f, 1.0f}, {0.0f, -75.0f}, {1040.0f, 120.0f}},
               Call(&manager, &M::HideZoneCards), kMuted);
    Hide(window);
}

// The window covers 700 to 1060 from the top, below the subtitle that ends at 600. As it is added
// after the menu and the other windows, it is drawn over them too.
void ConnectionNotice(engine::Engine& engine, engine::SceneObject* canvas, M& manager) {
    // Between the title and the title screen's buttons, clear of both.
    engine::SceneObject* notice = Window(engine, canvas, "WI_Error_Auto_Connection", "Нет связи",
                                         {{0.5f, 0.0f}, {0.0f, 880.0f}, {960.0f, 360.0f}});
    manager.Auto_Connection_Text = Label(engine, notice, "Auto_Connection_Text", "Нет связи с сервером. Подключаемся…",
                                         {{0.5f, 0.5f}, {0.0f, -10.0f}, {880.0f, 120.0f}}, 38.0f);
    MakeButton(engine, notice, "Button_Close_Auto_Connection", "OK", {{0.5f, 1.0f}, {0.0f, -70.0f}, {300.0f, 100.0f}},
               Call(&manager, &M::Hide_WI_Error_Auto_Connection));
    manager.WI_Error_Auto_Connection = notice;
    Hide(notice);
}

} // namespace

// The manager comes first because every builder writes refs into it and binds buttons to its
// methods. Reordering the builder calls changes which window covers which: login and registration
// must follow the menu, and the error panel stays last to lie above everything.
void BuildStartScene(engine::Engine& engine) {
    engine::SceneObject* manager_object = engine.CreateObject("Start_Scene_Manager");
    auto* manager = manager_object->AddComponent<Start_Scene_Manager>();
    SessionObjects(engine, *manager);

    engine::SceneObject* canvas = MakeCanvas(engine, "Start_Canvas", 0);
    // Always active, unlike the title screen's backgrounds, so the canvas has a backdrop even
    // while all of those are hidden.
    AddImage(*FullNode(engine, canvas, "Start_Background"), kInk);
    TitleScreen(engine, canvas, *manager);
    MainMenu(engine, canvas, *manager);
    LoginWindow(engine, canvas, *manager);
    RegistrationWindow(engine, canvas, *manager);
    RaceDetailWindow(engine, canvas, *manager);
    ZoneCardsWindow(engine, canvas, *manager);
    ConnectionNotice(engine, canvas, *manager);
    MakeErrorPanel(engine, canvas);
}

} // namespace orvel::content
