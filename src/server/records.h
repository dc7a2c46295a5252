// Plain records that the storage hands out and takes in. They are values: copy them freely; no
// record refers to the storage that produced it. Positions are world metres relative to the
// world's centre (x east, y up, z north), except a world's own centre, which is the projected
// position of its real place.
#pragma once

#include "rules/player_rules.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel::server {

using Bytes = std::vector<std::uint8_t>;

struct Vec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};

struct Account {
    std::int64_t id = 0;
    std::string email; // the login, stored lower-case
    std::string name;
    std::string city;
    std::string password_hash; // argon2id string of the client's digest
    bool admin = false;
};

struct Verification {
    std::string email;
    Bytes code_hash; // keyed BLAKE2b of the code, never the code itself
    Bytes salt;
    std::int64_t expires_at_ms = 0;
    std::int64_t sent_at_ms = 0;
    int tries = 0;
};

struct WorldRecord {
    std::int32_t id = 0;
    std::string name;
    std::string description;
    Vec3 center; // projected metres of the real place
    float min_x = -500, min_z = -500, max_x = 500, max_z = 500;
};

struct SegmentRecord {
    std::optional<Bytes> picture; // present (possibly empty) makes a picture segment
    std::optional<std::string> caption; // present makes a text segment
    std::string text;
};

// An event zone of a world; those with checkpoint set carry a zone card.
struct ZoneRecord {
    std::int32_t world_id = 0;
    std::int32_t zone_id = 0; // 0..255: the key of the zone in the event-zone table
    bool checkpoint = true;
    std::int32_t number = 0;  // the checkpoint number asked for by the zone card request
    std::int32_t type = 0;    // 0 peace, 1 combat
    std::string name;
    std::string description;
    bool visible = true;
    std::optional<std::int32_t> help, danger, crystalls; // 0..100
    Vec3 center, start, end;
    float rotation_y = 0;
    std::int32_t model = 0;
    bool interactive = false;
    std::vector<SegmentRecord> segments;
    // Play geometry. An event zone is entered within radius of its centre; a radiation area is a
    // box of size_x by size_z around the centre; a crystal zone is a circle like an event zone.
    enum class Kind : std::int32_t { Event = 0, Radiation = 1, Crystalls = 2 };
    Kind kind = Kind::Event;
    float radius = 25;
    float size_x = 0, size_z = 0;
};

struct ItemRecord {
    std::int32_t world_id = 0;
    std::int32_t item_id = 0;
    std::optional<std::int32_t> zone_id;
    std::int32_t type = 0;  // Item_Type
    std::int32_t model = 0; // Model_Type
    Vec3 position;
    std::array<float, 4> rotation{0, 0, 0, 1}; // quaternion x, y, z, w
    std::int32_t primitive = 0; // 0 none, Words::Box or Words::Sphere
    float radius = 0;
    Vec3 size;
    std::string description;
};

struct RaceRecord {
    std::int64_t id = 0;
    std::string title;
    std::string start_time; // "YYYY-MM-DDTHH:MM:SS", local time of the race's place
    bool under_construction = false;
    std::optional<std::int32_t> world_id;
    std::string location;
    std::int32_t winner_slots = 0;
    std::int32_t prize_fond = 0;
    std::optional<std::int32_t> trace_id;
    float distance_km = 0;
    std::string materials;
    Bytes cover; // PNG or JPEG, may be empty
    Bytes map;
    std::int32_t race_minutes = 120; // each player's personal race length from the join
    float max_speed = 12;            // m/s; faster moves are not counted as distance
};

// A player's state in one race, saved by the world at every tick that changed it. Times are
// seconds of the wall clock (Unix time), so they survive a restart.
struct RaceState {
    std::int64_t account_id = 0;
    std::int64_t race_id = 0;
    rules::PlayerState player;
    double joined_at = 0;
    double deadline = 0;
    bool left = false;       // LeaveRace has scored it; the result waits for FinishRace
    bool recorded = false;   // FinishRace has added the result to the rating
    std::int32_t result_points = 0;
    std::vector<std::int32_t> checkpoints; // zone ids of the checkpoints reached
    std::vector<std::int32_t> pickups;     // item ids of the limit pickups taken
    bool operator==(const RaceState&) const = default;
};

// One ping logger sample: a round-trip time (999 for a sample taken while pinging was stopped)
// with the device's position and local time (ms since 0001-01-01), under the operator it tests.
struct PingRecord {
    std::int64_t account_id = 0;
    std::int32_t test_user = 0;
    double latitude = 0;
    double longitude = 0;
    std::int32_t ping_ms = 0;
    std::int64_t device_time = 0;
    std::int64_t received_at_ms = 0;
    std::string email; // filled when listed
};

// One AR camera pose a player's client reported: world position and Euler angles in degrees.
struct CameraPose {
    std::int64_t account_id = 0;
    float px = 0, py = 0, pz = 0;
    float rx = 0, ry = 0, rz = 0;
    std::int64_t received_at_ms = 0;
    std::string email; // filled when listed
};

struct RatingRow {
    std::string user_name;
    std::int32_t points = 0;
    std::string race_title;
};

// Everything a new database is seeded with.
struct Content {
    std::vector<WorldRecord> worlds;
    std::vector<ZoneRecord> zones;
    std::vector<ItemRecord> items;
    std::vector<RaceRecord> races;
};

} // namespace orvel::server
