#include "tools/mini_chat.h"

#include "engine/engine.h"
#include "engine/ui_text.h"
#include "session/client_services.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace orvel::tools {

void AppendConsoleTimeStamp(std::string& out, std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ticks = duration_cast<duration<std::int64_t, std::ratio<1, 10'000'000>>>(when.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(floor<std::chrono::seconds>(when).time_since_epoch().count());
    const std::int64_t fraction = ticks.count() - static_cast<std::int64_t>(seconds) * 10'000'000;
    // A busy log stamps many lines within one second: the local time is worked out once per second.
    thread_local std::time_t cached_seconds = -1;
    thread_local std::tm local{};
    if (seconds != cached_seconds) {
        localtime_r(&seconds, &local);
        cached_seconds = seconds;
    }
    auto two_digits = [](int value) { return value >= 0 && value <= 99; };
    if (fraction < 0 || fraction > 9'999'999 || !two_digits(local.tm_hour) || !two_digits(local.tm_min) ||
        !two_digits(local.tm_sec)) {
        // Out of the fixed widths (a time before 1970 can carry a whole second): as printf writes it.
        char text[64];
        const int length = std::snprintf(text, sizeof text, "[%02d:%02d:%02d.%07lld] ", local.tm_hour, local.tm_min,
                                         local.tm_sec, static_cast<long long>(fraction));
        out.append(text, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof text) - 1)));
        return;
    }
    // "[hh:mm:ss.fffffff] ", written digit by digit: printf costs more than the rest of a line.
    char text[20] = {'[', 0, 0, ':', 0, 0, ':', 0, 0, '.', 0, 0, 0, 0, 0, 0, 0, ']', ' '};
    auto put_two = [&text](std::size_t at, int value) {
        text[at] = static_cast<char>('0' + value / 10);
        text[at + 1] = static_cast<char>('0' + value % 10);
    };
    put_two(1, local.tm_hour);
    put_two(4, local.tm_min);
    put_two(7, local.tm_sec);
    std::int64_t rest = fraction;
    for (std::size_t at = 16; at >= 10; --at) {
        text[at] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    out.append(text, 19);
}

std::string ConsoleTimeStamp(std::chrono::system_clock::time_point when) {
    std::string stamp;
    AppendConsoleTimeStamp(stamp, when);
    return stamp;
}

namespace {

// The stamp, then kind and text, written into the line's own string (no temporaries).
void SetLineText(std::string& text, std::chrono::system_clock::time_point when, std::string_view kind,
                 std::string_view message) {
    text.clear();
    AppendConsoleTimeStamp(text, when);
    text.append(kind);
    text.append(message);
}

} // namespace

void Mini_Chat::Initialize() {
    // A second console removes itself with its object; the first keeps its lines.
    ClaimInst(engine::Survive::SceneChanges);
}

void Mini_Chat::OnEnable() {
    if (!subscription_) {
        engine::Ref<Mini_Chat> self(this);
        subscription_ = Log::Subscribe([self](const LogLine& line) {
            if (Mini_Chat* chat = self.Get()) chat->HandleLog(line.text, {}, line.type);
        });
    }
    Config_Buttons();
}

void Mini_Chat::OnDisable() {
    if (subscription_) Log::Unsubscribe(*subscription_);
    subscription_.reset();
}

void Mini_Chat::Update() {
    if (!Toggle_Key || !HasServices()) return;
    if (const Input* input = Services().input; input && input->GetKeyDown(*Toggle_Key)) BU_Show_Logs();
}

void Mini_Chat::HandleLog(const std::string& logString, const std::string& /*stackTrace*/, LogType Log_Type) {
    switch (Log_Type) {
    case LogType::Warning:
        if (Show_Warning) Add_Line("Warning : ", logString);
        break;
    case LogType::Debug:
        if (Show_Log) Add_Line("Log : ", logString);
        break;
    case LogType::Error:
        if (Show_Error) Add_Line("Error : ", logString);
        break;
    case LogType::Assert:
    case LogType::Exception:
        break;
    }
}

