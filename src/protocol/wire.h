// The session wire format: length-prefixed frames carrying parameter tables. Every limit of the
// format is a named constant here. Decoding never trusts a length or a count: each is checked
// against the limit and against the bytes left before anything is allocated, and a malformed
// frame yields an error naming what is wrong and nothing else. Encoding refuses to build a frame
// the peer would reject.
#pragma once

#include "protocol/param_table.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orvel::wire {

inline constexpr std::uint8_t kProtocolVersion = 1;
inline constexpr std::uint32_t kMaxFrameLength = 1'048'576; // default receiver limit (type + body)
inline constexpr std::size_t kLengthPrefixSize = 4;
inline constexpr std::size_t kMaxTableEntries = 256;
inline constexpr int kMaxTableDepth = 16; // the top-level table is depth 1
inline constexpr std::uint16_t kDefaultPort = 5055;
inline constexpr const char* kGameApplication = "OrvelGame";
inline constexpr const char* kDroneApplication = "OrvelDrone";

enum class FrameType : std::uint8_t {
    Hello = 0x01,
    Welcome = 0x02,
    Request = 0x03,
    Response = 0x04,
    Event = 0x05,
    Ping = 0x06,
    Pong = 0x07,
    Bye = 0x08,
};
const char* ToString(FrameType type);

enum class ByeReason : std::uint8_t {
    ClientLeaves = 0,
    ServerCloses = 1,
    UserLimit = 2,
    ProtocolError = 3,
    UnknownApplication = 4,
    UnsupportedVersion = 5,
};
inline constexpr std::uint8_t kLastByeReason = 5;
const char* ToString(ByeReason reason);

struct Hello {
    std::uint8_t version = kProtocolVersion;
    std::string application;
    bool operator==(const Hello&) const = default;
};
struct Welcome {
    std::uint8_t version = kProtocolVersion;
    bool operator==(const Welcome&) const = default;
};
struct Request {
    std::uint8_t operation = 0;
    bool reliable = false;
    ParamTable params;
    bool operator==(const Request&) const = default;
};
struct Response {
    std::uint8_t operation = 0;
    std::int16_t return_code = 0;
    std::string debug_message;
    ParamTable params;
    bool operator==(const Response&) const = default;
};
struct Event {
    std::uint8_t code = 0;
    ParamTable params;
    bool operator==(const Event&) const = default;
};
struct Ping {
    std::uint32_t value = 0;
    bool operator==(const Ping&) const = default;
};
struct Pong {
    std::uint32_t value = 0;
    bool operator==(const Pong&) const = default;
};
struct Bye {
    ByeReason reason = ByeReason::ClientLeaves;
    bool operator==(const Bye&) const = default;
};

// The alternatives are in frame-type order: index + 1 is the type byte.
using Frame = std::variant<Hello, Welcome, Request, Response, Event, Ping, Pong, Bye>;
inline FrameType TypeOf(const Frame& f) { return static_cast<FrameType>(f.index() + 1); }

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(const std::uint8_t* data, std::size_t size);
inline bool IsValidUtf8(const std::string& s) {
    return IsValidUtf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Appends one whole frame (length prefix included) to out. On failure (a value the format cannot
// carry, or a frame above max_frame_length) out is left as it was and error says why.
bool EncodeFrame(const Frame& frame, std::vector<std::uint8_t>& out, std::string* error = nullptr,
                 std::uint32_t max_frame_length = kMaxFrameLength);

// The same for a REQUEST, without building a Frame (and so without copying the parameters).
bool EncodeRequest(std::uint8_t operation, bool reliable, const ParamTable& params, std::vector<std::uint8_t>& out,
                   std::string* error = nullptr, std::uint32_t max_frame_length = kMaxFrameLength);

// Appends a table in its wire form (count, entries), as found inside frames.
bool EncodeTable(const ParamTable& table, std::vector<std::uint8_t>& out, std::string* error = nullptr);

// Decodes a table that fills the whole span; on failure out is left empty.
bool DecodeTable(std::span<const std::uint8_t> data, ParamTable& out, std::string& error);

// Decodes the type byte and body of one frame (the bytes after the length prefix).
bool DecodeFrameBody(std::span<const std::uint8_t> body, Frame& out, std::string& error);

// Decodes exactly one whole frame, length prefix included.
bool DecodeFrame(std::span<const std::uint8_t> data, Frame& out, std::string& error,
                 std::uint32_t max_frame_length = kMaxFrameLength);

// Takes bytes as they arrive from a stream and yields whole frames; a frame split at any byte
// boundary decodes the same. After an error the decoder stays failed: the connection must close.
class FrameDecoder {
public:
    enum class Status { Ready, NeedMore, Error };

    explicit FrameDecoder(std::uint32_t max_frame_length = kMaxFrameLength) : max_frame_length_(max_frame_length) {}

    void Feed(const std::uint8_t* data, std::size_t size);
    void Feed(std::span<const std::uint8_t> data) { Feed(data.data(), data.size()); }

    // The next whole frame, if one is buffered.
    Status Next(Frame& out);

    const std::string& error() const { return error_; }
    bool failed() const { return failed_; }
    std::size_t buffered() const { return buffer_.size() - read_pos_; }

private:
    std::uint32_t max_frame_length_;
    std::vector<std::uint8_t> buffer_;
    std::size_t read_pos_ = 0;
    bool failed_ = false;
    std::string error_;
};

} // namespace orvel::wire
