// UI rectangles. Every UI element's object carries a UiRect; the topmost one with a Canvas is the
// screen area in the canvas's reference resolution. Coordinates are canvas units with the origin at
// the top-left corner and y growing downwards; anchors are fractions of the parent rectangle
// ((0,0) top-left, (1,1) bottom-right). The layout pass at the end of every frame computes Rect()
// for each element from its anchors, pivot, anchored position and size offset (size_delta), after
// layout groups have placed their children. The window build reads Rect() to draw and hit-test, and
// scales the reference resolution to the window. The object's transform scale (x, y, about its
// pivot, passed on to its children) applies to drawing and pointer hits alike (UiScale); its
// z-rotation applies to drawing only. Owned by its object.
#pragma once

#include "engine/component.h"
#include "engine/ref.h"

#include <glm/vec2.hpp>

namespace orvel::engine {

class Camera;
class SceneObject;
class UiRect;

struct Rect {
    glm::vec2 position{0.0f}; // top-left corner
    glm::vec2 size{0.0f};
    bool Contains(glm::vec2 point) const {
        return point.x >= position.x && point.y >= position.y && point.x <= position.x + size.x &&
               point.y <= position.y + size.y;
    }
    glm::vec2 Center() const { return position + size * 0.5f; }
};

class UiRect : public Component {
public:
    UiRect() = default;
    explicit UiRect(glm::vec2 size) : size_delta(size) {}

    glm::vec2 anchor_min{0.5f};
    glm::vec2 anchor_max{0.5f};
    glm::vec2 pivot{0.5f};
    glm::vec2 anchored_position{0.0f}; // pivot's offset from its anchor reference point
    glm::vec2 size_delta{100.0f, 100.0f}; // size beyond the anchors' span ("size offset")
    bool ignore_layout = false;           // a parent layout group leaves this element alone

    // Stretches over the whole parent with a zero size offset.
    void FillParent();
    // Edges relative to the anchors: offset_min moves the top-left edge, offset_max the bottom-right.
    void SetOffsets(glm::vec2 offset_min, glm::vec2 offset_max);
    // Anchors at one point of the parent (e.g. (0,0) top-left) with the given size.
    void SetAnchoredBox(glm::vec2 anchor, glm::vec2 position, glm::vec2 size);

    // Where the last layout pass put this element (canvas units).
    const Rect& CanvasRect() const { return rect_; }
    // The rectangle this element takes inside parent (what the layout pass computes).
    Rect ComputeRect(const Rect& parent) const;

private:
    friend class UiSystem;
    Rect rect_;
};

// Where laid-out canvas points are drawn: each element's transform scale about its pivot, from the
// top-level canvas down. A plain value.
struct UiScale {
    glm::vec2 scale{1.0f};
    glm::vec2 offset{0.0f};
    glm::vec2 Apply(glm::vec2 point) const { return point * scale + offset; }
    Rect Apply(const Rect& rect) const;
    // This, then the element's own scale about the pivot of its laid-out rectangle.
    UiScale Then(const SceneObject& object, const UiRect& rect) const;
};
// The transform of an element: its UI parents' scales and its own.
UiScale ShownScale(const UiRect& rect);
// Where an element is drawn and hit, in canvas units.
Rect ShownRect(const UiRect& rect);

// The root of a UI tree. reference_resolution is the canvas size in canvas units.
class Canvas final : public UiRect {
public:
    glm::vec2 reference_resolution{1080.0f, 1920.0f};
    int sort_order = 0;          // higher draws on top and is hit first
    Ref<Camera> render_camera;   // the camera the canvas is drawn with (none: over the screen)

    void OnEnable() override;
    void OnDisable() override;
};

} // namespace orvel::engine
