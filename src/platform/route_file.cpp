/*
 * Turns the text of a recorded route into a list of timed positions. LoadRouteFile reads the file
 * and ParseRoute picks a format by the first visible character; the NMEA parser then works line by
 * line, the GPX parser point tag by point tag. Both add points through AppendPoint, which keeps
 * times from decreasing and limits their number. Small strict parsers for numbers, angles, dates
 * and times sit below them and return false on bad input, which the format parsers count in
 * rejected or, for an altitude, ignore.
 */
#include "platform/route_file.h"

#include "platform/atomic_file.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace orvel {

namespace {

constexpr double kSecondsPerDay = 86400;

// Accepts the text only if all of it is one finite number: "12.5x", "nan" and "inf" fail. After a
// failure *out may still have been written, as with "12.5x", so callers must not use it then.
bool ParseDouble(std::string_view text, double* out) {
    if (text.empty()) return false;
    // from_chars does not accept a leading plus sign.
    if (text.front() == '+') text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(*out);
}

// The whole text must be a decimal integer that fits an int. A minus sign is accepted, so callers
// check the lower bound themselves; leading zeros are fine, as in "07".
bool ParseInt(std::string_view text, int* out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Subtracting 399 makes the division round down for
    // negative years too.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0: 1 March gives (0 + 2) / 5 + 1 - 1 = 0, and 1 January
    // gives (1530 + 2) / 5 = 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves day 0 to 1970-01-01. That date has y = 1969, era 4, yoe 369 and doe 135080, so
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Callers cast month and day to unsigned for DaysFromCivil after this check, which relies on both
// being at least 1.
bool ValidDate(int y, int m, int d) {
    return y >= 1900 && y <= 2999 && m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// Empty fields are kept, so positions stay fixed: "a,,b" gives three fields. The result has at
// least one entry, even for an empty body, which lets SplitNmea read fields[0] without a check.
std::vector<std::string_view> SplitFields(std::string_view body) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const auto comma = body.find(',', start);
        fields.push_back(
            body.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

// Gives -1 for anything that is not a hex digit, which callers must test before combining digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "ddmm.mmmm" or "dddmm.mmmm" with its hemisphere letter.
bool ParseNmeaAngle(std::string_view value, std::string_view hemisphere, double limit, char positive,
                    char negative, double* out) {
    double raw = 0;
    if (!ParseDouble(value, &raw) || raw < 0 || hemisphere.size() != 1) return false;
    // The last two digits before the point are minutes, and what stands above them is degrees:
    // 4807.038 gives 48 degrees and 7.038 minutes, so 48 + 7.038 / 60 = 48.1173.
    const double degrees = std::floor(raw / 100);
    const double minutes = raw - degrees * 100;
    if (minutes >= 60) return false;
    double angle = degrees + minutes / 60;
    // Tested while the angle is still positive, so one limit serves both hemispheres.
    if (angle > limit) return false;
    if (hemisphere[0] == negative)
        angle = -angle;
    else if (hemisphere[0] != positive)
        return false;
    *out = angle;
    return true;
}

// "hhmmss[.sss]" as seconds of the day.
bool ParseNmeaTime(std::string_view text, double* out) {
    if (text.size() < 6) return false;
    int h = 0, m = 0;
    double s = 0;
    if (!ParseInt(text.substr(0, 2), &h) || !ParseInt(text.substr(2, 2), &m) ||
        !ParseDouble(text.substr(4), &s))
        return false;
    // Seconds run up to just below 61 to admit a leap second.
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s >= 61) return false;
    *out = h * 3600.0 + m * 60.0 + s;
    return true;
}

// "ddmmyy" as days since 1970.
bool ParseNmeaDate(std::string_view text, std::int64_t* out) {
    int d = 0, m = 0, y = 0;
    if (text.size() != 6 || !ParseInt(text.substr(0, 2), &d) || !ParseInt(text.substr(2, 2), &m) ||
        !ParseInt(text.substr(4, 2), &y))
        return false;
    // Two-digit years from 80 to 99 fall in the 1900s and smaller ones in the 2000s: 94 is 1994,
    // 24 is 2024.
    y += y < 80 ? 2000 : 1900;
    if (!ValidDate(y, m, d)) return false;
    *out = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    return true;
}

struct NmeaSentence {
    std::string_view type; // "RMC", "GGA", ...
    std::vector<std::string_view> fields;
};

// Checks the frame and the checksum (when present); the fields view into line.
std::optional<NmeaSentence> SplitNmea(std::string_view line) {
    // Lines are split at the newline only, so a log with CRLF endings leaves a carriage return
    // that would upset the checksum position.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    if (line.size() < 7 || line.size() > kMaxNmeaLineBytes || line[0] != '$') return std::nullopt;
    std::string_view body = line.substr(1);
    if (const auto star = body.rfind('*'); star != std::string_view::npos) {
        // Exactly two characters must follow the star, which also makes the two reads below stay
        // in range.
        if (star + 3 != body.size()) return std::nullopt;
        const int hi = HexDigit(body[star + 1]);
        const int lo = HexDigit(body[star + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        unsigned sum = 0;
        // The checksum is the XOR of the characters between the dollar sign and the star, both
        // excluded.
        for (std::size_t i = 0; i < star; ++i)
            sum ^= static_cast<unsigned char>(body[i]);
        if (sum != static_cast<unsigned>(hi * 16 + lo)) return std::nullopt;
        body = body.substr(0, star);
    }
    NmeaSentence sentence;
    sentence.fields = SplitFields(body);
    // Two characters for the talker and three for the type: "GPRMC" and "GNRMC" both become "RMC".
    if (sentence.fields[0].size() != 5) return std::nullopt;
    sentence.type = sentence.fields[0].substr(2);
    return sentence;
}

// The only place where points are added. A point over the limit is counted as rejected, and one
// earlier than its predecessor takes the predecessor's time.
void AppendPoint(RouteParse* parse, RoutePoint point) {
    if (parse->points.size() >= kMaxRoutePoints) {
        ++parse->rejected;
        return;
    }
    if (!parse->points.empty() && point.time < parse->points.back().time)
        point.time = parse->points.back().time;
    parse->points.push_back(point);
}

// [SECTION] GPX helpers

std::optional<std::string_view> Attribute(std::string_view tag, std::string_view name) {
    std::size_t pos = 0;
    while ((pos = tag.find(name, pos)) != std::string_view::npos) {
        // The name must follow a blank, so that looking for "lat" does not stop inside a longer
        // name that ends with it.
        const bool starts_word = pos > 0 && (tag[pos - 1] == ' ' || tag[pos - 1] == '\t' ||
                                             tag[pos - 1] == '\n' || tag[pos - 1] == '\r');
        std::size_t p = pos + name.size();
        // The search goes on after this match whatever comes next, so a false match cannot be
        // found again.
        pos = p;
        if (!starts_word) continue;
        while (p < tag.size() && tag[p] == ' ')
            ++p;
        // A longer name that merely begins with the wanted one ends up here, because no equals
        // sign follows.
        if (p >= tag.size() || tag[p] != '=') continue;
        ++p;
        while (p < tag.size() && tag[p] == ' ')
            ++p;
        if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return std::nullopt;
        const char quote = tag[p];
        const auto end = tag.find(quote, p + 1);
        if (end == std::string_view::npos) return std::nullopt;
        // A view into tag without the quotes; either quote style works, but the closing one must
        // match the opening one.
        return tag.substr(p + 1, end - p - 1);
    }
    return std::nullopt;
}

std::optional<std::string_view> ElementText(std::string_view body, std::string_view name) {
    // Matches the bare opening tag only, without attributes or a namespace prefix. The first such
    // element in the body wins, and its text comes back trimmed.
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const auto start = body.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const auto end = body.find(close, start + open.size());
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view text = body.substr(start + open.size(), end - start - open.size());
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// "YYYY-MM-DDThh:mm:ss[.fff][Z|±hh:mm]" as seconds since 1970 (UTC).
bool ParseIsoTime(std::string_view text, double* out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    // The length test comes first, since the fixed positions read after it run up to index 16 and
    // the seconds need two more characters.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
        text[13] != ':' || text[16] != ':')
        return false;
    if (!ParseInt(text.substr(0, 4), &y) || !ParseInt(text.substr(5, 2), &mo) ||
        !ParseInt(text.substr(8, 2), &d) || !ParseInt(text.substr(11, 2), &h) ||
        !ParseInt(text.substr(14, 2), &mi) || !ValidDate(y, mo, d) || h > 23 || h < 0 || mi > 59 || mi < 0)
        return false;
    std::string_view rest = text.substr(17);
    std::size_t seconds_end = 0;
    while (seconds_end < rest.size() &&
           (std::isdigit(static_cast<unsigned char>(rest[seconds_end])) || rest[seconds_end] == '.'))
        ++seconds_end;
    double s = 0;
    if (!ParseDouble(rest.substr(0, seconds_end), &s) || s < 0 || s >= 61) return false;
    rest = rest.substr(seconds_end);
    double offset = 0;
    if (!rest.empty() && rest != "Z") {
        int oh = 0, om = 0;
        if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':' ||
            !ParseInt(rest.substr(1, 2), &oh) || !ParseInt(rest.substr(4, 2), &om) || oh > 14 || om > 59)
            return false;
        // The offset is how far local time is ahead of UTC, so it is subtracted below:
        // 12:00:00+02:00 becomes 43200 - 7200 = 36000 seconds, or 10:00 UTC.
        offset = (rest[0] == '+' ? 1 : -1) * (oh * 3600.0 + om * 60.0);
    }
    *out = static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d))) *
               kSecondsPerDay +
           h * 3600.0 + mi * 60.0 + s - offset;
    return true;
}

} // namespace

