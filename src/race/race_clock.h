// The race clock's arithmetic: times of day the server sends, taken as today's local date at that
// time, and the clock's text. Pure functions; any thread.
#pragma once

#include "protocol/param_table.h"

#include <chrono>
#include <optional>
#include <string>

namespace orvel::race {

using WallTime = std::chrono::system_clock::time_point;

// A nested table of Hours, Minutes, Seconds (integers in range) as that time of day on the local
// date of today; nothing when a field is missing or out of range.
std::optional<WallTime> TimeOfDayToday(const ParamTable& time, WallTime today);

// "m:ss" of a remaining span, m counting hours and minutes (whole days left out), and "0:00" for a
// negative span (83 min 5 s read 83:05).
std::string ClockText(std::chrono::system_clock::duration remaining);

// A date and time as the debug log shows it ("2026-12-24 18:30:00"); the minimum value reads "min".
std::string DateTimeText(WallTime time);

} // namespace orvel::race
