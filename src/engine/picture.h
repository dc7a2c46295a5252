// Pictures: decoded RGBA images (sprites, textures, race covers). DecodePicture reads PNG or JPEG
// bytes, which are untrusted (they come from the server or from files): the input size, the
// dimensions and the pixel count are checked against the limits before anything is allocated, and a
// corrupt, truncated or oversized picture yields none and one log line. Pictures are immutable once
// made and shared through PictureRef. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvel::engine {

inline constexpr std::size_t kMaxPictureBytes = 32u * 1024u * 1024u;
inline constexpr std::uint32_t kMaxPictureDimension = 8192;
inline constexpr std::uint64_t kMaxPicturePixels = 4096ull * 4096ull;
// A progressive JPEG may repeat scans without end; real encoders write about ten.
inline constexpr int kMaxJpegScans = 256;

struct PictureLimits {
    std::size_t max_bytes = kMaxPictureBytes;
    std::uint32_t max_dimension = kMaxPictureDimension; // width and height each
    std::uint64_t max_pixels = kMaxPicturePixels;
};

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4 bytes, rows top to bottom
    std::string name;
};

using PictureRef = std::shared_ptr<const Picture>;

enum class PictureFormat { Unknown, Png, Jpeg };
PictureFormat DetectPictureFormat(std::span<const std::uint8_t> bytes);

std::optional<Picture> DecodePicture(std::span<const std::uint8_t> bytes, const PictureLimits& limits = {});
// The same, shared; nullptr when it does not decode.
PictureRef DecodePictureShared(std::span<const std::uint8_t> bytes, std::string name = {},
                               const PictureLimits& limits = {});
// A picture of one colour (placeholders, tests).
PictureRef MakeSolidPicture(std::uint32_t width, std::uint32_t height, std::uint32_t rgba, std::string name = {});

} // namespace orvel::engine
