// What a script driver (and a test) does with the UI by name: find an object across the loaded
// scene and the surviving objects, read its visible text, tell whether it is shown, click it and
// type into it. Each call works on the object's own controls first and then on its descendants
// (a button's label is its child). Main thread only; the returned pointers last for the frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::engine {

class Engine;
class SceneObject;

// By name, or by a path of names separated by '/': the first name anywhere (pre-order over the
// roots), each further name anywhere below the one before ("WiRaceDetail/RaceTitle").
SceneObject* FindUiObject(Engine& engine, std::string_view path);
// Shown: active itself and through all parents.
bool IsShown(const SceneObject& object);
// The text of its TextField, else of its Text (rich tags removed), else of the first shown
// descendant with either; none if there is no text.
std::optional<std::string> VisibleText(const SceneObject& object);
// Clicks its Button (or presses its Toggle); false when there is none or it is not clickable.
bool Click(SceneObject& object);
// Types into its TextField (each character an edit event), then ends the edit; replace clears the
// field first. False when there is no field or it does not take input.
bool TypeText(SceneObject& object, std::string_view text, bool replace = true);

} // namespace orvel::engine
