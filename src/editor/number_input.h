// Numbers typed into the editor's inputs: a decimal number with a point or a comma (the phone's
// number format may use either), a leading minus (ASCII or U+2212) and spaces around it. Nothing
// when the text is not one finite number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::editor {

std::optional<float> ParseDecimal(std::string_view text);
// A number as the inputs show it: at most three decimals, no trailing zeros ("12.5", "-3", "0").
std::string FormatDecimal(float value);

} // namespace orvel::editor
