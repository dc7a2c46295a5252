/*
 * Copies, destroys and compares tagged values, manages the heap block behind each table, and
 * parses and prints guids and tables. Value and ParamTable lean on each other: a nested table is a
 * value's payload, so copying, destroying, comparing and dumping recurse through the nesting. A
 * table's first block may come from a per-thread cache, and Release offers the block back there
 * before freeing it. Growing can move the entries, so entry pointers do not outlast an append.
 */
#include "protocol/param_table.h"

#include <cstdio>
#include <new>
#include <utility>

namespace orvel {

const char* ToString(ValueType type) {
    switch (type) {
    case ValueType::Int32: return "int32";
    case ValueType::Int64: return "int64";
    case ValueType::Float32: return "float32";
    case ValueType::Float64: return "float64";
    case ValueType::Bool: return "bool";
    case ValueType::String: return "string";
    case ValueType::ByteArray: return "bytes";
    case ValueType::Guid: return "guid";
    case ValueType::Table: return "table";
    }
    return "?";
}

std::string Guid::ToString() const {
    static const char* hex = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which puts them at text positions 8, 13, 18 and
        // 23, where Parse expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(hex[bytes[i] >> 4]);
        s.push_back(hex[bytes[i] & 15]);
    }
    return s;
}

// Accepts either letter case but no braces or missing dashes. The fixed length less four dashes
// leaves exactly 32 digits, so n cannot run past the 16 bytes.
std::optional<Guid> Guid::Parse(const std::string& text) {
    if (text.size() != 36) return std::nullopt;
    Guid g;
    std::size_t n = 0;
    // The high digit waiting for its partner, or -1 when none is. For "3f", half becomes 3, then
    // the byte stored is 3 * 16 + 15 = 63.
    int half = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            continue;
        }
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        if (half < 0) {
            half = d;
        } else {
            g.bytes[n++] = static_cast<std::uint8_t>(half * 16 + d);
            half = -1;
        }
    }
    return g;
}

// [SECTION] Value

Value::Value(const Value& other) : tag_(other.tag_) {
    switch (other.tag_) {
    case ValueType::String: p_.s = new std::string(*other.p_.s); break;
    case ValueType::ByteArray: p_.bytes = new Bytes(*other.p_.bytes); break;
    case ValueType::Guid: p_.guid = new Guid(*other.p_.guid); break;
    case ValueType::Table: new (&p_.table) ParamTable(other.p_.table); break;
    default: p_.i64 = other.p_.i64; break;
    }
}

Value& Value::operator=(const Value& other) {
    // The copy is complete before the old content is destroyed, so a failed allocation leaves this
    // value unchanged, and other may even live inside the table being replaced.
    if (this != &other) *this = Value(other);
    return *this;
}

// The union's destructor does nothing, so the tag decides what to free. Forget then resets the
// tag, so destroying the value again frees nothing.
void Value::DestroyStorage() noexcept {
    switch (tag_) {
    case ValueType::String: delete p_.s; break;
    case ValueType::ByteArray: delete p_.bytes; break;
    case ValueType::Guid: delete p_.guid; break;
    case ValueType::Table: p_.table.~ParamTable(); break;
    default: break;
    }
    Forget();
}

bool Value::operator==(const Value& other) const {
    // No conversion between types: int32 1 and int64 1 differ. Floats compare by ==, so a NaN
    // makes a value unequal even to its own copy.
    if (tag_ != other.tag_) return false;
    switch (tag_) {
    case ValueType::Int32: return p_.i32 == other.p_.i32;
    case ValueType::Int64: return p_.i64 == other.p_.i64;
    case ValueType::Float32: return p_.f32 == other.p_.f32;
    case ValueType::Float64: return p_.f64 == other.p_.f64;
    case ValueType::Bool: return p_.b == other.p_.b;
    case ValueType::String: return *p_.s == *other.p_.s;
    case ValueType::ByteArray: return *p_.bytes == *other.p_.bytes;
    case ValueType::Guid: return *p_.guid == *other.p_.guid;
    case ValueType::Table: return p_.table == other.p_.table;
    }
    return false;
}

// [SECTION] ParamTable

