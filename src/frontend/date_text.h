// Race start times as the server writes them, and the two forms the front end shows. The parser
// takes "yyyy-MM-dd HH:mm[:ss[.f…]]" (a fraction of any length), the ISO 8601 form with 'T' and an
// optional 'Z' or offset, "dd.MM.yyyy HH:mm[:ss]" and a date alone (slashed dates are refused:
// their day and month order cannot be told); the clock time is kept as written (an offset is read
// and not applied: a race starts at its local time). Pure functions; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::frontend {

inline constexpr std::size_t kMaxDateText = 64;

// The wall-clock time as written, held on the system clock's scale (no zone is applied).
using LocalMinutes = std::chrono::sys_time<std::chrono::minutes>;

std::optional<LocalMinutes> ParseStartTime(std::string_view text);
std::string FormatDate(LocalMinutes time);  // dd.MM.yyyy
std::string FormatClock(LocalMinutes time); // HH:mm

} // namespace orvel::frontend
