// Pictures that come from the server: decoded when there are bytes, else (and when they do not
// decode) the configured default picture.
#pragma once

#include "engine/picture.h"
#include "protocol/param_table.h"

#include <string>

namespace orvel::frontend {

engine::PictureRef PictureOrDefault(const Bytes* bytes, const engine::PictureRef& fallback, const std::string& what);

} // namespace orvel::frontend
