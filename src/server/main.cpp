// orvel-server: the game server. See docs/server.md.
#include "net/address.h"
#include "net/server.h"
#include "platform/log.h"
#include "server/content_loader.h"
#include "server/credentials.h"
#include "server/drone_relay.h"
#include "server/game_handler.h"
#include "server/mailer.h"
#include "server/options.h"
#include "server/storage.h"
#include "server/worker_pool.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <ctime>
#include <pthread.h>
#include <sys/stat.h>

using namespace orvel;
using namespace orvel::server;

namespace {

constexpr std::size_t kMaxQueuedJobs = 4096;

// Lets the handler hold a Mailer reference even when no mail is configured: the server still runs,
// and each Send reports failure.
class NoMailer final : public Mailer {
public:
    bool Send(const MailMessage&) override {
        LogError("mail: no --mail-outbox or --smtp is configured; message dropped");
        return false;
    }
};

// Runs against the database file without starting the server; the result becomes the exit status
// of the process.
int GrantAdmin(const ServerOptions& o) {
    std::string error;
    std::error_code ec;
    // Checked first because Serve makes a new database through the same open call; a mistyped path
    // should end here. The error_code overload reports a failed lookup as false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(o.db, ec)) {
        LogError("no database " + o.db + " (start the server once to create it)");
        return 1;
    }
    auto storage = OpenSqliteStorage(o.db, error);
    if (!storage) {
        LogError(error);
        return 1;
    }
    const auto email = NormaliseEmail(o.grant_email);
    // The address is normalised before the lookup. A malformed address and an unknown account end
    // in the same message.
    if (!email || !storage->SetAdmin(*email, true)) {
        LogError("no account " + o.grant_email);
        return 1;
    }
    LogDebug(*email + " is now an administrator");
    return 0;
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string Csv(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    // A quote inside the field is doubled: a"b,c comes out as "a""b,c".
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Prints the stored ping samples or camera poses as CSV on standard output, oldest first.
int Export(const ServerOptions& o) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(o.db, ec)) {
        LogError("no database " + o.db);
        return 1;
    }
    std::string error;
    auto storage = OpenSqliteStorage(o.db, error);
    if (!storage) {
        LogError(error);
        return 1;
    }
    constexpr std::size_t kPage = 1000;
    // Cursor for the paging below: each call gets the position reached so far and moves it on
    // through the pointer. Starting at 0 asks for the oldest rows, and memory use stays at one
    // page.
    std::int64_t after = 0;
    std::size_t rows = 0;
    // Every value other than "pings" takes the camera pose branch, so the option parser has to
    // settle which words are accepted.
    if (o.export_what == "pings") {
        std::printf("email,operator,latitude,longitude,ping_ms,device_time_ms,received_at_ms\n");
        for (;;) {
            const auto page = storage->ListPingRecords(after, kPage, &after);
            for (const PingRecord& r : page)
                std::printf("%s,%d,%.7f,%.7f,%d,%lld,%lld\n", Csv(r.email).c_str(), r.test_user, r.latitude, r.longitude,
                            r.ping_ms, static_cast<long long>(r.device_time), static_cast<long long>(r.received_at_ms));
            rows += page.size();
            // A short page is taken as the last. With exactly 2000 rows the third call returns an
            // empty page, and that ends the loop.
            if (page.size() < kPage) break;
        }
    } else {
        std::printf("email,x,y,z,rotation_x,rotation_y,rotation_z,received_at_ms\n");
        for (;;) {
            const auto page = storage->ListCameraPoses(after, kPage, &after);
            for (const CameraPose& c : page)
                std::printf("%s,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%lld\n", Csv(c.email).c_str(), static_cast<double>(c.px),
                            static_cast<double>(c.py), static_cast<double>(c.pz), static_cast<double>(c.rx),
                            static_cast<double>(c.ry), static_cast<double>(c.rz), static_cast<long long>(c.received_at_ms));
            rows += page.size();
            if (page.size() < kPage) break;
        }
    }
    // Pushes the buffered rows out before the closing log line is written.
    std::fflush(stdout);
    LogDebug("exported " + std::to_string(rows) + " " + o.export_what);
    return 0;
}

