// Server_Hosts: where a session object connects. The game session (Photon_Manager) and the drone
// session (Dron_Photon) both carry these configured values; the scene sets them when it makes
// the object, and each connect attempt picks its address with Choose_Host().
#pragma once

#include <string>

namespace orvel::session {

struct Server_Hosts {
    std::string Main_Host;
    std::string Test_Host;
    bool Test_Mode = false;
    std::string Photon_App_Name;
    float Connect_Time = 1.0f;
    // The address of the last connect attempt.
    std::string Photon_Host;

    // The address of this attempt (the test host in test mode), kept in Photon_Host.
    const std::string& Choose_Host() { return Photon_Host = Test_Mode ? Test_Host : Main_Host; }
};

} // namespace orvel::session
