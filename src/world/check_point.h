// The checkpoint list of the race scene and its testers' panel: one `Check_Point` per event zone in
// the order of the event-zone table; the previous and next buttons step through them, show the
// zone's name and jump the emulated walker to the zone's end or entry point. Owned by the panel's
// scene object; main thread only.
#pragma once

#include "engine/component.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/ui_dropdown.h"
#include "engine/ui_text.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::world {

struct Check_Point {
    Check_Point(std::string name, std::int32_t id, glm::vec3 center, glm::vec3 enter, glm::vec3 end)
        : Zone_ID(id), Zone_Center(center), Enter_Point(enter), End_Point(end), ZoneName(std::move(name)) {}
    std::int32_t Zone_ID = 0;
    glm::vec3 Zone_Center{0.0f};
    glm::vec3 Enter_Point{0.0f};
    glm::vec3 End_Point{0.0f};
    std::string ZoneName;
};

class Check_Point_Controller final : public engine::Component {
public:
    std::vector<Check_Point> Check_Points_List;
    std::int32_t Check_Point_Counter = 0;
    engine::Ref<engine::Text> Current_Zone_Name;
    engine::Ref<engine::Dropdown> Check_Points_DropDown;
    // The emulated walker that the buttons move.
    engine::Ref<engine::SceneObject> Run_Emulator;

    void Add_Check_Point(Check_Point New_Check_Point);
    // Without checkpoints the buttons do nothing.
    void Next_Check_Point();
    void Prev_Check_Point();
    void Select_Check_Point();

private:
    void Show(const Check_Point& point, glm::vec3 target);
};

} // namespace orvel::world