ParamTable::ParamTable(const ParamTable& other) {
    if (other.empty()) return;
    // Sized once up front, so Slot does not reallocate inside the loop.
    Grow(other.size());
    for (const ParamEntry& e : other) new (Slot()) ParamEntry(e), ++b_->size;
    // The flag travels with the entries, otherwise the encoder would skip its repeated-key check
    // on the copy.
    b_->may_repeat_keys = other.b_->may_repeat_keys;
}

namespace {

// Blocks of the small capacities most tables have are kept for reuse by the thread that let them
// go, so a stream of small tables (decoded frames, item records) does not go to malloc for each.
// At most 64 + 64 + 256 blocks (about 85 KB) a thread.
constexpr std::size_t kCachedClasses = 3;
constexpr std::uint32_t kCachedCapacity[kCachedClasses] = {4, 8, 16};
constexpr std::uint32_t kCachedBlocks[kCachedClasses] = {64, 64, 256};

// Only an exact capacity matches, because a reused block must hold just what its class promises;
// 20, for example, gives -1.
int CachedClassOf(std::size_t capacity) {
    for (std::size_t c = 0; c < kCachedClasses; ++c)
        if (capacity == kCachedCapacity[c]) return static_cast<int>(c);
    return -1;
}

// One free list per capacity class, linked through the first bytes of the idle blocks themselves,
// so keeping a block allocates nothing.
class BlockCache {
public:
    BlockCache() = default;
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;
    // Tables of the thread's other thread-locals (a decoder's kept frame) may go after the cache
    // has: from then on blocks go straight back to malloc.
    ~BlockCache() {
        for (Node*& head : heads_)
            while (head) std::free(std::exchange(head, head->next));
        closed_ = true;
    }
    void* Take(int c) {
        Node* n = heads_[c];
        if (!n) return nullptr;
        heads_[c] = n->next;
        --counts_[c];
        return n;
    }
    // On false the caller still owns the block and must free it. On true the link has overwritten
    // the start of the block's header.
    bool Keep(int c, void* block) {
        if (closed_ || counts_[c] >= kCachedBlocks[c]) return false;
        heads_[c] = new (block) Node{heads_[c]};
        ++counts_[c];
        return true;
    }

private:
    struct Node {
        Node* next;
    };
    Node* heads_[kCachedClasses] = {};
    std::uint32_t counts_[kCachedClasses] = {};
    bool closed_ = false;
};
thread_local BlockCache t_blocks;

} // namespace

// Entries own nothing that points back at them, so a bigger block may take them bytewise.
void ParamTable::Grow(std::size_t at_least) {
    const std::size_t old_capacity = b_ ? b_->capacity : 0;
    // Doubles, starting from 4. If that is too little, the request is rounded up to a cached
    // capacity when one fits: on an empty table, 10 gives 16, while 20 stays 20.
    std::size_t capacity = old_capacity < 4 ? 4 : old_capacity * 2;
    if (capacity < at_least) {
        capacity = at_least;
        for (const std::uint32_t c : kCachedCapacity)
            if (at_least <= c) {
                capacity = c;
                break;
            }
    }
    const std::size_t bytes = sizeof(Block) + capacity * sizeof(ParamEntry);
    void* p = nullptr;
    if (!b_) {
        if (const int c = CachedClassOf(capacity); c >= 0) p = t_blocks.Take(c);
        if (!p) p = std::malloc(bytes);
    } else {
        // On failure realloc leaves the old block intact, and b_ is not assigned until after the
        // check, so the throw leaves the table as it was.
        p = std::realloc(static_cast<void*>(b_), bytes);
    }
    if (!p) throw std::bad_alloc();
    const bool fresh = b_ == nullptr;
    b_ = static_cast<Block*>(p);
    // A block from malloc or the cache has no usable header, while a reallocated one brings its
    // size and repeat flag along.
    if (fresh) b_->size = 0, b_->may_repeat_keys = 0, b_->reserved = 0;
    b_->capacity = static_cast<std::uint32_t>(capacity);
}

// Needs a non-null b_, which the destructor checks. Entries go first, so nested tables release
// their own blocks before this one.
void ParamTable::Release() noexcept {
    Truncate(0);
    Block* b = std::exchange(b_, nullptr);
    // The capacity is read before Keep writes its link over the header.
    if (const int c = CachedClassOf(b->capacity); c >= 0 && t_blocks.Keep(c, b)) return;
    std::free(b);
}

