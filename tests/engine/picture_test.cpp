// [Engine][Pictures] PNG and JPEG decoding, limits, and damaged input.
#include "engine/picture.h"
#include "platform/log.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>

#include <vector>

namespace orvel::engine {
namespace {

// Makes PNG and JPEG bytes in memory, passes them to DecodePicture and checks the decoded pixels,
// the limits and the refusals. Good files come from a computed pixel pattern or flat grey, and the
// damaged ones are made by cutting or editing those good bytes. The fixture counts log lines
// through a subscription, because a successful decode must log nothing and a refused one exactly
// one line. A test that counts per case has to set the counter back itself.
std::vector<std::uint8_t> Pixels(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    // The values repeat after 251 bytes, not after a pixel or a row, so swapped channels or
    // shifted rows show up. The first pixel is 0, 7, 14, 21, so alpha varies too and must come
    // back unchanged.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 % 251);
    return rgba;
}

std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height) {
    const std::vector<std::uint8_t> rgba = Pixels(width, height);
    png_image image;
    // libpng's simplified API expects a cleared structure with the version set before its first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer the call only reports the size needed, and the second call writes. The row
    // stride of 0 means rows packed without gaps.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
    std::vector<std::uint8_t> bytes(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr));
    // The second call sets size to the number of bytes written, so the vector ends where the file
    // ends.
    bytes.resize(size);
    return bytes;
}

// JPEG bytes of the given pixels (components 3: RGB, 1: grey), with libjpeg's own scan script or
// the one given.
std::vector<std::uint8_t> CompressJpeg(std::uint32_t width, std::uint32_t height, int components,
                                       const std::vector<std::uint8_t>& pixels,
                                       const std::vector<jpeg_scan_info>& script = {}) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one exits the process on a fatal error, so no return codes are
    // checked here.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one itself and the caller must free it.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that is set first. They also clear any scan
    // script, so a script can only be assigned after this call.
    jpeg_set_defaults(&info);
    if (!script.empty()) {
        // libjpeg keeps the pointer, not a copy, so the script has to live until compression
        // finishes.
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes non-const rows but only reads them here. Each row starts at scanline *
        // width * components: row 2 of a 40 pixel wide RGB picture starts at byte 240.
        // jpeg_write_scanlines advances next_scanline, which ends the loop.
        auto* row = const_cast<JSAMPLE*>(pixels.data()) +
                    static_cast<std::size_t>(info.next_scanline) * width * static_cast<std::size_t>(components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // buffer and size are final only after jpeg_finish_compress. jpeg_destroy_compress does not
    // release the buffer, hence the separate free after the copy.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// Every channel is 128, so lossy coding changes the values very little and a test can compare them
// within a small tolerance.
std::vector<std::uint8_t> EncodeJpeg(std::uint32_t width, std::uint32_t height) {
    return CompressJpeg(width, height, 3, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 128));
}

// A 16x16 grey progressive JPEG of exactly `scans` scans (at least 64, at most 1 + 63 * 14): one DC
// scan, then each AC coefficient sent on its own in successive-approximation steps.
std::vector<std::uint8_t> EncodeProgressiveJpeg(int scans) {
    constexpr int kSize = 16;
    std::vector<std::uint8_t> grey(kSize * kSize);
    // 37 and 256 share no factor, so the 256 pixels take 256 different values and the picture has
    // detail to code.
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 37 % 256);
    std::vector<jpeg_scan_info> script;
    // The fields are the component count, the component indices, the first and last coefficient,
    // then the previous and current bit positions. This scan sends the DC coefficient at full
    // precision.
    script.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    const int ac_scans = scans - 1;
    for (int band = 1; band <= 63; ++band) {
        // Shares the AC scans over the 63 coefficients, the first ones taking the remainder. For
        // 100 scans, 99 are left: coefficients 1 to 36 get two steps and the other 27 get one, 72
        // + 27 = 99.
        const int steps = ac_scans / 63 + (band <= ac_scans % 63 ? 1 : 0);
        // The first scan leaves out the lowest steps - 1 bits and each later one adds a single
        // bit, so its previous position must be one above its current one. Three steps give the
        // pairs (0,2), (2,1), (1,0); one step gives (0,0) and the loop does not run.
        script.push_back({1, {0, 0, 0, 0}, band, band, 0, steps - 1});
        for (int al = steps - 2; al >= 0; --al) script.push_back({1, {0, 0, 0, 0}, band, band, al + 1, al});
    }
    EXPECT_EQ(static_cast<int>(script.size()), scans);
    return CompressJpeg(kSize, kSize, 1, grey, script);
}

// Overwrites four bytes in place, highest byte first as PNG stores its integers: 100000 becomes 00
// 01 86 A0. The vector must already reach past at + 3.
void PutBigEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// IHDR sits right after the signature: length at 8, type at 12, data at 16 (13 bytes), CRC at 29.
void FixIhdrCrc(std::vector<std::uint8_t>& png) {
    // A PNG chunk's CRC covers the type and the data but not the length, here 4 + 13 = 17 bytes.
    // Without this repair an edited header would be refused for its checksum and the test would
    // not reach the size checks.
    const auto crc = crc32(0, png.data() + 12, 17);
    PutBigEndian(png, 29, static_cast<std::uint32_t>(crc));
}

// Keeps expected error messages off stderr while counting them, and puts the output back
// afterwards.
class PictureTest : public ::testing::Test {
protected:
    PictureTest() {
        Log::SetStderr(false);
        id_ = Log::Subscribe([this](const LogLine&) { ++log_lines; });
    }
    ~PictureTest() override {
        // The subscriber captures this, so it has to go before the fixture does.
        Log::Unsubscribe(id_);
        Log::SetStderr(true);
    }
    int log_lines = 0;

private:
    Log::SubscriptionId id_;
};

