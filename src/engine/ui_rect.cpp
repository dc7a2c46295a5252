#include "engine/ui_rect.h"

#include "engine/engine.h"
#include "engine/ui_system.h"

namespace orvel::engine {

void UiRect::FillParent() {
    anchor_min = glm::vec2(0.0f);
    anchor_max = glm::vec2(1.0f);
    anchored_position = glm::vec2(0.0f);
    size_delta = glm::vec2(0.0f);
}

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
    result.size = (high - low) + size_delta;
    const glm::vec2 pivot_point = low + (high - low) * pivot + anchored_position;
    result.position = pivot_point - pivot * result.size;
    return result;
}

void Canvas::OnEnable() { GetEngine().Ui().AddCanvas(this); }
void Canvas::OnDisable() { GetEngine().Ui().RemoveCanvas(this); }

} // namespace orvel::engine
