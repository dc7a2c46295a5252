// Reads the demo content that a new database is seeded with: DIR/content.json and the pictures
// it names in DIR. Every value is checked (type, range, length; pictures must be PNG or JPEG
// files within the folder and under a size limit); the first problem fails the whole load with
// an error naming its place, such as "worlds[0].zones[2].help: out of range 0..100".
// Real places are given as latitude and longitude and projected here; zone positions are stored
// relative to the world's centre, item positions relative to their zone's centre.
#pragma once

#include "server/records.h"

#include <string>

namespace orvel::server {

inline constexpr std::size_t kMaxContentFileBytes = 4u << 20;
inline constexpr std::size_t kMaxPictureBytes = 256u << 10;

bool LoadContent(const std::string& dir, Content& out, std::string& error);

} // namespace orvel::server
