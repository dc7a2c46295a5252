// Checks on screenshots for the window tests. Test-only; header-only over engine::Picture.
#pragma once

#include "engine/picture.h"

#include <cstdint>
#include <set>

namespace orvel::test {

// How many colours a sample of every seventh pixel holds (at most 1000): a blank or single-colour
// window gives a handful.
inline std::size_t DistinctColours(const engine::Picture& p) {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < p.rgba.size() && colours.size() < 1000; i += 4 * 7)
        colours.insert(p.rgba[i] | (p.rgba[i + 1] << 8) | (p.rgba[i + 2] << 16));
    return colours.size();
}

} // namespace orvel::test
