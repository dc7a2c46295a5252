/*
 * Converts between the text of the editor's inputs and floats; parsing takes the whole text or
 * nothing, and formatting rounds to three decimals.
 */
#include "editor/number_input.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvel::editor {

std::optional<float> ParseDecimal(std::string_view text) {
    constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::string plain;
    // std::from_chars knows only the ASCII minus, so the three-byte sign is replaced first.
    if (text.substr(0, kUnicodeMinus.size()) == kUnicodeMinus) {
        plain = "-";
        text.remove_prefix(kUnicodeMinus.size());
    }
    if (text.size() > 64) return std::nullopt;
    for (char c : text) plain += c == ',' ? '.' : c;
    if (plain.empty() || plain[0] == '+') return std::nullopt;
    float value = 0;
    const char* end = plain.data() + plain.size();
    // The fixed format refuses exponents such as "1e5", and the ptr test refuses leftovers:
    // "1,234.5" becomes "1.234.5" and fails.
    const auto [ptr, ec] = std::from_chars(plain.data(), end, value, std::chars_format::fixed);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string FormatDecimal(float value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(value));
    std::string out(buffer);
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    // Small negatives round to "-0.000", which the trimming leaves as "-0".
    if (out == "-0") out = "0";
    return out;
}

} // namespace orvel::editor
