// The race catalogue's components: a race card (RaceInfoUI), the detail page (RaceDetailUI) and a
// race-select strip button (ButtonSelectRaceUI). Each is configured by its template in the
// front-end scene and reaches the front-end manager through Start_Scene_Manager::Inst for the
// default picture and the requests. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_image.h"
#include "engine/ui_text.h"
#include "protocol/param_table.h"

#include <glm/vec4.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace orvel::frontend {

inline constexpr std::int32_t kNoWorld = std::numeric_limits<std::int32_t>::min();

// The keys a race needs before it can be shown on a card and on the detail page; empty when the
// race has them with their types, else what is wrong.
std::string CheckRaceTable(const ParamTable& race);
// The label of the checkpoint button at a position counted from 1: "0" and the position.
std::string CheckPointLabel(int position);

class RaceInfoUI final : public engine::Component {
public:
    ParamTable Race;
    engine::Ref<engine::Image> RacePicture;
    engine::Ref<engine::Text> RaceTitle;
    engine::Ref<engine::Text> RaceStartTime;
    engine::Ref<engine::SceneObject> RaceDeatils;
    engine::Ref<engine::SceneObject> RaceUnderConstruction;
    engine::Ref<engine::SceneObject> ButtonPlayRace;
    engine::Ref<engine::SceneObject> ButtonBuyRace;
    std::int64_t RaceId = -1;

    void AssignRace(const ParamTable& race);
    void ShowRaceDetailInfo();
    void ButtonPlayRaceClick();
};

class RaceDetailUI final : public engine::Component {
public:
    engine::Ref<engine::Text> RaceTitle;
    engine::Ref<engine::Text> RaceDate;
    engine::Ref<engine::Text> RaceStartTime;
    engine::Ref<engine::Text> RaceLocation;
    engine::Ref<engine::Text> RaceWinnerSlots;
    engine::Ref<engine::Text> RacePrizeFond;
    engine::Ref<engine::Text> RaceDistance;
    engine::Ref<engine::Text> RaceMaterials;
    engine::Ref<engine::Image> MapPicture;
    engine::Ref<engine::SceneObject> ButtonPlay;
    engine::Ref<engine::SceneObject> ButtonBuyRace;
    engine::Ref<engine::SceneObject> CheckPointsContainer;
    // A button with one text inside.
    engine::Template CheckPointButtonTemplate;
    std::int64_t RaceId = -1;
    std::int32_t WorldId = kNoWorld;

    void AssignRaceDetails(const ParamTable& race);
    void ResetDetails();
    void ResetCheckPoints();
    void ButtonPlayRaceClick();
};

class ButtonSelectRaceUI final : public engine::Component {
public:
    engine::Ref<engine::Text> RaceTitle;

    void Awake() override;
    void AssignColor(glm::vec4 NewColor);
    void ButtonSelectRaceClick();
};

// Joining: the race id goes into the session options before the request.
void JoinRace(std::int64_t race_id);

} // namespace orvel::frontend
