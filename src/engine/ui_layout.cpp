/*
 * Works out where a group's children go: in a line for the vertical and horizontal layouts, in
 * cells for the grid. Each Place gathers the children afresh, measures the block they form, aligns
 * it inside the padding and writes the rectangles through PlaceChild. PreferredSize repeats the
 * measuring without moving anything, so the two must count spacing and padding alike.
 */
#include "engine/ui_layout.h"

#include "engine/scene_object.h"

#include <algorithm>
#include <cmath>

namespace orvel::engine {

std::vector<UiRect*> LayoutGroup::LaidOutChildren() const {
    std::vector<UiRect*> children;
    for (SceneObject* child : Object().Children()) {
        if (!child->IsAlive() || !child->ActiveSelf()) continue;
        UiRect* rect = child->GetComponent<UiRect>();
        if (rect && !rect->ignore_layout) children.push_back(rect);
    }
    return children;
}

// Reads the enum value as a cell of a 3 by 3 table, row by row, so the order of TextAlign matters:
// value 5 is column 2, row 1, giving (1, 0.5).
glm::vec2 LayoutGroup::AlignmentFactors() const {
    const int index = static_cast<int>(child_alignment);
    return {static_cast<float>(index % 3) * 0.5f, static_cast<float>(index / 3) * 0.5f};
}

// With both anchors at zero, the position runs from own's corner to the child's pivot: own at
// (100, 50), top_left (110, 70), size (40, 20) and pivot (0.5, 0.5) give (10, 20) + (20, 10) =
// (30, 30).
void LayoutGroup::PlaceChild(UiRect& child, const Rect& own, glm::vec2 top_left, glm::vec2 size) {
    child.anchor_min = child.anchor_max = glm::vec2(0.0f);
    child.size_delta = size;
    child.anchored_position = top_left - own.position + child.pivot * size;
}

void LayoutGroup::PlaceInLine(const Rect& own, int axis, float spacing, bool stretch_cross) const {
    const int cross = 1 - axis;
    const std::vector<UiRect*> children = LaidOutChildren();
    const glm::vec2 inner_position = own.position + glm::vec2(padding.left, padding.top);
    const glm::vec2 inner_size = own.size - glm::vec2(padding.left + padding.right, padding.top + padding.bottom);
    float total = 0.0f;
    for (UiRect* child : children) total += child->size_delta[axis];
    if (!children.empty()) total += spacing * static_cast<float>(children.size() - 1);
    const glm::vec2 align = AlignmentFactors();
    glm::vec2 at;
    // Three 50-wide children 10 apart total 170, so centred in 300 they start 65 in. When children
    // overflow, the difference turns negative and centring spills evenly past both ends.
    at[axis] = inner_position[axis] + align[axis] * (inner_size[axis] - total);
    for (UiRect* child : children) {
        glm::vec2 size = child->size_delta;
        if (stretch_cross) size[cross] = inner_size[cross];
        at[cross] = inner_position[cross] + align[cross] * (inner_size[cross] - size[cross]);
        PlaceChild(*child, own, at, size);
        at[axis] += size[axis] + spacing;
    }
}

// Sums the sizes along the axis and takes the largest across it; an empty group still needs its
// padding.
glm::vec2 LayoutGroup::LineSize(int axis, float spacing) const {
    const std::vector<UiRect*> children = LaidOutChildren();
    glm::vec2 size(0.0f);
    for (UiRect* child : children) {
        size[axis] += child->size_delta[axis];
        size[1 - axis] = std::max(size[1 - axis], child->size_delta[1 - axis]);
    }
    if (!children.empty()) size[axis] += spacing * static_cast<float>(children.size() - 1);
    return size + glm::vec2(padding.left + padding.right, padding.top + padding.bottom);
}

void VerticalLayout::Place(const Rect& own) { PlaceInLine(own, 1, spacing, control_child_width); }

glm::vec2 VerticalLayout::PreferredSize(float) const { return LineSize(1, spacing); }

void HorizontalLayout::Place(const Rect& own) { PlaceInLine(own, 0, spacing, control_child_height); }

glm::vec2 HorizontalLayout::PreferredSize(float) const { return LineSize(0, spacing); }

int GridLayout::Columns(float width) const {
    if (constraint_count > 0) return constraint_count;
    const float inner = width - padding.left - padding.right;
    const float step = cell_size.x + spacing.x;
    if (!(step > 0.0f)) return 1;
    // The last cell has no gap after it, so one spacing is added: an inner width of 320, cells of
    // 100 and spacing 10 give 330 / 110 = 3 columns, where 320 / 110 would give 2. The minimum of
    // 1 matters because callers divide by the result.
    return std::max(1, static_cast<int>(std::floor((inner + spacing.x) / step)));
}

void GridLayout::Place(const Rect& own) {
    const std::vector<UiRect*> children = LaidOutChildren();
    const int columns = Columns(own.size.x);
    const std::size_t count = children.size();
    // Rounds up: 7 children in 3 columns make (7 + 2) / 3 = 3 rows, and no children make 0.
    const int rows = static_cast<int>((count + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
    // Fewer children than columns narrow the block, so two cells in a five-column grid are aligned
    // as two.
    const int used_columns = std::min(columns, static_cast<int>(count));
    const glm::vec2 block(static_cast<float>(used_columns) * cell_size.x + static_cast<float>(std::max(used_columns - 1, 0)) * spacing.x,
                          static_cast<float>(rows) * cell_size.y + static_cast<float>(std::max(rows - 1, 0)) * spacing.y);
    const glm::vec2 inner_position = own.position + glm::vec2(padding.left, padding.top);
    const glm::vec2 inner_size = own.size - glm::vec2(padding.left + padding.right, padding.top + padding.bottom);
    const glm::vec2 start = inner_position + AlignmentFactors() * (inner_size - block);
    for (std::size_t i = 0; i < count; ++i) {
        const auto column = static_cast<float>(i % static_cast<std::size_t>(columns));
        const auto row = static_cast<float>(i / static_cast<std::size_t>(columns));
        PlaceChild(*children[i], own, start + glm::vec2(column, row) * (cell_size + spacing), cell_size);
    }
}

glm::vec2 GridLayout::PreferredSize(float width_hint) const {
    const std::size_t count = LaidOutChildren().size();
    // The row count agrees with Place only if width_hint is the width Place will be given.
    const int columns = Columns(width_hint);
    const int rows = static_cast<int>((count + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
    const int used_columns = std::min(columns, static_cast<int>(count));
    return {static_cast<float>(used_columns) * cell_size.x + static_cast<float>(std::max(used_columns - 1, 0)) * spacing.x +
                padding.left + padding.right,
            static_cast<float>(rows) * cell_size.y + static_cast<float>(std::max(rows - 1, 0)) * spacing.y + padding.top +
                padding.bottom};
}

} // namespace orvel::engine
