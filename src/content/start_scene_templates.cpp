// The front end's templates: race card, checkpoint button, zone card with its elements, rating
// row and the plain page dot.
#include "content/scene_parts.h"
#include "engine/ui_layout.h"
#include "engine/ui_scroll_view.h"
#include "frontend/race_ui.h"
#include "frontend/rating_ui.h"
#include "frontend/start_scene_manager.h"
#include "frontend/zone_card_ui.h"

namespace orvel::content {

namespace {

// Builds the front end's reusable pieces as engine::Template values, each a name plus a builder
// that receives a root object and adds rects, images and labels to it. Where a piece has live
// data, the builder also adds a frontend component and stores pointers to the new children in its
// fields, so the component needs no search by name; the labels it fills start empty. The zone card
// nests this scheme: its CheckPointUI holds a template for each kind of element next to the
// container object. Presses go to the card's own component or, through OnManager, to the current
// Start_Scene_Manager.
engine::Engine& E(engine::SceneObject& root) { return root.GetEngine(); }

// Gives the root its UiRect, so a builder that calls this must not add another. A colour with zero
// alpha means no image at all rather than an invisible one, which leaves the root free for an
// image added later, as the zone image segment does.
void SizeRoot(engine::SceneObject& root, glm::vec2 size, glm::vec4 color) {
    auto* rect = root.AddComponent<engine::UiRect>();
    rect->size_delta = size;
    if (color.a > 0.0f) AddImage(root, color);
}

// Captures only the method pointer and looks the manager up at the moment of the press. A card can
// therefore be built before the manager exists, and a press while there is none does nothing.
std::function<void()> OnManager(void (frontend::Start_Scene_Manager::*method)()) {
    return [method] {
        if (frontend::Start_Scene_Manager* manager = frontend::Start_Scene_Manager::Inst.Get()) (manager->*method)();
    };
}

// An element of the zone card: a block of the card's width and a fixed height.
void Element(engine::SceneObject& root, float height) { SizeRoot(root, {960.0f, height}, {0, 0, 0, 0}); }

// The builder keeps its own copies of caption and color, because it can run after the references
// passed in here have ended.
engine::Template ParameterBar(const std::string& name, const std::string& caption, glm::vec4 color) {
    return engine::Template(name, [caption, color](engine::SceneObject& root, const engine::Template&) {
        Element(root, 70.0f);
        Label(E(root), &root, "ParameterCaption", caption, {{0.0f, 0.5f}, {170.0f, 0.0f}, {320.0f, 60.0f}}, 34.0f, kWhite,
              engine::TextAlign::MiddleLeft);
        // Positions are centres measured from the anchor. In the 960 wide row the caption covers
        // 10 to 330 and the track, 300 in from the right edge, covers 380 to 940, so the two stay
        // apart.
        engine::SceneObject* track = Node(E(root), &root, "ParameterTrack", {{1.0f, 0.5f}, {-300.0f, 0.0f}, {560.0f, 30.0f}});
        AddImage(*track, {0.25f, 0.27f, 0.32f, 1.0f});
        engine::Image* fill = AddImage(*FullNode(E(root), track, "ParameterSlider"), color);
        // The level is shown by the filled share of the image, not by resizing it. Starting at 0
        // keeps the bar empty until a value is set.
        fill->type = engine::ImageType::Filled;
        fill->fill_method = engine::FillMethod::Horizontal;
        fill->SetFillAmount(0.0f);
        root.AddComponent<frontend::CheckPointParameterUI>()->ParameterSlider = fill;
    });
}

// Both kinds of text block share one layout; the flag only selects which component receives the
// two labels.
engine::Template TextBlock(const std::string& name, bool description, float height) {
    return engine::Template(name, [description, height](engine::SceneObject& root, const engine::Template&) {
        Element(root, height);
        engine::Text* caption = Label(E(root), &root, "SegmentCaption", "", {{0.5f, 0.0f}, {0.0f, 35.0f}, {920.0f, 60.0f}},
                                      38.0f, kAccent, engine::TextAlign::MiddleLeft);
        // The text takes what is left under the 70 high caption strip, and its centre is the
        // middle of that rest. For a height of 320 it is 250 high and centred at 195, covering 70
        // to 320. The height must be above 70 or nothing is left for it.
        engine::Text* text = Label(E(root), &root, "SegmentText", "",
                                   {{0.5f, 0.0f}, {0.0f, 70.0f + (height - 70.0f) / 2.0f}, {920.0f, height - 70.0f}}, 32.0f,
                                   kWhite, engine::TextAlign::UpperLeft);
        // The two components are separate types that happen to have the same field names, hence
        // the repeated assignments.
        if (description) {
            auto* ui = root.AddComponent<frontend::CheckPointDescriptionUI>();
            ui->SegmentCaption = caption;
            ui->SegmentText = text;
        } else {
            auto* ui = root.AddComponent<frontend::CheckPointTextSegmentUI>();
            ui->SegmentCaption = caption;
            ui->SegmentText = text;
        }
    });
}

} // namespace

// The card's bottom row has three candidates for the same space: the play and buy buttons have
// identical rects, and the construction marker spans -430 to 430, exactly the width from the left
// edge of the details button to the right edge of the other two. The builder leaves them all
// active; which ones show has to be settled through the object pointers stored in RaceInfoUI.
engine::Template RaceCardTemplate() {
    return engine::Template("RaceCard", [](engine::SceneObject& root, const engine::Template&) {
        auto* rect = root.AddComponent<engine::UiRect>();
        rect->FillParent();
        AddImage(root, {0.16f, 0.18f, 0.25f, 1.0f});
        engine::Engine& e = E(root);
        auto* card = root.AddComponent<frontend::RaceInfoUI>();
        card->RacePicture = AddImage(*Node(e, &root, "RacePicture", {{0.5f, 0.0f}, {0.0f, 330.0f}, {900.0f, 560.0f}}), kWhite);
        card->RaceTitle = Label(e, &root, "RaceTitle", "", {{0.5f, 0.0f}, {0.0f, 680.0f}, {900.0f, 90.0f}}, 54.0f, kAccent);
        card->RaceStartTime = Label(e, &root, "RaceStartTime", "", {{0.5f, 0.0f}, {0.0f, 770.0f}, {900.0f, 70.0f}}, 42.0f);
        // The field takes the button's scene object, not the Button component, while the press is
        // bound to this very card.
        card->RaceDeatils = &MakeButton(e, &root, "RaceDeatils", "Подробнее", {{0.5f, 1.0f}, {-230.0f, -100.0f}, {400.0f, 110.0f}},
                                        Call(card, &frontend::RaceInfoUI::ShowRaceDetailInfo))
                                 ->Object();
        card->ButtonPlayRace = &MakeButton(e, &root, "ButtonPlayRace", "Играть", {{0.5f, 1.0f}, {230.0f, -100.0f}, {400.0f, 110.0f}},
                                           Call(card, &frontend::RaceInfoUI::ButtonPlayRaceClick), kAccent)
                                    ->Object();
        // Buying goes to the manager instead of the card, so it follows OnManager's rule when no
        // manager exists.
        card->ButtonBuyRace = &MakeButton(e, &root, "ButtonBuyRace", "Купить", {{0.5f, 1.0f}, {230.0f, -100.0f}, {400.0f, 110.0f}},
                                          OnManager(&frontend::Start_Scene_Manager::ButtonBuyRace), kAccent)
                                   ->Object();
        engine::SceneObject* marker = Node(e, &root, "RaceUnderConstruction", {{0.5f, 1.0f}, {0.0f, -100.0f}, {860.0f, 110.0f}});
        AddImage(*marker, {0.45f, 0.35f, 0.10f, 1.0f});
        Label(e, marker, "RaceUnderConstruction_Text", "Гонка готовится", {{0.5f, 0.5f}, {0.0f, 0.0f}, {840.0f, 100.0f}});
        card->RaceUnderConstruction = marker;
    });
}

// Only the look is set up: the label has no text and the button no press handler, so both have to
// be supplied for each copy made from the template.
engine::Template CheckPointButtonTemplate() {
    return engine::Template("CheckPoint", [](engine::SceneObject& root, const engine::Template&) {
        SizeRoot(root, {120.0f, 100.0f}, kButton);
        root.AddComponent<engine::Button>();
        auto* label = FullNode(E(root), &root, "Label")->AddComponent<engine::Text>();
        label->color = kWhite;
        label->font_size = 38.0f;
        label->alignment = engine::TextAlign::MiddleCenter;
    });
}

engine::Template ZoneCardTemplate() {
    return engine::Template("ZoneCard", [](engine::SceneObject& root, const engine::Template&) {
        engine::Engine& e = E(root);
        auto* rect = root.AddComponent<engine::UiRect>();
        rect->FillParent();
        AddImage(root, {0.10f, 0.12f, 0.17f, 1.0f});
        engine::SceneObject* view = FullNode(e, &root, "ZoneCardView");
        // Lifts the view's lower edge by 160 to leave a strip for the close button, which is 110
        // high and centred 80 above the bottom, so it takes up 25 to 135 of that strip.
        view->GetComponent<engine::UiRect>()->SetOffsets({0.0f, 0.0f}, {0.0f, -160.0f});
        engine::SceneObject* content = Node(e, view, "ZoneElementsContainer", {{0.5f, 0.0f}, {0.0f, 0.0f}, {1000.0f, 1600.0f}});
        auto* content_rect = content->GetComponent<engine::UiRect>();
        // Replaces the fixed 1000 width given to Node: with the anchors at both sides, a
        // size_delta of 0 in x means exactly the parent's width. The pivot at the top edge makes a
        // change of height extend the content downwards instead of moving its start.
        content_rect->anchor_min = {0.0f, 0.0f};
        content_rect->anchor_max = {1.0f, 0.0f};
        content_rect->pivot = {0.5f, 0.0f};
        content_rect->size_delta = {0.0f, 1600.0f};
        auto* layout = content->AddComponent<engine::VerticalLayout>();
        // At a content width of 1000, the side paddings of 20 leave 960, the width that Element
        // gives its blocks. Change them together.
        layout->padding = {20.0f, 20.0f, 20.0f, 20.0f};
        layout->spacing = 0.0f;
        auto* scroll = view->AddComponent<engine::ScrollView>();
        scroll->content = content_rect;

        auto* card = root.AddComponent<frontend::CheckPointUI>();
        card->ZoneElementsContainer = content;
        // The element builders capture nothing from the card; they work on the element passed to
        // them, so each copy gets its own labels and component.
        card->NumberTemplate = engine::Template("ZoneNumber", [](engine::SceneObject& element, const engine::Template&) {
            Element(element, 110.0f);
            auto* ui = element.AddComponent<frontend::CheckPointNumberUI>();
            ui->CheckPointNumber = Label(E(element), &element, "CheckPointNumber", "", {{0.0f, 0.5f}, {330.0f, 0.0f}, {620.0f, 100.0f}},
                                         60.0f, kAccent, engine::TextAlign::MiddleLeft);
            ui->CheckPointType =
                AddImage(*Node(E(element), &element, "CheckPointType", {{1.0f, 0.5f}, {-70.0f, 0.0f}, {90.0f, 90.0f}}), kWhite);
            // Both pictures are created along with the element, and the image above starts without
            // either of them.
            ui->PeaceSprite = engine::MakeSolidPicture(4, 4, 0x3fbf5fffu, "PeaceSprite");
            ui->CombatSprite = engine::MakeSolidPicture(4, 4, 0xd03030ffu, "CombatSprite");
        });
        card->NameTemplate = engine::Template("ZoneName", [](engine::SceneObject& element, const engine::Template&) {
            Element(element, 90.0f);
            element.AddComponent<frontend::CheckPointNameUI>()->CheckPointName =
                Label(E(element), &element, "CheckPointName", "", {{0.5f, 0.5f}, {0.0f, 0.0f}, {920.0f, 80.0f}}, 46.0f, kWhite,
                      engine::TextAlign::MiddleLeft);
        });
        card->ParametersTemplate = engine::Template("ZoneParameters", [](engine::SceneObject& element, const engine::Template&) {
            // Starts with no height because the rows are not there yet; one bar of each kind would
            // need 3 x 70 = 210.
            Element(element, 0.0f);
            auto* layout_group = element.AddComponent<engine::VerticalLayout>();
            layout_group->control_child_width = true;
            element.AddComponent<frontend::CardSegmentAutoSize>();
            auto* ui = element.AddComponent<frontend::CheckPointParametersUI>();
            // The element is its own container, so bars put into it become direct children of the
            // object that has the VerticalLayout.
            ui->ParametersContainer = &element;
            ui->HelpTemplate = ParameterBar("HelpBar", "Помощь", {0.3f, 0.75f, 0.4f, 1.0f});
            ui->DangerTemplate = ParameterBar("DangerBar", "Опасность", {0.85f, 0.25f, 0.2f, 1.0f});
            ui->CrystallsTemplate = ParameterBar("CrystallsBar", "Кристаллы", {0.35f, 0.6f, 0.95f, 1.0f});
        });
        card->DescriptionTemplate = TextBlock("ZoneDescription", true, 320.0f);
        card->TextSegmentTemplate = TextBlock("ZoneTextSegment", false, 320.0f);
        card->ImageSegmentTemplate = engine::Template("ZoneImageSegment", [](engine::SceneObject& element, const engine::Template&) {
            Element(element, 400.0f);
            // The image sits on the element's root, which is possible because Element adds none
            // there.
            element.AddComponent<frontend::CheckPointImageSegmentUI>()->SegmentImage = AddImage(element, kWhite);
        });
        auto* resize = root.AddComponent<frontend::CardResizeUI>();
        // This is the same rect that the ScrollView scrolls; the two components must keep pointing
        // at one object.
        resize->Content = content_rect;
        // A child of the root rather than of the view, so it stays in place while the content
        // scrolls.
        MakeButton(e, &root, "Button_Close_ZoneCard", "Закрыть", {{0.5f, 1.0f}, {0.0f, -80.0f}, {420.0f, 110.0f}},
                   Call(card, &frontend::CheckPointUI::HideCheckPoint));
    });
}

// UserRatingUI receives the four labels of the row. Those on the left are placed by their centres:
// the place covers 10 to 110 and the name 120 to 540, so widening one means moving its neighbour.
engine::Template RatingRowTemplate() {
    return engine::Template("RatingRow", [](engine::SceneObject& root, const engine::Template&) {
        SizeRoot(root, {960.0f, 90.0f}, {0.16f, 0.18f, 0.25f, 1.0f});
        engine::Engine& e = E(root);
        auto* row = root.AddComponent<frontend::UserRatingUI>();
        row->UserPlace = Label(e, &root, "UserPlace", "", {{0.0f, 0.5f}, {60.0f, 0.0f}, {100.0f, 80.0f}}, 40.0f, kAccent);
        row->UserName = Label(e, &root, "UserName", "", {{0.0f, 0.5f}, {330.0f, 0.0f}, {420.0f, 80.0f}}, 36.0f, kWhite,
                              engine::TextAlign::MiddleLeft);
        row->Event = Label(e, &root, "Event", "", {{0.0f, 0.5f}, {700.0f, 0.0f}, {300.0f, 80.0f}}, 30.0f, kMuted,
                           engine::TextAlign::MiddleLeft);
        row->Points = Label(e, &root, "Points", "", {{1.0f, 0.5f}, {-70.0f, 0.0f}, {120.0f, 80.0f}}, 40.0f);
    });
}

// Needs no wiring: the dot has no label and no frontend component.
engine::Template EmptyDotTemplate() {
    return engine::Template("Dot", [](engine::SceneObject& root, const engine::Template&) {
        SizeRoot(root, {28.0f, 28.0f}, kMuted);
    });
}

} // namespace orvel::content
