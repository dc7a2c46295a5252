/*
 * Builds a zone card from a table of parameters and then fits its heights to its contents. The
 * table is checked first; the card then instantiates one template per element into its container
 * and hands each the part of the table it shows. The default texture and the cards window must be
 * set on the card before it is filled, because picture segments take the texture while being
 * built. Sizing runs later in a routine, from the inside out: segments take the height of their
 * children, then the content takes the sum of the segments.
 */
#include "frontend/zone_card_ui.h"

#include "engine/engine.h"
#include "engine/ui_layout.h"
#include "engine/ui_system.h"
#include "frontend/pictures.h"
#include "platform/log.h"
#include "protocol/codes.h"
#include "session/text_format.h"

#include <cstdio>

namespace orvel::frontend {

namespace {

// Added under the summed elements in ResizeElements, so 600 units of elements give a content
// height of 760.
constexpr float kCardBottomRoom = 160.0f;
// Appended to the description and to each text segment, which sets them apart from the element
// below.
const std::string kParagraphEnd = " \n \n ";

engine::UiRect* RectOf(engine::SceneObject& object) { return object.GetComponent<engine::UiRect>(); }

} // namespace

// Returns the first problem found, or an empty string when the card can be built. A value of the
// wrong type counts as missing. Help, danger and crystals are not tested, since a card without
// them just has fewer bars.
std::string CheckZoneTable(const ParamTable& zone) {
    if (!zone.Get<std::int32_t>(Params::CheckPointNumber)) return "CheckPointNumber (int32) missing";
    if (!zone.Get<std::int32_t>(Params::CheckPointType)) return "CheckPointType (int32) missing";
    if (!zone.GetPtr<std::string>(Params::CheckPointName)) return "CheckPointName (string) missing";
    if (!zone.GetPtr<std::string>(Params::CheckPointDescription)) return "CheckPointDescription (string) missing";
    // Only the table itself is required; its entries are checked one by one in AssignCardInfo.
    if (!zone.GetPtr<ParamTable>(Params::CheckPointSegments)) return "CheckPointSegments (table) missing";
    return {};
}

// Adds the heights of living direct children that have a rectangle: 100, 40 and 60 give 200.
// Hidden children count too, while layout spacing and padding do not.
float ChildrenHeight(const engine::SceneObject& object) {
    float sum = 0.0f;
    for (engine::SceneObject* child : object.Children())
        if (child->IsAlive())
            if (const auto* rect = child->GetComponent<engine::UiRect>()) sum += rect->size_delta.y;
    return sum;
}

// [SECTION] elements

void CheckPointNumberUI::AssignCard(const ParamTable& CheckPoint) {
    const std::int32_t number = CheckPoint.Get<std::int32_t>(Params::CheckPointNumber).value_or(0);
    // At least two digits after the sign: 7 → 07, -5 → -05.
    char digits[16];
    // The sign is printed apart from the digits because a width of 2 would count it, turning -5
    // into "-5" instead of "-05". Widening before llabs keeps the smallest int32 valid, and its 11
    // characters fit the buffer.
    std::snprintf(digits, sizeof digits, "%s%02lld", number < 0 ? "-" : "",
                  std::llabs(static_cast<long long>(number)));
    if (CheckPointNumber) CheckPointNumber->text = std::string("зона ") + digits;
    // A type other than 0 or 1, or none at all, leaves the sprite the template came with.
    const std::int32_t type = CheckPoint.Get<std::int32_t>(Params::CheckPointType).value_or(-1);
    if (CheckPointType) {
        if (type == 1) CheckPointType->sprite = CombatSprite;
        if (type == 0) CheckPointType->sprite = PeaceSprite;
    }
}

void CheckPointNameUI::AssignCard(const ParamTable& CheckPoint) {
    if (const std::string* name = CheckPoint.GetPtr<std::string>(Params::CheckPointName); name && CheckPointName)
        CheckPointName->text = *name;
}

void CheckPointParameterUI::AssignParameterValue(int Value) {
    // The value is a percentage: 35 fills 0.35 of the bar. No limit is applied here.
    if (ParameterSlider) ParameterSlider->SetFillAmount(static_cast<float>(Value) / 100.0f);
}

engine::SceneObject* CheckPointParametersUI::ToContainer(const engine::Template& bar) {
    engine::SceneObject* object = bar.Instantiate(GetEngine(), ParametersContainer.Get());
    object->SetLocalPosition(glm::vec3(0.0f));
    object->SetLocalScale(glm::vec3(1.0f));
    return object;
}

void CheckPointParametersUI::AssignCard(const ParamTable& CheckPoint) {
    // The order of this list is the order in which the bars are added.
    const std::pair<Params, const engine::Template*> bars[] = {
        {Params::CheckPointHelp, &HelpTemplate},
        {Params::CheckPointDanger, &DangerTemplate},
        {Params::CheckPointCrystalls, &CrystallsTemplate},
    };
    for (const auto& [key, bar] : bars) {
        const auto value = CheckPoint.Get<std::int32_t>(key);
        // Tested before the bar is created, so a missing value leaves no empty bar behind.
        if (!value) continue;
        if (auto* parameter = ToContainer(*bar)->GetComponent<CheckPointParameterUI>())
            parameter->AssignParameterValue(*value);
    }
}

void CheckPointDescriptionUI::AssignTextInfo(const ParamTable& CheckPoint) {
    if (SegmentCaption) SegmentCaption->text = "о зоне кибер-активности.";
    if (const std::string* text = CheckPoint.GetPtr<std::string>(Params::CheckPointDescription); text && SegmentText)
        SegmentText->text = *text + kParagraphEnd;
}

void CheckPointTextSegmentUI::AssignTextInfo(const ParamTable& Segment) {
    if (const std::string* caption = Segment.GetPtr<std::string>(Params::Caption); caption && SegmentCaption)
        SegmentCaption->text = *caption;
    // Without a text the paragraph end is still written, which replaces whatever the template
    // held; a missing caption leaves the template's own.
    if (SegmentText) {
        const std::string* text = Segment.GetPtr<std::string>(Params::Text);
        SegmentText->text = (text ? *text : std::string()) + kParagraphEnd;
    }
}

// Sizes the picture to the container's width while keeping its proportions. The container must
// have been laid out already, as its width comes from that.
void CheckPointImageSegmentUI::AssignImage(const ParamTable& Segment) {
    engine::SceneObject* parent = Object().Parent();
    float width = 0.0f;
    engine::Padding padding;
    if (parent) {
        if (const auto* parent_rect = parent->GetComponent<engine::UiRect>()) width = parent_rect->CanvasRect().size.x;
        if (const auto* layout = parent->GetComponent<engine::VerticalLayout>()) padding = layout->padding;
    }
    const engine::PictureRef picture =
        PictureOrDefault(Segment.GetPtr<Bytes>(Params::PictureBytes), DefaultCardTexture, "zone card picture");
    if (SegmentImage) SegmentImage->sprite = picture;
    float height = 0.0f;
    // Height follows the width left inside the padding: a container of 400 with 10 on each side
    // leaves 380, so an 800 by 600 picture gets 285. No picture, or one of zero width, gives
    // height 0 and avoids a division by zero.
    if (picture && picture->width > 0)
        height = (width - padding.left - padding.right) * static_cast<float>(picture->height) /
                 static_cast<float>(picture->width);
    if (auto* rect = RectOf(Object())) rect->size_delta = {width, height};
}

// [SECTION] the card

engine::SceneObject* CheckPointUI::ElementToContainer(const engine::Template& element) {
    engine::SceneObject* object = element.Instantiate(GetEngine(), ZoneElementsContainer.Get());
    object->SetLocalPosition(glm::vec3(0.0f));
    object->SetLocalScale(glm::vec3(1.0f));
    return object;
}

// Elements are added in the order number, name, parameters, description, segments. An element
// whose template lacks the expected component is still added, but not filled.
void CheckPointUI::AssignCardInfo(const ParamTable& CheckPoint) {
    if (auto* number = ElementToContainer(NumberTemplate)->GetComponent<CheckPointNumberUI>()) number->AssignCard(CheckPoint);
    if (auto* name = ElementToContainer(NameTemplate)->GetComponent<CheckPointNameUI>()) name->AssignCard(CheckPoint);
    if (auto* parameters = ElementToContainer(ParametersTemplate)->GetComponent<CheckPointParametersUI>())
        parameters->AssignCard(CheckPoint);
    if (auto* description = ElementToContainer(DescriptionTemplate)->GetComponent<CheckPointDescriptionUI>())
        description->AssignTextInfo(CheckPoint);
    const ParamTable* segments = CheckPoint.GetPtr<ParamTable>(Params::CheckPointSegments);
    if (!segments) return;
    // A picture segment reads the container's width: lay the new elements out first.
    GetEngine().Ui().Layout();
    for (const ParamTable::Entry& entry : *segments) {
        const ParamTable* segment = entry.value.table();
        if (!segment) {
            LogWarning("zone card segment that is not a table; skipped");
            continue;
        }
        // The two tests are independent: a segment with a picture and a caption gives an image
        // followed by a text, and one with neither adds nothing.
        if (segment->Has(Params::PictureBytes))
            if (auto* image = ElementToContainer(ImageSegmentTemplate)->GetComponent<CheckPointImageSegmentUI>()) {
                image->DefaultCardTexture = DefaultCardTexture;
                image->AssignImage(*segment);
            }
        if (segment->Has(Params::Caption))
            if (auto* text = ElementToContainer(TextSegmentTemplate)->GetComponent<CheckPointTextSegmentUI>())
                text->AssignTextInfo(*segment);
    }
}

// The card is hidden, not destroyed. It is switched off before its siblings are searched, so it
// does not count itself as still open.
void CheckPointUI::HideCheckPoint() {
    Object().SetActive(false);
    engine::SceneObject* container = Object().Parent();
    if (!CardsWindow || !container) return;
    for (engine::SceneObject* card : container->Children())
        if (card->IsAlive() && card->ActiveSelf()) return;
    CardsWindow->SetActive(false); // no card left: back to the page that opened them
}

// [SECTION] sizing

void CardSegmentAutoSize::AutoSize() {
    // Only the height changes; the width stays as configured.
    if (auto* rect = RectOf(Object())) rect->size_delta.y = ChildrenHeight(Object());
}

void CardResizeUI::Start() { StartRoutine(ResizeElements()); }

engine::Routine CardResizeUI::ResizeElements() {
    // Even a zero wait hands control back, so the measuring below happens when the routine resumes
    // and not inside Start.
    co_await engine::WaitSeconds{0.0f};
    // Segments come first because the content height below is the sum of their new heights.
    for (CardSegmentAutoSize* segment : Object().GetComponentsInChildren<CardSegmentAutoSize>(true)) segment->StartAutoSize();
    if (!Content) co_return;
    if (auto* layout = Content->Object().GetComponent<engine::VerticalLayout>()) {
        // Switched off and on so that the column is arranged again with the new segment heights.
        layout->SetEnabled(false);
        layout->SetEnabled(true);
        GetEngine().Ui().Layout();
    }
    Content->size_delta = {0.0f, ChildrenHeight(Content->Object()) + kCardBottomRoom};
}

// Same sum as ChildrenHeight, but each child is logged with the running total, and the width part
// of the size is set to 0.
void SizeOfChild::AutoSize() {
    float sum = 0.0f;
    for (engine::SceneObject* child : Object().Children()) {
        if (!child->IsAlive()) continue;
        const auto* rect = child->GetComponent<engine::UiRect>();
        if (!rect) continue;
        sum += rect->size_delta.y;
        LogDebug(" " + child->Name() + " height " + session::ShortestNumber(rect->size_delta.y) + " SummSize " +
                 session::ShortestNumber(sum));
    }
    if (auto* rect = RectOf(Object())) rect->size_delta = {0.0f, sum};
}

// Gives the image the height that suits its parent's width: 300 wide with a 200 by 100 sprite
// gives 150. A missing part or a sprite of zero width leaves the size alone, which also avoids
// dividing by zero.
void AutoVerticalSize::VerticalSize() {
    if (!Parent || !image || !image->sprite || image->sprite->width == 0) return;
    const float width = Parent->CanvasRect().size.x;
    if (auto* rect = RectOf(image->Object()))
        rect->size_delta = {0.0f, width * static_cast<float>(image->sprite->height) / static_cast<float>(image->sprite->width)};
}

} // namespace orvel::frontend
