/*
 * Reads a text script into commands and plays them against the running engine. ParseScript checks
 * the whole text first and returns either all commands or one error with its line number. The
 * driver is then stepped again and again: each Step runs commands until one has to wait, and a
 * command whose condition does not hold yet is tried again on later calls until its patience runs
 * out. Pressed keys and the aim point are only stored by Step; ApplyInput puts them into the input
 * state. Log lines are gathered by a subscription that lasts as long as the driver, and the log
 * commands search them.
 */
#include "app/script_driver.h"

#include "engine/engine.h"
#include "engine/ui_query.h"
#include "platform/log.h"

#include <charconv>
#include <cstdio>
#include <cmath>

namespace orvel {

namespace {

// Also strips carriage returns, so scripts with Windows line ends work. The result points into the
// text given and copies nothing.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Splits off the first word; the rest is trimmed.
std::string_view Word(std::string_view& rest) {
    // With "type Name Ann Lee" the first call returns "type" and leaves "Name Ann Lee". When
    // nothing is left the word is empty, which callers use to notice a missing argument.
    rest = Trim(rest);
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') ++end;
    std::string_view word = rest.substr(0, end);
    rest = Trim(rest.substr(end));
    return word;
}

// Knows \n, \t and \\. Any other backslash stays as it is, so "C:\dir" is unchanged. Both
// characters of an escape are consumed together, so \\n gives a backslash and the letter n, not a
// line break.
std::string Unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[i + 1];
            if (n == 'n' || n == 't' || n == '\\') {
                out += n == 'n' ? '\n' : n == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// For failure messages: line breaks are shown as \n so that the message stays on one line. Quotes
// inside the text are not escaped.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "\"";
}

// strtod needs a terminated string, hence the copy. It also reads "inf" and "nan", which isfinite
// rejects. The upper limit is one day.
bool ParseSeconds(std::string_view s, double& out) {
    const std::string copy(s);
    char* end = nullptr;
    out = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size() && std::isfinite(out) && out >= 0 && out <= 86400;
}

std::string Describe(const engine::SceneObject* object) {
    if (!object) return "no such object";
    std::string d = engine::IsShown(*object) ? "shown" : "hidden";
    if (auto text = engine::VisibleText(*object)) d += ", text " + Quote(*text);
    return d;
}

} // namespace

ScriptParse ParseScript(std::string_view text) {
    ScriptParse result;
    // Drops the commands read so far, so a script with an error in its last line runs nothing at
    // all.
    auto fail = [&](int line, const std::string& what) {
        result.commands.clear();
        result.error = "line " + std::to_string(line) + ": " + what;
        return result;
    };
    if (text.size() > kMaxScriptBytes) return fail(0, "script larger than " + std::to_string(kMaxScriptBytes) + " bytes");
    int line_no = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        // Without a line break nl is npos, so the line is all that remains and text becomes empty,
        // which ends the loop. Blank lines and comments are counted too, so line numbers match an
        // editor's.
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++line_no;
        if (static_cast<std::size_t>(line_no) > kMaxScriptLines) return fail(line_no, "too many lines");
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        std::string_view rest = line;
        const std::string_view verb = Word(rest);
        ScriptCommand c;
        c.line = line_no;
        if (verb == "wait") {
            c.kind = ScriptCommand::Kind::Wait;
            if (!ParseSeconds(rest, c.seconds)) return fail(line_no, "wait needs a number of seconds, got \"" + std::string(rest) + "\"");
        } else if (verb == "frames") {
            c.kind = ScriptCommand::Kind::Frames;
            const auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), c.frames);
            if (ec != std::errc() || p != rest.data() + rest.size() || c.frames < 0)
                return fail(line_no, "frames needs a whole number, got \"" + std::string(rest) + "\"");
        } else if (verb == "click" || verb == "type" || verb == "expect") {
            c.kind = verb == "click" ? ScriptCommand::Kind::Click
                     : verb == "type" ? ScriptCommand::Kind::Type
                                      : ScriptCommand::Kind::Expect;
            c.object = std::string(Word(rest));
            if (c.object.empty()) return fail(line_no, std::string(verb) + " needs an object name");
            // The rest of the line with its inner spaces. type accepts an empty text, click
            // refuses any, and expect needs one.
            c.text = Unescape(rest);
            if (c.kind == ScriptCommand::Kind::Click && !c.text.empty())
                return fail(line_no, "click takes only an object name");
            if (c.kind == ScriptCommand::Kind::Expect && rest.empty())
                return fail(line_no, "expect needs a text, `shown` or `hidden`");
        } else if (verb == "log") {
            c.kind = ScriptCommand::Kind::Log;
            c.text = Unescape(rest);
            if (c.text.empty()) return fail(line_no, "log needs a text");
        } else if (verb == "shot") {
            c.kind = ScriptCommand::Kind::Shot;
            // Not unescaped, unlike the other texts, so backslashes in a file name stay as
            // written.
            c.text = std::string(rest);
            if (c.text.empty()) return fail(line_no, "shot needs a file name");
        } else if (verb == "say") {
            c.kind = ScriptCommand::Kind::Say;
            c.text = Unescape(rest);
            if (c.text.empty()) return fail(line_no, "say needs a text");
        } else if (verb == "press") {
            c.kind = ScriptCommand::Kind::Press;
            const std::string_view name = Word(rest);
            const auto key = KeyFromName(name);
            if (!key) return fail(line_no, "press needs a key name (W, A, S, D, Up, Shift, Escape, ...), got \"" + std::string(name) + "\"");
            c.key = static_cast<int>(*key);
            c.object = std::string(name);
            if (!ParseSeconds(rest, c.seconds)) return fail(line_no, "press needs a number of seconds, got \"" + std::string(rest) + "\"");
        } else if (verb == "aim") {
            c.kind = ScriptCommand::Kind::Aim;
            const std::string_view x = Word(rest);
            double ax = 0, ay = 0;
            // ParseSeconds serves here as a reader of finite numbers from 0 up; the tighter limit
            // of 16384 pixels is added after it.
            if (!ParseSeconds(x, ax) || !ParseSeconds(rest, ay) || ax > 16384 || ay > 16384)
                return fail(line_no, "aim needs two pixel numbers X Y, got \"" + std::string(x) + " " + std::string(rest) + "\"");
            c.x = static_cast<float>(ax);
            c.y = static_cast<float>(ay);
        } else if (verb == "expect-scene") {
            c.kind = ScriptCommand::Kind::ExpectScene;
            c.object = std::string(rest);
            if (c.object.empty()) return fail(line_no, "expect-scene needs a scene name");
        } else if (verb == "expect-log-count") {
            c.kind = ScriptCommand::Kind::ExpectLogCount;
            // The last word is the count, so the text may contain spaces: "picture sent 3" gives
            // the text "picture sent" and the count 3. The count is stored in c.frames.
            const std::size_t space = rest.find_last_of(" \t");
            const std::string_view count = space == std::string_view::npos ? rest : rest.substr(space + 1);
            const auto [p, ec] = std::from_chars(count.data(), count.data() + count.size(), c.frames);
            if (space == std::string_view::npos || ec != std::errc() || p != count.data() + count.size() || c.frames < 0)
                return fail(line_no, "expect-log-count needs a text and a count, got \"" + std::string(rest) + "\"");
            c.text = Unescape(Trim(rest.substr(0, space)));
        } else if (verb == "quit") {
            c.kind = ScriptCommand::Kind::Quit;
        } else {
            return fail(line_no, "unknown command \"" + std::string(verb) + "\"");
        }
        result.commands.push_back(std::move(c));
    }
    return result;
}

