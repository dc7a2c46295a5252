// The rating list (RatingUI, rows UserRatingUI copied from the row template) in the order the
// server lists them, places counted from 1. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_text.h"
#include "protocol/param_table.h"

#include <cstdint>

namespace orvel::frontend {

class UserRatingUI final : public engine::Component {
public:
    engine::Ref<engine::Text> UserPlace;
    engine::Ref<engine::Text> UserName;
    engine::Ref<engine::Text> Event;
    engine::Ref<engine::Text> Points;
    void AssignRating(std::int32_t Place, const ParamTable& UserRating);
};

class RatingUI final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> UserRatingContainer;
    engine::Template RowTemplate;
    engine::Ref<engine::SceneObject> EmptyRatingText; // shown while the rating has no rows
    void ShowRating(const ParamTable& Rating);
    void ResetRating();
};

} // namespace orvel::frontend
