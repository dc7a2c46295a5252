// The command line of orvel-server:
//   orvel-server --listen HOST:PORT --db FILE [options]
//   orvel-server admin grant EMAIL --db FILE
//   orvel-server export --db FILE --what pings|poses   (CSV on standard output)
// Flags and the words of a sub-command may come in any order. Every value is checked here,
// before any file is touched. ServerUsage lists every option with its default.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvel::server {

struct ServerOptions {
    enum class Mode { Serve, GrantAdmin, Export, Help };
    Mode mode = Mode::Serve;
    std::string listen;
    std::string db;
    std::string content_dir = "content";
    std::string mail_outbox;
    std::string smtp_url;
    std::string mail_from = "no-reply@orvel.invalid";
    std::string tls_cert;
    std::string tls_key;
    std::size_t workers = 2;
    std::size_t network_threads = 2;
    std::string grant_email;
    std::string export_what; // pings or poses
    std::string drone_key_file; // the drone relay's sender key (first line); none: loopback senders only

    // Connections (see docs/server.md for what each one does).
    std::size_t max_connections = 1000;
    std::size_t max_connections_per_address = 64;
    std::size_t max_connections_without_login = 0; // 0: half of max_connections
    double hello_timeout_seconds = 5;
    double login_timeout_seconds = 300; // a registration waits for its mailed code
    double frame_timeout_seconds = 20;
    std::size_t max_outbound_bytes = 8u << 20;
    std::size_t max_outbound_bytes_without_login = 64u << 10;
    // Hashing queue and mail.
    std::size_t max_jobs_per_address = 16;
    std::size_t max_logins_per_account = 16;
    std::size_t mails_per_connection = 3;
    std::size_t mails_per_address_per_minute = 5;
    std::size_t mails_per_address_per_day = 30;
    std::size_t mails_per_minute = 60;
    std::size_t mails_per_day = 2000;
};

bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions& out, std::string& error);
const char* ServerUsage();

} // namespace orvel::server
