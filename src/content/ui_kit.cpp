/*
 * Builds UI elements by layering components on two placing helpers: Node for a box of fixed size
 * and FullNode for one that fills its parent. The label, button, field and window builders start
 * from Node, then add images, texts and behaviour. They hand back the object or component that the
 * caller is likely to configure further, and keep no state between calls.
 */
#include "content/ui_kit.h"

namespace orvel::content {

engine::SceneObject* Node(engine::Engine& engine, engine::SceneObject* parent, const std::string& name, Box box) {
    engine::SceneObject* object = engine.CreateObject(name, parent);
    auto* rect = object->AddComponent<engine::UiRect>();
    // With both anchors on one point the element does not stretch with its parent, so size_delta
    // is its size itself.
    rect->anchor_min = rect->anchor_max = box.anchor;
    rect->pivot = {0.5f, 0.5f};
    rect->anchored_position = box.position;
    rect->size_delta = box.size;
    return object;
}

engine::SceneObject* FullNode(engine::Engine& engine, engine::SceneObject* parent, const std::string& name) {
    engine::SceneObject* object = engine.CreateObject(name, parent);
    object->AddComponent<engine::UiRect>()->FillParent();
    return object;
}

engine::Image* AddImage(engine::SceneObject& object, glm::vec4 color) {
    return object.AddComponent<engine::Image>(color);
}

engine::Text* Label(engine::Engine& engine, engine::SceneObject* parent, const std::string& name, const std::string& text,
                    Box box, float font_size, glm::vec4 color, engine::TextAlign align) {
    auto* label = Node(engine, parent, name, box)->AddComponent<engine::Text>(text);
    label->font_size = font_size;
    label->color = color;
    label->alignment = align;
    return label;
}

engine::Button* MakeButton(engine::Engine& engine, engine::SceneObject* parent, const std::string& name,
                           const std::string& label, Box box, std::function<void()> on_click, glm::vec4 color) {
    engine::SceneObject* object = Node(engine, parent, name, box);
    engine::Image* background = AddImage(*object, color);
    auto* button = object->AddComponent<engine::Button>();
    button->target_graphic = background;
    // An empty handler is not registered; listeners can still be added later through the returned
    // button.
    if (on_click) button->on_click.AddListener(std::move(on_click));
    engine::SceneObject* text_object = FullNode(engine, object, "Label");
    auto* text = text_object->AddComponent<engine::Text>(label);
    text->color = kWhite;
    text->font_size = 40.0f;
    text->alignment = engine::TextAlign::MiddleCenter;
    return button;
}

engine::TextField* MakeField(engine::Engine& engine, engine::SceneObject* parent, const std::string& name,
                             const std::string& placeholder, Box box, engine::ContentType type) {
    engine::SceneObject* object = Node(engine, parent, name, box);
    AddImage(*object, {0.22f, 0.25f, 0.33f, 1.0f});
    // Text and placeholder keep a margin from the field's edges.
    constexpr glm::vec2 kFieldInset{24.0f, 0.0f};
    engine::SceneObject* text_object = FullNode(engine, object, "Text");
    // The inset is added at one side and subtracted at the other, so a field 400 wide leaves 352
    // for the text.
    text_object->GetComponent<engine::UiRect>()->SetOffsets(kFieldInset, -kFieldInset);
    auto* text = text_object->AddComponent<engine::Text>();
    text->color = kWhite;
    text->font_size = 38.0f;
    text->alignment = engine::TextAlign::MiddleLeft;
    // Typed characters are shown as they are, not read as markup.
    text->rich_text = false;
    engine::SceneObject* placeholder_object = FullNode(engine, object, "Placeholder");
    placeholder_object->GetComponent<engine::UiRect>()->SetOffsets(kFieldInset, -kFieldInset);
    auto* hint = placeholder_object->AddComponent<engine::Text>(placeholder);
    hint->color = {1.0f, 1.0f, 1.0f, 1.0f};
    hint->font_size = 38.0f;
    hint->alignment = engine::TextAlign::MiddleLeft;
    // The field comes last because it is wired to both texts, which have to exist by then.
    auto* field = object->AddComponent<engine::TextField>();
    field->text_component = text;
    field->placeholder = hint;
    field->content_type = type;
    field->character_limit = 128;
    return field;
}

engine::SceneObject* Window(engine::Engine& engine, engine::SceneObject* parent, const std::string& name,
                            const std::string& title, Box box) {
    engine::SceneObject* window = Node(engine, parent, name, box);
    AddImage(*window, kWindow);
    // The title hangs from the middle of the top edge: centred 70 down and 90 high, it covers 25
    // to 115. It is 80 narrower than the window, so a box 900 wide gives 820, with 40 free on
    // either side.
    Label(engine, window, name + "_Title", title, {{0.5f, 0.0f}, {0.0f, 70.0f}, {box.size.x - 80.0f, 90.0f}}, 52.0f, kAccent);
    return window;
}

} // namespace orvel::content
