/*
 * Turns the command-line arguments into one ClientOptions value, or into an error text that says
 * what is wrong. ParseClientOptions walks the arguments once and stops at the first bad one; the
 * checks on the location and on the two addresses come after the loop, so they see the last value
 * given or the default. ParseLocation splits the location text by its prefix, and two small number
 * readers accept a value when the whole text is a number. Results are collected in a local object,
 * so a failed parse hands no half-filled options to the caller.
 */
#include "app/client_options.h"

#include "net/address.h"

#include <charconv>
#include <fstream>

namespace orvel {

// The limits 64..8192 and the default 540x960 are written out by hand here, so they must be
// changed together with kMinWindowSide, kMaxWindowSide and ClientOptions.
const char* const kClientUsage =
    "usage: orvel [--host HOST:PORT] [--test-host HOST:PORT --test-mode] [--app NAME]\n"
    "             [--prefs DIR] [--headless] [--script FILE] [--scene NAME]\n"
    "             [--location gpsd[:HOST:PORT] | fixed:LAT,LON | replay:FILE[@SPEED]]\n"
    "             [--size WIDTHxHEIGHT (each side 64..8192, default 540x960)] [--emulator] [--radio URL] [--sounds DIR]\n"
    "exit status: 0 done, 1 the script failed, 2 bad options or setup,\n"
    "             3 no window could be opened (run again with --headless)\n";

namespace {

bool ParseInt(const std::string& s, int& out, int lo, int hi) {
    // p is the first character not read. Comparing it with the end rejects trailing text such as
    // "80x". The range is tested after out is written, so out may hold a rejected number.
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= lo && out <= hi;
}

bool ParseDouble(const std::string& s, double& out) {
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool ParseLocation(const std::string& spec, LocationChoice& out, std::string& error) {
    using Kind = LocationChoice::Kind;
    if (spec == "gpsd") {
        out.kind = Kind::Gpsd;
        return true;
    }
    if (spec.rfind("gpsd:", 0) == 0) {
        const std::string rest = spec.substr(5);
        // The last colon divides host from port, so the host may contain colons itself:
        // "gpsd:::1:2947" gives host "::1" and port "2947".
        const std::size_t colon = rest.rfind(':');
        int port = 0;
        if (colon == std::string::npos || colon == 0 || !ParseInt(rest.substr(colon + 1), port, 1, 65535)) {
            error = "--location gpsd:HOST:PORT needs a host and a port 1..65535, got \"" + spec + "\"";
            return false;
        }
        out.kind = Kind::Gpsd;
        out.host = rest.substr(0, colon);
        out.port = rest.substr(colon + 1);
        return true;
    }
    if (spec.rfind("fixed:", 0) == 0) {
        const std::string rest = spec.substr(6);
        const std::size_t comma = rest.find(',');
        // The ranges are written as negated "inside" tests because from_chars also reads "nan",
        // which fails every comparison and so is rejected.
        if (comma == std::string::npos || !ParseDouble(rest.substr(0, comma), out.latitude) ||
            !ParseDouble(rest.substr(comma + 1), out.longitude) || !(out.latitude >= -90 && out.latitude <= 90) ||
            !(out.longitude >= -180 && out.longitude <= 180)) {
            error = "--location fixed:LAT,LON needs latitude -90..90 and longitude -180..180, got \"" + spec + "\"";
            return false;
        }
        out.kind = Kind::Fixed;
        return true;
    }
    if (spec.rfind("replay:", 0) == 0) {
        out.kind = Kind::Replay;
        out.path = spec.substr(7);
        out.speed = 1.0;
        const std::size_t at = out.path.rfind('@');
        if (at != std::string::npos) {
            if (!ParseDouble(out.path.substr(at + 1), out.speed) || !(out.speed > 0) || out.speed > 1e6) {
                error = "--location replay:FILE@SPEED needs a speed above 0 and up to 1000000, got \"" + spec + "\"";
                return false;
            }
            out.path.resize(at);
        }
        // The file is opened only to see that it can be read, and closed again at once.
        if (out.path.empty() || !std::ifstream(out.path)) {
            error = "--location replay:FILE: cannot read the route file \"" + out.path + "\"";
            return false;
        }
        return true;
    }
    error = "unknown --location \"" + spec + "\" (gpsd, gpsd:HOST:PORT, fixed:LAT,LON or replay:FILE[@SPEED])";
    return false;
}

} // namespace

std::optional<ClientOptions> ParseClientOptions(const std::vector<std::string>& args, std::string& error, bool& help) {
    ClientOptions o;
    help = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the current one and moves i past it. An empty argument counts
        // as missing; one that begins with dashes is taken as the value.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // Help also returns nullopt, with error left alone, so a caller has to look at help before
        // it reports an error.
        if (a == "--help" || a == "-h") {
            help = true;
            return std::nullopt;
        } else if (a == "--host") {
            if (!value(o.host)) return std::nullopt;
        } else if (a == "--test-host") {
            if (!value(o.test_host)) return std::nullopt;
        } else if (a == "--test-mode") {
            o.test_mode = true;
        } else if (a == "--app") {
            if (!value(o.app)) return std::nullopt;
        } else if (a == "--prefs") {
            if (!value(o.prefs_dir)) return std::nullopt;
        } else if (a == "--emulator") {
            o.emulator = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--script") {
            if (!value(o.script)) return std::nullopt;
        } else if (a == "--scene") {
            if (!value(o.scene)) return std::nullopt;
        } else if (a == "--location") {
            if (!value(o.location)) return std::nullopt;
        } else if (a == "--radio") {
            if (!value(o.radio)) return std::nullopt;
            if (o.radio.rfind("http://", 0) != 0 && o.radio.rfind("https://", 0) != 0) {
                error = "--radio needs an http:// or https:// URL";
                return std::nullopt;
            }
        } else if (a == "--sounds") {
            if (!value(o.sounds_dir)) return std::nullopt;
        } else if (a == "--size") {
            std::string size;
            if (!value(size)) return std::nullopt;
            // "800x600" splits at index 3 into 800 and 600. In "800x600x2" the height text is
            // "600x2", which ParseInt refuses.
            const std::size_t x = size.find('x');
            if (x == std::string::npos || !ParseInt(size.substr(0, x), o.width, kMinWindowSide, kMaxWindowSide) ||
                !ParseInt(size.substr(x + 1), o.height, kMinWindowSide, kMaxWindowSide)) {
                error = "--size needs WIDTHxHEIGHT with each side " + std::to_string(kMinWindowSide) + ".." +
                        std::to_string(kMaxWindowSide) + ", got \"" + size + "\"";
                return std::nullopt;
            }
        } else {
            error = "unknown argument \"" + a + "\"";
            return std::nullopt;
        }
    }
    if (!ParseLocation(o.location, o.location_choice, error)) return std::nullopt;
    // The fallback has to come before the address check, which would otherwise refuse an empty
    // test host. With both the same, a bad address is reported under --host, the first in the
    // list.
    if (o.test_host.empty()) o.test_host = o.host;
    for (const auto& [option, address] : {std::pair{"--host", &o.host}, std::pair{"--test-host", &o.test_host}}) {
        if (!net::ParseAddress(*address)) {
            error = std::string(option) + " needs HOST:PORT, [V6]:PORT or tls://HOST:PORT, got \"" + *address + "\"";
            return std::nullopt;
        }
    }
    return o;
}

} // namespace orvel
