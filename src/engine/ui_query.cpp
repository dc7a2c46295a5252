/*
 * Finds UI objects by path, reads the text they hold and drives them as a user would. Clicks go
 * through the controls' own methods, so their interactable and active checks apply; typing makes
 * the same checks here. False means nothing was pressed or typed.
 */
#include "engine/ui_query.h"

#include "engine/engine.h"
#include "engine/ui_button.h"
#include "engine/ui_dropdown.h"
#include "engine/ui_slider.h"
#include "engine/ui_toggle.h"
#include "engine/ui_text.h"
#include "engine/ui_text_field.h"

namespace orvel::engine {

SceneObject* FindUiObject(Engine& engine, std::string_view path) {
    std::size_t slash = path.find('/');
    SceneObject* object = engine.FindObject(path.substr(0, slash));
    // For "Menu/Play" the engine looks up Menu, then Play is sought beneath it; a name not found
    // ends the walk with null.
    while (object && slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
        slash = path.find('/');
        object = object->FindDescendant(path.substr(0, slash));
    }
    return object;
}

bool IsShown(const SceneObject& object) { return object.IsAlive() && object.ActiveInHierarchy(); }

// Depth first, the object's own text before its children's. An empty string counts as found and
// ends the search. The starting object is not tested for being shown.
std::optional<std::string> VisibleText(const SceneObject& object) {
    if (const TextField* field = object.GetComponent<TextField>()) return field->GetText();
    if (const Text* text = object.GetComponent<Text>()) return text->PlainText();
    for (const SceneObject* child : object.Children()) {
        if (!child->IsAlive() || !child->ActiveSelf()) continue;
        if (auto found = VisibleText(*child)) return found;
    }
    return std::nullopt;
}

bool Click(SceneObject& object) {
    // A Button decides alone: when it refuses, a Toggle on the same object is not tried.
    if (Button* button = object.GetComponent<Button>()) return button->Click();
    if (Toggle* toggle = object.GetComponent<Toggle>()) return toggle->Press();
    return false;
}

bool TypeText(SceneObject& object, std::string_view text, bool replace) {
    TextField* field = object.GetComponent<TextField>();
    if (!field) field = object.GetComponentInChildren<TextField>();
    if (!field || !field->interactable || !field->IsActiveAndEnabled()) return false;
    if (replace) field->SetText("");
    field->Type(text);
    field->EndEdit();
    return true;
}

} // namespace orvel::engine
