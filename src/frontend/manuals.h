// Step-by-step pages: the interface manual, the visor manual (with a "шаг N" label) and the
// comics viewer. Each shows one step at a time, starts again after the last one, and keeps a row
// of dots in which the highlighted dot stands at the current step. The dots are made once, when
// the element first starts. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/picture.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_image.h"
#include "engine/ui_text.h"

#include <string>
#include <vector>

namespace orvel::frontend {

class StepPages : public engine::Component {
public:
    int stepNumber = 0;
    engine::Ref<engine::Image> StepImage;
    engine::Ref<engine::SceneObject> PaginationContainer;
    engine::Ref<engine::SceneObject> StepPagination;
    engine::Template EmptyDotTemplate;

    void Start() override;
    void ButtonNextStep();
    void ShowNextStep();

protected:
    virtual int StepCount() const = 0;
    virtual void ShowStep(int step) = 0;
};

class StepManual : public StepPages {
public:
    std::vector<std::string> StepTexts;
    std::vector<engine::PictureRef> StemImages;
    engine::Ref<engine::Text> StepText;

    // Hides the manual's own element; the step stays.
    void ButtonSkip() { Object().SetActive(false); }

protected:
    int StepCount() const override { return static_cast<int>(StepTexts.size()); }
    void ShowStep(int step) override;
};

class InaterfaceManualController final : public StepManual {};

class VizorManualController final : public StepManual {
public:
    engine::Ref<engine::Text> StepNumber;

protected:
    void ShowStep(int step) override;
};

class ButtonComics final : public StepPages {
public:
    std::vector<engine::PictureRef> StepImages;

protected:
    int StepCount() const override { return static_cast<int>(StepImages.size()); }
    void ShowStep(int step) override;
};

} // namespace orvel::frontend
