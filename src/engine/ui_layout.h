// Layout groups place their object's direct children (those shown, with a UiRect and without
// ignore_layout) inside the object's rectangle less the padding, in child order:
//   VerticalLayout    top to bottom, `spacing` apart; control_child_width stretches them across;
//   HorizontalLayout  left to right; control_child_height stretches them down;
//   GridLayout        cells of cell_size, `spacing` apart, row by row; constraint_count fixes the
//                     number of columns (0: as many as fit).
// A child keeps its own size along the layout's axis. The block of children is aligned by
// child_alignment. With fit_to_content the group's own size along its axis (height for vertical and
// grid, width for horizontal) becomes what its children need, e.g. the content of a scroll view.
// The UI layout pass calls Place; placing rewrites the children's anchors, anchored positions and
// sizes. Owned by their objects.
#pragma once

#include "engine/component.h"
#include "engine/ui_rect.h"
#include "engine/ui_text.h"

#include <glm/vec2.hpp>

#include <vector>

namespace orvel::engine {

struct Padding {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
};

class LayoutGroup : public Component {
public:
    Padding padding;
    TextAlign child_alignment = TextAlign::UpperLeft;
    bool fit_to_content = false;

    // The children the group places, in order.
    std::vector<UiRect*> LaidOutChildren() const;
    // Positions the children inside own (this object's rectangle).
    virtual void Place(const Rect& own) = 0;
    // The size the children need (padding included), for fit_to_content; width_hint is the
    // group's own width for groups whose height depends on it.
    virtual glm::vec2 PreferredSize(float width_hint) const = 0;

protected:
    glm::vec2 AlignmentFactors() const; // (0|0.5|1, 0|0.5|1)
    static void PlaceChild(UiRect& child, const Rect& own, glm::vec2 top_left, glm::vec2 size);
    // A row (axis 0) or column (axis 1) of children, `spacing` apart along the axis; stretch_cross
    // gives each child the inner size across it.
    void PlaceInLine(const Rect& own, int axis, float spacing, bool stretch_cross) const;
    glm::vec2 LineSize(int axis, float spacing) const;
};

class VerticalLayout final : public LayoutGroup {
public:
    float spacing = 0.0f;
    bool control_child_width = false;
    void Place(const Rect& own) override;
    glm::vec2 PreferredSize(float width_hint) const override;
};

class HorizontalLayout final : public LayoutGroup {
public:
    float spacing = 0.0f;
    bool control_child_height = false;
    void Place(const Rect& own) override;
    glm::vec2 PreferredSize(float width_hint) const override;
};

class GridLayout final : public LayoutGroup {
public:
    glm::vec2 cell_size{100.0f, 100.0f};
    glm::vec2 spacing{0.0f};
    int constraint_count = 0; // columns; 0: as many as fit
    int Columns(float width) const;
    void Place(const Rect& own) override;
    glm::vec2 PreferredSize(float width_hint) const override;
};

} // namespace orvel::engine
