// Event codes the game server pushes to its clients, one byte on the wire. The numbers are wire
// values and never change; the server sends them and the client's session dispatches on them.
#pragma once

#include <cstdint>

namespace orvel {

enum class EventCode : std::uint8_t {
    EV_Create_Item = 2,
    EV_Item_Transform = 3,
    EV_Remove_Item = 4,
    EV_Animation = 6,
    EV_Crutch_Atack = 7,
    EV_Teleport_Item = 8,
    EV_Marafon_Started = 9,
    EV_Marafon_Timer = 10,
    EV_Create_Radiation = 11,
    EV_Boss_Atack = 12,
    EV_Boss_Stun = 16,
};

} // namespace orvel