RouteParse ParseNmeaRoute(std::string_view text) {
    // One pass: each sentence becomes a point as it is read; only the day and the last time of day
    // are carried from line to line.
    RouteParse parse;
    std::optional<std::int64_t> date; // GGA has no date: it takes the first RMC date of the log
    double day_start = 0;             // whole days; gains the log's date once it is read
    // Time of day of the last accepted sentence; negative until there is one.
    double last_tod = -1;
    // Points made before the log's date is known, with the day and time they were made from: they
    // take the date when it comes (a GGA-only log keeps day 0).
    struct Undated {
        double day_start;
        double tod;
    };
    // Runs parallel to parse.points until the date is known: entry i describes point i.
    std::vector<Undated> undated;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line == "\r") continue;
        const auto s = SplitNmea(line);
        if (!s) {
            ++parse.rejected;
            continue;
        }
        // Other well-formed sentences are normal in a log, so they are skipped without being
        // counted.
        if (s->type != "RMC" && s->type != "GGA") continue;
        const auto& f = s->fields;
        // This comes before the fix status is looked at, so an RMC without a position can still
        // date the points before it.
        if (std::int64_t days = 0; !date && s->type == "RMC" && f.size() > 9 && ParseNmeaDate(f[9], &days)) {
            date = days;
            const double base = static_cast<double>(days) * kSecondsPerDay;
            // Days already gained by passing midnight are kept on top of the date.
            day_start = base + day_start;
            for (std::size_t i = 0; i < undated.size(); ++i) {
                RoutePoint& point = parse.points[i];
                // Rebuilt from the time as it was read, because AppendPoint may have raised the
                // stored one. The next line applies the no-decrease rule again, against the
                // neighbour already corrected.
                point.time = base + undated[i].day_start + undated[i].tod;
                if (i > 0 && point.time < parse.points[i - 1].time) point.time = parse.points[i - 1].time;
            }
            undated = {};
        }
        RoutePoint point;
        double tod = 0;
        bool has_altitude = false;
        if (s->type == "RMC") {
            std::int64_t days = 0;
            if (f.size() < 10 || !ParseNmeaTime(f[1], &tod) || !ParseNmeaDate(f[9], &days)) {
                ++parse.rejected;
                continue;
            }
            if (f[2] != "A") continue; // a receiver without a fix: not a point, not an error
            // RMC states its own date, so it sets the day outright and needs no midnight check.
            day_start = static_cast<double>(days) * kSecondsPerDay;
            if (!ParseNmeaAngle(f[3], f[4], 90, 'N', 'S', &point.latitude) ||
                !ParseNmeaAngle(f[5], f[6], 180, 'E', 'W', &point.longitude)) {
                ++parse.rejected;
                continue;
            }
        } else {
            int quality = 0;
            if (f.size() < 10 || !ParseNmeaTime(f[1], &tod) || !ParseInt(f[6], &quality)) {
                ++parse.rejected;
                continue;
            }
            // Quality 0 means no fix, which is skipped without being counted, as for RMC.
            if (quality <= 0) continue;
            if (!ParseNmeaAngle(f[2], f[3], 90, 'N', 'S', &point.latitude) ||
                !ParseNmeaAngle(f[4], f[5], 180, 'E', 'W', &point.longitude)) {
                ++parse.rejected;
                continue;
            }
            double altitude = 0;
            // A missing or absurd altitude does not cost the point; it only leaves has_altitude
            // false.
            if (ParseDouble(f[9], &altitude) && std::fabs(altitude) < 100000) {
                point.altitude = static_cast<float>(altitude);
                has_altitude = true;
            }
            // Only a drop of more than half a day counts as midnight: from 86399 to 0, 0 + 43200 <
            // 86399 starts a new day, while from 100 to 99 does not. After an RMC of the same
            // second last_tod equals tod, so the day is not advanced twice.
            if (last_tod >= 0 && tod + kSecondsPerDay / 2 < last_tod) day_start += kSecondsPerDay; // midnight
        }
        last_tod = tod;
        point.time = day_start + tod;
        // RMC and GGA of one epoch make one point.
        if (!parse.points.empty() && parse.points.back().time == point.time) {
            RoutePoint& last = parse.points.back();
            last.latitude = point.latitude;
            last.longitude = point.longitude;
            // An RMC that follows its GGA has no altitude and must not overwrite the one already
            // there.
            if (has_altitude) last.altitude = point.altitude;
            continue;
        }
        const std::size_t before = parse.points.size();
        AppendPoint(&parse, point);
        // The size is compared because AppendPoint may refuse the point; an entry for a refused
        // one would break the pairing with parse.points.
        if (!date && parse.points.size() > before) undated.push_back({day_start, tod});
    }
    return parse;
}

