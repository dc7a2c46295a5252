// Masks for what debug lines may say about a player: the line stays (it shows that the step
// happened and roughly what went out), the secret or personal part does not.
#pragma once

#include <string>
#include <string_view>

namespace orvel::session {

// "886534" -> "******": as many stars as characters.
std::string MaskSecret(std::string_view secret);
// "Иванова Мария Петровна" -> "И. М. П.": each word's first letter.
std::string MaskName(std::string_view name);
// "maria.ivanova@example.org" -> "m***@example.org"; text without '@' is masked as a name.
std::string MaskEmail(std::string_view address);

} // namespace orvel::session