// Order counts: the same pairs inserted in another order compare unequal. Capacity and the repeat
// flag are ignored.
bool ParamTable::operator==(const ParamTable& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if (!((*this)[i] == other[i])) return false;
    return true;
}

// Taking v by value means it no longer depends on this table's storage when an old value is
// overwritten or Slot moves the block.
ParamTable& ParamTable::SetValue(ParamKey key, Value v) {
    if (Value* old = Find(key)) {
        *old = std::move(v);
        return *this;
    }
    new (Slot()) ParamEntry(key.code, std::move(v));
    ++b_->size;
    return *this;
}

// A linear scan that returns the first match, so with repeated keys the later ones stay hidden.
const Value* ParamTable::Find(ParamKey key) const {
    for (const ParamEntry& e : *this)
        if (e.key == key.code) return &e.value;
    return nullptr;
}

bool ParamTable::Remove(ParamKey key) {
    ParamEntry* e = data();
    const std::size_t n = size();
    for (std::size_t i = 0; i < n; ++i) {
        if (e[i].key != key.code) continue;
        // Later entries move up one place, keeping their order.
        for (std::size_t j = i; j + 1 < n; ++j) {
            e[j].value = std::move(e[j + 1].value);
            e[j].key = e[j + 1].key;
        }
        // The last slot is now a moved-from leftover. Removing 7 from keys 5, 7, 9 leaves 5, 9, 9
        // until this drops the third; the capacity stays.
        Truncate(n - 1);
        return true;
    }
    return false;
}

namespace {

constexpr std::size_t kDumpStringLimit = 48;
constexpr std::size_t kDumpBytesLimit = 16;

// Suffixes keep number types apart: 5 is int32, 5L int64, 5f float32 and 5d float64. %.17g prints
// enough digits to recover a double exactly.
void DumpValue(const Value& v, std::string& out) {
    char buf[64];
    switch (v.type()) {
    case ValueType::Int32:
        std::snprintf(buf, sizeof buf, "%d", *v.get_if<std::int32_t>());
        out += buf;
        break;
    case ValueType::Int64:
        std::snprintf(buf, sizeof buf, "%lldL", static_cast<long long>(*v.get_if<std::int64_t>()));
        out += buf;
        break;
    case ValueType::Float32:
        std::snprintf(buf, sizeof buf, "%gf", static_cast<double>(*v.get_if<float>()));
        out += buf;
        break;
    case ValueType::Float64:
        std::snprintf(buf, sizeof buf, "%.17gd", *v.get_if<double>());
        out += buf;
        break;
    case ValueType::Bool: out += *v.get_if<bool>() ? "true" : "false"; break;
    case ValueType::String: {
        const std::string& s = *v.get_if<std::string>();
        out += '"';
        // The limit counts bytes, not characters. If byte 48 continues a two-byte character begun
        // at 47, n drops to 47.
        std::size_t n = s.size() > kDumpStringLimit ? kDumpStringLimit : s.size();
        // Do not cut a UTF-8 sequence in the middle.
        while (n < s.size() && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = s[i];
            if (c == '"' || c == '\\') out += '\\';
            // Control characters become spaces, which keeps the dump on one line.
            if (static_cast<unsigned char>(c) < 0x20) out += ' ';
            else out += c;
        }
        if (n < s.size()) out += "...";
        out += '"';
        break;
    }
    case ValueType::ByteArray: {
        const Bytes& b = *v.get_if<Bytes>();
        std::snprintf(buf, sizeof buf, "bytes[%zu]", b.size());
        out += buf;
        if (!b.empty()) {
            out += ':';
            for (std::size_t i = 0; i < b.size() && i < kDumpBytesLimit; ++i) {
                std::snprintf(buf, sizeof buf, "%02x", b[i]);
                out += buf;
            }
            if (b.size() > kDumpBytesLimit) out += "...";
        }
        break;
    }
    case ValueType::Guid: out += v.get_if<Guid>()->ToString(); break;
    case ValueType::Table: out += v.table()->Dump(); break;
    }
}

} // namespace

// An empty table gives "{}". Nested tables come back here through DumpValue.
std::string ParamTable::Dump() const {
    std::string out = "{";
    bool first = true;
    for (const auto& e : *this) {
        if (!first) out += ", ";
        first = false;
        out += std::to_string(e.key);
        out += ':';
        DumpValue(e.value, out);
    }
    out += '}';
    return out;
}

} // namespace orvel
