// Codec and projection throughput, beside the references a user would otherwise pick: protobuf
// and msgpack-c++ for the same three message shapes (a position update, a race list with ten
// 20 KB pictures, a zone table of 256 items × 15 keys), PROJ for the projection.
//
// Every codec of a shape reports MB/s over the same byte count (the size of our own encoding), so
// the MB/s figures compare like the ns figures do; each codec's own size is the "bytes" counter.
// Decoding runs twice: into a fresh object per message, and into one object kept across messages
// (protobuf's Clear keeps memory, msgpack reuses its zone, our decoder reuses the table storage).
// After the runs a summary gives ns per message (the median when repeated) and our time over each
// peer's. Measure pinned to one core, e.g.
//   taskset -c 3 build/bin/bench_protocol --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include "protocol/codes.h"
#include "protocol/geo.h"
#include "protocol/wire.h"
#include "shapes.pb.h"

#include <benchmark/benchmark.h>
#include <msgpack.hpp>
#include <proj.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace orvel;

// [SECTION] The shapes, built once with the same values for every codec

constexpr int kItems = 256;
// The race index doubles as a one-byte table key in RaceListFrame, so this count may not go beyond
// 256.
constexpr int kRaces = 10;
// Ten pictures of 20,480 bytes make 204,800 bytes, so the race list mostly measures how fast a
// codec moves large byte blocks.
constexpr std::size_t kPictureBytes = 20 * 1024;

// Fills the picture from a linear congruential generator, whose unsigned arithmetic wraps at 32
// bits. The top byte is taken because the low bits of such a generator repeat after short periods.
// The same seed gives the same picture, which lets both race list builders produce equal covers
// without sharing a buffer.
Bytes Picture(std::uint32_t seed) {
    Bytes b(kPictureBytes);
    for (auto& c : b) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<std::uint8_t>(seed >> 24);
    }
    return b;
}

// The values here and in PositionProto have to change together, since the codecs are compared on
// the same message.
wire::Frame PositionFrame() {
    wire::Request q;
    q.operation = static_cast<std::uint8_t>(Request::Update_Position);
    q.params.Set(Params::Position_X, 1.5f).Set(Params::Position_Y, 0.0f).Set(Params::Position_Z, -2.0f);
    return q;
}

orvel_bench::PositionUpdate PositionProto() {
    orvel_bench::PositionUpdate m;
    m.set_operation(static_cast<std::uint32_t>(Request::Update_Position));
    m.set_reliable(false);
    m.set_x(1.5f);
    m.set_y(0.0f);
    m.set_z(-2.0f);
    return m;
}

struct ItemValues {
    std::int32_t id;
    float px, pz;
};
// Both zone builders take the varying item values from here, so they cannot drift apart. Item 3
// gets id 1003, px 1.5 and pz -3.
ItemValues ItemAt(int i) { return {1000 + i, static_cast<float>(i) * 0.5f, -static_cast<float>(i)}; }

// One zone record with 256 item records, each with the keys of an item record.
ParamTable ZoneContent() {
    // Start and End become nested tables of three keys, which puts small tables beside the large
    // one for the items.
    auto point = [](float x, float y, float z) {
        ParamTable p;
        p.Set(Params::Position_X, x).Set(Params::Position_Y, y).Set(Params::Position_Z, z);
        return p;
    };
    ParamTable items;
    for (int i = 0; i < kItems; ++i) {
        const ItemValues v = ItemAt(i);
        ParamTable item;
        item.Set(Params::Item_ID, v.id)
            .Set(Params::Item_Type, Item_Type::Crystall)
            .Set(Params::Zone_ID, 3)
            .Set(Params::Model_Type, Model_Type::Crystall)
            .Set(Params::Position_X, v.px)
            .Set(Params::Position_Y, 0.25f)
            .Set(Params::Position_Z, v.pz)
            .Set(Params::Rotation_X, 0.0f)
            .Set(Params::Rotation_Y, 0.7071f)
            .Set(Params::Rotation_Z, 0.0f)
            .Set(Params::Rotation_W, 0.7071f)
            .Set(Params::Primitive_Type, Words::Box)
            .Set(Params::Size_X, 1.0f)
            .Set(Params::Size_Y, 2.0f)
            .Set(Params::Size_Z, 1.5f);
        // The key is one byte, so the 256 items use up the whole range from 0 to 255. A 257th
        // would be cast back to key 0 and clash with the first.
        items.Set(static_cast<std::uint8_t>(i), std::move(item));
    }
    // The finished items table is moved into the zone, which avoids copying 256 nested tables;
    // items must not be read afterwards.
    ParamTable zone;
    zone.Set(Params::Zone_ID, 3)
        .Set(Params::Position_X, 120.5f)
        .Set(Params::Position_Y, 0.0f)
        .Set(Params::Position_Z, -40.25f)
        .Set(Params::Rotation_Y, 35.0f)
        .Set(Params::Start, point(1, 0, 2))
        .Set(Params::End, point(30, 0, 40))
        .Set(Params::Model, 2)
        .Set(Params::Items, std::move(items));
    return zone;
}

