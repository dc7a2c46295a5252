/*
 * Turns content.json and the pictures it names into a Content of worlds, zones, items and races.
 * LoadContent reads and parses the text, then LoadAll walks the worlds before the races, so that a
 * race can be checked against the world ids already seen. Small typed readers fetch the fields and
 * report a bad value through Fail, which throws ContentError; LoadContent catches it and makes the
 * error text. A path such as content.worlds[0] travels down beside the JSON so that a message can
 * name its place. Encoded answers are measured once the records behind them are built.
 */
#include "server/content_loader.h"

#include "protocol/codes.h"
#include "protocol/geo.h"
#include "protocol/wire.h"
#include "server/tables.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace orvel::server {
namespace {

using nlohmann::json;

// Not derived from std::exception, so LoadContent needs a catch clause for it besides the one for
// the JSON library's errors.
struct ContentError {
    std::string message;
};

// Being noreturn lets EnumByName end in a call to it without a return value.
[[noreturn]] void Fail(const std::string& where, const std::string& why) { throw ContentError{where + ": " + why}; }

// The reference points into obj and lives only as long as the parsed document. A JSON null counts
// as present here and is refused later by the reader's type check.
const json& Field(const json& obj, const std::string& where, const char* key) {
    if (!obj.is_object()) Fail(where, "expected an object");
    const auto it = obj.find(key);
    if (it == obj.end()) Fail(where + "." + key, "missing");
    return *it;
}

// Optional fields are tested with this first: an explicit null counts as absent, the same as
// leaving the key out.
bool Has(const json& obj, const char* key) { return obj.is_object() && obj.contains(key) && !obj.at(key).is_null(); }

// The limit counts bytes of UTF-8, not letters: a limit of 200 holds 100 Cyrillic letters. The key
// must be present even where an empty string is allowed.
std::string Str(const json& obj, const std::string& where, const char* key, std::size_t max, bool allow_empty = false) {
    const json& v = Field(obj, where, key);
    if (!v.is_string()) Fail(where + "." + key, "expected a string");
    const std::string s = v.get<std::string>();
    if (s.size() > max) Fail(where + "." + key, "longer than " + std::to_string(max) + " bytes");
    if (s.empty() && !allow_empty) Fail(where + "." + key, "empty");
    return s;
}

// Both bounds are inclusive. Callers that cast the result to int32 pass bounds within that range,
// so the cast loses nothing. A value written as 5.0 is refused, because the parser stores it as a
// floating-point number.
std::int64_t Int(const json& obj, const std::string& where, const char* key, std::int64_t min, std::int64_t max) {
    const json& v = Field(obj, where, key);
    if (!v.is_number_integer()) Fail(where + "." + key, "expected an integer");
    const std::int64_t x = v.get<std::int64_t>();
    if (x < min || x > max)
        Fail(where + "." + key, "out of range " + std::to_string(min) + ".." + std::to_string(max));
    return x;
}

double Num(const json& obj, const std::string& where, const char* key, double min, double max) {
    const json& v = Field(obj, where, key);
    // Integers pass too, so a latitude may be written as 55.
    if (!v.is_number()) Fail(where + "." + key, "expected a number");
    const double x = v.get<double>();
    if (!std::isfinite(x) || x < min || x > max) {
        // A stream prints bounds such as 0.01 in short form, where std::to_string would give
        // 0.010000.
        std::ostringstream range;
        range << "out of range " << min << ".." << max;
        Fail(where + "." + key, range.str());
    }
    return x;
}

// The numbers 0 and 1 are refused; only the JSON literals true and false pass.
bool Bool(const json& obj, const std::string& where, const char* key) {
    const json& v = Field(obj, where, key);
    if (!v.is_boolean()) Fail(where + "." + key, "expected true or false");
    return v.get<bool>();
}

// The count is capped before the caller starts to loop. Like Field, it returns a reference into
// obj.
const json& Array(const json& obj, const std::string& where, const char* key, std::size_t max) {
    const json& v = Field(obj, where, key);
    if (!v.is_array()) Fail(where + "." + key, "expected an array");
    if (v.size() > max) Fail(where + "." + key, "more than " + std::to_string(max) + " entries");
    return v;
}

// At("content.worlds[0]", "zones", 2) gives "content.worlds[0].zones[2]", which then serves as the
// path for that entry's own fields.
std::string At(const std::string& where, const char* key, std::size_t i) {
    return where + "." + key + "[" + std::to_string(i) + "]";
}

// A projected real place in double precision: metres near 7e6 lose up to half a metre as floats,
// so positions are narrowed only after the world centre has been subtracted.
struct Metres {
    // x grows to the east, y upwards and z to the north. The zero defaults matter: LoadAll passes
    // an empty Metres as the origin when it stores a world's own centre.
    double x = 0, y = 0, z = 0;
};

// A real place: {"lat": .., "lon": .., "alt": ..}, projected.
Metres Place(const json& obj, const std::string& where, const char* key) {
    const json& p = Field(obj, where, key);
    const std::string w = where + "." + key;
    // The Mercator projection runs off to infinity at the poles, so latitude stops at 85 degrees.
    const double lat = Num(p, w, "lat", -85, 85);
    const double lon = Num(p, w, "lon", -180, 180);
    const double alt = Has(p, "alt") ? Num(p, w, "alt", -1000, 10000) : 0.0;
    // The projected northing goes into z, because y is the height in these coordinates.
    return {MercatorProjection::lonToX(lon), alt, MercatorProjection::latToY(lat)};
}

// A place relative to the world centre, narrowed to float.
Vec3 Relative(const Metres& p, const Metres& center) {
    // Subtracting first keeps the small difference: 7000000.3 minus 7000000.1 gives 0.2 here,
    // while floats of that size step by 0.5 and would give 0.5.
    return {static_cast<float>(p.x - center.x), static_cast<float>(p.y - center.y), static_cast<float>(p.z - center.z)};
}

// Relative position in metres: [east, up, north].
Vec3 Offset(const json& obj, const std::string& where, const char* key) {
    // The cap of 3 refuses longer arrays, and the test below refuses shorter ones.
    const json& v = Array(obj, where, key, 3);
    if (v.size() != 3) Fail(where + "." + key, "expected [east, up, north]");
    Vec3 out;
    // The pointers follow the order of the array, so one loop checks and stores all three parts.
    float* f[] = {&out.x, &out.y, &out.z};
    for (std::size_t i = 0; i < 3; ++i) {
        // The type is tested first because get<double> on a string would throw the library's own
        // error, without the place. Negative values and zero pass, so callers that read a size
        // must test the sign themselves.
        if (!v[i].is_number() || !std::isfinite(v[i].get<double>()) || std::fabs(v[i].get<double>()) > 10'000)
            Fail(At(where, key, i), "expected a number within 10 km");
        *f[i] = static_cast<float>(v[i].get<double>());
    }
    return out;
}

Vec3 Plus(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Walks the values from first to last and compares each one's ToString name with the text, so the
// match is exact and case-sensitive. The result is the enum's number, ready for an int32 record
// field.
template <typename E> std::int32_t EnumByName(const json& obj, const std::string& where, const char* key, std::int32_t first,
                                              std::int32_t last) {
    const std::string name = Str(obj, where, key, 64);
    for (std::int32_t v = first; v <= last; ++v)
        if (ToString(static_cast<E>(v)) == name) return v;
    Fail(where + "." + key, "unknown name " + name);
}

// Reads one file from the content folder whole and decides its format by its leading bytes,
// whatever the extension says.
Bytes Picture(const std::string& dir, const json& obj, const std::string& where, const char* key) {
    const std::string name = Str(obj, where, key, 128);
    const std::string w = where + "." + key;
    // Str has already refused an empty name, which front() depends on. The test for a leading dot
    // also turns away "." and "..".
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name.front() == '.')
        Fail(w, "must be a plain file name in the content folder");
    std::ifstream in(dir + "/" + name, std::ios::binary);
    if (!in) Fail(w, "cannot read " + name);
    Bytes data;
    char buffer[8192];
    // The last, short block makes read() fail, but gcount() still tells how much arrived. A file
    // of 10000 bytes comes as 8192 and then 1808; the next read brings nothing and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        data.insert(data.end(), buffer, buffer + in.gcount());
        // Tested after each block, so an oversized file is dropped at most one block past the
        // limit. A file of exactly the limit passes.
        if (data.size() > kMaxPictureBytes) Fail(w, name + " is larger than " + std::to_string(kMaxPictureBytes) + " bytes");
    }
    static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The size test must come first, or a shorter file would be read past its end.
    const bool png = data.size() >= 8 && std::equal(kPng, kPng + 8, data.begin());
    const bool jpeg = data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    if (!png && !jpeg) Fail(w, name + " is neither PNG nor JPEG");
    return data;
}

// Builds one zone and appends its items and then the zone itself to out. next_item is shared by
// the zones of a world, so numbering goes on from one zone to the next.
void LoadZone(const std::string& dir, const json& z, const std::string& where, const WorldRecord& world,
              const Metres& center, std::int32_t& next_item, Content& out) {
    ZoneRecord zone;
    zone.world_id = world.id;
    zone.zone_id = static_cast<std::int32_t>(Int(z, where, "zone_id", 0, 255));
    zone.checkpoint = Bool(z, where, "checkpoint");
    zone.number = static_cast<std::int32_t>(Int(z, where, "number", 0, 9999));
    zone.type = static_cast<std::int32_t>(Int(z, where, "type", 0, 1));
    // The name and the description may be empty, but their keys must be there.
    zone.name = Str(z, where, "name", 200, true);
    zone.description = Str(z, where, "description", 4000, true);
    zone.visible = Bool(z, where, "visible");
    // When absent, this and the two fields below keep the record's defaults.
    if (Has(z, "help")) zone.help = static_cast<std::int32_t>(Int(z, where, "help", 0, 100));
    if (Has(z, "danger")) zone.danger = static_cast<std::int32_t>(Int(z, where, "danger", 0, 100));
    if (Has(z, "crystalls")) zone.crystalls = static_cast<std::int32_t>(Int(z, where, "crystalls", 0, 100));
    zone.center = Relative(Place(z, where, "center"), center);
    // A zone without a start or an end uses its centre for the missing one.
    zone.start = Has(z, "start") ? Relative(Place(z, where, "start"), center) : zone.center;
    zone.end = Has(z, "end") ? Relative(Place(z, where, "end"), center) : zone.center;
    // Zones lie flat at height zero, so an altitude given for any of the three places is dropped.
    // An item's height is therefore just the up part of its offset.
    zone.center.y = zone.start.y = zone.end.y = 0;
    zone.rotation_y = static_cast<float>(Num(z, where, "rotation_y", -360, 360));
    zone.model = static_cast<std::int32_t>(Int(z, where, "model", 0, 1000));
    zone.interactive = Bool(z, where, "interactive");
    if (Has(z, "kind")) {
        const std::string kind = Str(z, where, "kind", 16);
        if (kind == "event")
            zone.kind = ZoneRecord::Kind::Event;
        else if (kind == "radiation")
            zone.kind = ZoneRecord::Kind::Radiation;
        else if (kind == "crystalls")
            zone.kind = ZoneRecord::Kind::Crystalls;
        else
            Fail(where + ".kind", "expected event, radiation or crystalls");
    }
    if (Has(z, "radius")) zone.radius = static_cast<float>(Num(z, where, "radius", 1, 1000));
    // Only radiation zones have a size, and for them it is required. It is read as [east, up,
    // north]; the up part must be present but is not kept.
    if (zone.kind == ZoneRecord::Kind::Radiation) {
        const Vec3 size = Offset(z, where, "size");
        if (size.x <= 0 || size.z <= 0) Fail(where + ".size", "must be positive");
        zone.size_x = size.x;
        zone.size_z = size.z;
    }
    if (Has(z, "segments")) {
        const json& segs = Array(z, where, "segments", 64);
        for (std::size_t i = 0; i < segs.size(); ++i) {
            const std::string w = At(where, "segments", i);
            SegmentRecord s;
            if (Has(segs[i], "picture")) s.picture = Picture(dir, segs[i], w, "picture");
            // The text belongs to the caption: it is read only when there is one, and its key is
            // then required, though it may be empty.
            if (Has(segs[i], "caption")) {
                s.caption = Str(segs[i], w, "caption", 200);
                s.text = Str(segs[i], w, "text", 4000, true);
            }
            // A segment with neither part would have nothing to show.
            if (!s.picture && !s.caption) Fail(w, "needs a picture, a caption or both");
            zone.segments.push_back(std::move(s));
        }
    }
    if (Has(z, "items")) {
        const json& items = Array(z, where, "items", 256);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string w = At(where, "items", i);
            const json& it = items[i];
            ItemRecord item;
            item.world_id = world.id;
            // With three items in a world's first zone and two in its second, the ids run 1 to 3
            // and then 4 to 5.
            item.item_id = next_item++;
            item.zone_id = zone.zone_id;
            item.type = EnumByName<Item_Type>(it, w, "type", Item_Type_First, Item_Type_Last);
            // User is a valid name in the enum, so EnumByName lets it through and it has to be
            // refused here.
            if (item.type == static_cast<std::int32_t>(Item_Type::User)) Fail(w + ".type", "players are not content");
            item.model = EnumByName<Model_Type>(it, w, "model", Model_Type_First, Model_Type_Last);
            // Works only after zone.center is set above; the result is relative to the world's
            // centre, like the zone's own position.
            item.position = Plus(zone.center, Offset(it, w, "offset"));
            // Half the heading in radians, as a quaternion needs: degrees * pi / 360. A heading of
            // 90 gives about 0.785.
            const double half = Num(it, w, "heading", -360, 360) * 3.14159265358979323846 / 360.0;
            // A turn about the vertical axis in x, y, z, w order. A heading of 90 gives (0, 0.707,
            // 0, 0.707), and 0 gives no turn at all.
            item.rotation = {0, static_cast<float>(std::sin(half)), 0, static_cast<float>(std::cos(half))};
            if (Has(it, "primitive")) {
                const std::string shape = Str(it, w, "primitive", 16);
                // The shape decides which further field is required: a radius for a sphere, a size
                // for a box.
                if (shape == "Sphere") {
                    item.primitive = static_cast<std::int32_t>(Words::Sphere);
                    item.radius = static_cast<float>(Num(it, w, "radius", 0.01, 1000));
                } else if (shape == "Box") {
                    item.primitive = static_cast<std::int32_t>(Words::Box);
                    item.size = Offset(it, w, "size");
                    // Offset accepts zero and negative numbers, which make no sense as the sides
                    // of a box.
                    if (item.size.x <= 0 || item.size.y <= 0 || item.size.z <= 0) Fail(w + ".size", "must be positive");
                } else {
                    Fail(w + ".primitive", "expected Sphere or Box");
                }
            }
            item.description = Has(it, "description") ? Str(it, w, "description", 1000, true) : std::string();
            out.items.push_back(std::move(item));
        }
    }
    out.zones.push_back(std::move(zone));
}

