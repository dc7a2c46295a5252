/*
 * Runs the paging shared by the manuals and the comics: a button advances stepNumber, ShowNextStep
 * brings it into range, and the subclass's ShowStep fills in the page.
 */
#include "frontend/manuals.h"

#include "engine/engine.h"

namespace orvel::frontend {

void StepPages::Start() {
    // Starts at 1 because the highlighted dot takes one place itself: four steps need three plain
    // dots.
    for (int i = 1; i < StepCount(); ++i) {
        if (!PaginationContainer) break;
        engine::SceneObject* dot = EmptyDotTemplate.Instantiate(GetEngine(), PaginationContainer.Get());
        dot->SetLocalScale(glm::vec3(1.0f));
    }
    ShowNextStep();
}

void StepPages::ButtonNextStep() {
    ++stepNumber;
    ShowNextStep();
}

void StepPages::ShowNextStep() {
    const int count = StepCount();
    if (count <= 0) return; // the layout gives every manual at least one step
    // With three steps, going on from step 2 gives 3, which wraps to 0.
    if (stepNumber >= count || stepNumber < 0) stepNumber = 0;
    ShowStep(stepNumber);
    if (StepPagination) StepPagination->SetSiblingIndex(static_cast<std::size_t>(stepNumber));
}

void StepManual::ShowStep(int step) {
    const auto index = static_cast<std::size_t>(step);
    if (StepText) StepText->text = StepTexts[index];
    // StepCount follows the texts, so there may be fewer pictures than steps; a step without one
    // keeps the previous picture.
    if (StepImage && index < StemImages.size()) StepImage->sprite = StemImages[index];
}

void VizorManualController::ShowStep(int step) {
    StepManual::ShowStep(step);
    if (StepNumber) StepNumber->text = "шаг " + std::to_string(step + 1);
}

void ButtonComics::ShowStep(int step) {
    if (StepImage) StepImage->sprite = StepImages[static_cast<std::size_t>(step)];
}

} // namespace orvel::frontend
