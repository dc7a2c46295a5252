/*
 * Rebuilds the rating list from a table of rows: ShowRating removes the old rows, copies the
 * template for each usable entry and lets the copy's UserRatingUI fill in its texts. Places come
 * from the order of the entries, not from a value in them.
 */
#include "frontend/rating_ui.h"

#include "engine/engine.h"
#include "platform/log.h"
#include "protocol/codes.h"

#include <string>

namespace orvel::frontend {

void UserRatingUI::AssignRating(std::int32_t Place, const ParamTable& UserRating) {
    // Each text is written only if its reference is set and the value is there; otherwise the
    // template's text stays.
    if (UserPlace) UserPlace->text = std::to_string(Place);
    if (const std::string* name = UserRating.GetPtr<std::string>(Params::User_Name); name && UserName) UserName->text = *name;
    if (const auto points = UserRating.Get<std::int32_t>(Params::Result_Points); points && Points)
        Points->text = std::to_string(*points);
    if (const std::string* race = UserRating.GetPtr<std::string>(Params::RaceTitle); race && Event) Event->text = *race;
}

void RatingUI::ResetRating() {
    if (!UserRatingContainer) return;
    for (engine::SceneObject* child : UserRatingContainer->Children())
        if (child->IsAlive()) GetEngine().Destroy(child);
}

void RatingUI::ShowRating(const ParamTable& Rating) {
    // Old rows go first, or a second call would add its rows below them.
    ResetRating();
    if (!UserRatingContainer) return;
    // Advances for skipped rows too: if the second of three is unusable, the list shows places 1
    // and 3.
    std::int32_t place = 1;
    bool any = false;
    for (const ParamTable::Entry& entry : Rating) {
        const ParamTable* row = entry.value.table();
        // A row that cannot be shown keeps its place, so the others keep the server's ranks.
        if (!row || !row->GetPtr<std::string>(Params::User_Name) || !row->Get<std::int32_t>(Params::Result_Points) ||
            !row->GetPtr<std::string>(Params::RaceTitle)) {
            LogWarning("rating row " + std::to_string(entry.key) + " lacks User_Name, Result_Points or RaceTitle; skipped");
            ++place;
            continue;
        }
        engine::SceneObject* object = RowTemplate.Instantiate(GetEngine(), UserRatingContainer.Get());
        object->SetName("RatingRow_" + std::to_string(place));
        object->SetLocalPosition(glm::vec3(0.0f));
        object->SetLocalScale(glm::vec3(1.0f));
        if (auto* ui = object->GetComponent<UserRatingUI>()) ui->AssignRating(place, *row);
        ++place;
        any = true;
    }
    // Depends on rows made, not received, so a rating whose rows were all skipped also shows the
    // empty text.
    if (EmptyRatingText) EmptyRatingText->SetActive(!any);
}

} // namespace orvel::frontend
