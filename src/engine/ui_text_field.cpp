/*
 * Edits UTF-8 text by whole characters and keeps the linked labels in step. Each edit changes
 * text_, then calls Refresh, then notifies, so handlers find the labels already up to date.
 */
#include "engine/ui_text_field.h"

namespace orvel::engine {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; counting the other bytes counts the characters.
bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u; }

// The first max_characters characters of text.
std::string_view Utf8Prefix(std::string_view text, std::size_t max_characters) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsContinuation(text[i])) continue;
        // Cuts only where the next character starts, so a multi-byte character is never split.
        if (characters == max_characters) return text.substr(0, i);
        ++characters;
    }
    return text;
}

} // namespace

std::size_t Utf8Length(std::string_view text) {
    std::size_t characters = 0;
    for (char byte : text)
        if (!IsContinuation(byte)) ++characters;
    return characters;
}

void TextField::SetTextWithoutNotify(std::string_view text) {
    text_ = character_limit > 0 ? std::string(Utf8Prefix(text, static_cast<std::size_t>(character_limit)))
                                : std::string(text);
    Refresh();
}

void TextField::SetText(std::string_view text) {
    const std::string before = text_;
    SetTextWithoutNotify(text);
    // Compared after the cut at the limit, so text that is cut back to the old value doesn't
    // notify.
    if (text_ != before) on_value_changed.Invoke(text_);
}

bool TextField::Type(std::string_view characters) {
    if (!interactable || !IsActiveAndEnabled()) return false;
    std::size_t i = 0;
    while (i < characters.size()) {
        std::size_t end = i + 1;
        while (end < characters.size() && IsContinuation(characters[end])) ++end;
        // Checked for each character, as a handler may have changed the text. Characters over the
        // limit are dropped, yet the call returns true.
        if (character_limit > 0 && Utf8Length(text_) >= static_cast<std::size_t>(character_limit)) break;
        text_.append(characters.substr(i, end - i));
        Refresh();
        on_value_changed.Invoke(text_);
        i = end;
    }
    return true;
}

bool TextField::Backspace() {
    if (!interactable || !IsActiveAndEnabled() || text_.empty()) return false;
    // Steps back to the first byte of the last character: "aé" has 3 bytes, cut goes from 2 to 1,
    // and "a" remains.
    std::size_t cut = text_.size() - 1;
    while (cut > 0 && IsContinuation(text_[cut])) --cut;
    text_.erase(cut);
    Refresh();
    on_value_changed.Invoke(text_);
    return true;
}

void TextField::EndEdit() { on_end_edit.Invoke(text_); }

void TextField::Refresh() {
    if (Text* shown = text_component.Get()) {
        // Typed tags such as <b> must show as they stand. The mask has one star per character, not
        // per byte.
        shown->rich_text = false;
        shown->text = content_type == ContentType::Password ? std::string(Utf8Length(text_), '*') : text_;
    }
    if (Text* hint = placeholder.Get()) {
        if (hint->Enabled() != text_.empty()) hint->SetEnabled(text_.empty());
    }
}

} // namespace orvel::engine
