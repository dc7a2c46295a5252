// ShowErrorUI: the error panel of a scene (one per scene, published in Inst and in the session's
// error-panel slot when it wakes). ShowError replaces the panel's text with the caption in bold,
// a blank line and the message, and opens the panel. ButtonCloseUI: a button that hides its own
// parent object, so it sits directly inside the panel it closes. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/ui_text.h"
#include "session/owners.h"

#include <string>

namespace orvel::frontend {

class ShowErrorUI final : public engine::Component,
                          public engine::InstanceSlot<ShowErrorUI>,
                          public session::ErrorPanelOwner {
public:
    engine::Ref<engine::Text> ErrorText;
    engine::Ref<engine::SceneObject> WiError;

    void Awake() override;
    void ShowError(const std::string& Caption, const std::string& Message) override;
};

// The error panel of the active scene, if it has one.
void ShowErrorIfLoaded(const std::string& Caption, const std::string& Message);

class ButtonCloseUI final : public engine::Component {
public:
    void Awake() override;
    void ButtonCloseClick();
};

} // namespace orvel::frontend
