/*
 * Turns anchors, pivot, position and size offset into rectangles, and works out where a laid-out
 * rectangle is finally drawn. ComputeRect depends only on the parent rectangle and stores nothing,
 * while ShownScale and ShownRect read the rectangles kept from the last layout pass. A canvas is
 * registered with the engine's UI system between OnEnable and OnDisable.
 */
#include "engine/ui_rect.h"

#include "engine/engine.h"
#include "engine/ui_system.h"

#include <glm/common.hpp>

#include <vector>

namespace orvel::engine {

void UiRect::FillParent() {
    anchor_min = glm::vec2(0.0f);
    anchor_max = glm::vec2(1.0f);
    anchored_position = glm::vec2(0.0f);
    size_delta = glm::vec2(0.0f);
}

// Solves ComputeRect for the offsets: the top-left corner lands at the lower anchor point plus
// offset_min. It uses the current pivot, so set the pivot first.
void UiRect::SetOffsets(glm::vec2 offset_min, glm::vec2 offset_max) {
    size_delta = offset_max - offset_min;
    anchored_position = offset_min + pivot * size_delta;
}

void UiRect::SetAnchoredBox(glm::vec2 anchor, glm::vec2 position, glm::vec2 size) {
    anchor_min = anchor_max = anchor;
    size_delta = size;
    anchored_position = position;
}

Rect UiRect::ComputeRect(const Rect& parent) const {
    const glm::vec2 low = parent.position + anchor_min * parent.size;
    const glm::vec2 high = parent.position + anchor_max * parent.size;
    Rect result;
    // With a parent 200 wide, anchors 0 to 1, size_delta -20 and pivot 0.5, the width is 180, the
    // pivot point 100 and the left edge 10.
    result.size = (high - low) + size_delta;
    const glm::vec2 pivot_point = low + (high - low) * pivot + anchored_position;
    result.position = pivot_point - pivot * result.size;
    return result;
}

void Canvas::OnEnable() { GetEngine().Ui().AddCanvas(this); }
void Canvas::OnDisable() { GetEngine().Ui().RemoveCanvas(this); }

Rect UiScale::Apply(const Rect& rect) const {
    const glm::vec2 a = Apply(rect.position);
    const glm::vec2 b = Apply(rect.position + rect.size);
    return {glm::min(a, b), glm::abs(b - a)}; // a negative scale mirrors
}

UiScale UiScale::Then(const SceneObject& object, const UiRect& rect) const {
    const glm::vec2 own(object.LocalScale().x, object.LocalScale().y);
    if (own == glm::vec2(1.0f)) return *this;
    const Rect& area = rect.CanvasRect();
    const glm::vec2 pivot = area.position + rect.pivot * area.size;
    // The own scale runs first, then the outer one. With pivot 100 and own scale 2 the inner
    // offset is -100, so 100 stays put and 110 goes to 120.
    return {scale * own, Apply(pivot - pivot * own)};
}

UiScale ShownScale(const UiRect& rect) {
    // From the outermost canvas down, as the painter walks.
    std::vector<const SceneObject*> chain;
    std::size_t top = 0;
    for (const SceneObject* at = &rect.Object(); at; at = at->Parent()) {
        chain.push_back(at);
        // Overwritten at each canvas on the way up, so it ends at the outermost; without a canvas
        // it stays 0 and the result is the identity.
        if (at->GetComponent<Canvas>()) top = chain.size();
    }
    UiScale result;
    for (std::size_t i = top; i-- > 0;)
        if (const UiRect* own = chain[i]->GetComponent<UiRect>()) result = result.Then(*chain[i], *own);
    return result;
}

Rect ShownRect(const UiRect& rect) { return ShownScale(rect).Apply(rect.CanvasRect()); }

} // namespace orvel::engine