// PNG is lossless, so its pixels are compared exactly, while JPEG gets a tolerance of 2. Width and
// height differ in both pictures, so exchanging them would be noticed.
TEST_F(PictureTest, PngAndJpegDecodeToRgbaOfTheirSize) {
    const auto png = DecodePicture(EncodePng(31, 17));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 31u);
    EXPECT_EQ(png->height, 17u);
    EXPECT_EQ(png->rgba, Pixels(31, 17));
    const auto jpeg = DecodePicture(EncodeJpeg(40, 24));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 40u);
    EXPECT_EQ(jpeg->rgba.size(), 40u * 24u * 4u);
    EXPECT_EQ(jpeg->rgba[3], 255) << "opaque alpha";
    EXPECT_NEAR(jpeg->rgba[0], 128, 2);
    EXPECT_EQ(log_lines, 0);
}

TEST_F(PictureTest, ThePixelLimitAdmitsAPictureAtItAndRefusesOnePast) {
    const auto bytes = EncodePng(64, 64);
    PictureLimits limits;
    // 64 * 64 = 4096 pixels is exactly the limit and passes; 4095 is one too few.
    limits.max_pixels = 64 * 64;
    EXPECT_TRUE(DecodePicture(bytes, limits));
    limits.max_pixels = 64 * 64 - 1;
    EXPECT_FALSE(DecodePicture(bytes, limits));
    // Back to the default limits, so that only the byte limit can cause the next refusal.
    limits = {};
    limits.max_bytes = bytes.size() - 1;
    EXPECT_FALSE(DecodePicture(bytes, limits));
    // One line for each of the two refusals and none for the picture that was admitted.
    EXPECT_EQ(log_lines, 2);
}

TEST_F(PictureTest, AProgressiveJpegDecodesUpToTheScanLimitAndNotOnePast) {
    const auto at_limit = DecodePicture(EncodeProgressiveJpeg(kMaxJpegScans));
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->width, 16u);
    EXPECT_EQ(log_lines, 0);
    EXPECT_FALSE(DecodePicture(EncodeProgressiveJpeg(kMaxJpegScans + 1)));
    EXPECT_EQ(log_lines, 1);
}

TEST_F(PictureTest, DamagedPicturesDecodeToNoneWithOneLogLineEach) {
    const std::vector<std::uint8_t> png = EncodePng(50, 40);
    const std::vector<std::uint8_t> jpeg = EncodeJpeg(64, 48);
    std::vector<std::vector<std::uint8_t>> cases;
    cases.push_back({});                                                   // empty
    cases.push_back({1, 2, 3, 4, 5, 6, 7, 8, 9});                          // neither format
    // 20 bytes hold the signature, the chunk length and type, and only the width out of the 13
    // header bytes.
    cases.push_back(std::vector<std::uint8_t>(png.begin(), png.begin() + 20)); // cut inside IHDR
    // The last 30 bytes include the 12-byte end chunk, so the cut reaches back into the chunk
    // before it.
    cases.push_back(std::vector<std::uint8_t>(png.begin(), png.end() - 30));   // cut inside the data
    auto bad_crc = png;
    // Byte 30 lies inside the header's CRC at 29 to 32. An XOR with a non-zero value is sure to
    // change it, while the header fields stay valid.
    bad_crc[30] ^= 0x55;
    cases.push_back(bad_crc);
    auto huge = png;
    // 100000 * 100000 is 10,000,000,000 pixels, more than 32 bits can hold, so a pixel count in
    // 32-bit arithmetic would wrap.
    PutBigEndian(huge, 16, 100000); // width
    PutBigEndian(huge, 20, 100000); // height
    FixIhdrCrc(huge);
    cases.push_back(huge);
    auto zero = png;
    PutBigEndian(zero, 16, 0);
    FixIhdrCrc(zero);
    cases.push_back(zero);
    cases.push_back(std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)));
    // Four bytes hold the start-of-image marker and the marker after it, with no frame header.
    cases.push_back(std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 4));
    auto big_jpeg = jpeg;
    // Baseline SOF0 (FF C0): length(2) precision(1) height(2) width(2).
    for (std::size_t i = 2; i + 8 < big_jpeg.size(); ++i)
        if (big_jpeg[i] == 0xFF && big_jpeg[i + 1] == 0xC0) {
            // 0xEA60 is 60000, below libjpeg's own limit of 65500 for a side, so the refusal has
            // to come from the size of the whole picture.
            big_jpeg[i + 5] = 0xEA; // height 60000
            big_jpeg[i + 6] = 0x60;
            big_jpeg[i + 7] = 0xEA; // width 60000
            big_jpeg[i + 8] = 0x60;
            break;
        }
    cases.push_back(big_jpeg);
    auto scrambled = jpeg;
    // Overwrites every third byte from the middle on and spares the last two, so the end-of-image
    // marker stays and the input is corrupt but not short.
    for (std::size_t i = scrambled.size() / 2; i < scrambled.size() - 2; i += 3) scrambled[i] = 0xFF;
    cases.push_back(scrambled);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Counting starts again for each case, so a silent case cannot be hidden by one that logs
        // twice.
        log_lines = 0;
        EXPECT_FALSE(DecodePicture(cases[i])) << "case " << i;
        EXPECT_EQ(log_lines, 1) << "case " << i;
    }
}

} // namespace
} // namespace orvel::engine
