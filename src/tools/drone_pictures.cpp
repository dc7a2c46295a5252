/*
 * Draws simulator frames in memory as RGBA, wraps them as PNG files and slices finished pictures
 * for sending. MakeDroneFrame fills the pixels and passes them to EncodeRgbaPng, which compresses
 * the rows with zlib and writes three chunks through Chunk and PutU32. CutIntoParts works on any
 * byte string and knows nothing of PNG. No state is kept between calls.
 */
#include "tools/drone_pictures.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace orvel::tools {

namespace {

// Most significant byte first, as PNG stores its integers: 640 becomes 00 00 02 80.
void PutU32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data. That is why start is taken
// after the length has been written.
void Chunk(Bytes& out, const char type[4], const Bytes& data) {
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    PutU32(out, static_cast<std::uint32_t>(crc));
}

} // namespace

Bytes EncodeRgbaPng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
    // The 8192 limit also keeps the sizes within zlib's and PNG's 32-bit lengths: the largest raw
    // image is (8192 * 4 + 1) * 8192 = 268,443,648 bytes.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 ||
        rgba.size() != static_cast<std::size_t>(width) * height * 4)
        return {};
    // Each row starts with filter type 0.
    Bytes raw;
    raw.reserve((static_cast<std::size_t>(width) * 4 + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * width * 4);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(width) * 4);
    }
    // packed_size goes in as the worst-case capacity and comes back from compress2 as the real
    // length, so the buffer must be trimmed afterwards.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
    packed.resize(packed_size);

    Bytes png{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    Bytes header;
    PutU32(header, width);
    PutU32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter set, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

Bytes MakeDroneFrame(std::uint32_t width, std::uint32_t height, int frame_number) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    // Half a radian per frame, so a full circle takes about 12.6 frames. Frame 0 puts the marker
    // at 0.8 of the width and half the height.
    const double angle = frame_number * 0.5;
    const double cx = width * (0.5 + 0.3 * std::cos(angle)), cy = height * (0.5 + 0.3 * std::sin(angle));
    const double radius = std::min(width, height) * 0.08;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const double t = static_cast<double>(y) / height;
            const bool ground = t > 0.55;
            p[0] = static_cast<std::uint8_t>(ground ? 60 + 40 * t : 90 + 80 * t);
            p[1] = static_cast<std::uint8_t>(ground ? 110 + 60 * t : 150 + 60 * t);
            p[2] = static_cast<std::uint8_t>(ground ? 50 : 230);
            p[3] = 255;
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy < radius * radius) {
                p[0] = 245;
                p[1] = 140;
                p[2] = 30;
            }
        }
    }
    return EncodeRgbaPng(width, height, rgba);
}

std::vector<Bytes> CutIntoParts(const Bytes& picture, std::size_t part_bytes) {
    // A part size of 0 would keep the loop below from advancing.
    part_bytes = std::max<std::size_t>(part_bytes, 1);
    std::vector<Bytes> parts;
    // The last part takes the remainder: 10 bytes in parts of 4 give 4, 4 and 2.
    for (std::size_t at = 0; at < picture.size(); at += part_bytes) {
        const std::size_t end = std::min(picture.size(), at + part_bytes);
        parts.emplace_back(picture.begin() + static_cast<std::ptrdiff_t>(at),
                           picture.begin() + static_cast<std::ptrdiff_t>(end));
    }
    if (parts.empty()) parts.emplace_back();
    return parts;
}

} // namespace orvel::tools
