#include "protocol/wire.h"

#include <bitset>
#include <cstring>
#include <limits>

namespace orvel::wire {

const char* ToString(FrameType type) {
    switch (type) {
    case FrameType::Hello: return "HELLO";
    case FrameType::Welcome: return "WELCOME";
    case FrameType::Request: return "REQUEST";
    case FrameType::Response: return "RESPONSE";
    case FrameType::Event: return "EVENT";
    case FrameType::Ping: return "PING";
    case FrameType::Pong: return "PONG";
    case FrameType::Bye: return "BYE";
    }
    return "?";
}

const char* ToString(ByeReason reason) {
    switch (reason) {
    case ByeReason::ClientLeaves: return "client leaves";
    case ByeReason::ServerCloses: return "server closes";
    case ByeReason::UserLimit: return "user limit";
    case ByeReason::ProtocolError: return "protocol or logic error";
    case ByeReason::UnknownApplication: return "unknown application";
    case ByeReason::UnsupportedVersion: return "unsupported version";
    }
    return "?";
}

bool IsValidUtf8(const std::uint8_t* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        // ASCII runs, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const std::uint8_t cc = s[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
        if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
        i += len;
    }
    return true;
}

// [SECTION] Encoding

namespace {

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void U8(std::uint8_t v) { out_.push_back(v); }
    void U16(std::uint16_t v) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        out_.insert(out_.end(), b, b + 2);
    }
    void U32(std::uint32_t v) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        out_.insert(out_.end(), b, b + 4);
    }
    void U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void Raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }

    bool String(const std::string& s, std::string* error) {
        if (s.size() > std::numeric_limits<std::uint32_t>::max()) return Fail(error, "string too long");
        if (!IsValidUtf8(s)) return Fail(error, "string is not valid UTF-8");
        U32(static_cast<std::uint32_t>(s.size()));
        Raw(s.data(), s.size());
        return true;
    }

    bool Table(const ParamTable& t, int depth, std::string* error) {
        if (depth > kMaxTableDepth) return Fail(error, "tables nested deeper than " + std::to_string(kMaxTableDepth));
        if (t.size() > kMaxTableEntries)
            return Fail(error, "table of " + std::to_string(t.size()) + " entries exceeds " +
                                   std::to_string(kMaxTableEntries));
        std::bitset<256> seen;
        U16(static_cast<std::uint16_t>(t.size()));
        for (const auto& e : t) {
            if (seen.test(e.key)) return Fail(error, "repeated key " + std::to_string(e.key));
            seen.set(e.key);
            U8(e.key);
            U8(static_cast<std::uint8_t>(e.value.type()));
            if (!Value(e.value, depth, error)) return false;
        }
        return true;
    }

    static bool Fail(std::string* error, std::string what) {
        if (error) *error = std::move(what);
        return false;
    }

private:
    bool Value(const orvel::Value& v, int depth, std::string* error) {
        switch (v.type()) {
        case ValueType::Int32: U32(static_cast<std::uint32_t>(*v.get_if<std::int32_t>())); return true;
        case ValueType::Int64: U64(static_cast<std::uint64_t>(*v.get_if<std::int64_t>())); return true;
        case ValueType::Float32: {
            std::uint32_t bits;
            std::memcpy(&bits, v.get_if<float>(), 4);
            U32(bits);
            return true;
        }
        case ValueType::Float64: {
            std::uint64_t bits;
            std::memcpy(&bits, v.get_if<double>(), 8);
            U64(bits);
            return true;
        }
        case ValueType::Bool: U8(*v.get_if<bool>() ? 1 : 0); return true;
        case ValueType::String: return String(*v.get_if<std::string>(), error);
        case ValueType::ByteArray: {
            const Bytes& b = *v.get_if<Bytes>();
            if (b.size() > std::numeric_limits<std::uint32_t>::max()) return Fail(error, "byte array too long");
            U32(static_cast<std::uint32_t>(b.size()));
            Raw(b.data(), b.size());
            return true;
        }
        case ValueType::Guid: Raw(v.get_if<Guid>()->bytes.data(), 16); return true;
        case ValueType::Table: return Table(*v.table(), depth + 1, error);
        }
        return Fail(error, "unknown value type");
    }

    std::vector<std::uint8_t>& out_;
};

