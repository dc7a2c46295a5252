// Parameter tables: an ordered map from a one-byte key to a typed value. Entries enumerate in
// insertion order (or wire order for a decoded table); a key appears at most once, and setting a
// present key replaces its value in place. Get<T> gives the value only when the key is present
// with the asked type, so callers tell "missing" from "wrong type" without exceptions.
// Enumerations are stored as int32. Tables are plain values: copy them freely (a copy is deep).
// Pointers from GetPtr/Find stay valid until the table is next changed; a string, byte array or
// nested table reached through them stays where it is while its own entry is kept.
#pragma once

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvel {

using Bytes = std::vector<std::uint8_t>;

struct Guid {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const Guid&) const = default;
    // 8-4-4-4-12 lower-case hex digits.
    std::string ToString() const;
    static std::optional<Guid> Parse(const std::string& text);
};

// Wire tags of the value types.
enum class ValueType : std::uint8_t {
    Int32 = 0x01,
    Int64 = 0x02,
    Float32 = 0x03,
    Float64 = 0x04,
    Bool = 0x05,
    String = 0x06,
    ByteArray = 0x07,
    Guid = 0x08,
    Table = 0x09,
};
const char* ToString(ValueType type);

// A parameter key: a byte, or any enumeration (Params, or a tool's own key set).
struct ParamKey {
    std::uint8_t code;
    constexpr ParamKey(std::uint8_t c) : code(c) {}
    template <typename E>
        requires std::is_enum_v<E>
    constexpr ParamKey(E e) : code(static_cast<std::uint8_t>(e)) {}
};

struct ParamEntry;
class Value;

// Entries live in one heap block (a small header, then the entries), so a table is one pointer and
// an empty table owns nothing. An entry is 16 bytes: scalars are held in place, strings, byte
// arrays and guids in a node of their own, a nested table as its block pointer.
class ParamTable {
public:
    using Entry = ParamEntry;

    ParamTable() noexcept = default;
    ParamTable(const ParamTable& other);
    ParamTable(ParamTable&& other) noexcept : b_(other.b_) { other.b_ = nullptr; }
    ParamTable& operator=(const ParamTable& other);
    ParamTable& operator=(ParamTable&& other) noexcept;
    ~ParamTable();

    // Sets or replaces a value; an enumeration is stored as int32. Returns *this for chaining.
    template <typename T> ParamTable& Set(ParamKey key, T&& v);
    ParamTable& SetValue(ParamKey key, Value v);

    // The value when present with type T (an enumeration reads as int32 and is cast).
    template <typename T> std::optional<T> Get(ParamKey key) const;
    // Pointer access without a copy (strings, bytes, nested tables); null when missing or wrong type.
    template <typename T> const T* GetPtr(ParamKey key) const;

    const Value* Find(ParamKey key) const;
    Value* Find(ParamKey key);
    bool Has(ParamKey key) const { return Find(key) != nullptr; }
    bool Remove(ParamKey key);
    void Clear();
    void Reserve(std::size_t n);

    std::size_t size() const { return b_ ? b_->size : 0; }
    bool empty() const { return size() == 0; }
    const Entry* begin() const;
    const Entry* end() const;
    const Entry& operator[](std::size_t i) const;

    // For the decoder, which checks repeated keys itself and keeps keys unique: Emplace appends a
    // value built in place, EntryForDecode is entry i (i < size()) to overwrite, DecodeSlots gives
    // storage for n entries (the first size() of them built) whose entries the decoder builds in
    // place and then counts with CountDecoded(n), and Truncate drops the entries from n on.
    template <typename T, typename... A> [[gnu::always_inline]] T& Emplace(std::uint8_t key, A&&... args);
    Entry& EntryForDecode(std::size_t i);
    Entry* DecodeSlots(std::size_t n);
    void CountDecoded(std::size_t n) { b_->size = static_cast<std::uint32_t>(n); }
    void Truncate(std::size_t n);
    // Appends without looking for an existing key, so the table may then repeat one (which the
    // encoder refuses): for building malformed tables in tests.
    void AppendUnchecked(std::uint8_t key, Value v);
    // False when every key is known to appear once; true after AppendUnchecked.
    bool MayRepeatKeys() const { return b_ && b_->may_repeat_keys; }

    // One line for debug logs: {58:1.5f, 12:"Race", 101:{...}}; long strings and bytes abridged.
    std::string Dump() const;

    bool operator==(const ParamTable& other) const;

private:
    struct alignas(8) Block {
        std::uint32_t size;
        std::uint32_t capacity;
        std::uint32_t may_repeat_keys; // 0 or 1
        std::uint32_t reserved;
    };
    Entry* data() const;
    // Room for one more entry at the end.
    [[gnu::always_inline]] Entry* Slot();
    void Grow(std::size_t at_least);
    // Destroys the entries and gives the block back.
    void Release() noexcept;

    Block* b_ = nullptr;
};

