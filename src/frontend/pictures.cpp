/*
 * Missing or empty bytes give the fallback silently, while bytes that fail to decode also log a
 * warning that begins with what.
 */
#include "frontend/pictures.h"

#include "platform/log.h"

namespace orvel::frontend {

engine::PictureRef PictureOrDefault(const Bytes* bytes, const engine::PictureRef& fallback, const std::string& what) {
    if (!bytes || bytes->empty()) return fallback;
    if (engine::PictureRef picture = engine::DecodePictureShared(*bytes, what)) return picture;
    LogWarning(what + ": the picture does not decode; the default picture is shown");
    return fallback;
}

} // namespace orvel::frontend
