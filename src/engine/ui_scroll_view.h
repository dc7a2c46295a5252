// ScrollView: shows part of its content through its viewport. The normalised position runs from 0
// to 1 on each axis, (0, 0) being the bottom-left end of the content and (0, 1) the top; the
// layout pass moves the content accordingly. Owned by its object.
#pragma once

#include "engine/component.h"
#include "engine/ui_event.h"
#include "engine/ui_rect.h"

#include <glm/vec2.hpp>

#include <algorithm>

namespace orvel::engine {

class ScrollView final : public Component {
public:
    Ref<UiRect> content;
    Ref<UiRect> viewport; // none: this object's own rectangle
    bool horizontal = false;
    bool vertical = true;
    Event<glm::vec2> on_value_changed;

    glm::vec2 NormalizedPosition() const { return position_; }
    void SetNormalizedPosition(glm::vec2 position) {
        const glm::vec2 clamped = glm::clamp(position, glm::vec2(0.0f), glm::vec2(1.0f));
        if (clamped == position_) return;
        position_ = clamped;
        on_value_changed.Invoke(position_);
    }
    void SetVerticalNormalizedPosition(float y) { SetNormalizedPosition({position_.x, y}); }
    void SetHorizontalNormalizedPosition(float x) { SetNormalizedPosition({x, position_.y}); }
    // Canvas units the content is moved by (left, up), from the last layout pass.
    glm::vec2 ContentOffset() const { return offset_; }

private:
    friend class UiSystem;
    glm::vec2 position_{0.0f, 1.0f}; // starts at the top
    glm::vec2 offset_{0.0f};
};

} // namespace orvel::engine
