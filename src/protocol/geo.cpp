/*
 * Projects latitude and longitude in degrees onto a Mercator plane, with longitude on X, altitude
 * on Y and latitude on Z.
 */
#include "protocol/geo.h"

#include <algorithm>
#include <cmath>

namespace orvel {


double MercatorProjection::latToY(double lat) {
    // The projection grows without bound towards the poles, so latitudes beyond 89.5 degrees
    // either way are pulled back: 90 gives the same result as 89.5.
    lat = std::min(std::max(lat, -89.5), 89.5);
    const double phi = DegToRad(lat);
    const double con = ECCENT * std::sin(phi);
    const double p = std::pow((1.0 - con) / (1.0 + con), COM);
    const double ts = std::tan(0.5 * (PI_2 - phi)) / p;
    return 0.0 - R_MAJOR * std::log(ts);
}

Common_Vector3 Helper::GPS_To_Meters(double GPS_Latitude, double GPS_Altitude, double GPS_Longtitude) {
    return Common_Vector3(static_cast<float>(MercatorProjection::lonToX(GPS_Longtitude)),
                          static_cast<float>(GPS_Altitude),
                          static_cast<float>(MercatorProjection::latToY(GPS_Latitude)));
}

} // namespace orvel