// The first line of the drone relay's key file; false when it cannot be read or is empty.
bool ReadDroneKey(const std::string& path, std::string& key) {
    std::ifstream in(path);
    // getline fails on an empty file, while a blank first line passes here and is caught by the
    // length test below.
    if (!in || !std::getline(in, key)) return false;
    // Drops the CR left by a file with CRLF line ends; otherwise it would become part of the key.
    if (!key.empty() && key.back() == '\r') key.pop_back();
    return !key.empty() && key.size() <= 1024;
}

// Builds the parts from the bottom up (storage, mailer, pool, handlers, network), waits for a stop
// signal, then takes them down. Each failure before the server listens returns 1. The caller must
// already have blocked stop_signals.
int Serve(const ServerOptions& o, sigset_t& stop_signals) {
    std::string error;
    DroneRelayConfig relay_config;
    // Without the option sender_key keeps its default; a named file that yields no key stops the
    // start.
    if (!o.drone_key_file.empty() && !ReadDroneKey(o.drone_key_file, relay_config.sender_key)) {
        LogError("--drone-key-file " + o.drone_key_file + " holds no key (one line of at most 1024 bytes)");
        return 1;
    }
    auto storage = OpenSqliteStorage(o.db, error);
    if (!storage) {
        LogError(error);
        return 1;
    }
    // The content folder is read only while the database is unseeded; later starts use what is
    // stored.
    if (!storage->IsSeeded()) {
        Content content;
        if (!LoadContent(o.content_dir, content, error)) {
            LogError("cannot seed the new database: " + error);
            return 1;
        }
        if (!storage->Seed(content)) {
            LogError("cannot seed the new database");
            return 1;
        }
        LogDebug("database seeded from " + o.content_dir + ": " + std::to_string(content.races.size()) + " races, " +
                 std::to_string(content.worlds.size()) + " worlds");
    }
    std::unique_ptr<Mailer> mailer;
    if (!o.mail_outbox.empty()) {
        // A new outbox is made (user-only: codes are in it); an existing path must be a folder.
        std::error_code ec;
        std::filesystem::create_directories(o.mail_outbox, ec);
        if (!ec && std::filesystem::is_directory(o.mail_outbox, ec))
            std::filesystem::permissions(o.mail_outbox, std::filesystem::perms::owner_all, ec);
        struct stat st{};
        // Errors of the calls above are not reported on their own: this check alone decides, and
        // it follows a symbolic link to a folder.
        if (::stat(o.mail_outbox.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            LogError("--mail-outbox " + o.mail_outbox + " is not a folder");
            return 1;
        }
        mailer = MakeOutboxMailer(o.mail_outbox);
    } else if (!o.smtp_url.empty()) {
        mailer = MakeSmtpMailer(o.smtp_url);
    } else {
        LogWarning("no mail is configured: e-mail verification will fail");
        mailer = std::make_unique<NoMailer>();
    }

    HandlerConfig config;
    config.mail_from = o.mail_from;
    config.max_jobs_per_address = o.max_jobs_per_address;
    config.max_logins_per_account = o.max_logins_per_account;
    // The options are size_t but the limits are int: 5000000000 becomes 2147483647 here, where a
    // bare cast would give some unrelated number.
    auto mail_limit = [](std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT32_MAX)); };
    config.mail.per_connection = mail_limit(o.mails_per_connection);
    config.mail.per_address_per_minute = mail_limit(o.mails_per_address_per_minute);
    config.mail.per_address_per_day = mail_limit(o.mails_per_address_per_day);
    config.mail.per_minute = mail_limit(o.mails_per_minute);
    config.mail.per_day = mail_limit(o.mails_per_day);
    // Destroyed in this order: the pool first (its jobs post to the server), then the server (its
    // strand calls the handler), then the handler.
    auto pool = std::make_unique<WorkerPool>(o.workers, kMaxQueuedJobs);
    GameHandler handler(*storage, *mailer, *pool, config);
    DroneRelay relay(relay_config);
    ApplicationRouter router;
    router.Add(wire::kGameApplication, handler);
    router.Add(wire::kDroneApplication, relay);
    net::ServerConfig server_config;
    server_config.listen = o.listen;
    server_config.network_threads = static_cast<int>(o.network_threads);
    // The same two applications as given to the router; a new one has to be added in both places.
    server_config.applications = {wire::kGameApplication, wire::kDroneApplication};
    server_config.max_connections = o.max_connections;
    server_config.max_connections_per_address = o.max_connections_per_address;
    // 0 means half of max_connections but at least 1: 1000 gives 500, and 1 gives 1 rather than 0.
    server_config.max_connections_without_login =
        o.max_connections_without_login ? o.max_connections_without_login : std::max<std::size_t>(1, o.max_connections / 2);
    server_config.hello_timeout_seconds = o.hello_timeout_seconds;
    server_config.login_timeout_seconds = o.login_timeout_seconds;
    server_config.frame_timeout_seconds = o.frame_timeout_seconds;
    server_config.max_outbound_bytes = o.max_outbound_bytes;
    server_config.max_outbound_bytes_without_login = o.max_outbound_bytes_without_login;
    server_config.tls_cert_file = o.tls_cert;
    server_config.tls_key_file = o.tls_key;
    auto server = net::Server::Start(server_config, router, error);
    if (!server) {
        LogError("cannot listen on " + o.listen + ": " + error);
        return 1;
    }
    // The server needs the router to start and the handlers need the server, so this link can only
    // be made afterwards. The ticker starts once both are attached.
    handler.Attach(*server);
    relay.Attach(*server);
    handler.StartTicker();
    LogDebug("orvel-server listening on " + o.listen + " (port " + std::to_string(server->port()) + ")" +
             (o.tls_cert.empty() ? "" : " with TLS"));

    // Lines written by other threads reach log subscribers only through DeliverPending.
    const timespec tick{0, 200'000'000};
    int signal = -1;
    while (signal < 0) {
        // Returns the signal's number, or -1 after 200 ms without one, which keeps the loop going.
        // Pending log lines are thus delivered about five times a second even when nothing else
        // happens.
        signal = sigtimedwait(&stop_signals, nullptr, &tick);
        Log::DeliverPending();
    }
    LogDebug(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    // The ticker stops first, while the pool and the server still exist.
    handler.StopTicker();
    pool.reset();
    server.reset();
    // Comes after the pool and the server are gone, so that work finished during their shutdown is
    // included.
    storage->Checkpoint();
    // The waiting loop has ended, so lines logged by other threads during shutdown need this extra
    // delivery.
    Log::DeliverPending();
    LogDebug("stopped");
    return 0;
}

} // namespace

