#include "server/options.h"

#include <charconv>

namespace orvel::server {

const char* ServerUsage() {
    return "usage: orvel-server --listen HOST:PORT --db FILE [--content DIR] [--mail-outbox DIR | --smtp URL]\n"
           "                    [--mail-from ADDRESS] [--tls-cert FILE --tls-key FILE] [--max-connections N]\n"
           "                    [--workers N] [--drone-key-file FILE]\n"
           "       orvel-server admin grant EMAIL --db FILE\n"
           "       orvel-server export --db FILE --what pings|poses\n";
}

namespace {

bool ParseCount(const std::string& text, std::size_t min, std::size_t max, std::size_t& out) {
    std::size_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
    out = v;
    return true;
}

} // namespace

bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions& out, std::string& error) {
    ServerOptions o;
    std::size_t i = 0;
    if (args.size() >= 3 && args[0] == "admin") {
        if (args[1] != "grant") {
            error = "unknown admin command " + args[1];
            return false;
        }
        o.mode = ServerOptions::Mode::GrantAdmin;
        o.grant_email = args[2];
        i = 3;
    } else if (!args.empty() && args[0] == "export") {
        o.mode = ServerOptions::Mode::Export;
        i = 1;
    } else if (!args.empty() && args[0] == "admin") {
        error = "admin grant needs an e-mail address";
        return false;
    }
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.mode = ServerOptions::Mode::Help;
            out = o;
            return true;
        }
        if (a.rfind("--", 0) != 0 || i + 1 >= args.size()) {
            error = i + 1 >= args.size() && a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected argument " + a;
            return false;
        }
        const std::string& v = args[++i];
        if (v.empty()) {
            error = a + " needs a value";
            return false;
        }
        if (a == "--listen") o.listen = v;
        else if (a == "--db") o.db = v;
        else if (a == "--content") o.content_dir = v;
        else if (a == "--mail-outbox") o.mail_outbox = v;
        else if (a == "--smtp") o.smtp_url = v;
        else if (a == "--mail-from") o.mail_from = v;
        else if (a == "--tls-cert") o.tls_cert = v;
        else if (a == "--tls-key") o.tls_key = v;
        else if (a == "--drone-key-file") o.drone_key_file = v;
        else if (a == "--what" && o.mode == ServerOptions::Mode::Export) {
            if (v != "pings" && v != "poses") {
                error = "--what must be pings or poses";
                return false;
            }
            o.export_what = v;
        }
        else if (a == "--max-connections") {
            if (!ParseCount(v, 1, 100'000, o.max_connections)) {
                error = "--max-connections must be 1 to 100000";
                return false;
            }
        } else if (a == "--workers") {
            if (!ParseCount(v, 1, 64, o.workers)) {
                error = "--workers must be 1 to 64";
                return false;
            }
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    if (o.db.empty()) {
        error = "--db is required";
        return false;
    }
    if (o.mode == ServerOptions::Mode::Export && o.export_what.empty()) {
        error = "export needs --what pings or --what poses";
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
        if (o.tls_cert.empty() != o.tls_key.empty()) {
            error = "--tls-cert and --tls-key go together";
            return false;
        }
        if (!o.smtp_url.empty() && o.smtp_url.rfind("smtp://", 0) != 0 && o.smtp_url.rfind("smtps://", 0) != 0) {
            error = "--smtp must be an smtp:// or smtps:// URL";
            return false;
        }
    }
    out = o;
    return true;
}

} // namespace orvel::server
