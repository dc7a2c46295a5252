// Runs the real client program in the training scene with a script and no server: nothing listens
// on port 9 of loopback, so the session only fails to connect. Test-only.
#pragma once

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvel::test {

// The client's exit status (none when it had to be killed after 60 s); its output goes to
// dir/client.log. extra comes first (e.g. --headless).
inline std::optional<int> RunTrainingClient(const std::filesystem::path& dir, const std::string& script_path,
                                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{std::string(ORVEL_BIN_DIR) + "/orvel", "--host", "127.0.0.1:9", "--prefs",
                                  (dir / "prefs").string(), "--location", "fixed:55.729,37.601", "--scene",
                                  "TrainScene", "--script", script_path};
    args.insert(args.begin() + 1, extra.begin(), extra.end());
    ChildProcess client;
    std::string error;
    if (!client.Start(args, (dir / "client.log").string(), error)) {
        ADD_FAILURE() << "the client did not start: " << error;
        return std::nullopt;
    }
    const auto code = client.Wait(std::chrono::seconds(60));
    if (!code) client.Stop(SIGKILL);
    return code;
}

} // namespace orvel::test
