// The platform services and configuration that the client's game logic uses. The program (or a
// test) owns every service for the whole run and installs the set once with InstallServices;
// game code reaches it through Services(). Nothing here is owned by the set: the pointers must
// outlive it. A service a run does not have stays null (the window build fills input, a headless
// run leaves it empty). Main thread only.
#pragma once

#include "net/client_peer.h"

#include <functional>
#include <memory>
#include <string>

namespace orvel {

class Preferences;
class CredentialStore;
class LocationService;
class Vibrator;
class Permissions;
class AndroidBridge;
class RadioPlayer;
class PingService;
class ArService;
class Input;

// Values the scenes configure, set from the command line.
struct ClientConfig {
    std::string Main_Host = "127.0.0.1:5055";
    std::string Test_Host = "127.0.0.1:5055";
    bool Test_Mode = false;
    // The race scene walks an emulated walker (keys, checkpoints) instead of reading the fix.
    bool Emulator_Mode = false;
    std::string Photon_App_Name = "OrvelGame";
    // The race's background radio station (an http or https stream); empty: no radio.
    std::string Radio_Stream_Url;
    // The folder of the named sounds' recordings; empty: the content's own folder.
    std::string Sounds_Dir;
};

struct ClientServices {
    ClientConfig config;
    Preferences* preferences = nullptr;
    CredentialStore* credentials = nullptr;
    LocationService* location = nullptr;
    Vibrator* vibrator = nullptr;
    Permissions* permissions = nullptr;
    AndroidBridge* android = nullptr;
    RadioPlayer* radio = nullptr;
    PingService* ping = nullptr;
    ArService* ar = nullptr;
    Input* input = nullptr;
    // Makes the messaging client for a listener (the TCP peer in the program, a fake in tests).
    std::function<std::unique_ptr<net::ClientPeer>(net::PeerListener&)> create_peer;
};

// Installs the set the game logic uses (nullptr removes it).
void InstallServices(ClientServices* services);
bool HasServices();
// The installed set; a missing set is a programmer's mistake and asserts.
ClientServices& Services();

} // namespace orvel
