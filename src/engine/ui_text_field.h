// TextField: an editable text with a placeholder text shown while it is empty. The field keeps the
// typed text; text_component shows it (masked for passwords) and placeholder is enabled only
// while the text is empty. on_value_changed runs on every change, on_end_edit when editing ends.
// Tests and the script driver call SetText/Type/EndEdit; the window build routes keys to Type.
// Lengths count UTF-8 characters. Owned by its object.
#pragma once

#include "engine/component.h"
#include "engine/ui_event.h"
#include "engine/ui_text.h"

#include <string>
#include <string_view>

namespace orvel::engine {

enum class ContentType { Standard, Password, Email, IntegerNumber, DecimalNumber };

class TextField final : public Component {
public:
    Ref<Text> text_component;
    Ref<Text> placeholder;
    bool interactable = true;
    int character_limit = 0; // 0: none
    ContentType content_type = ContentType::Standard;
    Event<const std::string&> on_value_changed;
    Event<const std::string&> on_end_edit;

    const std::string& GetText() const { return text_; }
    // Replaces the text (cut at the limit); on_value_changed runs if it changed.
    void SetText(std::string_view text);
    void SetTextWithoutNotify(std::string_view text);
    // As if typed: one character at a time, each a change, while interactable and shown.
    bool Type(std::string_view characters);
    bool Backspace();
    void EndEdit();
    bool PlaceholderShown() const { return text_.empty(); }

    void Awake() override { Refresh(); }

private:
    void Refresh();
    std::string text_;
};

std::size_t Utf8Length(std::string_view text);

} // namespace orvel::engine
