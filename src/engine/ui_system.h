// UiSystem: the UI layout pass and pointer routing of one Engine. The pass runs at the end of every
// frame (and on demand with Layout()): for each enabled top-level Canvas it fits content-sized
// layout groups bottom-up, then computes every shown element's rectangle top-down, letting layout
// groups place their children and scroll views move their content. The tree cannot change during
// the pass. Pointer presses hit the topmost shown element under the point (later siblings and higher
// canvas sort orders are on top), send it OnPointerDown and press the nearest control at or above
// it (the window build clicks buttons and toggles on the release instead); a press that hits no UI element casts a ray from the main camera and sends OnPointerDown to
// the collider's object. Main thread only.
#pragma once

#include "engine/ref.h"
#include "engine/ui_rect.h"

#include <glm/vec2.hpp>

#include <vector>

namespace orvel::engine {

class Component;
class Engine;
class SceneObject;
class TextField;

class UiSystem {
public:
    explicit UiSystem(Engine& engine) : engine_(engine) {}

    void Layout();

    // Topmost shown element with a pointer target (an Image, or a Text marked raycast_target)
    // under a canvas point of that canvas, or nullptr.
    SceneObject* HitTest(const Canvas& canvas, glm::vec2 canvas_point) const;
    // When a press clicks a button or toggle: at once (scripts and tests, a press is a whole click),
    // or not at all, leaving it to the release (the window, where a press may become a drag).
    enum class ClickOn { Press, Release };
    // A press at a screen point (pixels, lower-left origin): the UI first, then the scene.
    // Returns the object that got OnPointerDown, or nullptr.
    SceneObject* PressAt(glm::vec2 screen_point, ClickOn click_on = ClickOn::Press);
    // A press on a given element, as if the pointer went down and up on it (with ClickOn::Release,
    // only down: buttons and toggles are left alone).
    bool Press(SceneObject& element, glm::vec2 canvas_point, ClickOn click_on = ClickOn::Press);
    // The button or toggle a press on element clicks (the nearest control at or above it, when it
    // is one of those), or nullptr.
    static Component* ClickTarget(SceneObject& element);
    // Clicks a button or presses a toggle; false when it is neither or does not take the click.
    static bool ClickControl(Component& control);

    // The canvas is stretched over the screen.
    glm::vec2 ScreenToCanvas(const Canvas& canvas, glm::vec2 screen_point) const;
    glm::vec2 CanvasToScreen(const Canvas& canvas, glm::vec2 canvas_point) const;

    // Canvases in draw order (lowest sort order first).
    std::vector<Canvas*> Canvases() const;
    // The text field that typed keys go to (set by a press on it).
    Ref<TextField> focused;

private:
    friend class Canvas;
    void AddCanvas(Canvas* canvas) { canvases_.push_back(canvas); }
    void RemoveCanvas(Canvas* canvas);
    void LayoutTree(SceneObject& object, const Rect& parent);

    Engine& engine_;
    std::vector<Canvas*> canvases_;
};

} // namespace orvel::engine