// The answers built from content must fit one frame, or the transport drops them and the client
// never sees its race list or zone card. Sizes come from the real table builders and encoder.
std::size_t AnswerLength(Request op, const ParamTable& params, const std::string& where) {
    // An answer that cannot be encoded fails the load here, so callers always get a length.
    std::string error;
    const auto length = ResponseFrameLength(op, params, error);
    if (!length) Fail(where, "its " + std::string(ToString(op)) + " answer cannot be encoded: " + error);
    return *length;
}

[[noreturn]] void TooLarge(const std::string& where, const char* answer, std::size_t length) {
    Fail(where, std::string(answer) + " would be " + std::to_string(length) + " bytes, over the frame limit of " +
                    std::to_string(wire::kMaxFrameLength) + " bytes (smaller pictures, or fewer)");
}

void CheckZoneCard(const ZoneRecord& zone, const std::string& where) {
    if (!zone.checkpoint) return; // only checkpoints have a card
    // Picture limits each file on its own; here the card is measured as a whole.
    const std::size_t length = AnswerLength(Request::GetCheckPoint, ZoneCardTable(zone), where);
    // A frame of exactly the limit is accepted.
    if (length > wire::kMaxFrameLength)
        TooLarge(where + " (checkpoint " + std::to_string(zone.number) + ")", "the zone card answer", length);
}

