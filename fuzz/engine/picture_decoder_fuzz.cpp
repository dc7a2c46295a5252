// Hostile bytes into the picture decoder (PNG and JPEG): it must refuse or decode within its
// limits, never crash; what decodes has exactly width * height * 4 bytes.
#include "engine/picture.h"
#include "platform/log.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        orvel::Log::SetStderr(false);
        return true;
    }();
    (void)quiet;
    orvel::engine::PictureLimits limits;
    limits.max_pixels = 1u << 20; // keep each run small; the checks are the same at any limit
    const auto picture = orvel::engine::DecodePicture(std::span(data, size), limits);
    if (picture && picture->rgba.size() != static_cast<std::size_t>(picture->width) * picture->height * 4) std::abort();
    return 0;
}