// Mirrors ZoneContent field by field, and a value changed in one must be changed in the other. The
// items form a repeated field, so their order stands in for the index keys of our table.
orvel_bench::Zone ZoneProto() {
    orvel_bench::Zone z;
    z.set_zone_id(3);
    z.set_position_x(120.5f);
    z.set_position_y(0.0f);
    z.set_position_z(-40.25f);
    z.set_rotation_y(35.0f);
    // The first mutable_start() call creates the sub-message and later calls return that same one,
    // so the three setters fill a single point.
    z.mutable_start()->set_x(1);
    z.mutable_start()->set_y(0);
    z.mutable_start()->set_z(2);
    z.mutable_end()->set_x(30);
    z.mutable_end()->set_y(0);
    z.mutable_end()->set_z(40);
    z.set_model(2);
    for (int i = 0; i < kItems; ++i) {
        const ItemValues v = ItemAt(i);
        orvel_bench::Item* it = z.add_items();
        it->set_item_id(v.id);
        it->set_item_type(static_cast<std::int32_t>(Item_Type::Crystall));
        it->set_zone_id(3);
        it->set_model_type(static_cast<std::int32_t>(Model_Type::Crystall));
        it->set_position_x(v.px);
        it->set_position_y(0.25f);
        it->set_position_z(v.pz);
        it->set_rotation_x(0.0f);
        it->set_rotation_y(0.7071f);
        it->set_rotation_z(0.0f);
        it->set_rotation_w(0.7071f);
        it->set_primitive_type(static_cast<std::int32_t>(Words::Box));
        it->set_size_x(1.0f);
        it->set_size_y(2.0f);
        it->set_size_z(1.5f);
    }
    return z;
}

// Cyrillic letters take two bytes in UTF-8, so this title of 19 characters is 36 bytes long. The
// lengths that the codecs write are byte counts.
const std::string kRaceTitle = "Гонка по набережной";
const std::string kStartTime = "2021-03-03 14:05:00";
const std::string kLocation = "Москва, Парк Горького";

