// Reads the demo content that a new database is seeded with: DIR/content.json and the pictures
// it names in DIR. Every value is checked (type, range, length; pictures must be PNG or JPEG
// files within the folder and under a size limit); the first problem fails the whole load with
// an error naming its place, such as "worlds[0].zones[2].help: out of range 0..100".
// Real places are given as latitude and longitude and projected here; zone positions are stored
// relative to the world's centre, item positions relative to their zone's centre.
// A race's start_time is either a date and time ("2026-06-14T10:00:00") or a day counted from the
// day of seeding_time and a clock time ("+0 10:00:00": today at ten), stored as a date and time.
#pragma once

#include "server/records.h"

#include <ctime>
#include <string>

namespace orvel::server {

inline constexpr std::size_t kMaxContentFileBytes = 4u << 20;
inline constexpr std::size_t kMaxPictureBytes = 256u << 10;

inline constexpr int kMaxStartDays = 3660;

bool LoadContent(const std::string& dir, Content& out, std::string& error, std::time_t seeding_time = std::time(nullptr));

} // namespace orvel::server
