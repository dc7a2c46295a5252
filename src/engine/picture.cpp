/*
 * Turns PNG or JPEG bytes into 8-bit RGBA pixels, or fills a picture with one colour.
 * DecodePicture checks the input size and picks a decoder from the leading bytes; the decoder then
 * checks the header's dimensions before it sizes the pixel buffer. libpng reports failure through
 * return values, while libjpeg leaves by longjmp, so its calls are confined to DecodeJpegInto and
 * the outcome is logged by its caller.
 */
#include "engine/picture.h"

#include "platform/log.h"

#include <png.h>

#include <cstdio> // jpeglib.h needs FILE
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>

#include <jpeglib.h>

namespace orvel::engine {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// libjpeg's own working memory (a progressive picture keeps every coefficient: 2 bytes per sample,
// up to four full-size components), bounded by the pixel limit.
constexpr std::uint64_t kJpegWorkBytesPerPixel = 8;
constexpr std::uint64_t kJpegWorkSlackBytes = 8u * 1024u * 1024u;

// The product is taken in 64 bits, so two 32-bit sides cannot overflow it. Both tests matter: with
// the default limits 8192x2048 is exactly 16777216 pixels and passes, while 8192x2049 has legal
// sides but too many pixels.
bool WithinLimits(std::uint64_t width, std::uint64_t height, const PictureLimits& limits, const char* kind) {
    if (width == 0 || height == 0 || width > limits.max_dimension || height > limits.max_dimension ||
        width * height > limits.max_pixels) {
        LogWarning(std::string("picture: ") + kind + " of " + std::to_string(width) + "x" + std::to_string(height) +
                   " is outside the limits; not decoded");
        return false;
    }
    return true;
}

std::optional<Picture> DecodePng(std::span<const std::uint8_t> bytes, const PictureLimits& limits) {
    png_image image;
    // libpng's simplified API expects a zeroed struct with the version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        LogWarning(std::string("picture: PNG header rejected: ") + image.message);
        png_image_free(&image);
        return std::nullopt;
    }
    if (!WithinLimits(image.width, image.height, limits, "PNG")) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Set after the header is read, which stores the file's own format here; libpng then converts
    // grey, palette and 16-bit sources to four bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    Picture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4u);
    // Null background and colormap, as alpha is kept and the output has no palette; a row stride
    // of 0 means tightly packed rows.
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        LogWarning(std::string("picture: PNG data rejected: ") + image.message);
        png_image_free(&image);
        return std::nullopt;
    }
    png_image_free(&image);
    return picture;
}