ScriptDriver::ScriptDriver(std::vector<ScriptCommand> commands, ShotFunction shot)
    : commands_(std::move(commands)), shot_(std::move(shot)) {
    // The callback keeps this, so the driver must stay at one address while it is subscribed, and
    // the destructor must unsubscribe.
    log_subscription_ = Log::Subscribe([this](const LogLine& line) { log_lines_.push_back(line.text); });
}

ScriptDriver::~ScriptDriver() { Log::Unsubscribe(log_subscription_); }

void ScriptDriver::ApplyInput(InputState& state) {
    if (held_key_) {
        // The second argument is true only on the first call after a press begins, which marks the
        // moment the key goes down; later calls report it as still held. The move axes are derived
        // afterwards so that they include this key.
        state.HoldKey(*held_key_, !key_went_down_);
        key_went_down_ = true;
        state.DeriveMoveAxes();
    }
    // aim_ stays set after its command is done, so the pointer keeps its place until another aim
    // moves it.
    if (aim_) {
        state.pointer_position = *aim_;
        state.has_pointer = true;
    }
}

// Commands that finish at once run one after another in the same call. Reaching the end of the
// list means the script passed, so an empty script passes on the first call.
ScriptDriver::State ScriptDriver::Step(engine::Engine& engine) {
    while (state_ == State::Running) {
        if (next_ >= commands_.size()) {
            state_ = State::Passed;
            break;
        }
        const ScriptCommand& c = commands_[next_];
        // Start time and frame are taken on the first try only. Taking them on every try would
        // keep the elapsed time at zero, and neither wait nor the patience limit would ever end.
        if (!command_started_) {
            command_started_ = true;
            started_at_ = engine.GetClock().TimeAsDouble();
            started_frame_ = engine.GetClock().FrameCount();
        }
        const Outcome outcome = Run(c, engine);
        if (outcome == Outcome::Wait) break;
        if (outcome == Outcome::Fail) {
            state_ = State::Failed;
            break;
        }
        command_started_ = false;
        ++next_;
    }
    return state_;
}