// The wire tag of each value type.
template <typename T> constexpr ValueType kValueTypeOf = [] {
    if constexpr (std::is_same_v<T, std::int32_t>) return ValueType::Int32;
    else if constexpr (std::is_same_v<T, std::int64_t>) return ValueType::Int64;
    else if constexpr (std::is_same_v<T, float>) return ValueType::Float32;
    else if constexpr (std::is_same_v<T, double>) return ValueType::Float64;
    else if constexpr (std::is_same_v<T, bool>) return ValueType::Bool;
    else if constexpr (std::is_same_v<T, std::string>) return ValueType::String;
    else if constexpr (std::is_same_v<T, Bytes>) return ValueType::ByteArray;
    else if constexpr (std::is_same_v<T, Guid>) return ValueType::Guid;
    else {
        static_assert(std::is_same_v<T, ParamTable>, "not a parameter value type");
        return ValueType::Table;
    }
}();

// One typed value: int32, int64, float32, float64, bool, string, byte array, guid or table.
class Value {
public:
    Value() noexcept : tag_(ValueType::Int32) { p_.i64 = 0; }
    Value(std::int32_t v) noexcept : tag_(ValueType::Int32) { p_.i64 = 0, p_.i32 = v; }
    Value(std::int64_t v) noexcept : tag_(ValueType::Int64) { p_.i64 = v; }
    Value(float v) noexcept : tag_(ValueType::Float32) { p_.i64 = 0, p_.f32 = v; }
    Value(double v) noexcept : tag_(ValueType::Float64) { p_.f64 = v; }
    Value(bool v) noexcept : tag_(ValueType::Bool) { p_.i64 = 0, p_.b = v; }
    Value(const char* s) : Value(std::in_place_type<std::string>, s) {}
    Value(const std::string& s) : Value(std::in_place_type<std::string>, s) {}
    Value(std::string&& s) : Value(std::in_place_type<std::string>, std::move(s)) {}
    Value(const Bytes& b) : Value(std::in_place_type<Bytes>, b) {}
    Value(Bytes&& b) : Value(std::in_place_type<Bytes>, std::move(b)) {}
    Value(const Guid& g) : Value(std::in_place_type<Guid>, g) {}
    Value(const ParamTable& t) : Value(std::in_place_type<ParamTable>, t) {}
    Value(ParamTable&& t) noexcept : Value(std::in_place_type<ParamTable>, std::move(t)) {}
    template <typename T, typename... A> explicit Value(std::in_place_type_t<T>, A&&... args) {
        Construct<T>(std::forward<A>(args)...);
    }

    Value(const Value& other);
    Value(Value&& other) noexcept : tag_(other.tag_) {
        p_.i64 = other.p_.i64;
        other.Forget();
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Destroy();
            tag_ = other.tag_;
            p_.i64 = other.p_.i64;
            other.Forget();
        }
        return *this;
    }
    ~Value() { Destroy(); }

    ValueType type() const { return tag_; }
    template <typename T> const T* get_if() const { return const_cast<Value*>(this)->get_if<T>(); }
    template <typename T> T* get_if() {
        if (tag_ != kValueTypeOf<T>) return nullptr;
        if constexpr (std::is_same_v<T, std::int32_t>) return &p_.i32;
        else if constexpr (std::is_same_v<T, std::int64_t>) return &p_.i64;
        else if constexpr (std::is_same_v<T, float>) return &p_.f32;
        else if constexpr (std::is_same_v<T, double>) return &p_.f64;
        else if constexpr (std::is_same_v<T, bool>) return &p_.b;
        else if constexpr (std::is_same_v<T, std::string>) return p_.s;
        else if constexpr (std::is_same_v<T, Bytes>) return p_.bytes;
        else if constexpr (std::is_same_v<T, Guid>) return p_.guid;
        else return &p_.table;
    }
    template <typename T, typename... A> T& emplace(A&&... args) {
        Destroy();
        Construct<T>(std::forward<A>(args)...);
        return *get_if<T>();
    }
    // A scalar's (int32, int64, float32, float64, bool) bytes as on the wire, little-endian and
    // zero above its width: the codec moves them without looking at the type. Only for scalars.
    std::uint64_t ScalarBits() const {
        std::uint64_t bits;
        std::memcpy(&bits, static_cast<const void*>(&p_), sizeof bits);
        return bits;
    }
    [[gnu::always_inline]] void SetScalarBits(ValueType type, std::uint64_t bits) {
        if (OwnsStorage()) [[unlikely]]
            Destroy();
        tag_ = type;
        std::memcpy(static_cast<void*>(&p_), &bits, sizeof bits);
    }
    static bool IsScalar(ValueType type) { return type < ValueType::String; }
    const ParamTable* table() const { return get_if<ParamTable>(); }
    ParamTable* table() { return get_if<ParamTable>(); }
    bool operator==(const Value& other) const;

