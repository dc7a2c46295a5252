// The client program's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvel {

// Where the player's position comes from, as --location gave it.
struct LocationChoice {
    enum class Kind { Gpsd, Fixed, Replay };
    Kind kind = Kind::Gpsd;
    std::string host, port; // Gpsd: empty for the default gpsd
    double latitude = 0, longitude = 0; // Fixed
    std::string path;                   // Replay: the route file
    double speed = 1.0;                 // Replay: the speed factor
};

inline constexpr int kMinWindowSide = 64;
inline constexpr int kMaxWindowSide = 8192;

struct ClientOptions {
    std::string host = "127.0.0.1:5055";
    std::string test_host;       // empty: same as host
    bool test_mode = false;
    std::string app = "OrvelGame";
    std::string prefs_dir;       // empty: the user's config folder
    bool headless = false;
    bool emulator = false;       // the race scene sends the emulated walker's position, not the fix
    std::string script;          // a script file to run, then quit
    std::string scene = "Scene_Loader";
    std::string location = "gpsd"; // gpsd[:HOST:PORT] | fixed:LAT,LON | replay:FILE[@SPEED]
    std::string radio;           // the race's radio stream; empty: none
    std::string sounds_dir;      // the named sounds' recordings; empty: the content's own
    LocationChoice location_choice; // location, read
    int width = 540;
    int height = 960;
};

// The options, or nullopt with error set (the text names the bad argument); help set for --help.
// Every value is checked here, before the program opens or starts anything (a replay route file
// must be readable).
std::optional<ClientOptions> ParseClientOptions(const std::vector<std::string>& args, std::string& error, bool& help);
extern const char* const kClientUsage;

} // namespace orvel
