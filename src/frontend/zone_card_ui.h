// The zone card: CheckPointUI builds a vertical stack of elements from the zone's table (number
// line, name, parameter bars, description, picture and text segments), each copied from its
// template into ZoneElementsContainer. CardResizeUI sizes the card one frame after it starts,
// once the layout has placed the filled elements. The other helpers fit an element's height to
// its children or keep a picture's aspect ratio. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/picture.h"
#include "engine/ref.h"
#include "engine/routine.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_image.h"
#include "engine/ui_rect.h"
#include "engine/ui_text.h"
#include "protocol/param_table.h"

#include <string>

namespace orvel::frontend {

// Empty when the zone table has every key the card reads, else what is wrong.
std::string CheckZoneTable(const ParamTable& zone);

class CheckPointNumberUI final : public engine::Component {
public:
    engine::Ref<engine::Text> CheckPointNumber;
    engine::Ref<engine::Image> CheckPointType;
    engine::PictureRef PeaceSprite;
    engine::PictureRef CombatSprite;
    void AssignCard(const ParamTable& CheckPoint);
};

class CheckPointNameUI final : public engine::Component {
public:
    engine::Ref<engine::Text> CheckPointName;
    void AssignCard(const ParamTable& CheckPoint);
};

class CheckPointParameterUI final : public engine::Component {
public:
    engine::Ref<engine::Image> ParameterSlider;
    void AssignParameterValue(int Value);
};

class CheckPointParametersUI final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> ParametersContainer;
    engine::Template HelpTemplate;
    engine::Template DangerTemplate;
    engine::Template CrystallsTemplate;
    void AssignCard(const ParamTable& CheckPoint);
    engine::SceneObject* ToContainer(const engine::Template& bar);
};

class CheckPointDescriptionUI final : public engine::Component {
public:
    engine::Ref<engine::Text> SegmentCaption;
    engine::Ref<engine::Text> SegmentText;
    void AssignTextInfo(const ParamTable& CheckPoint);
};

class CheckPointTextSegmentUI final : public engine::Component {
public:
    engine::Ref<engine::Text> SegmentCaption;
    engine::Ref<engine::Text> SegmentText;
    void AssignTextInfo(const ParamTable& Segment);
};

class CheckPointImageSegmentUI final : public engine::Component {
public:
    engine::Ref<engine::Image> SegmentImage;
    // The card's default picture for a segment without bytes.
    engine::PictureRef DefaultCardTexture;
    void AssignImage(const ParamTable& Segment);
};

class CheckPointUI final : public engine::Component {
public:
    engine::Template NumberTemplate;
    engine::Template NameTemplate;
    engine::Template ParametersTemplate;
    engine::Template DescriptionTemplate;
    engine::Template TextSegmentTemplate;
    engine::Template ImageSegmentTemplate;
    engine::Ref<engine::SceneObject> ZoneElementsContainer;
    engine::PictureRef DefaultCardTexture;
    engine::Ref<engine::SceneObject> CardsWindow; // closed with the last card shown in it

    void AssignCardInfo(const ParamTable& CheckPoint);
    engine::SceneObject* ElementToContainer(const engine::Template& element);
    void HideCheckPoint();
};

class CardSegmentAutoSize final : public engine::Component {
public:
    void StartAutoSize() { AutoSize(); }
    void AutoSize();
};

class CardResizeUI final : public engine::Component {
public:
    engine::Ref<engine::UiRect> Content;
    void Start() override;
    engine::Routine ResizeElements();
};

class SizeOfChild final : public engine::Component {
public:
    void Start() override { AutoSize(); }
    void AutoSize();
};

class AutoVerticalSize final : public engine::Component {
public:
    engine::Ref<engine::UiRect> Parent;
    engine::Ref<engine::Image> image;
    void Start() override { VerticalSize(); }
    void VerticalSize();
};

// The sum of the heights (size offsets) of an object's direct children with a rectangle.
float ChildrenHeight(const engine::SceneObject& object);

} // namespace orvel::frontend
