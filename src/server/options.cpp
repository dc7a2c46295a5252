/*
 * Turns the argument list into a checked ServerOptions, or into one error message for the user.
 * ParseServerOptions walks the arguments once: flags are looked up in the table from Flags() and
 * store their value through a pointer to member, while the other words are kept for ReadCommand,
 * which picks the mode. Checks that involve more than one option come last, when the order of the
 * arguments no longer matters. The result is built in a local object, so a failed parse leaves the
 * caller's options as they were.
 */
#include "server/options.h"

#include <charconv>
#include <cmath>
#include <functional>

namespace orvel::server {

// The defaults in brackets are typed by hand, not taken from ServerOptions, so a new flag or a
// changed default has to be entered here as well.
const char* ServerUsage() {
    return "usage: orvel-server --listen HOST:PORT --db FILE [options]\n"
           "       orvel-server admin grant EMAIL --db FILE\n"
           "       orvel-server export --db FILE --what pings|poses\n"
           "options (default in brackets):\n"
           "  --content DIR                         demo content for a new database [content]\n"
           "  --mail-outbox DIR | --smtp URL        where verification mails go [none: verification fails]\n"
           "  --mail-from ADDRESS                   sender of the mails [no-reply@orvel.invalid]\n"
           "  --tls-cert FILE --tls-key FILE        TLS on every connection\n"
           "  --workers N                           threads for hashing and mail [2]\n"
           "  --network-threads N                   threads for the sockets [2]\n"
           "  --drone-key-file FILE                 the drone relay's sender key [none: loopback senders only]\n"
           "  --max-connections N                   clients past HELLO [1000]\n"
           "  --max-connections-per-address N       sockets from one client address [64]\n"
           "  --max-connections-without-login N     clients past HELLO not logged in [half of --max-connections]\n"
           "  --hello-timeout SECONDS               from accept to a complete HELLO [5]\n"
           "  --login-timeout SECONDS               from HELLO to a good login [300]\n"
           "  --frame-timeout SECONDS               for the rest of a frame once it has begun [20]\n"
           "  --max-outbound-bytes N                queued for a client that does not read [8388608]\n"
           "  --max-outbound-bytes-without-login N  the same before login [65536]\n"
           "  --max-jobs-per-address N              logins, registrations, mails queued per address [16]\n"
           "  --max-logins-per-account N            logins being checked per account [16]\n"
           "  --mails-per-connection N              verification mails per connection [3]\n"
           "  --mails-per-address-per-minute N      ... per client address and minute [5]\n"
           "  --mails-per-address-per-day N         ... per client address and day [30]\n"
           "  --mails-per-minute N                  ... in all per minute [60]\n"
           "  --mails-per-day N                     ... in all per day [2000]\n"
           "  --help\n";
}

namespace {

// Both bounds are inclusive, and out is written only on success. from_chars accepts no leading
// space or plus sign, and no minus for an unsigned type, so "-1" fails instead of wrapping to a
// huge number.
bool ParseCount(const std::string& text, std::size_t min, std::size_t max, std::size_t& out) {
    std::size_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end check refuses trailing characters: "64k" stops at the k with v = 64 and fails. Empty
    // text and numbers too large for size_t are reported through ec.
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
    out = v;
    return true;
}

bool ParseSeconds(const std::string& text, double min, double max, double& out) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars also reads "nan" and "inf". NaN compares false with both bounds, so without
    // isfinite it would pass the range check.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < min || v > max) return false;
    out = v;
    return true;
}

// One flag: its name and how its value is stored; the setter sets error when the value is bad.
struct Flag {
    const char* name;
    std::function<bool(const std::string& value, ServerOptions& o, std::string& error)> set;
};

// Takes the text as it is and cannot fail; empty values are turned away by ParseServerOptions
// before a setter runs. A pointer to member is captured rather than an address, so one table
// serves any ServerOptions object.
Flag Text(const char* name, std::string ServerOptions::*field) {
    return {name, [field](const std::string& v, ServerOptions& o, std::string&) {
                o.*field = v;
                return true;
            }};
}

// The bounds also go into the message, for example "--workers must be 1 to 64".
Flag Count(const char* name, std::size_t ServerOptions::*field, std::size_t min, std::size_t max) {
    return {name, [name, field, min, max](const std::string& v, ServerOptions& o, std::string& error) {
                if (ParseCount(v, min, max, o.*field)) return true;
                error = std::string(name) + " must be " + std::to_string(min) + " to " + std::to_string(max);
                return false;
            }};
}

// The timeouts share one range, from 50 milliseconds to one day, so none of them can be set to
// zero.
Flag Seconds(const char* name, double ServerOptions::*field) {
    return {name, [name, field](const std::string& v, ServerOptions& o, std::string& error) {
                if (ParseSeconds(v, 0.05, 86'400, o.*field)) return true;
                error = std::string(name) + " must be 0.05 to 86400 seconds";
                return false;
            }};
}

const std::vector<Flag>& Flags() {
    using O = ServerOptions;
    // Built on the first call and kept until the program ends, which is why FindFlag may hand out
    // pointers into it.
    static const std::vector<Flag> flags = {
        Text("--listen", &O::listen), // its form is checked by the program, which knows addresses
        Text("--db", &O::db),
        Text("--content", &O::content_dir),
        Text("--mail-outbox", &O::mail_outbox),
        Text("--smtp", &O::smtp_url),
        Text("--mail-from", &O::mail_from),
        Text("--tls-cert", &O::tls_cert),
        Text("--tls-key", &O::tls_key),
        Text("--drone-key-file", &O::drone_key_file),
        Text("--what", &O::export_what), // export only
        Count("--workers", &O::workers, 1, 64),
        Count("--network-threads", &O::network_threads, 1, 64),
        Count("--max-connections", &O::max_connections, 1, 100'000),
        Count("--max-connections-per-address", &O::max_connections_per_address, 1, 100'000),
        Count("--max-connections-without-login", &O::max_connections_without_login, 1, 100'000),
        Seconds("--hello-timeout", &O::hello_timeout_seconds),
        Seconds("--login-timeout", &O::login_timeout_seconds),
        Seconds("--frame-timeout", &O::frame_timeout_seconds),
        Count("--max-outbound-bytes", &O::max_outbound_bytes, 64u << 10, 1u << 30),
        Count("--max-outbound-bytes-without-login", &O::max_outbound_bytes_without_login, 4u << 10, 1u << 30),
        Count("--max-jobs-per-address", &O::max_jobs_per_address, 1, 100'000),
        Count("--max-logins-per-account", &O::max_logins_per_account, 1, 100'000),
        Count("--mails-per-connection", &O::mails_per_connection, 0, 1'000'000),
        Count("--mails-per-address-per-minute", &O::mails_per_address_per_minute, 0, 1'000'000),
        Count("--mails-per-address-per-day", &O::mails_per_address_per_day, 0, 1'000'000),
        Count("--mails-per-minute", &O::mails_per_minute, 0, 1'000'000),
        Count("--mails-per-day", &O::mails_per_day, 0, 1'000'000),
    };
    return flags;
}

// Matches the whole name only, so "--work" does not find "--workers". Returns nullptr for an
// unknown flag.
const Flag* FindFlag(const std::string& name) {
    for (const auto& f : Flags())
        if (name == f.name) return &f;
    return nullptr;
}

// The words that are not flags: none for serving, or a sub-command.
bool ReadCommand(const std::vector<std::string>& words, ServerOptions& o, std::string& error) {
    // The mode keeps its default, Serve.
    if (words.empty()) return true;
    if (words[0] == "export") {
        if (words.size() > 1) {
            error = "unexpected argument " + words[1];
            return false;
        }
        o.mode = ServerOptions::Mode::Export;
        return true;
    }
    if (words[0] != "admin") {
        error = "unexpected argument " + words[0];
        return false;
    }
    // The words are checked from left to right, so the message names the first one that is wrong
    // or missing: "admin", "admin revoke" and "admin grant" each get their own.
    if (words.size() < 2) {
        error = "admin needs a command (grant EMAIL)";
        return false;
    }
    if (words[1] != "grant") {
        error = "unknown admin command " + words[1];
        return false;
    }
    if (words.size() < 3) {
        error = "admin grant needs an e-mail address";
        return false;
    }
    if (words.size() > 3) {
        error = "unexpected argument " + words[3];
        return false;
    }
    o.mode = ServerOptions::Mode::GrantAdmin;
    o.grant_email = words[2];
    return true;
}

} // namespace

// Returns false with error set at the first problem found. A flag given twice keeps its last
// value.
bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions& out, std::string& error) {
    ServerOptions o;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help needs neither --db nor a valid mode, so it returns before the final checks. A bad
        // argument that stands earlier in the list is still reported first.
        if (a == "--help" || a == "-h") {
            out = ServerOptions{};
            out.mode = ServerOptions::Mode::Help;
            return true;
        }
        // A lone "-" counts as a word; anything else with a leading dash must be a known flag, so
        // "-x" ends as an unknown option.
        if (a.rfind("-", 0) != 0 || a == "-") {
            words.push_back(a);
            continue;
        }
        // --flag VALUE or --flag=VALUE
        const auto eq = a.find('=');
        // Without an equals sign eq is npos and substr takes the whole argument. Only the first
        // one splits: "--db=a=b" gives the name "--db" and the value "a=b".
        const std::string name = a.substr(0, eq);
        const Flag* flag = FindFlag(name);
        if (!flag) {
            error = "unknown option " + name;
            return false;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            // Advancing i keeps the value from being read again as a word. An argument that starts
            // with two dashes is not taken, so "--db --listen x" reports a missing value for --db;
            // such a value needs the --flag=VALUE form.
            value = args[++i];
        }
        if (value.empty()) {
            error = name + " needs a value";
            return false;
        }
        if (!flag->set(value, o, error)) return false;
    }
    if (!ReadCommand(words, o, error)) return false;
    // The first half works as an exclusive or: export without --what fails, and so does --what
    // without export. The second half limits the value to the two known words.
    if ((o.mode == ServerOptions::Mode::Export) != !o.export_what.empty() ||
        (!o.export_what.empty() && o.export_what != "pings" && o.export_what != "poses")) {
        error = o.mode == ServerOptions::Mode::Export ? "export needs --what pings or --what poses"
                                                      : "--what belongs to the export command";
        return false;
    }
    if (o.db.empty()) {
        error = "--db is required";
        return false;
    }
    if (o.mode == ServerOptions::Mode::Serve) {
        if (o.listen.empty()) {
            error = "--listen is required";
            return false;
        }
        if (!o.mail_outbox.empty() && !o.smtp_url.empty()) {
            error = "--mail-outbox and --smtp exclude each other";
            return false;
        }
        // Fails when exactly one of the two is given; both or neither pass.
        if (o.tls_cert.empty() != o.tls_key.empty()) {
            error = "--tls-cert and --tls-key go together";
            return false;
        }
        if (!o.smtp_url.empty() && o.smtp_url.rfind("smtp://", 0) != 0 && o.smtp_url.rfind("smtps://", 0) != 0) {
            error = "--smtp must be an smtp:// or smtps:// URL";
            return false;
        }
        // The default 0, which stands for half, passes here. The flag itself cannot give 0, as its
        // minimum is 1.
        if (o.max_connections_without_login > o.max_connections) {
            error = "--max-connections-without-login must not exceed --max-connections";
            return false;
        }
    }
    out = o;
    return true;
}

} // namespace orvel::server
