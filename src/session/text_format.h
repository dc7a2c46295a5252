// Number formatting for what the user reads: the shortest decimal form that reads back as the same
// float ("10", "12.5", "0.1"), with a point as the decimal separator.
#pragma once

#include <string>

namespace orvel::session {

std::string ShortestNumber(float value);

} // namespace orvel::session