// The race list carries every race (as the handler builds it, for a player who takes part in
// each): a table's encoding is the sum of its entries, so each race adds what it adds alone.
void CheckRaceList(const Content& content) {
    // The length of an answer without races is the fixed overhead. If it were 10 bytes and two
    // races alone gave 110 and 60, the total would be 10 + 100 + 50 = 160.
    const std::size_t empty = AnswerLength(Request::GetRaces, ParamTable{}, "content.races");
    std::vector<std::size_t> order(content.races.size());
    // Indices are sorted instead of the races, so that an error can still name a race's position
    // in the file.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return content.races[a].id < content.races[b].id; });
    std::map<std::int32_t, std::vector<ZoneRecord>> zones_of; // without their pictures: a race lists numbers only
    for (const auto& z : content.zones) {
        ZoneRecord light = z;
        light.segments.clear();
        zones_of[z.world_id].push_back(std::move(light));
    }
    std::size_t total = empty;
    for (const std::size_t i : order) {
        const RaceRecord& race = content.races[i];
        ParamTable one;
        // A race without a world gets an empty zone list. So does one whose world has no zones,
        // because indexing the map adds an empty entry.
        one.Set(0, RaceTable(race, race.world_id ? zones_of[*race.world_id] : std::vector<ZoneRecord>{}, true));
        const std::string where = At("content", "races", i);
        total += AnswerLength(Request::GetRaces, one, where) - empty;
        // The total is tested after each race, so the error names the first one, in order of id,
        // that no longer fits.
        if (total > wire::kMaxFrameLength)
            TooLarge(where + " (id " + std::to_string(race.id) + ")", "with this race the race list answer", total);
    }
}

