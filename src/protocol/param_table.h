// Parameter tables: an ordered map from a one-byte key to a typed value. Entries enumerate in
// insertion order (or wire order for a decoded table); a key appears at most once, and setting a
// present key replaces its value in place. Get<T> gives the value only when the key is present
// with the asked type, so callers tell "missing" from "wrong type" without exceptions.
// Enumerations are stored as int32. Tables are plain values: copy them freely (a copy is deep).
// Pointers from GetPtr/Find stay valid until the table is next changed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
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

class ParamTable {
public:
    using Entry = ParamEntry;

    // Declared here, defined below once ParamEntry is complete (a Value holds a ParamTable).
    ParamTable();
    ParamTable(const ParamTable& other);
    ParamTable(ParamTable&& other) noexcept;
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

    std::size_t size() const;
    bool empty() const;
    const Entry* begin() const;
    const Entry* end() const;
    const Entry& operator[](std::size_t i) const;

    // Appends without looking for an existing key: for the decoder, which checks repeats itself.
    // Emplace builds the value in place and returns it.
    template <typename T, typename... A> [[gnu::always_inline]] T& Emplace(std::uint8_t key, A&&... args);
    void AppendUnchecked(std::uint8_t key, Value v);
    // For the decoder, which overwrites a table in place: entry i (i < size()), and dropping the
    // entries from n on. The caller keeps keys unique.
    Entry& EntryForDecode(std::size_t i);
    void Truncate(std::size_t n);

    // One line for debug logs: {58:1.5f, 12:"Race", 101:{...}}; long strings and bytes abridged.
    std::string Dump() const;

    bool operator==(const ParamTable& other) const;

private:
    std::vector<ParamEntry> entries_;
};

// The alternatives are in wire-tag order: index + 1 is the tag.
using ValueStorage = std::variant<std::int32_t, std::int64_t, float, double, bool, std::string, Bytes, Guid, ParamTable>;

class Value {
public:
    Value() : v_(std::int32_t{0}) {}
    template <typename T>
        requires(std::is_constructible_v<ValueStorage, T> && !std::is_same_v<std::remove_cvref_t<T>, Value>)
    Value(T&& v) : v_(std::forward<T>(v)) {}
    Value(const char* s) : v_(std::string(s)) {}
    template <typename T, typename... A>
    explicit Value(std::in_place_type_t<T> t, A&&... args) : v_(t, std::forward<A>(args)...) {}

    ValueType type() const { return static_cast<ValueType>(v_.index() + 1); }
    template <typename T> const T* get_if() const { return std::get_if<T>(&v_); }
    template <typename T> T* get_if() { return std::get_if<T>(&v_); }
    template <typename T, typename... A> T& emplace(A&&... args) { return v_.emplace<T>(std::forward<A>(args)...); }
    const ParamTable* table() const { return std::get_if<ParamTable>(&v_); }
    ParamTable* table() { return std::get_if<ParamTable>(&v_); }
    const ValueStorage& storage() const { return v_; }
    bool operator==(const Value& other) const { return v_ == other.v_; }

private:
    ValueStorage v_;
};

struct ParamEntry {
    std::uint8_t key = 0;
    Value value;

    ParamEntry() = default;
    ParamEntry(std::uint8_t k, Value v) : key(k), value(std::move(v)) {}
    template <typename T, typename... A>
    ParamEntry(std::uint8_t k, std::in_place_type_t<T> t, A&&... args) : key(k), value(t, std::forward<A>(args)...) {}
    bool operator==(const ParamEntry&) const = default;
};

inline ParamTable::ParamTable() = default;
inline ParamTable::ParamTable(const ParamTable& other) = default;
inline ParamTable::ParamTable(ParamTable&& other) noexcept = default;
inline ParamTable& ParamTable::operator=(const ParamTable& other) = default;
inline ParamTable& ParamTable::operator=(ParamTable&& other) noexcept = default;
inline ParamTable::~ParamTable() = default;
inline void ParamTable::Clear() { entries_.clear(); }
inline void ParamTable::Reserve(std::size_t n) { entries_.reserve(n); }
inline std::size_t ParamTable::size() const { return entries_.size(); }
inline bool ParamTable::empty() const { return entries_.empty(); }
inline const ParamEntry* ParamTable::begin() const { return entries_.data(); }
inline const ParamEntry* ParamTable::end() const { return entries_.data() + entries_.size(); }
inline const ParamEntry& ParamTable::operator[](std::size_t i) const { return entries_[i]; }
inline bool ParamTable::operator==(const ParamTable& other) const { return entries_ == other.entries_; }
inline Value* ParamTable::Find(ParamKey key) {
    return const_cast<Value*>(static_cast<const ParamTable&>(*this).Find(key));
}
template <typename T, typename... A> [[gnu::always_inline]] inline T& ParamTable::Emplace(std::uint8_t key, A&&... args) {
    return *entries_.emplace_back(key, std::in_place_type<T>, std::forward<A>(args)...).value.template get_if<T>();
}
inline ParamEntry& ParamTable::EntryForDecode(std::size_t i) { return entries_[i]; }
inline void ParamTable::Truncate(std::size_t n) {
    if (n < entries_.size()) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(n), entries_.end());
}
inline void ParamTable::AppendUnchecked(std::uint8_t key, Value v) {
    entries_.emplace_back(key, std::move(v));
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