private:
    // Strings, byte arrays, guids and tables own storage outside the value.
    bool OwnsStorage() const { return tag_ >= ValueType::String; }
    template <typename T, typename... A> void Construct(A&&... args) {
        tag_ = kValueTypeOf<T>;
        if constexpr (kValueTypeOf<T> < ValueType::String) {
            p_.i64 = 0;
            const T v(std::forward<A>(args)...);
            std::memcpy(static_cast<void*>(&p_), &v, sizeof v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            p_.s = new std::string(std::forward<A>(args)...);
        } else if constexpr (std::is_same_v<T, Bytes>) {
            p_.bytes = new Bytes(std::forward<A>(args)...);
        } else if constexpr (std::is_same_v<T, Guid>) {
            p_.guid = new Guid(std::forward<A>(args)...);
        } else {
            new (&p_.table) ParamTable(std::forward<A>(args)...);
        }
    }
    void Destroy() noexcept {
        if (OwnsStorage()) DestroyStorage();
    }
    void DestroyStorage() noexcept;
    // After a move: holds int32 0 and owns nothing.
    void Forget() noexcept {
        tag_ = ValueType::Int32;
        p_.i64 = 0;
    }

    union Payload {
        Payload() {}
        ~Payload() {}
        std::int32_t i32;
        std::int64_t i64; // every alternative fits in its 8 bytes; moves copy it
        float f32;
        double f64;
        bool b;
        std::string* s;
        Bytes* bytes;
        Guid* guid;
        ParamTable table;
    } p_;
    ValueType tag_;
};

struct ParamEntry {
    // The key sits in the value's tail padding: an entry is 16 bytes.
    [[no_unique_address]] Value value;
    std::uint8_t key = 0;

    ParamEntry() = default;
    ParamEntry(std::uint8_t k, Value v) : value(std::move(v)), key(k) {}
    template <typename T, typename... A>
    ParamEntry(std::uint8_t k, std::in_place_type_t<T> t, A&&... args) : value(t, std::forward<A>(args)...), key(k) {}
    bool operator==(const ParamEntry& other) const { return key == other.key && value == other.value; }
};
static_assert(sizeof(ParamTable) == sizeof(void*));
static_assert(sizeof(ParamEntry) == 16, "the key is meant to share the value's last word");

inline ParamTable::~ParamTable() {
    if (b_) Release();
}
inline ParamTable& ParamTable::operator=(ParamTable&& other) noexcept {
    if (this != &other) {
        this->~ParamTable();
        b_ = other.b_;
        other.b_ = nullptr;
    }
    return *this;
}
inline ParamTable& ParamTable::operator=(const ParamTable& other) {
    if (this != &other) *this = ParamTable(other);
    return *this;
}
inline ParamEntry* ParamTable::data() const { return b_ ? reinterpret_cast<ParamEntry*>(b_ + 1) : nullptr; }
[[gnu::always_inline]] inline ParamEntry* ParamTable::Slot() {
    if (!b_ || b_->size == b_->capacity) [[unlikely]]
        Grow(size() + 1);
    return data() + b_->size;
}
inline void ParamTable::Clear() { Truncate(0); }
inline void ParamTable::Reserve(std::size_t n) {
    if (n > (b_ ? b_->capacity : 0)) Grow(n);
}
inline const ParamEntry* ParamTable::begin() const { return data(); }
inline const ParamEntry* ParamTable::end() const { return data() + size(); }
inline const ParamEntry& ParamTable::operator[](std::size_t i) const { return data()[i]; }
inline Value* ParamTable::Find(ParamKey key) {
    return const_cast<Value*>(static_cast<const ParamTable&>(*this).Find(key));
}
template <typename T, typename... A> [[gnu::always_inline]] inline T& ParamTable::Emplace(std::uint8_t key, A&&... args) {
    ParamEntry* e = new (Slot()) ParamEntry(key, std::in_place_type<T>, std::forward<A>(args)...);
    ++b_->size;
    return *e->value.template get_if<T>();
}
inline ParamEntry& ParamTable::EntryForDecode(std::size_t i) { return data()[i]; }
inline void ParamTable::Truncate(std::size_t n) {
    if (n >= size()) return;
    ParamEntry* e = data();
    for (std::size_t i = n; i < b_->size; ++i) e[i].~ParamEntry();
    b_->size = static_cast<std::uint32_t>(n);
}
inline void ParamTable::AppendUnchecked(std::uint8_t key, Value v) {
    new (Slot()) ParamEntry(key, std::move(v));
    ++b_->size;
    b_->may_repeat_keys = 1;
}
inline ParamEntry* ParamTable::DecodeSlots(std::size_t n) {
    Reserve(n);
    return data();
}

template <typename T> ParamTable& ParamTable::Set(ParamKey key, T&& v) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_enum_v<D>)
        return SetValue(key, Value(static_cast<std::int32_t>(v)));
    else
        return SetValue(key, Value(std::forward<T>(v)));
}

template <typename T> std::optional<T> ParamTable::Get(ParamKey key) const {
    const Value* v = Find(key);
    if (!v) return std::nullopt;
    if constexpr (std::is_enum_v<T>) {
        if (const auto* p = v->get_if<std::int32_t>()) return static_cast<T>(*p);
        return std::nullopt;
    } else {
        if (const auto* p = v->get_if<T>()) return *p;
        return std::nullopt;
    }
}

template <typename T> const T* ParamTable::GetPtr(ParamKey key) const {
    const Value* v = Find(key);
    return v ? v->get_if<T>() : nullptr;
}

} // namespace orvel