// Scans for point tags instead of parsing the XML, so the nesting and everything around the points
// are ignored. Points of all three kinds land in one list in file order.
RouteParse ParseGpxRoute(std::string_view text) {
    RouteParse parse;
    bool seen_time = false;
    std::size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        const std::string_view rest = text.substr(pos + 1);
        std::string_view name;
        for (const std::string_view candidate : {"trkpt", "rtept", "wpt"}) {
            // A blank must follow the name, so longer names that start the same way do not match.
            if (rest.substr(0, candidate.size()) == candidate && rest.size() > candidate.size() &&
                (rest[candidate.size()] == ' ' || rest[candidate.size()] == '\t' ||
                 rest[candidate.size()] == '\n' || rest[candidate.size()] == '\r')) {
                name = candidate;
                break;
            }
        }
        // Steps past this bracket so that the next search moves on.
        ++pos;
        if (name.empty()) continue;
        const auto tag_end = text.find('>', pos);
        if (tag_end == std::string_view::npos) {
            // With no end to the tag nothing after it can be trusted to line up, so it counts once
            // and reading stops; points found so far are kept.
            ++parse.rejected;
            break;
        }
        const std::string_view tag = text.substr(pos, tag_end - pos);
        std::string_view body;
        // A self-closing tag has no body, so its point gets no altitude and is treated as untimed.
        if (tag.empty() || tag.back() != '/') {
            const std::string close = "</" + std::string(name) + ">";
            const auto body_end = text.find(close, tag_end);
            if (body_end == std::string_view::npos) {
                ++parse.rejected;
                break;
            }
            body = text.substr(tag_end + 1, body_end - tag_end - 1);
            // Continues behind the closing tag, so the children of this point are not scanned
            // again.
            pos = body_end + close.size();
        } else {
            pos = tag_end + 1;
        }
        RoutePoint point;
        const auto lat = Attribute(tag, "lat");
        const auto lon = Attribute(tag, "lon");
        if (!lat || !lon || !ParseDouble(*lat, &point.latitude) || !ParseDouble(*lon, &point.longitude) ||
            std::fabs(point.latitude) > 90 || std::fabs(point.longitude) > 180) {
            ++parse.rejected;
            continue;
        }
        double altitude = 0;
        if (const auto ele = ElementText(body, "ele");
            ele && ParseDouble(*ele, &altitude) && std::fabs(altitude) < 100000)
            point.altitude = static_cast<float>(altitude);
        const auto time = ElementText(body, "time");
        // A missing time is allowed and gets a made-up one; a time that is present but unreadable
        // drops the point and counts it.
        if (!time || !ParseIsoTime(*time, &point.time)) {
            // Points without a time follow the previous one a second later.
            if (time) ++parse.rejected;
            point.time = parse.points.empty() ? 0 : parse.points.back().time + 1;
            if (time) continue;
        } else if (!seen_time) {
            // Untimed points before the first timed one lead up to it a second apart, so replay does
            // not wait from 1970 for it.
            seen_time = true;
            const std::size_t leading = parse.points.size();
            // With three leading points and a first time of 1000, they become 997, 998 and 999.
            for (std::size_t i = 0; i < leading; ++i)
                parse.points[i].time = point.time - static_cast<double>(leading - i);
        }
        AppendPoint(&parse, point);
    }
    return parse;
}

// A byte order mark and blanks are skipped only to find the deciding character. Empty or blank
// text goes to the NMEA parser, which returns no points.
RouteParse ParseRoute(std::string_view text) {
    std::size_t first = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") first = 3;
    while (first < text.size() &&
           (text[first] == ' ' || text[first] == '\n' || text[first] == '\r' || text[first] == '\t'))
        ++first;
    return first < text.size() && text[first] == '<' ? ParseGpxRoute(text) : ParseNmeaRoute(text);
}

// error must not be null, as it is read and written without a check. Rejected lines alone do not
// fail the load: one usable point is enough.
std::optional<RouteParse> LoadRouteFile(const std::string& path, std::string* error) {
    const auto text = ReadSmallFile(path, kMaxRouteFileBytes, error);
    if (!text) {
        // A failed read that left no message is reported as a missing file.
        if (error->empty()) *error = "no such file: " + path;
        return std::nullopt;
    }
    RouteParse parse = ParseRoute(*text);
    if (parse.points.empty()) {
        *error = path + " holds no position (" + std::to_string(parse.rejected) + " unreadable lines)";
        return std::nullopt;
    }
    return parse;
}

} // namespace orvel