// "YYYY-MM-DDTHH:MM:SS" as it stands, or "+DAYS HH:MM:SS": that many days after the day of
// seeding_time (local time), so that seeded races lie ahead of whoever seeds them.
std::string StartTime(const std::string& text, const std::string& where, std::time_t seeding_time) {
    // used receives, through %n, how many characters sscanf consumed. Comparing it with the length
    // of the text catches anything left over at the end.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, days = 0, used = 0;
    if (!text.empty() && text.front() == '+') {
        // %n is not counted in the result, hence 4 for four numbers. "+0 10:00:00" is 11
        // characters long, so used must come out as 11.
        if (std::sscanf(text.c_str(), "+%4d %2d:%2d:%2d%n", &days, &h, &mi, &s, &used) != 4 ||
            static_cast<std::size_t>(used) != text.size() || days < 0 || days > kMaxStartDays || h > 23 || mi > 59 ||
            s > 59 || h < 0 || mi < 0 || s < 0)
            Fail(where, "expected +DAYS HH:MM:SS with DAYS 0.." + std::to_string(kMaxStartDays));
        std::tm day{};
        localtime_r(&seeding_time, &day);
        // The day may now run past the end of the month: 30 June plus 3 becomes day 33, which
        // mktime turns into 3 July.
        day.tm_mday += days;
        day.tm_hour = 12; // clear of daylight-saving jumps while the date is normalised
        day.tm_isdst = -1;
        // Called for its side effect of writing the normalised date back into day; the returned
        // time is not needed.
        std::mktime(&day);
        char out[64];
        // tm counts years from 1900 and months from 0. The clock time comes from the text, not
        // from the noon set above.
        std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, h,
                      mi, s);
        return out;
    }
    if (text.size() != 19 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 || used != 19 ||
        mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        Fail(where, "expected YYYY-MM-DDTHH:MM:SS or +DAYS HH:MM:SS");
    return text;
}

