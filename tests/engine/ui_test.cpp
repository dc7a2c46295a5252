// [Engine][UI] rectangles and layouts, rich text, controls and the script driver's calls.
#include "engine/engine.h"
#include "engine/ui_button.h"
#include "engine/ui_dropdown.h"
#include "engine/ui_slider.h"
#include "engine/ui_toggle.h"
#include "engine/ui_layout.h"
#include "engine/ui_query.h"
#include "engine/ui_scroll_view.h"
#include "engine/ui_system.h"
#include "engine/ui_text_field.h"

#include <gtest/gtest.h>

namespace orvel::engine {
namespace {

// googletest builds a new fixture for each test, so objects and listeners from one test can't
// reach another. A layout test builds a small tree under the canvas, ticks the engine and then
// reads canvas rectangles.
class UiTest : public ::testing::Test {
protected:
    UiTest() {
        canvas_object = engine.CreateObject("Canvas");
        canvas = canvas_object->AddComponent<Canvas>();
        canvas->reference_resolution = {1000, 2000};
    }
    // Leaves anchors and position at their defaults, which centre the element in its parent:
    // directly under the canvas that is (500, 1000). Tests that need another place set it
    // afterwards.
    SceneObject* Element(const char* name, SceneObject* parent, glm::vec2 size) {
        SceneObject* object = engine.CreateObject(name, parent);
        object->AddComponent<UiRect>(size);
        return object;
    }
    Engine engine;
    SceneObject* canvas_object;
    Canvas* canvas;
};

// Reads the rectangle of the last layout pass, so tick after changing a size, a position or a
// layout setting. The position is the top-left corner, with y growing downwards.
void ExpectRect(const UiRect& rect, glm::vec2 position, glm::vec2 size) {
    EXPECT_NEAR(rect.CanvasRect().position.x, position.x, 1e-3f);
    EXPECT_NEAR(rect.CanvasRect().position.y, position.y, 1e-3f);
    EXPECT_NEAR(rect.CanvasRect().size.x, size.x, 1e-3f);
    EXPECT_NEAR(rect.CanvasRect().size.y, size.y, 1e-3f);
}

TEST_F(UiTest, AVerticalLayoutWithPaddingStacksShownChildrenFromTheTop) {
    SceneObject* list = Element("List", canvas_object, {400, 1000});
    list->GetComponent<UiRect>()->SetAnchoredBox({0, 0}, {200, 500}, {400, 1000}); // centre at 200,500
    auto* layout = list->AddComponent<VerticalLayout>();
    // The order is left, right, top, bottom: the first child lands at (10, 30), and the controlled
    // width below is 400 - 10 - 20 = 370.
    layout->padding = {10, 20, 30, 40};
    layout->spacing = 5;
    auto* first = Element("first", list, {100, 50})->GetComponent<UiRect>();
    auto* hidden = Element("hidden", list, {100, 70});
    hidden->SetActive(false);
    auto* second = Element("second", list, {200, 60})->GetComponent<UiRect>();
    auto* free_child = Element("free", list, {10, 10})->GetComponent<UiRect>();
    free_child->ignore_layout = true;
    engine.Tick(0.016f);

    ExpectRect(*list->GetComponent<UiRect>(), {0, 0}, {400, 1000});
    ExpectRect(*first, {10, 30}, {100, 50});
    ExpectRect(*second, {10, 85}, {200, 60}); // 30 + 50 + 5, the hidden child takes no room
    ExpectRect(*free_child, {195, 495}, {10, 10}); // centred by its own anchors

    layout->control_child_width = true;
    // The whole block now rests on the bottom padding. It is 50 + 5 + 60 = 115 high and ends at
    // 960, which puts its last child at 900.
    layout->child_alignment = TextAlign::LowerLeft;
    engine.Tick(0.016f);
    ExpectRect(*second, {10, 1000 - 40 - 60}, {370, 60});
}

TEST_F(UiTest, GridAndHorizontalLayoutsPlaceCellsAndFitToContentSizesAScrollContent) {
    SceneObject* grid_object = Element("Grid", canvas_object, {0, 0});
    grid_object->GetComponent<UiRect>()->SetAnchoredBox({0, 0}, {150, 0}, {300, 0});
    // Pins the top edge, so the height found from the content grows downwards from y = 0. With a
    // centred pivot the 170 units would spread both ways and the grid would start at -85.
    grid_object->GetComponent<UiRect>()->pivot = {0.5f, 0.0f};
    auto* grid = grid_object->AddComponent<GridLayout>();
    grid->cell_size = {100, 50};
    grid->spacing = {10, 10};
    grid->fit_to_content = true;
    std::vector<UiRect*> cells;
    for (int i = 0; i < 5; ++i) cells.push_back(Element("cell", grid_object, {1, 1})->GetComponent<UiRect>());
    engine.Tick(0.016f);
    EXPECT_EQ(grid->Columns(300), 2) << "(300 + 10) / 110 columns fit";
    // Cells fill row by row: index 3 is row 1, column 1, so x = 100 + 10 and y = 50 + 10.
    ExpectRect(*cells[3], {110, 60}, {100, 50});
    // Five cells in two columns give 3 * 50 + 2 * 10 = 170; the width stays as set.
    ExpectRect(*grid_object->GetComponent<UiRect>(), {0, 0}, {300, 170}); // three rows

    SceneObject* row = Element("Row", canvas_object, {500, 100});
    auto* horizontal = row->AddComponent<HorizontalLayout>();
    horizontal->spacing = 20;
    horizontal->child_alignment = TextAlign::MiddleCenter;
    auto* a = Element("a", row, {100, 40})->GetComponent<UiRect>();
    auto* b = Element("b", row, {200, 80})->GetComponent<UiRect>();
    engine.Tick(0.016f);
    // Row is centred at (500, 1000): spans 250..750 and 950..1050; the block of 320 is centred.
    ExpectRect(*a, {340, 980}, {100, 40});
    // 340 + 100 + 20 = 460. Across the row each child is centred by its own height, hence the
    // different y values.
    ExpectRect(*b, {460, 960}, {200, 80});
}

// Content 1000 high in a view of 300 can travel 700. A normalised y of 0 shows its bottom and 1
// its top, the reverse of canvas y.
TEST_F(UiTest, AScrollViewMovesItsContentByTheNormalisedPosition) {
    SceneObject* view = Element("Chat_Scroll", canvas_object, {400, 300});
    auto* scroll = view->AddComponent<ScrollView>();
    SceneObject* content = Element("Content", view, {400, 1000});
    content->GetComponent<UiRect>()->SetAnchoredBox({0, 0}, {200, 500}, {400, 1000});
    scroll->content = Ref<UiRect>(content->GetComponent<UiRect>());
    engine.Tick(0.016f);
    const float view_top = view->GetComponent<UiRect>()->CanvasRect().position.y;
    EXPECT_NEAR(content->GetComponent<UiRect>()->CanvasRect().position.y, view_top, 1e-3f) << "starts at the top";
    scroll->SetNormalizedPosition({0, 0}); // the bottom
    engine.Tick(0.016f);
    EXPECT_NEAR(content->GetComponent<UiRect>()->CanvasRect().position.y, view_top - 700.0f, 1e-3f);
}

// The row lies at 800..900 of the content while the viewport shows 0..300. Scrolling to the bottom
// lifts the content by 700 and brings the row to 100..200, so the press point has to be worked out
// again.
TEST_F(UiTest, ARowScrolledOutOfTheViewportCannotBePressed) {
    SceneObject* view = Element("List_Scroll", canvas_object, {400, 300});
    view->GetComponent<UiRect>()->SetAnchoredBox({0, 0}, {200, 150}, {400, 300}); // rows 0..300 of the canvas
    auto* scroll = view->AddComponent<ScrollView>();
    SceneObject* content = Element("Content", view, {400, 1000});
    content->GetComponent<UiRect>()->SetAnchoredBox({0, 0}, {200, 500}, {400, 1000});
    scroll->content = Ref<UiRect>(content->GetComponent<UiRect>());
    SceneObject* row = Element("Row", content, {400, 100});
    row->GetComponent<UiRect>()->SetAnchoredBox({0, 0}, {200, 850}, {400, 100}); // below the viewport
    row->AddComponent<Image>();
    int clicks = 0;
    row->AddComponent<Button>()->on_click.AddListener([&] { ++clicks; });
    engine.Screen() = {1000, 2000};
    engine.Tick(0.016f);
    const glm::vec2 at = engine.Ui().CanvasToScreen(*canvas, row->GetComponent<UiRect>()->CanvasRect().Center());
    EXPECT_EQ(engine.Ui().PressAt(at), nullptr) << "the row is outside the viewport";
    EXPECT_EQ(clicks, 0);
    scroll->SetNormalizedPosition({0, 0}); // scrolled to the bottom: the row comes into view
    engine.Tick(0.016f);
    const glm::vec2 now = engine.Ui().CanvasToScreen(*canvas, row->GetComponent<UiRect>()->CanvasRect().Center());
    EXPECT_EQ(engine.Ui().PressAt(now), row);
    EXPECT_EQ(clicks, 1);
}

// CanvasRect is the laid-out box without scale, while HitTest and ShownRect must follow the drawn
// one. A half width of 100 grown by 1.3 is 130, so 125 hits and 135 misses. Scales of parents
// count too: in a strip grown 2 the button reaches 200.
TEST_F(UiTest, AScaledElementIsHitWhereItIsDrawnScaledAboutItsPivot) {
    struct Case {
        const char* name;
        glm::vec2 pivot;   // of the button
        float own, parent; // scales of the button and of the strip around it
        float dx;          // the point's distance right of the button's laid-out centre (half width 100)
        bool hit;
    };
    const Case cases[] = {
        {"grown 1.3, just outside its laid-out edge", {0.5f, 0.5f}, 1.3f, 1.0f, 125, true},
        {"grown 1.3, outside the grown edge", {0.5f, 0.5f}, 1.3f, 1.0f, 135, false},
        {"shrunk 0.5, inside its laid-out edge", {0.5f, 0.5f}, 0.5f, 1.0f, 75, false},
        {"in a strip grown 2", {0.5f, 0.5f}, 1.0f, 2.0f, 150, true},
        {"grown 2 about its left edge, past the right", {0.0f, 0.5f}, 2.0f, 1.0f, 250, true},
        {"grown 2 about its left edge, left of it", {0.0f, 0.5f}, 2.0f, 1.0f, -150, false},
    };
    SceneObject* strip = Element("Race_Strip", canvas_object, {600, 100});
    SceneObject* button = Element("Race_1", strip, {200, 100});
    button->AddComponent<Image>();
    for (const Case& c : cases) {
        button->GetComponent<UiRect>()->pivot = c.pivot;
        // Changing the pivot alone would shift the box; a pivot x of 0 needs -100 to keep it
        // centred in the strip. Doubled about that left edge, the button spans -100..300 from its
        // laid-out centre, so 250 hits and -150 misses. Doubling about the middle would reverse
        // both results.
        button->GetComponent<UiRect>()->anchored_position = {(c.pivot.x - 0.5f) * 200.0f, 0.0f}; // same place
        button->SetLocalScale(glm::vec3(c.own));
        strip->SetLocalScale(glm::vec3(c.parent));
        engine.Tick(0.016f);
        const glm::vec2 point = button->GetComponent<UiRect>()->CanvasRect().Center() + glm::vec2(c.dx, 0.0f);
        EXPECT_EQ(engine.Ui().HitTest(*canvas, point) == button, c.hit) << c.name;
        EXPECT_EQ(ShownRect(*button->GetComponent<UiRect>()).Contains(point), c.hit) << c.name << " (hover)";
    }

    // A slider takes its value across its drawn width.
    SceneObject* bar = Element("Volume", canvas_object, {400, 40});
    bar->AddComponent<Image>();
    auto* slider = bar->AddComponent<Slider>();
    bar->SetLocalScale(glm::vec3(0.5f));
    engine.Tick(0.016f);
    const Rect laid_out = bar->GetComponent<UiRect>()->CanvasRect();
    // The bar is drawn 200 wide, so the point is 100 + 99 = 199 along it and 199 / 200 = 0.995. On
    // the laid-out width it would be 299 / 400.
    ASSERT_TRUE(engine.Ui().Press(*bar, laid_out.Center() + glm::vec2(99.0f, 0.0f)));
    EXPECT_NEAR(slider->Value(), 0.995f, 1e-3f) << "at the drawn right end, not three quarters along";
}

// Bold tags that find a partner vanish into the runs' weight, and neighbouring text of the same
// weight is joined into one run.
TEST(RichTextTest, BoldTagsMakeBoldRunsAndUnmatchedTagsStayLiteral) {
    EXPECT_EQ(ParseRichText("<b>Ошибка</b>\n\nПроверьте"),
              (std::vector<TextRun>{{"Ошибка", true}, {"\n\nПроверьте", false}}));
    // The inner pair adds nothing to text that is already bold, so the letters form one run, not
    // two.
    EXPECT_EQ(ParseRichText("a <b>b <b>c</b></b> d"),
              (std::vector<TextRun>{{"a ", false}, {"b c", true}, {" d", false}}));
    EXPECT_EQ(StripRichText("1 < 2 <b>and</b> </b> <b>open"), "1 < 2 and </b> <b>open");
}

// Click goes straight to the object and tells whether the press was taken, so the first part needs
// neither an image nor a layout pass.
TEST_F(UiTest, AButtonRunsItsHandlersOnlyWhileInteractableAndShown) {
    SceneObject* object = Element("Button_Enter", canvas_object, {200, 80});
    auto* button = object->AddComponent<Button>();
    int clicks = 0;
    button->on_click.AddListener([&] { ++clicks; });
    EXPECT_TRUE(Click(*object));
    button->interactable = false;
    EXPECT_FALSE(Click(*object));
    button->interactable = true;
    // Hides the parent while the button itself stays active: ancestors count as well.
    canvas_object->SetActive(false);
    EXPECT_FALSE(Click(*object));
    EXPECT_FALSE(IsShown(*object));
    canvas_object->SetActive(true);
    EXPECT_EQ(clicks, 1);

    // A press at the button's screen point reaches the same handler through its image.
    object->AddComponent<Image>();
    // Half the reference size on both axes, so the button's centre at (500, 1000) becomes (250,
    // 500) on the screen. Unconverted, the point would fall on the screen's corner.
    engine.Screen() = {500, 1000};
    engine.Tick(0.016f);
    const glm::vec2 centre = engine.Ui().CanvasToScreen(*canvas, object->GetComponent<UiRect>()->CanvasRect().Center());
    EXPECT_EQ(engine.Ui().PressAt(centre), object);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(engine.Ui().PressAt({1, 1}), nullptr);
}

TEST_F(UiTest, ATextFieldShowsItsPlaceholderWhileEmptyAndReportsEachEdit) {
    SceneObject* object = Element("InputLoginAutorization", canvas_object, {400, 80});
    auto* shown = engine.CreateObject("Text", object)->AddComponent<Text>();
    auto* hint = engine.CreateObject("Placeholder", object)->AddComponent<Text>("E-mail");
    auto* field = object->AddComponent<TextField>();
    field->text_component = Ref<Text>(shown);
    field->placeholder = Ref<Text>(hint);
    field->character_limit = 6;
    // Refreshes the hint once both references are set, and before the listeners exist, so it adds
    // no entry to the edits.
    field->SetTextWithoutNotify("");
    std::vector<std::string> edits;
    std::string ended;
    field->on_value_changed.AddListener([&](const std::string& text) { edits.push_back(text); });
    field->on_end_edit.AddListener([&](const std::string& text) { ended = text; });
    EXPECT_TRUE(hint->Enabled());

    // The last letter takes two bytes in UTF-8, so typing byte by byte would report a broken
    // string in between.
    ASSERT_TRUE(TypeText(*engine.FindObject("InputLoginAutorization"), "abц"));
    EXPECT_EQ(edits, (std::vector<std::string>{"a", "ab", "abц"}));
    EXPECT_EQ(ended, "abц");
    EXPECT_FALSE(hint->Enabled());
    EXPECT_EQ(VisibleText(*object), "abц");
    field->SetText("long text");
    EXPECT_EQ(field->GetText(), "long t") << "cut at the character limit";
    field->content_type = ContentType::Password;
    // Six letters in twelve bytes: both the limit and the asterisks count characters, so the text
    // fits exactly and gives six.
    field->SetText("пароль");
    EXPECT_EQ(shown->text, "******");
    hint->color = {1, 0, 0, 1}; // a missing field: the placeholder turns red, the text stays
    field->SetText("");
    EXPECT_TRUE(hint->Enabled());
}

// Values out of range are pulled to the nearest end rather than refused, and the slider's listener
// and the drop-down's caption get the corrected value.
TEST_F(UiTest, SlidersTogglesAndDropDownsClampAndNotify) {
    auto* slider = canvas_object->AddComponent<Slider>();
    // Lies outside the slider's range, so a listener that isn't called shows up.
    float last = -1.0f;
    slider->on_value_changed.AddListener([&](float v) { last = v; });
    slider->SetValue(1.5f);
    EXPECT_FLOAT_EQ(slider->Value(), 1.0f);
    EXPECT_FLOAT_EQ(last, 1.0f);

    auto* toggle = canvas_object->AddComponent<Toggle>();
    EXPECT_TRUE(toggle->Press());
    EXPECT_TRUE(toggle->IsOn());

    SceneObject* caption = Element("Label", canvas_object, {100, 20});
    auto* label = caption->AddComponent<Text>();
    auto* dropdown = canvas_object->AddComponent<Dropdown>();
    dropdown->caption_text = Ref<Text>(label);
    dropdown->AddOptions({"01", "02", "03"});
    dropdown->SetValue(7);
    EXPECT_EQ(dropdown->Value(), 2);
    EXPECT_EQ(label->text, "03");
    EXPECT_EQ(VisibleText(*caption), "03");

    auto* image = canvas_object->AddComponent<Image>();
    image->SetFillAmount(0.45f / 0.9f);
    EXPECT_FLOAT_EQ(image->FillAmount(), 0.5f);
    image->SetFillAmount(1.2f / 0.9f);
    EXPECT_FLOAT_EQ(image->FillAmount(), 1.0f);
}

} // namespace
} // namespace orvel::engine
