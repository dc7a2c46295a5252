/*
 * Turns storage records into the byte-keyed tables the server answers with, and reads request
 * tables field by field with checks. The builders nest tables for lists and points, and lists are
 * cut where one-byte keys would run out. ResponseFrameLength measures such an answer once encoded.
 * FieldReader works the other way: its typed readers go through Lookup for presence and type, then
 * check the value, and Fail keeps the first problem, so a caller can read several fields and test
 * ok() once.
 */
#include "server/tables.h"

#include "protocol/wire.h"

#include <cmath>

namespace orvel::server {

ParamTable VectorTable(const Vec3& v) {
    ParamTable t;
    t.Set(Params::Position_X, v.x).Set(Params::Position_Y, v.y).Set(Params::Position_Z, v.z);
    return t;
}

// Optional parts are left out rather than sent empty: the location goes with the world id,
// distance and materials go with the trace id, and CheckPoints needs at least one checkpoint zone.
ParamTable RaceTable(const RaceRecord& race, const std::vector<ZoneRecord>& zones, bool participates) {
    ParamTable t;
    t.Set(Params::RaceId, race.id);
    t.Set(Params::RaceTitle, race.title);
    t.Set(Params::Start_Time, race.start_time);
    t.Set(Params::UnderConstruction, race.under_construction);
    if (participates) t.Set(Params::ParticipateRaceId, race.id);
    t.Set(Params::CoverBytes, race.cover);
    t.Set(Params::MapBytes, race.map);
    if (race.world_id) {
        t.Set(Params::World_ID, *race.world_id);
        t.Set(Params::RaceLocation, race.location);
    }
    t.Set(Params::WinnerSlots, race.winner_slots);
    t.Set(Params::PrizeFond, race.prize_fond);
    if (race.trace_id) {
        t.Set(Params::TraceId, *race.trace_id);
        t.Set(Params::RaceDistance, race.distance_km);
        t.Set(Params::RaceMaterials, race.materials);
    }
    ParamTable checkpoints;
    // Counts checkpoints, not zones, so keys stay dense: zones that are checkpoint, plain,
    // checkpoint get keys 0 and 1. After key 255 the increment wraps to 0, which ends the loop
    // before key 0 is set again.
    std::uint8_t key = 0;
    for (const auto& z : zones) {
        if (!z.checkpoint) continue;
        ParamTable cp;
        cp.Set(Params::CheckPointNumber, z.number);
        checkpoints.Set(key, std::move(cp));
        if (++key == 0) break; // 256 entries: the table is full
    }
    if (!checkpoints.empty()) t.Set(Params::CheckPoints, std::move(checkpoints));
    return t;
}

// Unlike CheckPoints in RaceTable, CheckPointSegments is set even when empty. Storage::ListZones
// leaves segments unfilled, so a full card needs a zone from FindCheckpoint.
ParamTable ZoneCardTable(const ZoneRecord& z) {
    ParamTable t;
    t.Set(Params::CheckPointNumber, z.number);
    t.Set(Params::CheckPointType, z.type);
    t.Set(Params::CheckPointName, z.name);
    t.Set(Params::CheckPointDescription, z.description);
    if (z.help) t.Set(Params::CheckPointHelp, *z.help);
    if (z.danger) t.Set(Params::CheckPointDanger, *z.danger);
    if (z.crystalls) t.Set(Params::CheckPointCrystalls, *z.crystalls);
    ParamTable segments;
    // Wider than the byte key, so it can reach 256 and stop the loop instead of wrapping.
    std::size_t key = 0;
    for (const auto& s : z.segments) {
        if (key > 255) break;
        ParamTable seg;
        if (s.picture) seg.Set(Params::PictureBytes, *s.picture);
        // Text travels with a caption. A segment with neither picture nor caption still takes its
        // key, as an empty table.
        if (s.caption) {
            seg.Set(Params::Caption, *s.caption);
            seg.Set(Params::Text, s.text);
        }
        segments.Set(static_cast<std::uint8_t>(key++), std::move(seg));
    }
    t.Set(Params::CheckPointSegments, std::move(segments));
    return t;
}

// Keys are zone ids, not positions, so they may have gaps: ids 3 and 300 give one entry, under key
// 3. Zones that are not checkpoints are included.
ParamTable EventZonesTable(const std::vector<ZoneRecord>& zones) {
    ParamTable t;
    for (const auto& z : zones) {
        if (z.zone_id < 0 || z.zone_id > 255) continue; // the key is one byte
        ParamTable e;
        e.Set(Params::Position_X, z.center.x).Set(Params::Position_Y, z.center.y).Set(Params::Position_Z, z.center.z);
        e.Set(Params::Start, VectorTable(z.start));
        e.Set(Params::End, VectorTable(z.end));
        e.Set(Params::CheckPointName, z.name);
        e.Set(Params::Visible, static_cast<std::int32_t>(z.visible ? 1 : 0));
        t.Set(static_cast<std::uint8_t>(z.zone_id), std::move(e));
    }
    return t;
}

// The map bounds cover x and z; no height range is sent.
ParamTable JoinWorldTable(std::int32_t player_item_id, const WorldRecord& w, const std::vector<ZoneRecord>& zones) {
    ParamTable t;
    t.Set(Params::Item_ID, player_item_id);
    t.Set(Params::World_ID, w.id);
    t.Set(Params::World_Center_X, w.center.x).Set(Params::World_Center_Y, w.center.y).Set(Params::World_Center_Z, w.center.z);
    t.Set(Params::Map_Min_X, w.min_x).Set(Params::Map_Min_Z, w.min_z).Set(Params::Map_Max_X, w.max_x).Set(Params::Map_Max_Z, w.max_z);
    t.Set(Params::Event_Zones, EventZonesTable(zones));
    return t;
}

// The key is the row's position, so the order of rows carries the ranking. Without the 256 limit
// the cast would wrap row 256 back onto key 0.
ParamTable RatingTable(const std::vector<RatingRow>& rows) {
    ParamTable t;
    for (std::size_t i = 0; i < rows.size() && i < 256; ++i) {
        ParamTable r;
        r.Set(Params::User_Name, rows[i].user_name);
        r.Set(Params::Result_Points, rows[i].points);
        r.Set(Params::RaceTitle, rows[i].race_title);
        t.Set(static_cast<std::uint8_t>(i), std::move(r));
    }
    return t;
}

// Encodes a copy of the whole answer to measure it, with UINT32_MAX as the limit so that an answer
// too big for the transport still yields a length to compare. A frame of 104 bytes gives 100.
std::optional<std::size_t> ResponseFrameLength(Request op, const ParamTable& params, std::string& error) {
    wire::Response r;
    r.operation = static_cast<std::uint8_t>(op);
    r.params = params;
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t kLengthField = 4;
    if (!wire::EncodeFrame(wire::Frame{std::move(r)}, bytes, &error, UINT32_MAX) || bytes.size() < kLengthField)
        return std::nullopt;
    return bytes.size() - kLengthField;
}

// Keyed by position, with the world's id inside the entry: a first world with id 12 sits under key
// 0.
ParamTable WorldsListTable(const std::vector<WorldRecord>& worlds) {
    ParamTable t;
    for (std::size_t i = 0; i < worlds.size() && i < 256; ++i) {
        ParamTable w;
        w.Set(Params::World_ID, worlds[i].id);
        w.Set(Params::World_Name, worlds[i].name);
        w.Set(Params::World_Description, worlds[i].description);
        t.Set(static_cast<std::uint8_t>(i), std::move(w));
    }
    return t;
}

// Shape keys depend on the primitive: a sphere carries Radius, a box the three sizes, and any
// other value sends no shape, not even Primitive_Type.
ParamTable ItemTable(const ItemRecord& item) {
    ParamTable t;
    t.Set(Params::Item_ID, item.item_id).Set(Params::Item_Type, item.type);
    if (item.zone_id) t.Set(Params::Zone_ID, *item.zone_id);
    t.Set(Params::Model_Type, item.model);
    t.Set(Params::Position_X, item.position.x).Set(Params::Position_Y, item.position.y).Set(Params::Position_Z, item.position.z);
    t.Set(Params::Rotation_X, item.rotation[0]).Set(Params::Rotation_Y, item.rotation[1]);
    t.Set(Params::Rotation_Z, item.rotation[2]).Set(Params::Rotation_W, item.rotation[3]);
    if (item.primitive == static_cast<std::int32_t>(Words::Sphere)) {
        t.Set(Params::Primitive_Type, item.primitive).Set(Params::Radius, item.radius);
    } else if (item.primitive == static_cast<std::int32_t>(Words::Box)) {
        t.Set(Params::Primitive_Type, item.primitive);
        t.Set(Params::Size_X, item.size.x).Set(Params::Size_Y, item.size.y).Set(Params::Size_Z, item.size.z);
    }
    t.Set(Params::Model_Description, item.description);
    return t;
}

// Items are keyed in the order given, so the caller's order decides which are kept when there are
// too many.
ParamTable EditorWorldTable(const WorldRecord& world, const std::vector<ItemRecord>& items) {
    ParamTable list;
    for (std::size_t i = 0; i < items.size() && i < wire::kMaxTableEntries; ++i)
        list.Set(static_cast<std::uint8_t>(i), ItemTable(items[i]));
    ParamTable t;
    t.Set(Params::World_ID, world.id).Set(Params::World_Name, world.name);
    t.Set(Params::World_Description, world.description).Set(Params::Items, std::move(list));
    return t;
}

// [SECTION] FieldReader

void FieldReader::Fail(Params key, const std::string& why) {
    // Nothing clears the first problem: ok() stays false even if later reads succeed.
    if (!error_.empty()) return;
    error_ = std::string(ToString(key)) + " " + why;
    failed_key_ = key;
}

// The result points into the table given to the constructor, which must outlive the reader.
const Value* FieldReader::Lookup(Params key, ValueType type, bool required) {
    const Value* v = table_.Find(key);
    if (!v) {
        if (required) Fail(key, "is missing");
        return nullptr;
    }
    // No conversion is tried: an Int32 value in an Int64 field fails, even when the field is
    // optional.
    if (v->type() != type) {
        Fail(key, std::string("has type ") + ToString(v->type()) + ", expected " + ToString(type));
        return nullptr;
    }
    return v;
}

std::optional<std::string> FieldReader::String(Params key, std::size_t max_bytes, bool required, bool allow_empty) {
    const Value* v = Lookup(key, ValueType::String, required);
    if (!v) return std::nullopt;
    const std::string& s = *v->get_if<std::string>();
    if (s.size() > max_bytes) {
        Fail(key, "is longer than " + std::to_string(max_bytes) + " bytes");
        return std::nullopt;
    }
    // A present but empty string fails even in an optional field, unless allow_empty is set.
    if (s.empty() && !allow_empty) {
        Fail(key, "is empty");
        return std::nullopt;
    }
    return s;
}

std::optional<std::string> FieldReader::Text(Params key, std::size_t max_chars, bool required, bool allow_empty) {
    // A UTF-8 character takes at most 4 bytes, so this cap rejects no text within the limit: for
    // 10 characters, up to 40 bytes go on to be counted.
    auto s = String(key, max_chars * 4, required, allow_empty);
    if (!s) return std::nullopt;
    std::size_t chars = 0;
    // Counts the bytes that are not continuation bytes (10xxxxxx). The pair C3 A9 counts once: C3
    // masks to C0, A9 to 80.
    for (const char c : *s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    if (chars > max_chars) {
        Fail(key, "is longer than " + std::to_string(max_chars) + " characters");
        return std::nullopt;
    }
    return s;
}

// Both bounds are allowed values. An absent optional field and a bad value both yield nothing;
// ok() tells them apart.
std::optional<std::int32_t> FieldReader::Int32(Params key, std::int32_t min, std::int32_t max, bool required) {
    const Value* v = Lookup(key, ValueType::Int32, required);
    if (!v) return std::nullopt;
    const std::int32_t x = *v->get_if<std::int32_t>();
    if (x < min || x > max) {
        Fail(key, "is out of range");
        return std::nullopt;
    }
    return x;
}

std::optional<std::int64_t> FieldReader::Int64(Params key, std::int64_t min, std::int64_t max, bool required) {
    const Value* v = Lookup(key, ValueType::Int64, required);
    if (!v) return std::nullopt;
    const std::int64_t x = *v->get_if<std::int64_t>();
    if (x < min || x > max) {
        Fail(key, "is out of range");
        return std::nullopt;
    }
    return x;
}

std::optional<float> FieldReader::Float(Params key, float limit, bool required) {
    const Value* v = Lookup(key, ValueType::Float32, required);
    if (!v) return std::nullopt;
    const float x = *v->get_if<float>();
    // NaN compares false with the limit, so the range test alone would let it through.
    if (!std::isfinite(x) || std::fabs(x) > limit) {
        Fail(key, "is not a finite number within range");
        return std::nullopt;
    }
    return x;
}

} // namespace orvel::server
