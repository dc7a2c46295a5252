// Latitude and longitude to the flat world frame: WGS 84 ellipsoidal Mercator (EPSG:3395), x east
// from longitude, z north from latitude, y up. All arithmetic is double; results are narrowed to
// float only when stored into a Common_Vector3. The world centre is not applied here: callers
// subtract it.
#pragma once

#include "protocol/common_vector3.h"

#include <glm/vec3.hpp>

namespace orvel {

struct MercatorProjection {
    static constexpr double R_MAJOR = 6378137.0;
    static constexpr double R_MINOR = 6356752.3142;
    static constexpr double RATIO = R_MINOR / R_MAJOR;
    // sqrt(1 - RATIO^2) and half of it, written out so they are constant before any code runs
    // (std::sqrt is no constant expression everywhere); a test checks them against the formula.
    static constexpr double ECCENT = 0.08181919092890692;
    static constexpr double COM = 0.5 * ECCENT;
    static constexpr double DEG2RAD = 0.017453292519943295;
    static constexpr double RAD2Deg = 57.29577951308232;
    static constexpr double PI_2 = 1.5707963267948966;

    static double DegToRad(double deg) { return DEG2RAD * deg; }
    // No wrapping: 190 degrees lies beyond the antimeridian.
    static double lonToX(double lon) { return R_MAJOR * DegToRad(lon); }
    // Latitude is clamped to [-89.5, 89.5] degrees first.
    static double latToY(double lat);
};

struct Helper {
    // Arguments in this order: latitude, altitude, longitude (degrees, metres, degrees).
    static Common_Vector3 GPS_To_Meters(double GPS_Latitude, double GPS_Altitude, double GPS_Longtitude);
};

struct Client_Helper {
    // The scene point of a projected position: its height is dropped.
    static glm::vec3 Comon_To_World(const Common_Vector3& Source) { return {Source.X, 0.0f, Source.Z}; }
};

} // namespace orvel
