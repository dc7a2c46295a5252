// The scene layers the world's objects use.
#pragma once

namespace orvel::world {

inline constexpr int kMapLayer = 8;       // the map model, its markers and the radiation drawing
inline constexpr int kArLayer = 9;        // the zone shown in the AR view and the AR rig
inline constexpr int kArGroundLayer = 10; // the synthetic camera picture of the AR view

} // namespace orvel::world
