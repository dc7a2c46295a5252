#include "app/client_options.h"

#include "net/address.h"

#include <charconv>

namespace orvel {

const char* const kClientUsage =
    "usage: orvel [--host HOST:PORT] [--test-host HOST:PORT --test-mode] [--app NAME]\n"
    "             [--prefs DIR] [--headless] [--script FILE] [--scene NAME]\n"
    "             [--location gpsd[:HOST:PORT] | fixed:LAT,LON | replay:FILE[@SPEED]]\n"
    "             [--size WIDTHxHEIGHT] [--emulator]\n"
    "exit status: 0 done, 1 the script failed, 2 bad options or setup,\n"
    "             3 no window could be opened (run again with --headless)\n";

namespace {

bool ParseInt(const std::string& s, int& out, int lo, int hi) {
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= lo && out <= hi;
}

} // namespace

std::optional<ClientOptions> ParseClientOptions(const std::vector<std::string>& args, std::string& error, bool& help) {
    ClientOptions o;
    help = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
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
        } else if (a == "--size") {
            std::string size;
            if (!value(size)) return std::nullopt;
            const std::size_t x = size.find('x');
            if (x == std::string::npos || !ParseInt(size.substr(0, x), o.width, 64, 8192) ||
                !ParseInt(size.substr(x + 1), o.height, 64, 8192)) {
                error = "--size needs WIDTHxHEIGHT, got \"" + size + "\"";
                return std::nullopt;
            }
        } else {
            error = "unknown argument \"" + a + "\"";
            return std::nullopt;
        }
    }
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
