// Parameter tables: an ordered map from a one-byte key to a typed value. Entries enumerate in
// insertion order (or wire order for a decoded table); a key appears at most once, and setting a
// present key replaces its value in place. Get<T> gives the value only when the key is present
// with the asked type, so callers tell "missing" from "wrong type" without exceptions.
// Enumerations are stored as int32. Tables are plain values: copy them freely.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace orvel {

class ParamTable;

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

// A nested table held by value (copies deeply) so that Value can contain a ParamTable.
class TableBox {
public:
    TableBox();
    TableBox(ParamTable table);
    TableBox(const TableBox& other);
    TableBox(TableBox&&) noexcept = default;
    TableBox& operator=(const TableBox& other);
    TableBox& operator=(TableBox&&) noexcept = default;
    ~TableBox();
    ParamTable& get() { return *table_; }
    const ParamTable& get() const { return *table_; }
    bool operator==(const TableBox& other) const;

private:
    std::unique_ptr<ParamTable> table_;
};

// The alternatives are in wire-tag order: index + 1 is the tag.
using ValueStorage = std::variant<std::int32_t, std::int64_t, float, double, bool, std::string, Bytes, Guid, TableBox>;

class Value {
public:
    Value() : v_(std::int32_t{0}) {}
    template <typename T>
        requires std::is_constructible_v<ValueStorage, T>
    Value(T&& v) : v_(std::forward<T>(v)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(ParamTable t);

    ValueType type() const { return static_cast<ValueType>(v_.index() + 1); }
    template <typename T> const T* get_if() const { return std::get_if<T>(&v_); }
    template <typename T> T* get_if() { return std::get_if<T>(&v_); }
    const ParamTable* table() const;
    ParamTable* table();
    const ValueStorage& storage() const { return v_; }
    bool operator==(const Value& other) const { return v_ == other.v_; }

private:
    ValueStorage v_;
};

// A parameter key: a byte, or any enumeration (Params, or a tool's own key set).
struct Key {
    std::uint8_t code;
    constexpr Key(std::uint8_t c) : code(c) {}
    template <typename E>
        requires std::is_enum_v<E>
    constexpr Key(E e) : code(static_cast<std::uint8_t>(e)) {}
};

class ParamTable {
public:
    struct Entry {
        std::uint8_t key;
        Value value;
        bool operator==(const Entry&) const = default;
    };

    ParamTable() = default;

    // Sets or replaces a value; an enumeration is stored as int32. Returns *this for chaining.
    template <typename T> ParamTable& Set(Key key, T&& v) {
        using D = std::remove_cvref_t<T>;
        if constexpr (std::is_enum_v<D>)
            return SetValue(key, Value(static_cast<std::int32_t>(v)));
        else
            return SetValue(key, Value(std::forward<T>(v)));
    }
    ParamTable& SetValue(Key key, Value v);

    // The value when present with type T (an enumeration reads as int32 and is cast).
    template <typename T> std::optional<T> Get(Key key) const {
        const Value* v = Find(key);
        if (!v) return std::nullopt;
        if constexpr (std::is_enum_v<T>) {
            if (const auto* p = v->get_if<std::int32_t>()) return static_cast<T>(*p);
            return std::nullopt;
        } else if constexpr (std::is_same_v<T, ParamTable>) {
            if (const ParamTable* t = v->table()) return *t;
            return std::nullopt;
        } else {
            if (const auto* p = v->get_if<T>()) return *p;
            return std::nullopt;
        }
    }
    // Pointer access without a copy (strings, bytes, nested tables); null when missing or wrong type.
    template <typename T> const T* GetPtr(Key key) const {
        const Value* v = Find(key);
        if (!v) return nullptr;
        if constexpr (std::is_same_v<T, ParamTable>)
            return v->table();
        else
            return v->get_if<T>();
    }

    const Value* Find(Key key) const;
    Value* Find(Key key) { return const_cast<Value*>(static_cast<const ParamTable&>(*this).Find(key)); }
    bool Has(Key key) const { return Find(key) != nullptr; }
    bool Remove(Key key);
    void Clear() { entries_.clear(); }
    void Reserve(std::size_t n) { entries_.reserve(n); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }

    // Appends without looking for an existing key: for the decoder, which checks repeats itself.
    void AppendUnchecked(std::uint8_t key, Value v) { entries_.push_back(Entry{key, std::move(v)}); }

    // One line for debug logs: {58:f1.5, 12:"Race", 101:{...}}; long strings and bytes abridged.
    std::string Dump() const;

    bool operator==(const ParamTable& other) const = default;

private:
    std::vector<Entry> entries_;
};

} // namespace orvel
