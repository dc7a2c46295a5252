#include "protocol/wire.h"

#include <bit>
#include <bitset>
#include <cstring>
#include <limits>
#include <optional>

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
    // The well-formed sequences, lead byte by lead byte: the second byte's range rules out
    // overlong forms, surrogates and values past U+10FFFF; later bytes are 80..BF.
    auto cont = [](std::uint8_t c) { return (c & 0xC0) == 0x80; };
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
        } else if (c < 0xE0) { // two bytes (Cyrillic and most other alphabets)
            if (c < 0xC2 || n - i < 2 || !cont(s[i + 1])) return false;
            i += 2;
        } else if (c < 0xF0) {
            if (n - i < 3) return false;
            const std::uint8_t c1 = s[i + 1];
            const std::uint8_t lo = c == 0xE0 ? 0xA0 : 0x80;
            const std::uint8_t hi = c == 0xED ? 0x9F : 0xBF;
            if (c1 < lo || c1 > hi || !cont(s[i + 2])) return false;
            i += 3;
        } else {
            if (c > 0xF4 || n - i < 4) return false;
            const std::uint8_t c1 = s[i + 1];
            const std::uint8_t lo = c == 0xF0 ? 0x90 : 0x80;
            const std::uint8_t hi = c == 0xF4 ? 0x8F : 0xBF;
            if (c1 < lo || c1 > hi || !cont(s[i + 2]) || !cont(s[i + 3])) return false;
            i += 4;
        }
    }
    return true;
}

// [SECTION] Encoding

namespace {

// Little-endian stores and loads; the wire order is the host order on the machines we run on,
// so each is one move.
static_assert(std::endian::native == std::endian::little, "the codec assumes a little-endian host");
template <typename T> [[gnu::always_inline]] inline void Store(std::uint8_t* p, T v) { std::memcpy(p, &v, sizeof v); }
template <typename T> [[gnu::always_inline]] inline T Load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Tells a repeated key within one table. Each nesting depth has marks of its own, stamped with a
// number per table: starting a table clears nothing, and no test waits on the mark set before it
// (which a bit set does when the keys share a word).
class KeyMarks {
public:
    // depth is 1..kMaxTableDepth, checked by the caller.
    explicit KeyMarks(int depth) : marks_(t_marks[depth - 1]), stamp_(++t_stamps[depth - 1]) {
        if (stamp_ == 0) [[unlikely]] { // the stamps wrapped: forget every old mark
            std::memset(marks_, 0, sizeof t_marks[0]);
            stamp_ = t_stamps[depth - 1] = 1;
        }
    }
    // True when key was already seen in this table; marks it otherwise.
    [[gnu::always_inline]] bool Repeated(std::uint8_t key) {
        if (marks_[key] == stamp_) return true;
        marks_[key] = stamp_;
        return false;
    }

private:
    static thread_local std::uint32_t t_marks[kMaxTableDepth][256];
    static thread_local std::uint32_t t_stamps[kMaxTableDepth];
    std::uint32_t* marks_;
    std::uint32_t stamp_;
};
thread_local std::uint32_t KeyMarks::t_marks[kMaxTableDepth][256];
thread_local std::uint32_t KeyMarks::t_stamps[kMaxTableDepth];

// Up to this many entries a table is checked for a repeated key against its own earlier entries,
// which costs less than starting marks.
constexpr std::size_t kSmallTable = 8;
[[gnu::always_inline]] inline bool RepeatedAmong(const ParamEntry* entries, std::size_t n, std::uint8_t key) {
    for (std::size_t j = 0; j < n; ++j)
        if (entries[j].key == key) return true;
    return false;
}

// The bytes a scalar takes on the wire, by value tag (0 and the non-scalar tags unused), and the
// mask that keeps them out of a little-endian 8-byte load.
constexpr std::uint8_t kScalarWidth[6] = {0, 4, 8, 4, 8, 1};
constexpr std::uint64_t kScalarMask[6] = {0, 0xffff'ffffu, ~0ull, 0xffff'ffffu, ~0ull, 0xff};
constexpr const char* kScalarName[6] = {"", "int32 value", "int64 value", "float32 value", "float64 value", "bool value"};

// Starts loading the first entries of the table v holds, if it holds one.
[[gnu::always_inline]] inline void PrefetchEntries(const Value* v) {
    if (const ParamTable* t = v->table(); t && !t->empty()) {
        const char* first = reinterpret_cast<const char*>(t->begin());
        for (int line = 0; line < 4; ++line) __builtin_prefetch(first + 64 * line);
    }
}

// Small fields are written with plain stores into a stage on the stack, which is appended to the
// output in blocks; long strings and byte arrays go to the output in one copy each. Nothing is in
// the output until Flush.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The largest fixed part of one table entry: key, tag and a 16-byte guid.
    static constexpr std::size_t kMaxFixedEntry = 2 + 16;

