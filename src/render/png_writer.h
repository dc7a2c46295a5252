// PNG encoding of RGBA frames (screenshots). Stateless; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orvel::render {

inline constexpr std::uint32_t kMaxPngDimension = 16384;

// rgba holds width * height * 4 bytes, rows top to bottom. False and error on bad sizes or a
// libpng failure; bytes is then empty.
bool EncodePng(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba, std::string& bytes,
               std::string& error);

} // namespace orvel::render
