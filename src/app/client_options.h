// The client program's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvel {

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
    int width = 540;
    int height = 960;
};

// The options, or nullopt with error set (the text names the bad argument); help set for --help.
std::optional<ClientOptions> ParseClientOptions(const std::vector<std::string>& args, std::string& error, bool& help);
extern const char* const kClientUsage;

} // namespace orvel
