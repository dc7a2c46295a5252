/*
 * Builds masked copies of text by counting or cutting at UTF-8 character starts, so a multi-byte
 * letter counts once and stays whole.
 */
#include "session/log_mask.h"

namespace orvel::session {

namespace {

// UTF-8 continuation bytes run from 0x80 to 0xBF, with 10 as their top bits; the cast makes the
// test independent of whether char is signed.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first UTF-8 character of text.
std::string_view FirstCharacter(std::string_view text) {
    std::size_t n = text.empty() ? 0 : 1;
    while (n < text.size() && IsContinuation(text[n])) ++n;
    return text.substr(0, n);
}

} // namespace

std::string MaskSecret(std::string_view secret) {
    std::size_t chars = 0;
    for (const char c : secret) chars += IsContinuation(c) ? 0 : 1;
    return std::string(chars, '*');
}

std::string MaskName(std::string_view name) {
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        while (i < name.size() && (name[i] == ' ' || name[i] == '\t')) ++i;
        // Trailing blanks leave no word here; going on would add a lone dot.
        if (i >= name.size()) break;
        std::size_t end = i;
        while (end < name.size() && name[end] != ' ' && name[end] != '\t') ++end;
        if (!out.empty()) out += ' ';
        out += FirstCharacter(name.substr(i, end - i));
        out += '.';
        i = end;
    }
    return out;
}

std::string MaskEmail(std::string_view address) {
    // The last '@' splits the address, so "a@b@c" becomes "a***@c".
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos) return MaskName(address);
    return std::string(FirstCharacter(address.substr(0, at))) + "***" + std::string(address.substr(at));
}

} // namespace orvel::session
