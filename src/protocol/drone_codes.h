// The drone link's own codes, spoken to the relay application wire::kDroneApplication over the same session
// protocol as the game. They are unrelated to the game's codes even where the numbers coincide.
// A viewer joins (request 1, role viewer) and then hears events 2 to 6; a sender joins with the
// sender role and sends requests 2 to 6, which the relay hands on as the events of the same code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvel::drone {


enum class DroneRequest : std::uint8_t {
    Join = 1,      // Role = kRoleViewer or kRoleSender
    Altitude = 2,  // the sender's telemetry, handed on as the event of the same code
    Attitude = 3,
    Location = 4,
    Video = 5,
    Image = 6,     // Image_ID as a GUID value
};

enum class DroneEvent : std::uint8_t {
    Altitude = 2, // Altitude: float64
    Attitude = 3, // Yaw, Pitch, Roll: float64 degrees
    Location = 4, // Latitude, Longitude: float64
    Video = 5,    // Video_Bytes
    Image = 6,    // Image_ID as GUID text, Part_Index, Parts_Count (int32), Video_Bytes
};

enum class DroneKey : std::uint8_t {
    Altitude = 1,
    Yaw = 2,   // the model's rotation about y
    Pitch = 3, // about x
    Roll = 4,  // about z
    Latitude = 5,
    Longitude = 6,
    Role = 7,
    Video_Bytes = 8,
    Image_ID = 9,
    Part_Index = 10,
    Parts_Count = 11,
    Sender_Key = 12, // a sender's join: the relay's sender key, when it has one
};

inline constexpr std::int32_t kRoleViewer = 1;
inline constexpr std::int32_t kRoleSender = 2;

// Limits a viewer holds received pictures to.
inline constexpr std::int32_t kMaxImageParts = 4096;             // parts of one picture
inline constexpr std::size_t kMaxImageBytes = 8u * 1024u * 1024u;  // one picture, all parts together
inline constexpr std::size_t kMaxStoredImages = 16;              // pictures kept; the oldest goes first

} // namespace orvel::drone
