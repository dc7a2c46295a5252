/*
 * Fills the race card and the detail page from a race's parameter table and passes their clicks
 * on. The table is read key by key with its type, so an absent optional key just leaves its field
 * out. Joining writes the race id to the session options, and LabelPlayButton reads it back from
 * there when a card or page is next filled. Other clicks go to Start_Scene_Manager::Inst, which is
 * looked up at the time of the click and may be null.
 */
#include "frontend/race_ui.h"

#include "engine/engine.h"
#include "engine/ui_button.h"
#include "engine/ui_text.h"
#include "frontend/date_text.h"
#include "frontend/pictures.h"
#include "frontend/start_scene_manager.h"
#include "platform/log.h"
#include "protocol/codes.h"
#include "session/options.h"
#include "session/photon_manager.h"
#include "session/text_format.h"

namespace orvel::frontend {

namespace {

// The references come from the scene's templates and may be unset; these two helpers make an unset
// one a no-op.
void SetText(const engine::Ref<engine::Text>& text, std::string value) {
    if (text) text->text = std::move(value);
}
void SetShown(const engine::Ref<engine::SceneObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}

// Null when there is no manager, in which case a race without a usable picture gets a null sprite.
engine::PictureRef DefaultInfoTexture() {
    return Start_Scene_Manager::Inst ? Start_Scene_Manager::Inst->DefaultInfoTexture : nullptr;
}

// A missing time and an unreadable one both give nullopt, but only the unreadable one is logged.
std::optional<LocalMinutes> StartTimeOf(const ParamTable& race) {
    const std::string* text = race.GetPtr<std::string>(Params::Start_Time);
    if (!text) return std::nullopt;
    auto parsed = ParseStartTime(*text);
    if (!parsed) LogWarning("race start time does not parse: '" + *text + "'");
    return parsed;
}

} // namespace

std::string CheckRaceTable(const ParamTable& race) {
    // The first key that fails is the one reported. Only presence and type are tested: a false
    // UnderConstruction passes, since the test is on the optional and not on the bool in it.
    // World, trace and checkpoints are not required, and AssignRaceDetails treats them as
    // optional.
    if (!race.Get<std::int64_t>(Params::RaceId)) return "RaceId (int64) missing";
    if (!race.GetPtr<std::string>(Params::RaceTitle)) return "RaceTitle (string) missing";
    if (!race.GetPtr<std::string>(Params::Start_Time)) return "Start_Time (string) missing";
    if (!race.Get<bool>(Params::UnderConstruction)) return "UnderConstruction (bool) missing";
    if (!race.GetPtr<Bytes>(Params::CoverBytes)) return "CoverBytes (bytes) missing";
    if (!race.GetPtr<Bytes>(Params::MapBytes)) return "MapBytes (bytes) missing";
    if (!race.Get<std::int32_t>(Params::WinnerSlots)) return "WinnerSlots (int32) missing";
    if (!race.Get<std::int32_t>(Params::PrizeFond)) return "PrizeFond (int32) missing";
    return {};
}

std::string CheckPointLabel(int position) { return "0" + std::to_string(position); }

// The play button reads "Вы в гонке" on the race the player has joined (the one the login named or
// the last one joined in this session), "Играть" on the others.
void LabelPlayButton(engine::SceneObject* button, std::int64_t race_id) {
    // The text is looked up on the child named "Label", so renaming that child in the template
    // leaves the button's text unchanged.
    engine::SceneObject* label = button ? button->FindChild("Label") : nullptr;
    auto* text = label ? label->GetComponent<engine::Text>() : nullptr;
    if (!text) return;
    // A race without an id is held as -1; the range test keeps it from counting as joined should
    // the options hold -1 too.
    const bool joined = session::Options::Inst && race_id >= 0 && session::Options::Inst->RaceId == race_id;
    text->text = joined ? "Вы в гонке" : "Играть";
}

void JoinRace(std::int64_t race_id) {
    if (session::Options::Inst) session::Options::Inst->RaceId = race_id;
    session::Photon_Manager::REQJoinRace(race_id);
}

// [SECTION] RaceInfoUI

void RaceInfoUI::AssignRace(const ParamTable& race) {
    const bool under_construction = race.Get<bool>(Params::UnderConstruction).value_or(false);
    // Each branch sets all four objects, so a card that is filled again keeps nothing visible from
    // its previous race.
    if (under_construction) {
        SetShown(ButtonBuyRace, false);
        SetShown(ButtonPlayRace, false);
        SetShown(RaceDeatils, false);
        SetShown(RaceUnderConstruction, true);
    } else {
        // The key's presence alone marks participation; its value is not read.
        const bool participates = race.Has(Params::ParticipateRaceId);
        SetShown(ButtonPlayRace, participates);
        SetShown(ButtonBuyRace, !participates);
        SetShown(RaceDeatils, true);
        SetShown(RaceUnderConstruction, false);
    }
    // The whole table is kept because ShowRaceDetailInfo later passes it to the detail page.
    Race = race;
    RaceId = race.Get<std::int64_t>(Params::RaceId).value_or(-1);
    LabelPlayButton(ButtonPlayRace.Get(), RaceId);
    if (const std::string* title = race.GetPtr<std::string>(Params::RaceTitle)) SetText(RaceTitle, *title);
    const auto start = StartTimeOf(race);
    // An unknown start time writes an empty text, which clears the date of a race shown earlier on
    // this card.
    SetText(RaceStartTime, start ? FormatDate(*start) : std::string());
    if (RacePicture)
        RacePicture->sprite = PictureOrDefault(race.GetPtr<Bytes>(Params::CoverBytes), DefaultInfoTexture(), "race cover");
}

void RaceInfoUI::ShowRaceDetailInfo() {
    if (Start_Scene_Manager::Inst) Start_Scene_Manager::Inst->ShowRaceDetail(Race);
}

void RaceInfoUI::ButtonPlayRaceClick() { JoinRace(RaceId); }

// [SECTION] RaceDetailUI

void RaceDetailUI::ResetDetails() {
    // Clears the texts only; AssignRaceDetails itself sets the ids, buttons and map.
    for (auto* text : {&RaceTitle, &RaceDate, &RaceStartTime, &RaceLocation, &RaceWinnerSlots, &RacePrizeFond,
                       &RaceDistance, &RaceMaterials})
        SetText(*text, "");
}

// Children that are already destroyed but still listed are passed over, so none is destroyed
// twice.
void RaceDetailUI::ResetCheckPoints() {
    if (!CheckPointsContainer) return;
    for (engine::SceneObject* child : CheckPointsContainer->Children())
        if (child->IsAlive()) GetEngine().Destroy(child);
}

void RaceDetailUI::AssignRaceDetails(const ParamTable& race) {
    // Both resets come first because most texts below are written only when the race has the key;
    // otherwise the previous race's values and checkpoint buttons would remain.
    ResetDetails();
    ResetCheckPoints();
    RaceId = race.Get<std::int64_t>(Params::RaceId).value_or(-1);
    WorldId = kNoWorld; // a race without a world must not ask for the previous race's zones
    if (const std::string* title = race.GetPtr<std::string>(Params::RaceTitle)) SetText(RaceTitle, *title);
    if (const auto start = StartTimeOf(race)) {
        SetText(RaceDate, FormatDate(*start));
        SetText(RaceStartTime, FormatClock(*start));
    }
    // The location is shown only together with a world id; a location alone leaves the field
    // blank.
    if (const auto world = race.Get<std::int32_t>(Params::World_ID)) {
        WorldId = *world;
        if (const std::string* location = race.GetPtr<std::string>(Params::RaceLocation)) SetText(RaceLocation, *location);
    }
    if (const auto slots = race.Get<std::int32_t>(Params::WinnerSlots)) SetText(RaceWinnerSlots, std::to_string(*slots));
    if (const auto prize = race.Get<std::int32_t>(Params::PrizeFond)) SetText(RacePrizeFond, std::to_string(*prize) + " $");
    // Distance and materials belong to a trace, so without TraceId they stay blank even if the
    // table has them.
    if (race.Has(Params::TraceId)) {
        if (const auto distance = race.Get<float>(Params::RaceDistance))
            SetText(RaceDistance, session::ShortestNumber(*distance) + " км");
        if (const std::string* materials = race.GetPtr<std::string>(Params::RaceMaterials)) SetText(RaceMaterials, *materials);
    }
    const bool participates = race.Has(Params::ParticipateRaceId);
    SetShown(ButtonPlay, participates);
    SetShown(ButtonBuyRace, !participates);
    // Needs RaceId set above, as the label depends on whether this is the joined race.
    LabelPlayButton(ButtonPlay.Get(), RaceId);
    if (MapPicture)
        MapPicture->sprite = PictureOrDefault(race.GetPtr<Bytes>(Params::MapBytes), DefaultInfoTexture(), "race map");

    const ParamTable* checkpoints = race.GetPtr<ParamTable>(Params::CheckPoints);
    if (!checkpoints || !CheckPointsContainer) return;
    // Counts the buttons made, not the table's entries, and is separate from the checkpoint's own
    // number. Entries numbered 7, none and 9 give buttons "01" and "02", which request checkpoints
    // 7 and 9.
    int position = 1;
    for (const ParamTable::Entry& entry : *checkpoints) {
        const ParamTable* checkpoint = entry.value.table();
        // An entry that is not a table and a table without the number both end up as nullopt and
        // are skipped.
        const auto number = checkpoint ? checkpoint->Get<std::int32_t>(Params::CheckPointNumber) : std::nullopt;
        if (!number) {
            LogWarning("race checkpoint without a CheckPointNumber; skipped");
            continue;
        }
        engine::SceneObject* button_object = CheckPointButtonTemplate.Instantiate(GetEngine(), CheckPointsContainer.Get());
        button_object->SetName("CheckPoint_" + std::to_string(position));
        button_object->SetLocalScale(glm::vec3(1.0f));
        if (auto* label = button_object->GetComponentInChildren<engine::Text>(true)) label->text = CheckPointLabel(position);
        ++position;
        if (auto* button = button_object->GetComponent<engine::Button>()) {
            const std::int32_t checkpoint_number = *number;
            // Captures the number by value and nothing of this page, since the loop's variables
            // are gone by the time of a click.
            button->on_click.AddListener([checkpoint_number] {
                if (Start_Scene_Manager::Inst) Start_Scene_Manager::Inst->ButtonGetCheckPoint(checkpoint_number);
            });
        }
    }
}

void RaceDetailUI::ButtonPlayRaceClick() { JoinRace(RaceId); }

// [SECTION] ButtonSelectRaceUI

void ButtonSelectRaceUI::Awake() {
    if (auto* button = Object().GetComponent<engine::Button>()) {
        engine::Ref<ButtonSelectRaceUI> self(this);
        // The listener holds a Ref and tests it at each click rather than calling through a bare
        // this.
        button->on_click.AddListener([self] {
            if (self) self->ButtonSelectRaceClick();
        });
    }
}

void ButtonSelectRaceUI::AssignColor(glm::vec4 NewColor) {
    if (RaceTitle) RaceTitle->color = NewColor;
}

void ButtonSelectRaceUI::ButtonSelectRaceClick() {
    // Passes the button itself, so the manager learns which one was chosen.
    if (Start_Scene_Manager::Inst) Start_Scene_Manager::Inst->SetActiveButton(*this);
}

} // namespace orvel::frontend