bool EncodeBody(const Frame& frame, Writer& w, std::string* error) {
    return std::visit(
        [&](const auto& f) -> bool {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, Hello>) {
                w.U8(f.version);
                return w.String(f.application, error);
            } else if constexpr (std::is_same_v<T, Welcome>) {
                w.U8(f.version);
                return true;
            } else if constexpr (std::is_same_v<T, Request>) {
                w.U8(f.operation);
                w.U8(f.reliable ? 1 : 0);
                return w.Table(f.params, 1, error);
            } else if constexpr (std::is_same_v<T, Response>) {
                w.U8(f.operation);
                w.U16(static_cast<std::uint16_t>(f.return_code));
                return w.String(f.debug_message, error) && w.Table(f.params, 1, error);
            } else if constexpr (std::is_same_v<T, Event>) {
                w.U8(f.code);
                return w.Table(f.params, 1, error);
            } else if constexpr (std::is_same_v<T, Ping> || std::is_same_v<T, Pong>) {
                w.U32(f.value);
                return true;
            } else {
                static_assert(std::is_same_v<T, Bye>);
                w.U8(static_cast<std::uint8_t>(f.reason));
                return true;
            }
        },
        frame);
}

} // namespace

bool EncodeTable(const ParamTable& table, std::vector<std::uint8_t>& out, std::string* error) {
    const std::size_t start = out.size();
    Writer w(out);
    if (!w.Table(table, 1, error)) {
        out.resize(start);
        return false;
    }
    return true;
}