    // Room for n (at most kStage) bytes at the write position.
    [[gnu::always_inline]] std::uint8_t* Room(std::size_t n) {
        if (static_cast<std::size_t>(stage_ + kStage - p_) < n) [[unlikely]]
            Flush();
        return p_;
    }
    void Flush() {
        out_.insert(out_.end(), stage_, p_);
        p_ = stage_;
    }

    void U8(std::uint8_t v) { *Room(1) = v, ++p_; }
    void U16(std::uint16_t v) { Put(v); }
    void U32(std::uint32_t v) { Put(v); }
    void Raw(const void* data, std::size_t n) {
        if (n <= kDirectCopy) {
            if (n != 0) std::memcpy(Room(n), data, n); // data may be null when n is 0
            p_ += n;
            return;
        }
        Flush();
        const auto* b = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), b, b + n);
    }

    bool String(const std::string& s, std::string* error) {
        if (s.size() > std::numeric_limits<std::uint32_t>::max()) return Fail(error, "string too long");
        if (!IsValidUtf8(s)) return Fail(error, "string is not valid UTF-8");
        U32(static_cast<std::uint32_t>(s.size()));
        Raw(s.data(), s.size());
        return true;
    }

    // Nested tables are written in the same loop, their places kept on a stack of their own
    // rather than by calls: a list of item records costs no call per record.
    bool Table(const ParamTable& top, int depth, std::string* error) {
        if (!Begin(top, depth, error)) return false;
        struct Place {
            const ParamEntry* e;
            const ParamEntry* last;
        };
        Place outer[kMaxTableDepth];
        int levels = 0;
        const ParamEntry* e = top.begin();
        const ParamEntry* last = top.end();
        // The write position lives in a local while the loop runs: stores through a byte pointer
        // could alias the member, which would then be reloaded and stored for every field.
        std::uint8_t* p = p_;
        for (;;) {
            if (e == last) {
                if (levels == 0) break;
                --levels, --depth;
                e = outer[levels].e, last = outer[levels].last;
                continue;
            }
            // As many entries as surely fit in the stage go without a check each; a string, byte
            // array or table ends the run.
            std::size_t run = static_cast<std::size_t>(stage_ + kStage - p) / kMaxFixedEntry;
            if (run == 0) [[unlikely]] {
                p_ = p;
                Flush();
                p = p_;
                continue;
            }
            if (run > static_cast<std::size_t>(last - e)) run = static_cast<std::size_t>(last - e);
            for (const ParamEntry* const stop = e + run; e != stop;) {
                const orvel::Value& v = e->value;
                const ValueType type = v.type();
                // Key and tag in one store (built in a whole register: no partial-register merge).
                Store(p, static_cast<std::uint16_t>(e->key | static_cast<unsigned>(type) << 8));
                // Scalars, most of what tables hold, go out as their bytes: one store whatever the type.
                if (orvel::Value::IsScalar(type)) [[likely]] {
                    Store(p + 2, v.ScalarBits());
                    p += 2 + kScalarWidth[static_cast<std::uint8_t>(type)];
                    ++e;
                    continue;
                }
                if (type == ValueType::Guid) {
                    std::memcpy(p + 2, v.get_if<Guid>()->bytes.data(), 16), p += 18;
                    ++e;
                    continue;
                }
                p_ = p + 2;
                if (type == ValueType::Table) {
                    const ParamTable& inner = *v.table();
                    if (!Begin(inner, depth + 1, error)) return false;
                    // A list of tables (item records) has each in a block of its own: the next
                    // one's entries are asked for while this one is written.
                    if (e + 1 != last) PrefetchEntries(&e[1].value);
                    outer[levels++] = {e + 1, last};
                    ++depth;
                    e = inner.begin(), last = inner.end();
                } else {
                    if (!Stored(v, error)) return false;
                    ++e;
                }
                p = p_;
                break;
            }
        }
        p_ = p;
        return true;
    }

    // The checks of a table and its count, written at p_.
    [[gnu::always_inline]] bool Begin(const ParamTable& t, int depth, std::string* error) {
        if (depth > kMaxTableDepth || t.size() > kMaxTableEntries || t.MayRepeatKeys()) [[unlikely]]
            if (!Acceptable(t, depth, error)) return false;
        U16(static_cast<std::uint16_t>(t.size()));
        return true;
    }

    // A string or byte array entry's value, written at p_.
    bool Stored(const orvel::Value& v, std::string* error) {
        if (const std::string* text = v.get_if<std::string>()) return String(*text, error);
        const Bytes& b = *v.get_if<Bytes>();
        if (b.size() > std::numeric_limits<std::uint32_t>::max()) return Fail(error, "byte array too long");
        U32(static_cast<std::uint32_t>(b.size()));
        Raw(b.data(), b.size());
        return true;
    }

    // The checks a table rarely needs: its depth, its size, and (for one filled without checks; a
    // table built through Set or decoded holds each key once) a repeated key.
    [[gnu::cold, gnu::noinline]] static bool Acceptable(const ParamTable& t, int depth, std::string* error) {
        if (depth > kMaxTableDepth) return Fail(error, "tables nested deeper than " + std::to_string(kMaxTableDepth));
        if (t.size() > kMaxTableEntries)
            return Fail(error, "table of " + std::to_string(t.size()) + " entries exceeds " +
                                   std::to_string(kMaxTableEntries));
        if (const int key = RepeatedKeyOf(t, depth); key >= 0) return Fail(error, "repeated key " + std::to_string(key));
        return true;
    }

    // The first key t holds twice, or -1.
    [[gnu::noinline]] static int RepeatedKeyOf(const ParamTable& t, int depth) {
        const bool small = t.size() <= kSmallTable;
        std::optional<KeyMarks> seen;
        if (!small) seen.emplace(depth);
        for (std::size_t i = 0; i < t.size(); ++i)
            if (small ? RepeatedAmong(t.begin(), i, t[i].key) : seen->Repeated(t[i].key)) return t[i].key;
        return -1;
    }

    [[gnu::cold, gnu::noinline]] static bool Fail(std::string* error, std::string what) {
        if (error) *error = std::move(what);
        return false;
    }