// Called when a condition does not hold yet. Until kScriptPatienceSeconds of engine time have
// passed since the command's first try it asks for another; then it fails with what was found on
// this last try.
ScriptDriver::Outcome ScriptDriver::Patience(const ScriptCommand& c, engine::Engine& engine, std::string what_was_there) {
    if (engine.GetClock().TimeAsDouble() - started_at_ < kScriptPatienceSeconds) return Outcome::Wait;
    failure_ = "line " + std::to_string(c.line) + ": " + what_was_there;
    return Outcome::Fail;
}

// Makes one try at a command. Done lets Step go on to the next command in the same call, Wait
// leaves this one for the next call, and the failing cases set failure_ before they return Fail.
ScriptDriver::Outcome ScriptDriver::Run(const ScriptCommand& c, engine::Engine& engine) {
    using Kind = ScriptCommand::Kind;
    const double elapsed = engine.GetClock().TimeAsDouble() - started_at_;
    switch (c.kind) {
    case Kind::Wait: return elapsed >= c.seconds ? Outcome::Done : Outcome::Wait;
    case Kind::Frames:
        // A frames 3 started at frame 100 is done at frame 103. The cast relies on the parser
        // having refused negative counts.
        return engine.GetClock().FrameCount() - started_frame_ >= static_cast<std::uint64_t>(c.frames) ? Outcome::Done
                                                                                                       : Outcome::Wait;
    case Kind::Click: {
        engine::SceneObject* object = engine::FindUiObject(engine, c.object);
        // A click that is not accepted is treated like a missing or hidden object and tried again.
        if (object && engine::IsShown(*object) && engine::Click(*object)) {
            LogDebug("script: clicked " + c.object);
            return Outcome::Done;
        }
        return Patience(c, engine, "cannot click " + c.object + ": " + Describe(object));
    }
    case Kind::Type: {
        engine::SceneObject* object = engine::FindUiObject(engine, c.object);
        if (object && engine::IsShown(*object) && engine::TypeText(*object, c.text)) return Outcome::Done;
        return Patience(c, engine, "cannot type into " + c.object + ": " + Describe(object));
    }
    case Kind::Expect: {
        engine::SceneObject* object = engine::FindUiObject(engine, c.object);
        bool ok = false;
        if (object) {
            if (c.text == "shown") ok = engine::IsShown(*object);
            else if (c.text == "hidden") ok = !engine::IsShown(*object);
            else {
                const auto text = engine::VisibleText(*object);
                // A leading ~ asks for a part of the text: "~Score" matches "Score: 12", while
                // "Score" alone must be the whole text. "~shown" also finds the word itself, which
                // without the ~ would test visibility.
                if (text && !c.text.empty() && c.text.front() == '~') ok = text->find(c.text.substr(1)) != std::string::npos;
                else ok = text && *text == c.text;
            }
        } else if (c.text == "hidden") {
            ok = true; // an object that is gone is not shown
        }
        if (ok) return Outcome::Done;
        return Patience(c, engine, "expected " + c.object + " " + Quote(c.text) + ", found " + Describe(object));
    }
    case Kind::Log:
        // Starts after the line that the previous log command matched, so successive log commands
        // must match in the order the lines were written. A line written before this command began
        // still counts.
        for (std::size_t i = log_searched_from_; i < log_lines_.size(); ++i) {
            if (log_lines_[i].find(c.text) != std::string::npos) {
                log_searched_from_ = i + 1; // the next log command looks at later lines only
                return Outcome::Done;
            }
        }
        return Patience(c, engine,
                        "no log line contains " + Quote(c.text) +
                            (log_lines_.empty() ? std::string(" (the log is empty)") : "; the last was " + Quote(log_lines_.back())));
    case Kind::Shot: {
        // Counts as done, so the same script can run with or without a window.
        if (!shot_) {
            LogWarning("script: shot " + c.text + " skipped: no window in a headless run");
            return Outcome::Done;
        }
        std::string error;
        if (shot_(c.text, error)) return Outcome::Done;
        failure_ = "line " + std::to_string(c.line) + ": shot " + c.text + " failed: " + error;
        return Outcome::Fail;
    }
    case Kind::Say:
        std::printf("%s\n", c.text.c_str());
        // Flushed at once, so a program reading the output through a pipe sees the line at that
        // point of the script.
        std::fflush(stdout);
        return Outcome::Done;
    case Kind::Press:
        // Tested before the key is held, so a press of 0 seconds ends without pressing anything.
        // Otherwise the first try stores the key and later ones wait; press W 0.5 begun at 10.0
        // releases W on the first Step at 10.5 or later.
        if (elapsed >= c.seconds) {
            held_key_.reset();
            return Outcome::Done;
        }
        if (!held_key_) {
            held_key_ = static_cast<Key>(c.key);
            // Makes the next ApplyInput report a fresh key-down, even if the command before
            // pressed the same key.
            key_went_down_ = false;
        }
        return Outcome::Wait;
    case Kind::Aim:
        aim_ = glm::vec2(c.x, c.y);
        return Outcome::Done;
    case Kind::ExpectScene: {
        const std::string& active = engine.Scenes().ActiveSceneName();
        if (active == c.object) return Outcome::Done;
        return Patience(c, engine, "expected scene " + Quote(c.object) + ", the active scene is " + Quote(active));
    }
    case Kind::ExpectLogCount: {
        std::int64_t count = 0;
        // Counts matching lines, not matches within a line, over everything gathered so far; the
        // position kept by log commands plays no part.
        for (const std::string& line : log_lines_) count += line.find(c.text) != std::string::npos;
        if (count == c.frames) return Outcome::Done;
        const std::string what = std::to_string(count) + " log lines contain " + Quote(c.text) + ", expected " +
                                 std::to_string(c.frames);
        // Lines are never removed, so a count that is too high cannot come down and fails without
        // waiting. One that is too low may still grow.
        if (count > c.frames) {
            failure_ = "line " + std::to_string(c.line) + ": " + what;
            return Outcome::Fail;
        }
        return Patience(c, engine, what);
    }
    // Wait makes Step leave its loop, and Step then returns the Passed set here; the commands
    // after quit are not run.
    case Kind::Quit: state_ = State::Passed; return Outcome::Wait;
    }
    return Outcome::Fail;
}

} // namespace orvel