// Settles options and one-shot modes first and prepares signals only for serving. Exit status 2
// means a bad command line, 1 a failure while running, 0 success or help.
int main(int argc, char** argv) {
    Log::SetMainThread();
    std::vector<std::string> args(argv + 1, argv + argc);
    ServerOptions options;
    std::string error;
    if (!ParseServerOptions(args, options, error)) {
        std::fprintf(stderr, "orvel-server: %s\n%s", error.c_str(), ServerUsage());
        return 2;
    }
    if (options.mode == ServerOptions::Mode::Help) {
        std::fputs(ServerUsage(), stdout);
        return 0;
    }
    // Only serving uses the listen address, so the other modes do not fail over it.
    if (options.mode == ServerOptions::Mode::Serve && !net::ParseAddress(options.listen, false)) {
        std::fprintf(stderr, "orvel-server: --listen must be HOST:PORT with a port 0 to 65535, not \"%s\"\n%s",
                     options.listen.c_str(), ServerUsage());
        return 2;
    }
    // Needed before any mode that goes on to work with accounts, and before the random bytes used
    // for mail names.
    if (!InitCredentials()) {
        LogError("libsodium cannot start");
        return 1;
    }
    // These modes return before the signals are blocked, so Ctrl-C still ends a long export at
    // once.
    if (options.mode == ServerOptions::Mode::GrantAdmin) return GrantAdmin(options);
    if (options.mode == ServerOptions::Mode::Export) return Export(options);

    // Every thread started from here on inherits the blocked signals; only this one waits for them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // sigtimedwait needs the signals blocked: otherwise their default action would end the process
    // before Serve could shut down in order.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a connection the peer has closed then fails with an error instead of killing the
    // whole process.
    std::signal(SIGPIPE, SIG_IGN);
    return Serve(options, stop_signals);
}