// libjpeg reports errors through error_exit, which must not return: it jumps back to the decoder.
// Warnings (a truncated stream, corrupt entropy data) are treated as errors too.
struct JpegError {
    // Must stay the first member: the handlers cast libjpeg's err pointer back to JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    // The text is formatted before the jump, while info is still intact; DecodeJpeg logs it
    // afterwards.
    error->manager.format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

void JpegEmitMessage(j_common_ptr info, int level) {
    // Levels of 0 and above are trace messages and are dropped.
    if (level < 0) JpegErrorExit(info); // a warning: the data is damaged
}

// Called between units of input work; stops a picture that keeps adding scans.
void JpegProgress(j_common_ptr info) {
    if (!info->is_decompressor) return;
    const int scans = reinterpret_cast<j_decompress_ptr>(info)->input_scan_number;
    // Scan 256 still passes and scan 257 stops the decode, through the same jump as a libjpeg
    // error but with its own message.
    if (scans <= kMaxJpegScans) return;
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::snprintf(error->message, sizeof error->message, "more than %d scans", kMaxJpegScans);
    std::longjmp(error->jump, 1);
}

// When ok and oversized are both false, the reason is in JpegError's message.
struct JpegOutcome {
    bool ok = false;
    bool oversized = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Kept free of objects with destructors: longjmp skips them. The output buffer lives in the caller.
JpegOutcome DecodeJpegInto(std::span<const std::uint8_t> bytes, const PictureLimits& limits,
                           std::vector<std::uint8_t>* rgba, JpegError* error) {
    JpegOutcome outcome;
    jpeg_decompress_struct info;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = JpegProgress;
    info.err = jpeg_std_error(&error->manager);
    error->manager.error_exit = JpegErrorExit;
    error->manager.emit_message = JpegEmitMessage;
    error->message[0] = '\0';
    // Armed before the first libjpeg call that can fail. A later error resumes here with a nonzero
    // value, and the destroy call releases whatever libjpeg had allocated.
    if (setjmp(error->jump)) {
        jpeg_destroy_decompress(&info);
        outcome.ok = false;
        return outcome;
    }
    jpeg_create_decompress(&info);
    // jpeg_create_decompress clears the struct except for err and sets up mem, so the progress
    // hook and memory ceiling have to follow it.
    info.progress = &progress;
    info.mem->max_memory_to_use = static_cast<long>(
        std::min<std::uint64_t>(limits.max_pixels * kJpegWorkBytesPerPixel + kJpegWorkSlackBytes, LONG_MAX));
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    outcome.width = info.image_width;
    outcome.height = info.image_height;
    // Same test as WithinLimits, which DecodeJpeg calls again for the log line; if the two
    // differed, a picture could be refused silently.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > limits.max_dimension ||
        info.image_height > limits.max_dimension ||
        static_cast<std::uint64_t>(info.image_width) * info.image_height > limits.max_pixels) {
        outcome.oversized = true;
        jpeg_destroy_decompress(&info);
        return outcome;
    }
    // Has to sit between reading the header, which picks a default, and starting. Alpha is filled
    // with 255; a source libjpeg cannot convert, such as CMYK, takes the error path.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4u;
    rgba->resize(stride * info.output_height);
    // Each read advances output_scanline. A width of 3 gives a stride of 12, so row 1 starts at
    // byte 12. Truncated input raises a warning, hence a jump, rather than stalling the loop.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgba->data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    outcome.ok = true;
    return outcome;
}

std::optional<Picture> DecodeJpeg(std::span<const std::uint8_t> bytes, const PictureLimits& limits) {
    Picture picture;
    JpegError error;
    const JpegOutcome outcome = DecodeJpegInto(bytes, limits, &picture.rgba, &error);
    if (outcome.oversized) {
        WithinLimits(outcome.width, outcome.height, limits, "JPEG"); // logs the line
        return std::nullopt;
    }
    if (!outcome.ok) {
        LogWarning(std::string("picture: JPEG data rejected: ") + error.message);
        return std::nullopt;
    }
    picture.width = outcome.width;
    picture.height = outcome.height;
    return picture;
}

} // namespace

PictureFormat DetectPictureFormat(std::span<const std::uint8_t> bytes) {
    // Sizes are tested before contents, so empty or short input reads nothing and comes out
    // Unknown.
    if (bytes.size() >= sizeof kPngSignature && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0)
        return PictureFormat::Png;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return PictureFormat::Jpeg;
    return PictureFormat::Unknown;
}

std::optional<Picture> DecodePicture(std::span<const std::uint8_t> bytes, const PictureLimits& limits) {
    if (bytes.size() > limits.max_bytes) {
        LogWarning("picture: " + std::to_string(bytes.size()) + " bytes is over the limit of " +
                   std::to_string(limits.max_bytes) + "; not decoded");
        return std::nullopt;
    }
    switch (DetectPictureFormat(bytes)) {
    case PictureFormat::Png: return DecodePng(bytes, limits);
    case PictureFormat::Jpeg: return DecodeJpeg(bytes, limits);
    case PictureFormat::Unknown: break;
    }
    LogWarning("picture: " + std::to_string(bytes.size()) + " bytes are neither PNG nor JPEG; not decoded");
    return std::nullopt;
}

PictureRef DecodePictureShared(std::span<const std::uint8_t> bytes, std::string name, const PictureLimits& limits) {
    auto picture = DecodePicture(bytes, limits);
    if (!picture) return nullptr;
    picture->name = std::move(name);
    return std::make_shared<const Picture>(std::move(*picture));
}

PictureRef MakeSolidPicture(std::uint32_t width, std::uint32_t height, std::uint32_t rgba, std::string name) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.name = std::move(name);
    picture.rgba.resize(static_cast<std::size_t>(width) * height * 4u);
    // The colour is packed with red in the top byte: 0xFF800040 is stored as FF, 80, 00, 40,
    // giving alpha 64. A zero side leaves the buffer empty.
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        picture.rgba[i] = static_cast<std::uint8_t>(rgba >> 24);
        picture.rgba[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
        picture.rgba[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
        picture.rgba[i + 3] = static_cast<std::uint8_t>(rgba);
    }
    return std::make_shared<const Picture>(std::move(picture));
}

} // namespace orvel::engine