void Mini_Chat::Add_Message(const std::string& Message) { Add_Line({}, Message); }

void Mini_Chat::Add_Line(std::string_view kind, std::string_view Message) {
    engine::Engine& engine = GetEngine();
    engine::SceneObject* parent = TR_Message_Container ? &TR_Message_Container->Object() : nullptr;
    // At the cap the oldest line becomes the newest: the same lines are shown, and a busy log (a
    // hundred lines a frame in a race) makes and destroys no objects.
    if (Message_Limit > 0 && static_cast<int>(LIST_Messages.size()) >= Message_Limit && !engine.TreeBusy()) {
        engine::SceneObject* oldest = LIST_Messages.front().Get();
        engine::Text* label = oldest && oldest->IsAlive() && oldest->Parent() == parent && parent
                                  ? oldest->GetComponent<engine::Text>()
                                  : nullptr;
        if (label) {
            LIST_Messages.pop_front();
            oldest->SetSiblingIndex(parent->ChildCount());
            SetLineText(label->text, engine.GetClock().WallNow(), kind, Message);
            LIST_Messages.emplace_back(oldest);
            if (Fixed_Log) ScrollToNewest();
            return;
        }
    }
    engine::SceneObject* line = Message_Template.Instantiate(engine, parent);
    line->SetLocalScale({1.0f, 1.0f, 1.0f});
    if (auto* text = line->GetComponent<engine::Text>())
        SetLineText(text->text, engine.GetClock().WallNow(), kind, Message);
    LIST_Messages.emplace_back(line);

    // Lines destroyed at the end of an earlier frame may still be counted as children, so the
    // list is what the cap applies to.
    if (static_cast<int>(LIST_Messages.size()) > Message_Limit) {
        if (engine::SceneObject* oldest = LIST_Messages.front().Get()) engine.Destroy(oldest);
        LIST_Messages.pop_front();
    } else if (engine::GridLayout* grid = TR_Message_Container.Get()) {
        if (auto* rect = grid->Object().GetComponent<engine::UiRect>()) {
            const float rows = static_cast<float>(LIST_Messages.size());
            rect->size_delta.y =
                (grid->cell_size.y + grid->spacing.y) * rows + grid->padding.top + grid->padding.bottom;
        }
    }
    if (Fixed_Log) ScrollToNewest();
}

void Mini_Chat::Enable_Warning() {
    Show_Warning = !Show_Warning;
    Paint(Warning_Button, Show_Warning);
}

void Mini_Chat::Enable_Log() {
    Show_Log = !Show_Log;
    Paint(Log_Button, Show_Log);
}

void Mini_Chat::Enable_Error() {
    Show_Error = !Show_Error;
    Paint(Error_Button, Show_Error);
}

void Mini_Chat::Toggle_Fix_Log() {
    Fixed_Log = !Fixed_Log;
    if (TOGGLE_Fix_Log) TOGGLE_Fix_Log->SetIsOnWithoutNotify(Fixed_Log);
    if (Fixed_Log) ScrollToNewest();
}

void Mini_Chat::BU_Show_Logs() {
    if (engine::SceneObject* window = WI_Chat.Get()) window->SetActive(!window->ActiveSelf());
}

void Mini_Chat::Config_Buttons() {
    Show_Warning = Show_Log = Show_Error = true;
    Paint(Warning_Button, true);
    Paint(Log_Button, true);
    Paint(Error_Button, true);
}

void Mini_Chat::Paint(const engine::Ref<engine::Image>& button, bool shown) const {
    if (engine::Image* image = button.Get()) image->color = shown ? Enable_Color : Disable_Color;
}

void Mini_Chat::ScrollToNewest() {
    if (engine::ScrollView* scroll = Chat_Scroll.Get()) scroll->SetNormalizedPosition({0.0f, 0.0f});
}

} // namespace orvel::tools