bool EncodeFrame(const Frame& frame, std::vector<std::uint8_t>& out, std::string* error,
                 std::uint32_t max_frame_length) {
    const std::size_t start = out.size();
    Writer w(out);
    w.U32(0); // length, patched below
    w.U8(static_cast<std::uint8_t>(TypeOf(frame)));
    if (!EncodeBody(frame, w, error)) {
        out.resize(start);
        return false;
    }
    const std::size_t length = out.size() - start - kLengthPrefixSize;
    if (length > max_frame_length) {
        out.resize(start);
        return Writer::Fail(error, "frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                                       std::to_string(max_frame_length));
    }
    for (std::size_t i = 0; i < 4; ++i) out[start + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return true;
}

// [SECTION] Decoding

namespace {

// Range-checked reads over bytes that came from the network and may be hostile. Every read
// checks the bytes left first; the first failure records a message and all later reads fail.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n, std::string& error) : p_(p), end_(p + n), error_(error) {}

    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

    [[gnu::always_inline]] bool U8(std::uint8_t& v, const char* what) {
        if (!Need(1, what)) return false;
        v = *p_++;
        return true;
    }
    [[gnu::always_inline]] bool U16(std::uint16_t& v, const char* what) {
        if (!Need(2, what)) return false;
        v = static_cast<std::uint16_t>(p_[0] | (p_[1] << 8));
        p_ += 2;
        return true;
    }
    [[gnu::always_inline]] bool U32(std::uint32_t& v, const char* what) {
        if (!Need(4, what)) return false;
        v = static_cast<std::uint32_t>(p_[0]) | (static_cast<std::uint32_t>(p_[1]) << 8) |
            (static_cast<std::uint32_t>(p_[2]) << 16) | (static_cast<std::uint32_t>(p_[3]) << 24);
        p_ += 4;
        return true;
    }
    bool U64(std::uint64_t& v, const char* what) {
        std::uint32_t lo, hi;
        if (!U32(lo, what) || !U32(hi, what)) return false;
        v = lo | (static_cast<std::uint64_t>(hi) << 32);
        return true;
    }

    // A u32 byte count and that many bytes; for a string they must be valid UTF-8.
    bool Counted(const std::uint8_t*& data, std::uint32_t& size, const char* what) {
        if (!U32(size, what)) return false;
        if (size > left())
            return Fail(std::string(what) + " of " + std::to_string(size) + " bytes points past the end of the frame (" +
                        std::to_string(left()) + " left)");
        data = p_;
        p_ += size;
        return true;
    }
    bool String(std::string& s, const char* what) {
        const std::uint8_t* data;
        std::uint32_t size;
        if (!Counted(data, size, what)) return false;
        if (!IsValidUtf8(data, size)) return Fail(std::string(what) + " is not valid UTF-8");
        s.assign(reinterpret_cast<const char*>(data), size);
        return true;
    }

    bool Table(ParamTable& t, int depth) {
        if (depth > kMaxTableDepth) return Fail("tables nested deeper than " + std::to_string(kMaxTableDepth));
        std::uint16_t count;
        if (!U16(count, "table count")) return false;
        if (count > kMaxTableEntries)
            return Fail("table count " + std::to_string(count) + " exceeds " + std::to_string(kMaxTableEntries));
        // The smallest entry is three bytes (key, tag, bool): a count that cannot fit is refused
        // before anything is reserved for it.
        if (count > left() / 3)
            return Fail("table count " + std::to_string(count) + " points past the end of the frame");
        t.Clear();
        t.Reserve(count);
        std::bitset<256> seen;
        for (std::uint16_t i = 0; i < count; ++i) {
            std::uint8_t key, tag;
            if (!U8(key, "entry key") || !U8(tag, "value tag")) return false;
            if (seen.test(key)) return Fail("repeated key " + std::to_string(key));
            seen.set(key);
            if (!Value(t, key, tag, depth)) return false;
        }
        return true;
    }

    // Adds where the failure happened to the message of the failure just recorded.
    [[gnu::cold, gnu::noinline]] bool Context(const std::string& where) {
        error_ += where;
        return false;
    }

    [[gnu::cold, gnu::noinline]] bool Fail(std::string what) {
        if (!failed_) error_ = std::move(what);
        failed_ = true;
        p_ = end_;
        return false;
    }

private:
    // After a failure p_ sits at the end, so every later read fails here too.
    [[gnu::always_inline]] bool Need(std::size_t n, const char* what) {
        if (left() < n) [[unlikely]]
            return CutShort(what);
        return true;
    }
    [[gnu::cold, gnu::noinline]] bool CutShort(const char* what) {
        return Fail(std::string(what) + " is cut short by the end of the frame");
    }

    // Fills the value in place in a slot appended to the table.
    bool Value(ParamTable& t, std::uint8_t key, std::uint8_t tag, int depth) {
        switch (static_cast<ValueType>(tag)) {
        case ValueType::Int32: {
            std::uint32_t v;
            if (!U32(v, "int32 value")) return false;
            t.Emplace<std::int32_t>(key, static_cast<std::int32_t>(v));
            return true;
        }
        case ValueType::Int64: {
            std::uint64_t v;
            if (!U64(v, "int64 value")) return false;
            t.Emplace<std::int64_t>(key, static_cast<std::int64_t>(v));
            return true;
        }
        case ValueType::Float32: {
            std::uint32_t bits;
            if (!U32(bits, "float32 value")) return false;
            float f;
            std::memcpy(&f, &bits, 4);
            t.Emplace<float>(key, f);
            return true;
        }
        case ValueType::Float64: {
            std::uint64_t bits;
            if (!U64(bits, "float64 value")) return false;
            double d;
            std::memcpy(&d, &bits, 8);
            t.Emplace<double>(key, d);
            return true;
        }
        case ValueType::Bool: {
            std::uint8_t b;
            if (!U8(b, "bool value")) return false;
            if (b > 1) return Fail("bool value " + std::to_string(b) + " at key " + std::to_string(key));
            t.Emplace<bool>(key, b == 1);
            return true;
        }
        case ValueType::String: {
            const std::uint8_t* data;
            std::uint32_t size;
            if (!Counted(data, size, "string")) return Context(" at key " + std::to_string(key));
            if (!IsValidUtf8(data, size)) return Fail("string is not valid UTF-8 at key " + std::to_string(key));
            t.Emplace<std::string>(key, reinterpret_cast<const char*>(data), size);
            return true;
        }
        case ValueType::ByteArray: {
            const std::uint8_t* data;
            std::uint32_t size;
            if (!Counted(data, size, "byte array")) return Context(" at key " + std::to_string(key));
            t.Emplace<Bytes>(key, data, data + size);
            return true;
        }
        case ValueType::Guid: {
            if (!Need(16, "guid value")) return false;
            Guid& g = t.Emplace<Guid>(key);
            std::memcpy(g.bytes.data(), p_, 16);
            p_ += 16;
            return true;
        }
        case ValueType::Table: return Table(t.Emplace<ParamTable>(key), depth + 1);
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "unknown value tag 0x%02x at key %u", tag, key);
        return Fail(buf);
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::string& error_;
    bool failed_ = false;
};

// Resets the message so that a nested failure's text can be extended by its caller.
template <typename F> bool WithFreshError(std::string& error, F&& f) {
    error.clear();
    return f();
}

} // namespace

bool DecodeTable(std::span<const std::uint8_t> data, ParamTable& out, std::string& error) {
    return WithFreshError(error, [&] {
        Reader r(data.data(), data.size(), error);
        if (r.Table(out, 1) && r.left() == 0) return true;
        if (r.left() != 0) r.Fail(std::to_string(r.left()) + " bytes after the table");
        out.Clear(); // nothing of a malformed table is kept
        return false;
    });
}

bool DecodeFrameBody(std::span<const std::uint8_t> body, Frame& out, std::string& error) {
    return WithFreshError(error, [&]() -> bool {
        Reader r(body.data(), body.size(), error);
        std::uint8_t type;
        if (!r.U8(type, "frame type")) return false;
        const char* name = ToString(static_cast<FrameType>(type));
        bool ok = false;
        switch (static_cast<FrameType>(type)) {
        case FrameType::Hello: {
            Hello h;
            ok = r.U8(h.version, "HELLO version") && r.String(h.application, "HELLO application name");
            if (ok && r.left() == 0) out = std::move(h);
            break;
        }
        case FrameType::Welcome: {
            Welcome w;
            ok = r.U8(w.version, "WELCOME version");
            if (ok && r.left() == 0) out = w;
            break;
        }
        case FrameType::Request: {
            Request q;
            std::uint8_t flags = 0;
            ok = r.U8(q.operation, "REQUEST operation") && r.U8(flags, "REQUEST flags");
            if (ok && (flags & ~1u) != 0) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "REQUEST flags 0x%02x has reserved bits set", flags);
                return r.Fail(buf);
            }
            q.reliable = (flags & 1u) != 0;
            ok = ok && r.Table(q.params, 1);
            if (ok && r.left() == 0) out = std::move(q);
            break;
        }
        case FrameType::Response: {
            Response s;
            std::uint16_t code = 0;
            ok = r.U8(s.operation, "RESPONSE operation") && r.U16(code, "RESPONSE return code") &&
                 r.String(s.debug_message, "RESPONSE debug message") && r.Table(s.params, 1);
            s.return_code = static_cast<std::int16_t>(code);
            if (ok && r.left() == 0) out = std::move(s);
            break;
        }
        case FrameType::Event: {
            Event e;
            ok = r.U8(e.code, "EVENT code") && r.Table(e.params, 1);
            if (ok && r.left() == 0) out = std::move(e);
            break;
        }
        case FrameType::Ping: {
            Ping p;
            ok = r.U32(p.value, "PING value");
            if (ok && r.left() == 0) out = p;
            break;
        }
        case FrameType::Pong: {
            Pong p;
            ok = r.U32(p.value, "PONG value");
            if (ok && r.left() == 0) out = p;
            break;
        }
        case FrameType::Bye: {
            std::uint8_t reason;
            ok = r.U8(reason, "BYE reason");
            if (ok && reason > kLastByeReason) return r.Fail("unknown BYE reason " + std::to_string(reason));
            if (ok && r.left() == 0) out = Bye{static_cast<ByeReason>(reason)};
            break;
        }
        default: {
            char buf[48];
            std::snprintf(buf, sizeof buf, "unknown frame type 0x%02x", type);
            return r.Fail(buf);
        }
        }
        if (!ok) return false;
        if (r.left() != 0) return r.Fail(std::string(name) + " body has " + std::to_string(r.left()) + " bytes left over");
        return true;
    });
}

