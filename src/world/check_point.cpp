/*
 * Steps a shared counter through the checkpoint list and hands the chosen entry to one helper,
 * which updates the name label and moves the walker. Going forward lands on a zone's entry point,
 * going back on its end point.
 */
#include "world/check_point.h"

#include "platform/log.h"

#include <algorithm>

namespace orvel::world {

void Check_Point_Controller::Add_Check_Point(Check_Point New_Check_Point) {
    Check_Points_List.push_back(std::move(New_Check_Point));
}

void Check_Point_Controller::Next_Check_Point() {
    if (Check_Points_List.empty()) return;
    const auto last = static_cast<std::int32_t>(Check_Points_List.size()) - 1;
    // The empty check above keeps last from being -1, which would break clamp's bounds. At the end
    // the counter stays put: with three points, 2 + 1 is clamped to 2 and the last zone is shown
    // again.
    Check_Point_Counter = std::clamp(Check_Point_Counter + 1, 0, last);
    const Check_Point& point = Check_Points_List[static_cast<std::size_t>(Check_Point_Counter)];
    Show(point, point.Enter_Point);
}

void Check_Point_Controller::Prev_Check_Point() {
    if (Check_Points_List.empty()) return;
    const auto last = static_cast<std::int32_t>(Check_Points_List.size()) - 1;
    Check_Point_Counter = std::clamp(Check_Point_Counter - 1, 0, last);
    const Check_Point& point = Check_Points_List[static_cast<std::size_t>(Check_Point_Counter)];
    Show(point, point.End_Point);
}

void Check_Point_Controller::Select_Check_Point() {
    const engine::Dropdown* dropdown = Check_Points_DropDown.Get();
    const engine::Text* caption = dropdown ? dropdown->caption_text.Get() : nullptr;
    LogDebug(caption ? caption->text : std::string("no drop-down caption"));
}

void Check_Point_Controller::Show(const Check_Point& point, glm::vec3 target) {
    if (engine::Text* name = Current_Zone_Name.Get()) name->text = point.ZoneName;
    if (engine::SceneObject* walker = Run_Emulator.Get()) walker->SetPosition(target);
}

} // namespace orvel::world
