/*
 * Writes a float through std::to_chars, which ignores the locale, into a stack buffer and copies
 * out the used part.
 */
#include "session/text_format.h"

#include <array>
#include <charconv>

namespace orvel::session {

std::string ShortestNumber(float value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (result.ec != std::errc()) return "0";
    return std::string(buffer.data(), result.ptr);
}

} // namespace orvel::session
