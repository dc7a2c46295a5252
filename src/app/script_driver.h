// The scripted driver for unattended runs (`orvel --script FILE`): one command a line, run
// against the live scenes once per frame after the engine's tick.
//
//   wait SECONDS        let that much game time pass
//   frames N            let N frames pass
//   click OBJECT        click the object's button (or toggle)
//   type OBJECT TEXT    replace the text of the object's text field with TEXT
//   expect OBJECT TEXT  the object's visible text is TEXT; `shown` / `hidden` test visibility
//                       instead, and `~TEXT` asks only that the text contains TEXT
//   log TEXT            a log line contains TEXT: searched from the start of the run, or from
//                       the line after the one the previous log command matched
//   shot FILE           write a PNG of the window as the commands before it left it (window build;
//                       skipped with a note headless)
//   say TEXT            print TEXT as a line on standard output (a step of a tour)
//   press KEY SECONDS   hold a key (W, A, S, D, Up, Down, Left, Right, Shift, Escape, ...) for that
//                       much game time; the next command runs once it is released
//   aim X Y             put the pointer (and with it the AR view's cross-hair) at screen pixels
//                       X, Y from the lower-left corner; it stays there until the next aim
//   expect-scene NAME   the active scene is NAME
//   expect-log-count TEXT N
//                       exactly N log lines since the start of the run contain TEXT (waits for
//                       the count to reach N; fails at once when it passes N)
//   quit                end the run successfully
//
// OBJECT is a scene object's name, or a path of names separated by '/' (each next name is
// searched among the previous object's descendants). TEXT runs to the end of the line; "\n",
// "\t" and "\\" stand for a line break, a tab and a backslash. Blank lines and lines starting with
// '#' are skipped. click, type, expect and log wait up to kScriptPatienceSeconds for their object
// or condition, then fail with what was there instead. The end of the script is a quit.
// Main thread only; the driver holds no engine pointers across frames.
#pragma once

#include "platform/input.h"

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::engine {
class Engine;
}

namespace orvel {

inline constexpr double kScriptPatienceSeconds = 10.0;
inline constexpr std::size_t kMaxScriptBytes = 1u << 20;
inline constexpr std::size_t kMaxScriptLines = 10000;

struct ScriptCommand {
    enum class Kind { Wait, Frames, Click, Type, Expect, Log, Shot, Say, Press, Aim, ExpectScene, ExpectLogCount, Quit };
    Kind kind = Kind::Quit;
    std::string object;
    std::string text;
    double seconds = 0;
    std::int64_t frames = 0; // frames; the count of expect-log-count
    int key = 0;             // press: the Key
    float x = 0, y = 0;      // aim
    int line = 0;
};

struct ScriptParse {
    std::vector<ScriptCommand> commands;
    std::string error; // empty when the script parsed
};

ScriptParse ParseScript(std::string_view text);

class ScriptDriver {
public:
    enum class State { Running, Passed, Failed };
    // Writes a screenshot; null for runs without a window.
    using ShotFunction = std::function<bool(const std::string& path, std::string& error)>;

    ScriptDriver(std::vector<ScriptCommand> commands, ShotFunction shot = {});
    ~ScriptDriver();
    ScriptDriver(const ScriptDriver&) = delete;
    ScriptDriver& operator=(const ScriptDriver&) = delete;

    void SetShotFunction(ShotFunction shot) { shot_ = std::move(shot); }

    // Adds what the script holds (a pressed key, the aimed pointer) to the frame's input; the
    // program calls it before handing the input to the game.
    void ApplyInput(InputState& state);

    // Runs commands until one has to wait for a later frame or the script ends.
    State Step(engine::Engine& engine);
    State state() const { return state_; }
    // What went wrong, with the script line: set when the state is Failed.
    const std::string& failure() const { return failure_; }

private:
    enum class Outcome { Done, Wait, Fail };
    Outcome Run(const ScriptCommand& c, engine::Engine& engine);
    Outcome Patience(const ScriptCommand& c, engine::Engine& engine, std::string what_was_there);

    std::vector<ScriptCommand> commands_;
    ShotFunction shot_;
    std::size_t next_ = 0;
    bool command_started_ = false;
    double started_at_ = 0;
    std::uint64_t started_frame_ = 0;
    std::vector<std::string> log_lines_;
    std::size_t log_searched_from_ = 0;
    std::uint64_t log_subscription_ = 0;
    State state_ = State::Running;
    std::optional<Key> held_key_;
    bool key_went_down_ = false;
    std::optional<glm::vec2> aim_;
    std::string failure_;
};

} // namespace orvel
