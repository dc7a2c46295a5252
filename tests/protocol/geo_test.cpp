/*
 * Checks the game's Mercator formulas against PROJ as an independent reference, then fixes the
 * rules of its own: latitudes are clamped, longitudes are not wrapped, and results are narrowed to
 * float. WorldMercator wraps the PROJ objects, and a test must assert ok() before calling Forward.
 */
#include "protocol/geo.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <memory>

namespace orvel {
namespace {

// EPSG:4326 to EPSG:3395 through PROJ, in longitude, latitude order.
class WorldMercator {
public:
    // PROJ returns null when it cannot build the transformation, for instance without its
    // database. pj_ then stays null and ok() reports it.
    WorldMercator() {
        ctx_ = proj_context_create();
        PJ* raw = proj_create_crs_to_crs(ctx_, "EPSG:4326", "EPSG:3395", nullptr);
        if (raw) {
            // EPSG:4326 officially puts latitude first; this call returns a new object that takes
            // longitude first. The raw one is still owned here and has to be destroyed separately.
            pj_ = proj_normalize_for_visualization(ctx_, raw);
            proj_destroy(raw);
        }
    }
    // The transformation goes before the context it was created in.
    ~WorldMercator() {
        if (pj_) proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    bool ok() const { return pj_ != nullptr; }
    PJ_XY Forward(double lon, double lat) const {
        PJ_COORD c = proj_coord(lon, lat, 0, 0);
        return proj_trans(pj_, PJ_FWD, c).xy;
    }

private:
    PJ_CONTEXT* ctx_ = nullptr;
    PJ* pj_ = nullptr;
};

TEST(GeoProjection, AgreesWithProjWorldMercatorWithinAMillimetre) {
    WorldMercator proj;
    ASSERT_TRUE(proj.ok());
    double worst_x = 0, worst_y = 0;
    // Steps of 0.5 and 2.5 are exact in binary, so the loops reach 89.5 and 190 without drift. The
    // range ends at the clamp, beyond which the two projections differ.
    for (double lat = -89.5; lat <= 89.5; lat += 0.5) {
        for (double lon = -180; lon <= 190; lon += 2.5) {
            PJ_XY ref = proj.Forward(lon, lat);
            // For 190 degrees PROJ answers as for -170, so one full circumference is added before
            // comparing.
            if (lon > 180) ref.x += 2 * M_PI * MercatorProjection::R_MAJOR; // PROJ wraps, the game does not
            worst_x = std::max(worst_x, std::abs(MercatorProjection::lonToX(lon) - ref.x));
            worst_y = std::max(worst_y, std::abs(MercatorProjection::latToY(lat) - ref.y));
        }
    }
    EXPECT_LT(worst_x, 1e-3);
    EXPECT_LT(worst_y, 1e-3);
}

TEST(GeoProjection, LatitudesBeyondTheClampProjectLikeTheClamp) {
    WorldMercator proj;
    ASSERT_TRUE(proj.ok());
    const double north = proj.Forward(0, 89.5).y;
    const double south = proj.Forward(0, -89.5).y;
    for (double lat : {89.5, 89.6, 90.0, 120.0}) EXPECT_NEAR(MercatorProjection::latToY(lat), north, 1e-3) << lat;
    for (double lat : {-89.5, -89.9, -90.0, -400.0}) EXPECT_NEAR(MercatorProjection::latToY(lat), south, 1e-3) << lat;
}

TEST(GeoProjection, NoFixProjectsToTheOrigin) {
    const Common_Vector3 v = Helper::GPS_To_Meters(0, 0, 0);
    // A small bound rather than equality, as the latitude formula may leave a rounding residue at
    // 0.
    EXPECT_LT(std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z), 1e-5f);
}

TEST(GeoProjection, LongitudeIsNotWrapped) {
    EXPECT_DOUBLE_EQ(MercatorProjection::lonToX(180), M_PI * MercatorProjection::R_MAJOR);
    EXPECT_GT(MercatorProjection::lonToX(190), MercatorProjection::lonToX(180));
}

TEST(GeoProjection, GpsToMetersTakesLatitudeAltitudeLongitudeAndNarrowsOnStore) {
    const double lat = 55.9, lon = 37.5;
    const Common_Vector3 v = Helper::GPS_To_Meters(lat, 12.5, lon);
    // Exact equality works because the expected double is narrowed the same way. Near 4.17 million
    // metres, as here, neighbouring floats are 0.25 m apart.
    EXPECT_EQ(v.X, static_cast<float>(MercatorProjection::lonToX(lon)));
    EXPECT_EQ(v.Y, 12.5f);
    EXPECT_EQ(v.Z, static_cast<float>(MercatorProjection::latToY(lat)));
    const glm::vec3 world = Client_Helper::Comon_To_World(v);
    EXPECT_EQ(world.x, v.X);
    // The conversion to world coordinates drops the altitude of 12.5 and puts the point on the
    // ground plane.
    EXPECT_EQ(world.y, 0.0f);
    EXPECT_EQ(world.z, v.Z);
}

TEST(GeoProjection, ConstantsHaveTheirDerivedValues) {
    EXPECT_NEAR(MercatorProjection::RATIO, 0.996647189328169, 1e-15);
    EXPECT_DOUBLE_EQ(MercatorProjection::ECCENT,
                     std::sqrt(1.0 - MercatorProjection::RATIO * MercatorProjection::RATIO));
    // COM is half of ECCENT, which is about 0.0818.
    EXPECT_DOUBLE_EQ(MercatorProjection::COM, 0.04090959546445346);
    EXPECT_EQ(Common_Vector3::zero().X, 0.0f);
}

} // namespace
} // namespace orvel