// Fills out in file order. Worlds must come first, because world_ids is what a race's world is
// checked against.
void LoadAll(const std::string& dir, const json& root, Content& out, std::time_t seeding_time) {
    const json& worlds = Array(root, "content", "worlds", 64);
    std::set<std::int64_t> world_ids;
    for (std::size_t wi = 0; wi < worlds.size(); ++wi) {
        const std::string where = At("content", "worlds", wi);
        const json& w = worlds[wi];
        WorldRecord world;
        world.id = static_cast<std::int32_t>(Int(w, where, "id", 1, INT32_MAX));
        if (!world_ids.insert(world.id).second) Fail(where + ".id", "repeated");
        world.name = Str(w, where, "name", 100);
        world.description = Str(w, where, "description", 1000, true);
        const Metres center = Place(w, where, "center");
        // Measured from the projection's origin and narrowed to float, so it is coarser than the
        // double center, which is what the zones and bounds are computed from.
        world.center = Relative(center, Metres{});
        const json& bounds = Field(w, where, "bounds");
        const Vec3 sw = Relative(Place(bounds, where + ".bounds", "south_west"), center);
        const Vec3 ne = Relative(Place(bounds, where + ".bounds", "north_east"), center);
        // The comparison is strict, so the centre cannot lie on an edge, and each minimum is sure
        // to be below its maximum.
        if (!(sw.x < 0 && sw.z < 0 && ne.x > 0 && ne.z > 0)) Fail(where + ".bounds", "must surround the centre");
        world.min_x = sw.x;
        world.min_z = sw.z;
        world.max_x = ne.x;
        world.max_z = ne.z;
        const json& zones = Array(w, where, "zones", 256);
        std::set<std::int32_t> zone_ids;
        // Starts again at 1 for each world, so an item id is unique only together with its world
        // id.
        std::int32_t next_item = 1;
        for (std::size_t zi = 0; zi < zones.size(); ++zi) {
            // LoadZone appends the finished zone, which is why the two checks below find it at
            // back().
            LoadZone(dir, zones[zi], At(where, "zones", zi), world, center, next_item, out);
            CheckZoneCard(out.zones.back(), At(where, "zones", zi));
            if (!zone_ids.insert(out.zones.back().zone_id).second) Fail(At(where, "zones", zi) + ".zone_id", "repeated");
        }
        out.worlds.push_back(std::move(world));
    }
    const json& races = Array(root, "content", "races", 256);
    std::set<std::int64_t> race_ids;
    for (std::size_t ri = 0; ri < races.size(); ++ri) {
        const std::string where = At("content", "races", ri);
        const json& r = races[ri];
        RaceRecord race;
        race.id = Int(r, where, "id", 1, INT64_MAX);
        if (!race_ids.insert(race.id).second) Fail(where + ".id", "repeated");
        race.title = Str(r, where, "title", 200);
        // 19 bytes is exactly the length of the full date form, and the longest relative form is
        // shorter.
        race.start_time = StartTime(Str(r, where, "start_time", 19), where + ".start_time", seeding_time);
        race.under_construction = Bool(r, where, "under_construction");
        // A race may have no world; one that does must also give a location.
        if (Has(r, "world")) {
            race.world_id = static_cast<std::int32_t>(Int(r, where, "world", 1, INT32_MAX));
            if (!world_ids.count(*race.world_id)) Fail(where + ".world", "no such world");
            race.location = Str(r, where, "location", 200);
        }
        race.winner_slots = static_cast<std::int32_t>(Int(r, where, "winner_slots", 0, 1000));
        race.prize_fond = static_cast<std::int32_t>(Int(r, where, "prize_fond", 0, INT32_MAX));
        // A trace id makes the distance and the materials required as well, though the materials
        // may be empty.
        if (Has(r, "trace_id")) {
            race.trace_id = static_cast<std::int32_t>(Int(r, where, "trace_id", 0, INT32_MAX));
            race.distance_km = static_cast<float>(Num(r, where, "distance_km", 0, 10'000));
            race.materials = Str(r, where, "materials", 4000, true);
        }
        // The upper bound is one week, 10080 minutes.
        if (Has(r, "race_minutes")) race.race_minutes = static_cast<std::int32_t>(Int(r, where, "race_minutes", 1, 7 * 24 * 60));
        if (Has(r, "max_speed")) race.max_speed = static_cast<float>(Num(r, where, "max_speed", 1, 100));
        if (Has(r, "cover")) race.cover = Picture(dir, r, where, "cover");
        if (Has(r, "map")) race.map = Picture(dir, r, where, "map");
        out.races.push_back(std::move(race));
    }
    // Has to wait until every race is loaded, because the limit applies to the whole list.
    CheckRaceList(out);
}

} // namespace

// On failure it returns false with error set and leaves out as it was.
bool LoadContent(const std::string& dir, Content& out, std::string& error, std::time_t seeding_time) {
    const std::string path = dir + "/content.json";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string text;
    char buffer[8192];
    // The same loop as in Picture: the gcount() test keeps the last, short block.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxContentFileBytes) {
            error = path + " is larger than " + std::to_string(kMaxContentFileBytes) + " bytes";
            return false;
        }
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, tested next.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        error = path + " is not valid JSON";
        return false;
    }
    // Everything is built in this local and moved to out only after the last check has passed.
    Content content;
    try {
        LoadAll(dir, root, content, seeding_time);
    } catch (const ContentError& e) {
        error = path + ": " + e.message;
        return false;
    } catch (const json::exception& e) {
        // Errors thrown by the JSON library itself carry its own text and no place in the content.
        error = path + ": " + e.what();
        return false;
    }
    out = std::move(content);
    return true;
}

} // namespace orvel::server
