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
    if (in.peek() != std::char_traits<char>::eof()) return false; // trailing text
    out = LocalMinutes(std::chrono::floor<std::chrono::minutes>(parsed.time_since_epoch()));
    return true;
}

} // namespace

std::optional<LocalMinutes> ParseStartTime(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty() || text.size() > kMaxDateText) return std::nullopt;
    static const std::array<const char*, 4> kIsoClocks{"%H:%M:%S", "%H:%M"};
    static const std::array<const char*, 4> kZones{"", "Z", "%Ez", "%z"};
    LocalMinutes result{};
    for (const char* separator : {" ", "T"})
        for (const char* clock : kIsoClocks) {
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
