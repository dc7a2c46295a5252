// What a drone sender makes of its pictures: a small PNG encoder for the simulator's generated
// frames, and the cutting of a picture into parts of at most a given size. Plain functions; any
// thread.
#pragma once

#include "protocol/param_table.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::tools {

// rgba holds width * height * 4 bytes, rows top to bottom; an empty result for bad sizes.
Bytes EncodeRgbaPng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);

// A generated frame: a sky-to-ground gradient with a marker at the frame's place on a circle.
Bytes MakeDroneFrame(std::uint32_t width, std::uint32_t height, int frame_number);

// The picture cut into parts of at most part_bytes (at least one part, even for no bytes).
std::vector<Bytes> CutIntoParts(const Bytes& picture, std::size_t part_bytes);

} // namespace orvel::tools