wire::Frame RaceListFrame() {
    wire::Response s;
    s.operation = static_cast<std::uint8_t>(Request::GetRaces);
    for (int i = 0; i < kRaces; ++i) {
        ParamTable race;
        // An id of five billion does not fit in 32 bits, whose signed limit is 2,147,483,647, so
        // the codecs have to carry a true 64-bit integer.
        race.Set(Params::RaceId, std::int64_t{5'000'000'000} + i)
            .Set(Params::RaceTitle, kRaceTitle)
            .Set(Params::Start_Time, kStartTime)
            .Set(Params::UnderConstruction, false)
            .Set(Params::CoverBytes, Picture(static_cast<std::uint32_t>(i)))
            .Set(Params::MapBytes, Bytes{})
            .Set(Params::World_ID, 7 + i)
            .Set(Params::RaceLocation, kLocation)
            .Set(Params::WinnerSlots, 3)
            .Set(Params::PrizeFond, 1000 * i);
        s.params.Set(static_cast<std::uint8_t>(i), std::move(race));
    }
    return s;
}

orvel_bench::RaceList RaceListProto() {
    orvel_bench::RaceList m;
    m.set_operation(static_cast<std::uint32_t>(Request::GetRaces));
    for (int i = 0; i < kRaces; ++i) {
        orvel_bench::Race* r = m.add_races();
        // Race i uses seed i, as in RaceListFrame, so the two lists hold the same covers.
        // set_cover copies the bytes, so the local buffer may go at the end of the pass.
        const Bytes cover = Picture(static_cast<std::uint32_t>(i));
        r->set_race_id(std::int64_t{5'000'000'000} + i);
        r->set_title(kRaceTitle);
        r->set_start_time(kStartTime);
        r->set_under_construction(false);
        r->set_cover(cover.data(), cover.size());
        r->set_map("");
        r->set_world_id(7 + i);
        r->set_location(kLocation);
        r->set_winner_slots(3);
        r->set_prize_fond(1000 * i);
    }
    return m;
}

// The same data as msgpack: tables as maps keyed by the same small integers, frames as arrays.
using Packer = msgpack::packer<msgpack::sbuffer>;

// Writes the entry count first and then key and value in turn, calling itself for nested tables.
// The count is a promise to the reader: each entry has to add exactly one key and one value, so a
// new ValueType needs its own case here or the map would be misread from that point on.
void PackTable(Packer& pk, const ParamTable& t) {
    pk.pack_map(static_cast<std::uint32_t>(t.size()));
    for (const auto& e : t) {
        // Keys below 128 take one byte in msgpack and larger ones two, so the upper half of the
        // 256 item keys costs an extra byte each.
        pk.pack_uint8(e.key);
        const Value& v = e.value;
        switch (v.type()) {
        // The packer picks the shortest form that holds the number: 3 takes one byte, 1000 takes
        // three. The integer width of our own type is therefore not kept.
        case ValueType::Int32: pk.pack_int32(*v.get_if<std::int32_t>()); break;
        case ValueType::Int64: pk.pack_int64(*v.get_if<std::int64_t>()); break;
        case ValueType::Float32: pk.pack_float(*v.get_if<float>()); break;
        case ValueType::Float64: pk.pack_double(*v.get_if<double>()); break;
        case ValueType::Bool: *v.get_if<bool>() ? pk.pack_true() : pk.pack_false(); break;
        case ValueType::String: {
            // The length goes out before the body, and the two must agree, because msgpack finds
            // the next value by that length alone.
            const std::string& s = *v.get_if<std::string>();
            pk.pack_str(static_cast<std::uint32_t>(s.size()));
            pk.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
            break;
        }
        // Byte arrays use the bin family rather than str, so a reader can tell raw bytes from
        // text.
        case ValueType::ByteArray: {
            const Bytes& b = *v.get_if<Bytes>();
            pk.pack_bin(static_cast<std::uint32_t>(b.size()));
            pk.pack_bin_body(reinterpret_cast<const char*>(b.data()), static_cast<std::uint32_t>(b.size()));
            break;
        }
        case ValueType::Guid: pk.pack_bin(16); pk.pack_bin_body(reinterpret_cast<const char*>(v.get_if<Guid>()->bytes.data()), 16); break;
        case ValueType::Table: PackTable(pk, *v.table()); break;
        }
    }
}

// A request becomes an array of three and a response an array of four, with the parameter table
// last. The number given to pack_array has to match the values that follow. Other kinds of frame
// write nothing, so a shape built on one would need a branch here.
void PackFrame(Packer& pk, const wire::Frame& f) {
    if (const auto* q = std::get_if<wire::Request>(&f)) {
        pk.pack_array(3);
        pk.pack_uint8(q->operation);
        pk.pack_uint8(q->reliable ? 1 : 0);
        PackTable(pk, q->params);
    } else if (const auto* s = std::get_if<wire::Response>(&f)) {
        pk.pack_array(4);
        pk.pack_uint8(s->operation);
        pk.pack_int16(s->return_code);
        pk.pack_str(static_cast<std::uint32_t>(s->debug_message.size()));
        pk.pack_str_body(s->debug_message.data(), static_cast<std::uint32_t>(s->debug_message.size()));
        PackTable(pk, s->params);
    }
}

// [SECTION] One shape in three codecs

// Ours: a whole frame, or a bare table for the zone content.
struct Ours {
    // Decides which of the next two fields is in use: the table when true, the frame when false.
    // The other one stays empty.
    bool is_table = false;
    wire::Frame frame;
    ParamTable table;
    // Our finished encoding, which serves as input for the decoders and as the common byte count
    // behind the MB/s figures.
    std::vector<std::uint8_t> bytes;

    // The result tells whether encoding worked. OursEncode empties the buffer before each call, so
    // its size afterwards is that of one message.
    bool Encode(std::vector<std::uint8_t>& out) const {
        return is_table ? wire::EncodeTable(table, out) : wire::EncodeFrame(frame, out);
    }
};

// One message in the forms the benchmarks need: the live object for encoding and the finished
// bytes for decoding, per codec. The unique_ptr makes a Shape movable but not copyable.
struct Shape {
    std::string name;
    Ours ours;
    std::unique_ptr<google::protobuf::Message> proto;
    std::string proto_bytes;
    msgpack::sbuffer msgpack_bytes;
};

std::vector<Shape>& Shapes() {
    // Built on the first call, which main makes through RegisterCodecs, so the string constants
    // above are ready by then. The registered benchmarks keep pointers to the elements, so the
    // vector must not be changed after it is returned.
    static std::vector<Shape> shapes = [] {
        std::vector<Shape> v;
        auto add = [&](std::string name, bool is_table, wire::Frame frame, ParamTable table,
                       std::unique_ptr<google::protobuf::Message> proto) {
            Shape s;
            s.name = std::move(name);
            s.ours.is_table = is_table;
            s.ours.frame = std::move(frame);
            s.ours.table = std::move(table);
            // The frame and the table have to be in place before this call, since Encode reads
            // them from the same object.
            s.ours.Encode(s.ours.bytes);
            s.proto = std::move(proto);
            s.proto->SerializeToString(&s.proto_bytes);
            // The packer writes straight into the buffer inside s, so packing has to finish before
            // s is moved into the vector.
            Packer pk(&s.msgpack_bytes);
            if (is_table) PackTable(pk, s.ours.table);
            else PackFrame(pk, s.ours.frame);
            v.push_back(std::move(s));
        };
        add("position", false, PositionFrame(), {}, std::make_unique<orvel_bench::PositionUpdate>(PositionProto()));
        add("race_list", false, RaceListFrame(), {}, std::make_unique<orvel_bench::RaceList>(RaceListProto()));
        // The zone is measured as a bare table, so its frame argument is an empty filler that the
        // encoders skip because is_table is true.
        add("zone_table", true, wire::Frame{}, ZoneContent(), std::make_unique<orvel_bench::Zone>(ZoneProto()));
        return v;
    }();
    return shapes;
}

// Called after the timed loop, when the iteration count is final. The own_bytes argument feeds the
// size counter alone and has no effect on the throughput.
void Count(benchmark::State& state, const Shape& s, std::size_t own_bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.ours.bytes.size()));
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(own_bytes);
}

void OursEncode(benchmark::State& state, const Shape* s) {
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        // Clearing a vector keeps its capacity, so once the first message has made it grow, later
        // ones are encoded without new memory.
        out.clear();
        if (!s->ours.Encode(out)) state.SkipWithError("encode failed");
        // Handing out the pointer and then clobbering memory makes the compiler treat the encoded
        // bytes as read, so it cannot drop the writes.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state, *s, out.size());
}

// The template flag settles the mode at compile time, so the timed loop carries no test for it.
// The kept objects live outside the loop, while the fresh ones are made and destroyed inside it,
// which puts their allocation and release into the measured time.
template <bool kReuse> void OursDecode(benchmark::State& state, const Shape* s) {
    std::string error;
    wire::Frame kept_frame;
    ParamTable kept_table;
    for (auto _ : state) {
        bool ok;
        if constexpr (kReuse) {
            // The target still holds the previous message here, so this path shows what decoding
            // over existing contents costs.
            ok = s->ours.is_table ? wire::DecodeTable(s->ours.bytes, kept_table, error)
                                  : wire::DecodeFrame(s->ours.bytes, kept_frame, error);
            // Both objects are marked whatever the shape; the one this shape does not use is
            // simply empty.
            benchmark::DoNotOptimize(kept_frame);
            benchmark::DoNotOptimize(kept_table);
        } else if (s->ours.is_table) {
            ParamTable t;
            ok = wire::DecodeTable(s->ours.bytes, t, error);
            benchmark::DoNotOptimize(t);
        } else {
            wire::Frame f;
            ok = wire::DecodeFrame(s->ours.bytes, f, error);
            benchmark::DoNotOptimize(f);
        }
        if (!ok) state.SkipWithError(error.c_str());
    }
    Count(state, *s, s->ours.bytes.size());
}

void ProtoEncode(benchmark::State& state, const Shape* s) {
    // The buffer is sized once, from the known encoding plus 64 spare bytes. SerializeToArray
    // fails when the space is too small, so the size must come from this shape.
    std::vector<char> out(s->proto_bytes.size() + 64);
    for (auto _ : state) {
        if (!s->proto->SerializeToArray(out.data(), static_cast<int>(out.size()))) state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state, *s, s->proto_bytes.size());
}

template <bool kReuse> void ProtoDecode(benchmark::State& state, const Shape* s) {
    // New() on the base pointer makes an empty message of the same concrete type, so this line
    // works for a shape of any type.
    std::unique_ptr<google::protobuf::Message> kept(s->proto->New());
    const auto* data = s->proto_bytes.data();
    const int size = static_cast<int>(s->proto_bytes.size());
    for (auto _ : state) {
        bool ok;
        if constexpr (kReuse) {
            // ParseFromArray clears the message before reading, so repeated fields do not pile up:
            // a zone still has 256 items after the second pass, not 512.
            ok = kept->ParseFromArray(data, size);
            benchmark::DoNotOptimize(kept.get());
        } else {
            // A fresh message of the concrete type on the stack, as generated code is used.
            ok = [&] {
                // The shape is known only through its base pointer, so type tests choose the
                // concrete class to put on the stack. Whatever is neither a position update nor a
                // race list is parsed as a Zone, so a fourth message type needs its own branch
                // before that.
                if (auto* p = dynamic_cast<const orvel_bench::PositionUpdate*>(s->proto.get())) {
                    orvel_bench::PositionUpdate m;
                    (void)p;
                    const bool r = m.ParseFromArray(data, size);
                    benchmark::DoNotOptimize(m);
                    return r;
                }
                if (dynamic_cast<const orvel_bench::RaceList*>(s->proto.get())) {
                    orvel_bench::RaceList m;
                    const bool r = m.ParseFromArray(data, size);
                    benchmark::DoNotOptimize(m);
                    return r;
                }
                orvel_bench::Zone m;
                const bool r = m.ParseFromArray(data, size);
                benchmark::DoNotOptimize(m);
                return r;
            }();
        }
        if (!ok) state.SkipWithError("decode failed");
    }
    Count(state, *s, s->proto_bytes.size());
}

void MsgpackEncode(benchmark::State& state, const Shape* s) {
    msgpack::sbuffer out;
    for (auto _ : state) {
        // Clearing an sbuffer resets its size but keeps the memory, which puts this loop on the
        // same footing as OursEncode with its reused vector.
        out.clear();
        Packer pk(&out);
        if (s->ours.is_table) PackTable(pk, s->ours.table);
        else PackFrame(pk, s->ours.frame);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state, *s, s->msgpack_bytes.size());
}

template <bool kReuse> void MsgpackDecode(benchmark::State& state, const Shape* s) {
    msgpack::zone zone;
    for (auto _ : state) {
        if constexpr (kReuse) {
            // Objects unpacked in the previous pass point into the zone and are invalid after
            // this, so the clear has to come before the next unpack and not between unpack and
            // use.
            zone.clear();
            msgpack::object o = msgpack::unpack(zone, s->msgpack_bytes.data(), s->msgpack_bytes.size());
            benchmark::DoNotOptimize(o);
        } else {
            // The handle owns a new zone, which is allocated and released within the iteration.
            msgpack::object_handle oh = msgpack::unpack(s->msgpack_bytes.data(), s->msgpack_bytes.size());
            benchmark::DoNotOptimize(oh.get());
        }
    }
    Count(state, *s, s->msgpack_bytes.size());
}

// Registers 3 shapes × 3 operations × 3 codecs, 27 benchmarks in all. It has to run before the
// benchmarks are started, as these do not register themselves through the macro.
void RegisterCodecs() {
    using Fn = void (*)(benchmark::State&, const Shape*);
    struct Op {
        const char* name;
        Fn ours, proto, msgpack;
    };
    const Op ops[] = {
        {"encode", OursEncode, ProtoEncode, MsgpackEncode},
        {"decode_fresh", OursDecode<false>, ProtoDecode<false>, MsgpackDecode<false>},
        {"decode_reused", OursDecode<true>, ProtoDecode<true>, MsgpackDecode<true>},
    };
    // The loop variable must be a reference: its address is handed to the benchmarks, which run
    // long after this function has returned. A copy would leave them with dangling pointers.
    for (const Shape& s : Shapes()) {
        for (const Op& op : ops) {
            // Names come out as position/encode/orvel. SummaryReporter::Finalize puts the same
            // strings together to find the results, so a change to the pattern or to an operation
            // name must be made in both places.
            const std::string base = s.name + "/" + op.name + "/";
            benchmark::RegisterBenchmark((base + "orvel").c_str(), op.ours, &s);
            benchmark::RegisterBenchmark((base + "protobuf").c_str(), op.proto, &s);
            benchmark::RegisterBenchmark((base + "msgpack").c_str(), op.msgpack, &s);
        }
    }
}

// [SECTION] Projection

void BM_ProjectFix(benchmark::State& state) {
    double lat = 55.75, lon = 37.61;
    for (auto _ : state) {
        // Latitude comes first and longitude last, unlike the order used for PROJ below.
        Common_Vector3 v = Helper::GPS_To_Meters(lat, 0, lon);
        benchmark::DoNotOptimize(v);
        // A step of 1e-7 degrees is about a centimetre on the ground. It changes the input on each
        // pass, so the compiler cannot compute the projection once and reuse it.
        lat += 1e-7;
        lon += 1e-7;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProjectFix);

void BM_ProjTransFix(benchmark::State& state) {
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* raw = proj_create_crs_to_crs(ctx, "EPSG:4326", "EPSG:3395", nullptr);
    // EPSG:4326 puts latitude first by definition. This call returns a new transformation that
    // takes longitude first, which is why the loop passes lon before lat, and the raw one can be
    // destroyed at once.
    PJ* pj = proj_normalize_for_visualization(ctx, raw);
    proj_destroy(raw);
    double lat = 55.75, lon = 37.61;
    for (auto _ : state) {
        PJ_COORD c = proj_trans(pj, PJ_FWD, proj_coord(lon, lat, 0, 0));
        benchmark::DoNotOptimize(c);
        lat += 1e-7;
        lon += 1e-7;
    }
    // The transformation was created in the context, so it goes first and the context last.
    proj_destroy(pj);
    proj_context_destroy(ctx);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProjTransFix);

// [SECTION] Summary: ns per message and our time over each peer's

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // The base class prints its usual lines first, and the loop then keeps one time per benchmark
    // for the closing table.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // A failed run has no usable time. Left out here, it later shows as a dash for a peer,
            // or drops the whole row if it was ours.
            if (r.error_occurred) continue;
            // With 9 repetitions the single runs are passed over and the median is stored. Without
            // repetitions there is no median, so the one plain run is taken instead.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            // The adjusted time is given in the unit of the run, so it is scaled to nanoseconds
            // before storing. A later result under the same name replaces the earlier one.
            if (median || single) ns_[r.run_name.function_name] = r.GetAdjustedRealTime() * Scale(r.time_unit);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %14s %14s %8s %14s %8s\n", "shape/operation", "orvel ns", "protobuf ns", "ratio",
                    "msgpack ns", "ratio");
        for (const Shape& s : Shapes()) {
            for (const char* op : {"encode", "decode_fresh", "decode_reused"}) {
                const std::string base = s.name + "/" + op + "/";
                const auto ours = ns_.find(base + "orvel");
                // Both ratios divide our time by a peer's, so a row without ours, for instance
                // after a name filter, is left out.
                if (ours == ns_.end()) continue;
                std::printf("%-28s %14.1f", (s.name + "/" + op).c_str(), ours->second);
                for (const char* peer : {"protobuf", "msgpack"}) {
                    // A missing peer gets dashes of the same width, which keeps the columns in
                    // line. With 150 ns for us and 300 ns for the peer, the ratio printed is 0.50.
                    const auto p = ns_.find(base + peer);
                    if (p == ns_.end()) std::printf(" %14s %8s", "-", "-");
                    else std::printf(" %14.1f %8.2f", p->second, ours->second / p->second);
                }
                std::printf("\n");
            }
        }
        std::printf("(ratio = our time / the peer's: below 1 means ours is faster)\n");
    }

private:
    // Gives the number of nanoseconds in one unit, so 2.5 microseconds become 2.5 × 1e3 = 2,500.
    static double Scale(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond: return 1;
        case benchmark::kMicrosecond: return 1e3;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kSecond: return 1e9;
        }
        return 1;
    }
    // Nanoseconds per message under the full benchmark name, filled by ReportRuns and read by
    // Finalize.
    std::map<std::string, double> ns_;
};

} // namespace

int main(int argc, char** argv) {
    // Stops the program if the protobuf headers it was built with do not fit the library it is
    // linked to.
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    RegisterCodecs();
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever is left is a
    // mistake and ends the program before the long runs start.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    // Passing a reporter replaces the default console one; the closing table appears because its
    // Finalize runs after the last benchmark.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    google::protobuf::ShutdownProtobufLibrary();
    return 0;
}
