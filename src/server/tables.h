// Building answer tables from storage records, and reading request fields with every value
// checked. Pure functions over values: no storage, no network, no state.
#pragma once

#include "protocol/codes.h"
#include "protocol/param_table.h"
#include "server/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel::server {

// The player's own item id in a world: clear of the world's item ids, never −1 or −999.
inline constexpr std::int32_t kPlayerItemIdBase = 1'000'000'000;
inline constexpr std::int64_t kMaxPlayerAccountId = INT32_MAX - kPlayerItemIdBase;

ParamTable VectorTable(const Vec3& v);
ParamTable RaceTable(const RaceRecord& race, const std::vector<ZoneRecord>& zones, bool participates);
ParamTable ZoneCardTable(const ZoneRecord& zone);
ParamTable EventZonesTable(const std::vector<ZoneRecord>& zones);
ParamTable JoinWorldTable(std::int32_t player_item_id, const WorldRecord& world, const std::vector<ZoneRecord>& zones);
ParamTable RatingTable(const std::vector<RatingRow>& rows);
ParamTable WorldsListTable(const std::vector<WorldRecord>& worlds);
// One item as the client reads it (Item_ID, Item_Type, Zone_ID, Model_Type, position, rotation,
// shape, Model_Description).
ParamTable ItemTable(const ItemRecord& item);
// The editor's view of a whole world: World_ID, World_Name, World_Description and its items under
// Items (keys 0..n-1, the first 256 by item id).
ParamTable EditorWorldTable(const WorldRecord& world, const std::vector<ItemRecord>& items);

// The length field (type + body) of the RESPONSE frame answering op with params, which the
// transport checks against the frame limit before sending; nothing (and error set) when the
// answer cannot be encoded at all.
std::optional<std::size_t> ResponseFrameLength(Request op, const ParamTable& params, std::string& error);

// Reads request fields. A missing required field, a value of the wrong type or a value out of
// range sets error (the first problem only) and yields nothing; optional fields that are absent
// yield nothing without an error. Keys that are not asked for are ignored.
class FieldReader {
public:
    explicit FieldReader(const ParamTable& table) : table_(table) {}

    std::optional<std::string> String(Params key, std::size_t max_bytes, bool required = true, bool allow_empty = false);
    // A string of at most max_chars characters (code points: the wire has checked it is UTF-8),
    // for texts a player types into a field with a character limit.
    std::optional<std::string> Text(Params key, std::size_t max_chars, bool required = true, bool allow_empty = false);
    std::optional<std::int32_t> Int32(Params key, std::int32_t min, std::int32_t max, bool required = true);
    std::optional<std::int64_t> Int64(Params key, std::int64_t min, std::int64_t max, bool required = true);
    // Finite and within [-limit, limit].
    std::optional<float> Float(Params key, float limit, bool required = true);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The field of the first problem (meaningful when !ok()).
    Params failed_key() const { return failed_key_; }

private:
    const Value* Lookup(Params key, ValueType type, bool required);
    void Fail(Params key, const std::string& why);

    const ParamTable& table_;
    std::string error_;
    Params failed_key_{};
};

} // namespace orvel::server
