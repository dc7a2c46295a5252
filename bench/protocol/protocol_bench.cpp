// Codec and projection throughput, beside the references a user would otherwise pick:
// msgpack-c++ for the same zone-content data, PROJ for the projection.
#include "protocol/codes.h"
#include "protocol/geo.h"
#include "protocol/wire.h"

#include <benchmark/benchmark.h>
#include <msgpack.hpp>
#include <proj.h>

namespace {

using namespace orvel;

constexpr int kItems = 256;

// One zone record with 256 item records, each with the keys of an item record.
ParamTable ZoneContent() {
    auto point = [](float x, float y, float z) {
        ParamTable p;
        p.Set(Params::Position_X, x).Set(Params::Position_Y, y).Set(Params::Position_Z, z);
        return p;
    };
    ParamTable items;
    for (int i = 0; i < kItems; ++i) {
        const float f = static_cast<float>(i);
        ParamTable item;
        item.Set(Params::Item_ID, 1000 + i)
            .Set(Params::Item_Type, Item_Type::Crystall)
            .Set(Params::Zone_ID, 3)
            .Set(Params::Model_Type, Model_Type::Crystall)
            .Set(Params::Position_X, f * 0.5f)
            .Set(Params::Position_Y, 0.25f)
            .Set(Params::Position_Z, -f)
            .Set(Params::Rotation_X, 0.0f)
            .Set(Params::Rotation_Y, 0.7071f)
            .Set(Params::Rotation_Z, 0.0f)
            .Set(Params::Rotation_W, 0.7071f)
            .Set(Params::Primitive_Type, Words::Box)
            .Set(Params::Size_X, 1.0f)
            .Set(Params::Size_Y, 2.0f)
            .Set(Params::Size_Z, 1.5f);
        items.Set(static_cast<std::uint8_t>(i), std::move(item));
    }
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

// The same data as msgpack maps keyed by the same small integers.
void PackTable(msgpack::packer<msgpack::sbuffer>& pk, const ParamTable& t) {
    pk.pack_map(static_cast<std::uint32_t>(t.size()));
    for (const auto& e : t) {
        pk.pack_uint8(e.key);
        switch (e.value.type()) {
        case ValueType::Int32: pk.pack_int32(*e.value.get_if<std::int32_t>()); break;
        case ValueType::Float32: pk.pack_float(*e.value.get_if<float>()); break;
        case ValueType::Table: PackTable(pk, *e.value.table()); break;
        default: break;
        }
    }
}

void BM_EncodeZoneContent(benchmark::State& state) {
    const ParamTable zone = ZoneContent();
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        out.clear();
        wire::EncodeTable(zone, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeZoneContent);

void BM_DecodeZoneContent(benchmark::State& state) {
    std::vector<std::uint8_t> bytes;
    wire::EncodeTable(ZoneContent(), bytes);
    std::string error;
    for (auto _ : state) {
        ParamTable t;
        if (!wire::DecodeTable(bytes, t, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeZoneContent);

void BM_MsgpackPackZoneContent(benchmark::State& state) {
    const ParamTable zone = ZoneContent();
    std::size_t size = 0;
    for (auto _ : state) {
        msgpack::sbuffer buf;
        msgpack::packer<msgpack::sbuffer> pk(&buf);
        PackTable(pk, zone);
        size = buf.size();
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MsgpackPackZoneContent);

void BM_MsgpackUnpackZoneContent(benchmark::State& state) {
    msgpack::sbuffer buf;
    msgpack::packer<msgpack::sbuffer> pk(&buf);
    PackTable(pk, ZoneContent());
    for (auto _ : state) {
        msgpack::object_handle oh = msgpack::unpack(buf.data(), buf.size());
        benchmark::DoNotOptimize(oh.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buf.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MsgpackUnpackZoneContent);

void BM_ProjectFix(benchmark::State& state) {
    double lat = 55.75, lon = 37.61;
    for (auto _ : state) {
        Common_Vector3 v = Helper::GPS_To_Meters(lat, 0, lon);
        benchmark::DoNotOptimize(v);
        lat += 1e-7;
        lon += 1e-7;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProjectFix);

void BM_ProjTransFix(benchmark::State& state) {
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* raw = proj_create_crs_to_crs(ctx, "EPSG:4326", "EPSG:3395", nullptr);
    PJ* pj = proj_normalize_for_visualization(ctx, raw);
    proj_destroy(raw);
    double lat = 55.75, lon = 37.61;
    for (auto _ : state) {
        PJ_COORD c = proj_trans(pj, PJ_FWD, proj_coord(lon, lat, 0, 0));
        benchmark::DoNotOptimize(c);
        lat += 1e-7;
        lon += 1e-7;
    }
    proj_destroy(pj);
    proj_context_destroy(ctx);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProjTransFix);

} // namespace

BENCHMARK_MAIN();
