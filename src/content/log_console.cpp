// The log console (Mini_Chat) on its own canvas over the scenes: the "Logs" button in the top-right
// corner shows or hides the window with the three kind buttons, the pin toggle and the line list.
#include "content/scene_parts.h"
#include "engine/ui_layout.h"
#include "engine/ui_scroll_view.h"
#include "engine/ui_toggle.h"
#include "tools/mini_chat.h"

namespace orvel::content {

namespace {

// Room for a line that wraps once.
constexpr float kLineHeight = 56.0f;

// The line has the same size as the grid cell set in MakeLogConsole; change both together.
engine::Template ConsoleLineTemplate() {
    return engine::Template("Message", [](engine::SceneObject& root, const engine::Template&) {
        root.AddComponent<engine::UiRect>(glm::vec2{1000.0f, kLineHeight});
        auto* text = root.AddComponent<engine::Text>();
        text->font_size = 22.0f;
        text->color = kWhite;
        text->rich_text = false; // log text is shown as written
        text->alignment = engine::TextAlign::MiddleLeft;
    });
}

} // namespace

// Builds the whole console, hands its widgets to the Mini_Chat component and returns that
// component, so the calling scene can keep it.
tools::Mini_Chat* MakeLogConsole(engine::Engine& engine) {
    using tools::Mini_Chat;
    // Order 90 puts the console above scene canvases at 0 but below the loading screen at 100.
    engine::SceneObject* canvas = MakeCanvas(engine, "Mini_Chat", 90);
    auto* chat = canvas->AddComponent<Mini_Chat>();
    // This button hangs on the canvas rather than on the window, so it stays usable while the
    // window is inactive.
    MakeButton(engine, canvas, "BU_Show_Logs", "Logs", {{1.0f, 0.0f}, {-90.0f, 50.0f}, {160.0f, 70.0f}},
               Call(chat, &Mini_Chat::BU_Show_Logs), kMuted);

    engine::SceneObject* window = Window(engine, canvas, "WI_Chat", "Журнал", {{0.5f, 1.0f}, {0.0f, -520.0f}, {1060.0f, 980.0f}});
    chat->WI_Chat = window;
    // Makes one kind button and returns the image on its object, which the chat keeps. Centres 260
    // apart with a width of 240 leave gaps of 20.
    const auto kind_button = [&](const char* name, const char* label, float x, void (Mini_Chat::*method)()) {
        engine::Button* button =
            MakeButton(engine, window, name, label, {{0.0f, 0.0f}, {x, 140.0f}, {240.0f, 70.0f}}, Call(chat, method));
        return button->Object().GetComponent<engine::Image>();
    };
    chat->Warning_Button = kind_button("Warning_Button", "Warning", 140.0f, &Mini_Chat::Enable_Warning);
    chat->Log_Button = kind_button("Log_Button", "Log", 400.0f, &Mini_Chat::Enable_Log);
    chat->Error_Button = kind_button("Error_Button", "Error", 660.0f, &Mini_Chat::Enable_Error);

    engine::SceneObject* pin = Node(engine, window, "TOGGLE_Fix_Log", {{0.0f, 0.0f}, {920.0f, 140.0f}, {180.0f, 70.0f}});
    auto* toggle = pin->AddComponent<engine::Toggle>();
    // The toggle takes the chat's current state silently and before the listener is attached, so
    // building the window does not call Toggle_Fix_Log.
    toggle->SetIsOnWithoutNotify(chat->Fixed_Log);
    engine::Ref<Mini_Chat> chat_ref(chat);
    // The new value is ignored; the call only reports that a change happened. The reference is
    // checked at that moment, so a change after the chat is gone does nothing.
    toggle->on_value_changed.AddListener([chat_ref](bool) {
        if (Mini_Chat* alive = chat_ref.Get()) alive->Toggle_Fix_Log();
    });
    Label(engine, pin, "Fix_Log_Label", "Pin", {{0.5f, 0.5f}, {20.0f, 0.0f}, {120.0f, 60.0f}}, 28.0f);
    chat->TOGGLE_Fix_Log = toggle;

    engine::SceneObject* view = Node(engine, window, "Chat_Scroll", {{0.5f, 0.0f}, {0.0f, 570.0f}, {1020.0f, 780.0f}});
    AddImage(*view, {0.0f, 0.0f, 0.0f, 0.5f});
    engine::SceneObject* lines = Node(engine, view, "TR_Message_Container", {{0.5f, 0.0f}, {0.0f, 0.0f}, {1020.0f, 0.0f}});
    auto* lines_rect = lines->GetComponent<engine::UiRect>();
    // With the pivot on the top edge, a change of height extends the list downwards and leaves its
    // first line in place.
    lines_rect->pivot = {0.5f, 0.0f};
    auto* grid = lines->AddComponent<engine::GridLayout>();
    // A line takes 60 units with its spacing, so the view of 780 shows about 13 at once. The cell
    // and 10 units of padding on both sides fill the width of 1020.
    grid->cell_size = {1000.0f, kLineHeight};
    grid->spacing = {0.0f, 4.0f};
    grid->constraint_count = 1;
    grid->padding = {10.0f, 10.0f, 8.0f, 8.0f};
    chat->TR_Message_Container = grid;
    auto* scroll = view->AddComponent<engine::ScrollView>();
    scroll->content = lines_rect;
    chat->Chat_Scroll = scroll;
    chat->Message_Template = ConsoleLineTemplate();
    // Only the window is switched off; the canvas and the chat component on it stay active.
    window->SetActive(false);
    return chat;
}

} // namespace orvel::content
