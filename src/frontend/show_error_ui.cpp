/*
 * Publishes the scene's error panel on waking and routes messages to it; without a panel,
 * ShowErrorIfLoaded drops the message silently.
 */
#include "frontend/show_error_ui.h"

#include "engine/ui_button.h"

namespace orvel::frontend {

void ShowErrorUI::Awake() {
    // If the claim fails, the session's slot is left as it is.
    if (!ClaimInst()) return;
    session::Owners::error_panel.Fill(*this, *this);
}

void ShowErrorUI::ShowError(const std::string& Caption, const std::string& Message) {
    if (ErrorText) ErrorText->text = "<b>" + Caption + "</b>" + "\n\n" + Message;
    if (WiError) WiError->SetActive(true);
}

void ShowErrorIfLoaded(const std::string& Caption, const std::string& Message) {
    if (ShowErrorUI::Inst) ShowErrorUI::Inst->ShowError(Caption, Message);
}

void ButtonCloseUI::Awake() {
    if (auto* button = Object().GetComponent<engine::Button>()) {
        engine::Ref<ButtonCloseUI> self(this);
        // The Ref is tested at each click before the call.
        button->on_click.AddListener([self] {
            if (self) self->ButtonCloseClick();
        });
    }
}

void ButtonCloseUI::ButtonCloseClick() {
    if (engine::SceneObject* parent = Object().Parent()) parent->SetActive(false);
}

} // namespace orvel::frontend
