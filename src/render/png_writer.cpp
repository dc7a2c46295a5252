/*
 * Encodes RGBA pixels into a PNG held in a string, with libpng writing through a callback that
 * appends to it. Bad sizes are refused before libpng is set up, and libpng's own errors jump back
 * to the single setjmp point, which frees its structs and empties the output.
 */
#include "render/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace orvel::render {
namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// The string needs no flushing, but a null function would make libpng use its stdio default, which
// takes the io pointer for a FILE.
void Flush(png_structp) {}

} // namespace

bool EncodePng(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba, std::string& bytes,
               std::string& error) {
    bytes.clear();
    if (width == 0 || height == 0 || width > kMaxPngDimension || height > kMaxPngDimension) {
        error = "picture size " + std::to_string(width) + "x" + std::to_string(height) + " out of range";
        return false;
    }
    if (rgba.size() != static_cast<std::size_t>(width) * height * 4u) {
        error = "picture data does not match its size";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        error = "libpng: cannot create a writer";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "libpng: cannot create a writer";
        return false;
    }
    // Built before setjmp, so that a jump back skips neither its construction nor its destruction.
    // The rows point into rgba and copy nothing.
    std::vector<png_const_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = rgba.data() + static_cast<std::size_t>(y) * width * 4u;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        bytes.clear();
        error = "libpng: encoding failed";
        return false;
    }
    png_set_write_fn(png, &bytes, AppendBytes, Flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A low zlib level trades file size for speed.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace orvel::render