private:
    static constexpr std::size_t kStage = 4096;
    // Longer runs are copied straight to the output rather than through the stage.
    static constexpr std::size_t kDirectCopy = 256;

    template <typename T> void Put(T v) {
        Store(Room(sizeof v), v);
        p_ += sizeof v;
    }

    std::vector<std::uint8_t>& out_;
    std::uint8_t stage_[kStage];
    std::uint8_t* p_ = stage_;
};

bool RequestBody(Writer& w, std::uint8_t operation, bool reliable, const ParamTable& params, std::string* error) {
    w.U8(operation);
    w.U8(reliable ? 1 : 0);
    return w.Table(params, 1, error);
}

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
                return RequestBody(w, f.operation, f.reliable, f.params, error);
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
    w.Flush();
    return true;
}

namespace {

// Appends the length prefix, the type byte and what body(writer) writes; patches the length.
template <typename Body>
bool Framed(FrameType type, std::vector<std::uint8_t>& out, std::string* error, std::uint32_t max_frame_length,
            Body&& body) {
    const std::size_t start = out.size();
    Writer w(out);
    w.U32(0); // length, patched below
    w.U8(static_cast<std::uint8_t>(type));
    if (!body(w)) {
        out.resize(start);
        return false;
    }
    w.Flush();
    const std::size_t length = out.size() - start - kLengthPrefixSize;
    if (length > max_frame_length) {
        out.resize(start);
        return Writer::Fail(error, "frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                                       std::to_string(max_frame_length));
    }
    for (std::size_t i = 0; i < 4; ++i) out[start + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return true;
}

} // namespace

bool EncodeFrame(const Frame& frame, std::vector<std::uint8_t>& out, std::string* error,
                 std::uint32_t max_frame_length) {
    return Framed(TypeOf(frame), out, error, max_frame_length, [&](Writer& w) { return EncodeBody(frame, w, error); });
}

bool EncodeRequest(std::uint8_t operation, bool reliable, const ParamTable& params, std::vector<std::uint8_t>& out,
                   std::string* error, std::uint32_t max_frame_length) {
    return Framed(FrameType::Request, out, error, max_frame_length,
                  [&](Writer& w) { return RequestBody(w, operation, reliable, params, error); });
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

    // Decodes over what t already holds: entries are overwritten in place (a string, byte array
    // or nested table keeps its storage when the same type comes again), and entries past the new
    // count are dropped. A fresh table simply grows.
    bool Table(ParamTable& t, int depth) {
        if (depth > kMaxTableDepth) [[unlikely]]
            return Fail("tables nested deeper than " + std::to_string(kMaxTableDepth));
        std::uint16_t count;
        if (!U16(count, "table count")) return false;
        if (count > kMaxTableEntries) [[unlikely]]
            return Fail("table count " + std::to_string(count) + " exceeds " + std::to_string(kMaxTableEntries));
        // The smallest entry is three bytes (key, tag, bool): a count that cannot fit is refused
        // before anything is reserved for it.
        if (count > left() / 3) [[unlikely]]
            return Fail("table count " + std::to_string(count) + " points past the end of the frame");
        const std::size_t old = t.size();
        Fill f{t, t.DecodeSlots(count), old, old, p_, end_};
        const bool small = count <= kSmallTable;
        std::optional<KeyMarks> seen;
        if (!small) seen.emplace(depth);
        std::size_t i = 0;
        // While every key is the one the kept table had in the same place, the keys are distinct
        // (the kept table's were) and the keys in place need no store.
        if (!t.MayRepeatKeys()) {
            const std::size_t same = count < old ? count : old;
            for (; i < same; ++i) {
                if (f.end - f.p < 2) [[unlikely]]
                    break; // the loop below says what is cut short
                if (f.p[0] != f.slots[i].key) break;
                if (!Entry(f, i, f.p[0], depth)) return false;
            }
            if (!small)
                for (std::size_t j = 0; j < i; ++j) seen->Repeated(f.slots[j].key);
        }
        for (; i < count; ++i) {
            if (f.end - f.p < 2) [[unlikely]] {
                p_ = f.p;
                return CutShort(f.p == f.end ? "entry key" : "value tag");
            }
            const std::uint8_t key = f.p[0];
            if (small ? RepeatedAmong(f.slots, i, key) : seen->Repeated(key)) [[unlikely]]
                return p_ = f.p + 2, RepeatedKey(key);
            if (i < old) f.slots[i].key = key;
            if (!Entry(f, i, key, depth)) return false;
        }
        p_ = f.p;
        if (count > f.counted) t.CountDecoded(count);
        if (old > count) t.Truncate(count);
        return true;
    }

    // A table being decoded. Entries are built in place; appended scalars are counted in the
    // table's size only before a value that appends through the table, and at the end (they own
    // nothing, so a failure in between loses nothing by leaving them uncounted). The positions
    // live here, in registers, while a table's loop runs (stores of keys through byte pointers
    // could alias the members); p goes back to p_ around every call that reads.
    struct Fill {
        ParamTable& t;
        ParamEntry* const slots;
        const std::size_t old;
        std::size_t counted;
        const std::uint8_t* p;
        const std::uint8_t* const end;
    };

    // Decodes the tag and value at f.p (two bytes are there) into entry i, whose key is set
    // already when i is an old entry.
    [[gnu::always_inline]] bool Entry(Fill& f, std::size_t i, std::uint8_t key, int depth) {
        const std::uint8_t tag = f.p[1];
        f.p += 2;
        // int32 and float32, most of what tables hold, first: the branch lets the next entry's
        // position be known before this tag has been loaded. Other scalars are read as their
        // bytes with one load whatever the type (a narrower read only at the end of the frame).
        std::uint64_t bits;
        std::size_t width;
        if ((tag | 2u) == 3u) [[likely]] {
            if (f.end - f.p < 4) [[unlikely]]
                return p_ = f.p, CutShort(kScalarName[tag]);
            bits = Load<std::uint32_t>(f.p);
            width = 4;
        } else if (tag - 1u < 5u) {
            width = kScalarWidth[tag];
            const std::size_t left = static_cast<std::size_t>(f.end - f.p);
            if (left < width) [[unlikely]]
                return p_ = f.p, CutShort(kScalarName[tag]);
            bits = 0;
            if (left >= 8) [[likely]]
                bits = Load<std::uint64_t>(f.p) & kScalarMask[tag];
            else
                std::memcpy(&bits, f.p, width);
            if (tag == static_cast<std::uint8_t>(ValueType::Bool) && bits > 1) [[unlikely]]
                return p_ = f.p, BadBool(key, bits);
        } else {
            if (i > f.counted) f.t.CountDecoded(f.counted = i);
            p_ = f.p;
            if (!Value(f.t, i, f.old, key, tag, depth)) return false;
            f.p = p_;
            if (i >= f.counted) f.counted = i + 1;
            return true;
        }
        ParamEntry& e = f.slots[i];
        if (i >= f.old) {
            new (&e) ParamEntry();
            e.key = key;
        }
        e.value.SetScalarBits(static_cast<ValueType>(tag), bits);
        f.p += width;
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

    [[gnu::cold, gnu::noinline]] bool RepeatedKey(std::uint8_t key) { return Fail("repeated key " + std::to_string(key)); }
    [[gnu::cold, gnu::noinline]] bool BadBool(std::uint8_t key, std::uint64_t value) {
        return Fail("bool value " + std::to_string(value) + " at key " + std::to_string(key));
    }

    // Slot i of a table being decoded holding a value with storage of its own, which an old entry
    // of the same type keeps: an old entry overwritten, or a new one appended.
    template <typename T> static T& Reuse(ParamTable& t, std::size_t i, std::size_t old, std::uint8_t key) {
        if (i < old) {
            ParamEntry& e = t.EntryForDecode(i);
            e.key = key;
            if (T* p = e.value.template get_if<T>()) return *p;
            return e.value.template emplace<T>();
        }
        return t.Emplace<T>(key);
    }

    // Decodes the value of entry i into its slot.
    bool Value(ParamTable& t, std::size_t i, std::size_t old, std::uint8_t key, std::uint8_t tag, int depth) {
        switch (static_cast<ValueType>(tag)) {
        case ValueType::String: {
            const std::uint8_t* data;
            std::uint32_t size;
            if (!Counted(data, size, "string")) return Context(" at key " + std::to_string(key));
            if (!IsValidUtf8(data, size)) [[unlikely]]
                return Fail("string is not valid UTF-8 at key " + std::to_string(key));
            Reuse<std::string>(t, i, old, key).assign(reinterpret_cast<const char*>(data), size);
            return true;
        }
        case ValueType::ByteArray: {
            const std::uint8_t* data;
            std::uint32_t size;
            if (!Counted(data, size, "byte array")) return Context(" at key " + std::to_string(key));
            Reuse<Bytes>(t, i, old, key).assign(data, data + size);
            return true;
        }
        case ValueType::Guid: {
            if (!Need(16, "guid value")) return false;
            Guid& g = Reuse<Guid>(t, i, old, key);
            std::memcpy(g.bytes.data(), p_, 16);
            p_ += 16;
            return true;
        }
        case ValueType::Table: return Table(Reuse<ParamTable>(t, i, old, key), depth + 1);
        default: break; // scalars are read by Table
        }
        return UnknownTag(key, tag);
    }

    [[gnu::cold, gnu::noinline]] bool UnknownTag(std::uint8_t key, std::uint8_t tag) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "unknown value tag 0x%02x at key %u", tag, key);
        return Fail(buf);
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::string& error_;
    bool failed_ = false;
};

// Frames that carry tables are decoded into one kept on this thread, whose tables keep their
// storage from frame to frame, and reach the caller by a swap only once whole, so a malformed frame
// leaves the caller's frame as it was. The kept one then holds what the caller's frame held: at
// most one frame of each kind per thread.
template <typename T> T& KeptFrame() {
    thread_local T frame;
    return frame;
}
template <typename T> void HandOver(T& decoded, Frame& out) {
    if (T* o = std::get_if<T>(&out)) std::swap(*o, decoded);
    else out = std::move(decoded);
}
// A table left half-overwritten by a failure could repeat a key: it is emptied.
template <typename T> bool DroppedOnFailure(bool ok, T& decoded) {
    if (!ok) decoded.params.Clear();
    return ok;
}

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
            Request& q = KeptFrame<Request>();
            std::uint8_t flags = 0;
            ok = r.U8(q.operation, "REQUEST operation") && r.U8(flags, "REQUEST flags");
            if (ok && (flags & ~1u) != 0) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "REQUEST flags 0x%02x has reserved bits set", flags);
                return r.Fail(buf);
            }
            q.reliable = (flags & 1u) != 0;
            ok = DroppedOnFailure(ok && r.Table(q.params, 1), q);
            if (ok && r.left() == 0) HandOver(q, out);
            break;
        }
        case FrameType::Response: {
            Response& s = KeptFrame<Response>();
            std::uint16_t code = 0;
            ok = DroppedOnFailure(r.U8(s.operation, "RESPONSE operation") && r.U16(code, "RESPONSE return code") &&
                                      r.String(s.debug_message, "RESPONSE debug message") && r.Table(s.params, 1),
                                  s);
            s.return_code = static_cast<std::int16_t>(code);
            if (ok && r.left() == 0) HandOver(s, out);
            break;
        }
        case FrameType::Event: {
            Event& e = KeptFrame<Event>();
            ok = DroppedOnFailure(r.U8(e.code, "EVENT code") && r.Table(e.params, 1), e);
            if (ok && r.left() == 0) HandOver(e, out);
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
