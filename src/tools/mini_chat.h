// Mini_Chat: the on-screen log console. The first copy initialised becomes the persistent one in
// Inst and survives scene changes; a later copy removes itself. While enabled it hears every line
// the process log delivers on the main thread and lists the warnings, plain lines and errors whose
// kind is switched on, newest at the bottom, at most Message_Limit of them. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_image.h"
#include "engine/ui_layout.h"
#include "engine/ui_scroll_view.h"
#include "engine/ui_toggle.h"
#include "platform/input.h"
#include "platform/log.h"
#include "session/owners.h"

#include <glm/vec4.hpp>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::tools {

class Mini_Chat final : public engine::Component,
                        public engine::InstanceSlot<Mini_Chat>,
                        public session::LogConsoleOwner {
public:
    engine::Ref<engine::SceneObject> WI_Chat;
    engine::Template Message_Template; // one line: its root carries a Text
    engine::Ref<engine::GridLayout> TR_Message_Container;
    engine::Ref<engine::ScrollView> Chat_Scroll;
    std::deque<engine::Ref<engine::SceneObject>> LIST_Messages;
    int Message_Limit = 50;
    bool Fixed_Log = true;
    engine::Ref<engine::Toggle> TOGGLE_Fix_Log;
    bool Show_Warning = true;
    bool Show_Log = true;
    bool Show_Error = true;
    engine::Ref<engine::Image> Warning_Button;
    engine::Ref<engine::Image> Log_Button;
    engine::Ref<engine::Image> Error_Button;
    glm::vec4 Enable_Color{0.30f, 0.75f, 0.35f, 1.0f};
    glm::vec4 Disable_Color{0.35f, 0.35f, 0.38f, 1.0f};
    // The window build's key that shows or hides the window (as BU_Show_Logs).
    std::optional<Key> Toggle_Key = Key::F1;

    void Initialize() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    void HandleLog(const std::string& logString, const std::string& stackTrace, LogType Log_Type);
    void Add_Message(const std::string& Message);
    void Enable_Warning();
    void Enable_Log();
    void Enable_Error();
    void Toggle_Fix_Log();
    void BU_Show_Logs();
    void Config_Buttons();

private:
    void Paint(const engine::Ref<engine::Image>& button, bool shown) const;
    void ScrollToNewest();
    // One line: the time stamp, then kind ("Log : " and the like, or nothing), then the text.
    void Add_Line(std::string_view kind, std::string_view Message);

    std::optional<Log::SubscriptionId> subscription_;
};

// "[hh:mm:ss.fffffff] " of a local time point: the stamp in front of each console line.
std::string ConsoleTimeStamp(std::chrono::system_clock::time_point when);
// The same stamp, appended to out.
void AppendConsoleTimeStamp(std::string& out, std::chrono::system_clock::time_point when);

} // namespace orvel::tools