namespace {

// The length prefix on its own: 0 and values above the limit are refused before the body arrives.
bool CheckLength(std::uint32_t length, std::uint32_t max_frame_length, std::string& error) {
    if (length == 0) {
        error = "frame length 0";
        return false;
    }
    if (length > max_frame_length) {
        error = "frame length " + std::to_string(length) + " exceeds the limit of " + std::to_string(max_frame_length);
        return false;
    }
    return true;
}

std::uint32_t ReadLength(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

bool DecodeFrame(std::span<const std::uint8_t> data, Frame& out, std::string& error, std::uint32_t max_frame_length) {
    if (data.size() < kLengthPrefixSize) {
        error = "frame length is cut short";
        return false;
    }
    const std::uint32_t length = ReadLength(data.data());
    if (!CheckLength(length, max_frame_length, error)) return false;
    if (data.size() - kLengthPrefixSize != length) {
        error = "frame length " + std::to_string(length) + " does not match the " +
                std::to_string(data.size() - kLengthPrefixSize) + " bytes that follow";
        return false;
    }
    return DecodeFrameBody(data.subspan(kLengthPrefixSize), out, error);
}

void FrameDecoder::Feed(const std::uint8_t* data, std::size_t size) {
    if (failed_ || size == 0) return;
    // Drop what has been consumed before growing, so the buffer holds at most one frame plus
    // the bytes of the last read.
    if (read_pos_ > 0 && read_pos_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(read_pos_));
        read_pos_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

FrameDecoder::Status FrameDecoder::Next(Frame& out) {
    if (failed_) return Status::Error;
    const std::size_t avail = buffer_.size() - read_pos_;
    if (avail < kLengthPrefixSize) return Status::NeedMore;
    const std::uint32_t length = ReadLength(buffer_.data() + read_pos_);
    if (!CheckLength(length, max_frame_length_, error_)) {
        failed_ = true;
        return Status::Error;
    }
    if (avail - kLengthPrefixSize < length) return Status::NeedMore;
    const std::span<const std::uint8_t> body(buffer_.data() + read_pos_ + kLengthPrefixSize, length);
    read_pos_ += kLengthPrefixSize + length;
    if (!DecodeFrameBody(body, out, error_)) {
        failed_ = true;
        return Status::Error;
    }
    if (read_pos_ == buffer_.size()) {
        buffer_.clear();
        read_pos_ = 0;
    }
    return Status::Ready;
}

} // namespace orvel::wire
