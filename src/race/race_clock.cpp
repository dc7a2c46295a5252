/*
 * Turns the server's hour, minute and second fields into a wall-clock time on a given local date,
 * and formats spans and times as text.
 */
#include "race/race_clock.h"

#include "protocol/codes.h"

#include <cstdio>
#include <ctime>

namespace orvel::race {
namespace {

// Both bounds are inclusive, so hour 23 passes and 24 does not.
std::optional<int> Field(const ParamTable& time, Params key, int upper) {
    const auto value = time.Get<std::int32_t>(key);
    if (!value || *value < 0 || *value > upper) return std::nullopt;
    return *value;
}

} // namespace

std::optional<WallTime> TimeOfDayToday(const ParamTable& time, WallTime today) {
    const auto hours = Field(time, Params::Hours, 23);
    const auto minutes = Field(time, Params::Minutes, 59);
    const auto seconds = Field(time, Params::Seconds, 59);
    if (!hours || !minutes || !seconds) return std::nullopt;
    const std::time_t now = std::chrono::system_clock::to_time_t(today);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = *hours;
    local.tm_min = *minutes;
    local.tm_sec = *seconds;
    // Lets mktime work out whether daylight saving applies at the new hour, which may differ from
    // the current moment's.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

std::string ClockText(std::chrono::system_clock::duration remaining) {
    using namespace std::chrono;
    if (remaining < system_clock::duration::zero()) return "0:00";
    const auto total = duration_cast<seconds>(remaining).count();
    // 90065 s is 1 day, 1 h, 1 min and 5 s: the remainder 3665 gives 61 minutes, so the text is
    // "61:05".
    const long long minutes = (total % 86400) / 60; // days are not counted
    const long long secs = total % 60;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", minutes, secs);
    return text;
}

std::string DateTimeText(WallTime time) {
    // Tested before any calendar conversion, as the minimum serves as a marker and not as a real
    // date.
    if (time == WallTime::min()) return "min";
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace orvel::race
