/*
 * Turns date text into minutes by trying a list of formats until one fits the whole text, and
 * prints such minutes back as a date or a clock. ParseStartTime trims spaces, drops a second's
 * fraction, then hands each format to TryFormat, which writes its result only on success.
 */
#include "frontend/date_text.h"

#include <date/date.h>

#include <array>
#include <sstream>

namespace orvel::frontend {

namespace {

bool TryFormat(std::string_view text, const std::string& format, LocalMinutes& out) {
    std::istringstream in{std::string(text)};
    date::local_time<std::chrono::milliseconds> parsed;
    std::chrono::minutes offset{0};
    in >> date::parse(format, parsed, offset);
    if (in.fail()) return false;
    // Without this check a short format would accept longer text: "%Y-%m-%d" would match
    // "2024-05-01 10:30" and lose the clock.
    if (in.peek() != std::char_traits<char>::eof()) return false; // trailing text
    out = LocalMinutes(std::chrono::floor<std::chrono::minutes>(parsed.time_since_epoch()));
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Fractions of a second of any length ("…:05.1234567Z") go: only the minutes are shown.
std::string WithoutSecondFraction(std::string_view text) {
    // A dot counts only after a colon and two digits, so the dots of "01.05.2024" stay. In
    // "10:30:05.123Z" the result is "10:30:05Z".
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (text[i] != '.' || text[i - 3] != ':' || !IsDigit(text[i - 2]) || !IsDigit(text[i - 1])) continue;
        std::size_t end = i + 1;
        while (end < text.size() && IsDigit(text[end])) ++end;
        if (end == i + 1) return std::string(text);
        return std::string(text.substr(0, i)) + std::string(text.substr(end));
    }
    return std::string(text);
}

} // namespace

std::optional<LocalMinutes> ParseStartTime(std::string_view raw) {
    while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
    if (raw.empty() || raw.size() > kMaxDateText) return std::nullopt;
    const std::string text = WithoutSecondFraction(raw);
    static const std::array<const char*, 4> kIsoClocks{"%H:%M:%S", "%H:%M"};
    // "%Ez" reads offsets with a colon (+03:00), "%z" those without (+0300).
    static const std::array<const char*, 4> kZones{"", "Z", "%Ez", "%z"};
    LocalMinutes result{};
    for (const char* separator : {" ", "T"})
        for (const char* clock : kIsoClocks) {
            // The array has more slots than formats; the spare ones are null and must not reach
            // the string concatenation.
            if (!clock) continue;
            for (const char* zone : kZones)
                if (TryFormat(text, std::string("%Y-%m-%d") + separator + clock + zone, result)) return result;
        }
    for (const char* format : {"%d.%m.%Y %H:%M:%S", "%d.%m.%Y %H:%M", "%d.%m.%Y", "%Y-%m-%d"})
        if (TryFormat(text, format, result)) return result;
    return std::nullopt;
}

std::string FormatDate(LocalMinutes time) { return date::format("%d.%m.%Y", time); }

std::string FormatClock(LocalMinutes time) { return date::format("%H:%M", time); }

} // namespace orvel::frontend
