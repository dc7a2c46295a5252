// Builds NMEA sentences with correct checksums for the location tests.
#pragma once

#include <cstdio>
#include <string>

namespace orvel::test {

inline std::string WithChecksum(const std::string& body) {
    unsigned sum = 0;
    for (const char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail;
}

// An RMC sentence at hhmmss on 2024-05-01; lat/lon as ddmm.mmmm text with hemisphere.
inline std::string Rmc(const std::string& hhmmss, const std::string& lat, char ns, const std::string& lon,
                       char ew, char status = 'A') {
    return WithChecksum("GPRMC," + hhmmss + ".00," + status + "," + lat + "," + ns + "," + lon + "," + ew +
                        ",0.5,90.0,010524,,,A");
}

inline std::string Gga(const std::string& hhmmss, const std::string& lat, char ns, const std::string& lon,
                       char ew, const std::string& altitude, int quality = 1) {
    return WithChecksum("GPGGA," + hhmmss + ".00," + lat + "," + ns + "," + lon + "," + ew + "," +
                        std::to_string(quality) + ",08,0.9," + altitude + ",M,14.0,M,,");
}

} // namespace orvel::test
