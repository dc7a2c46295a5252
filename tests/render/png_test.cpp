// [Render][Png] screenshots encode losslessly and refuse sizes that do not match their data.
#include "engine/picture.h"
#include "render/png_writer.h"

#include <gtest/gtest.h>

namespace orvel::render {
namespace {

TEST(PngTest, AnEncodedFrameDecodesToTheSamePixels) {
    // Unequal sides, so swapped width and height would be noticed.
    const std::uint32_t width = 7, height = 3;
    std::vector<std::uint8_t> rgba(width * height * 4);
    // The step 37 is odd, so values repeat only after 256 bytes. All 84 bytes here differ (11, 48,
    // 85, ...), and a swapped channel, pixel or row cannot go unnoticed.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37u + 11u);
    std::string bytes, error;
    ASSERT_TRUE(EncodePng(width, height, rgba, bytes, error)) << error;
    const auto decoded = engine::DecodePicture(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, width);
    EXPECT_EQ(decoded->height, height);
    EXPECT_EQ(decoded->rgba, rgba);
}

TEST(PngTest, SizesThatDoNotMatchTheDataAreRefused) {
    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;
    };
    // No width, no height, one byte short (63 of 64), and one pixel too wide with a buffer of
    // matching size, so that only the limit can refuse it.
    const Case cases[] = {{0, 4, 0}, {4, 0, 0}, {4, 4, 4 * 4 * 4 - 1}, {kMaxPngDimension + 1, 1, (kMaxPngDimension + 1) * 4}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> rgba(c.bytes);
        // Starts non-empty to show that a refusal also clears the output.
        std::string bytes = "stale", error;
        EXPECT_FALSE(EncodePng(c.width, c.height, rgba, bytes, error)) << c.width << "x" << c.height;
        EXPECT_TRUE(bytes.empty());
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace orvel::render
