// The command line of orvel-server:
//   orvel-server --listen HOST:PORT --db FILE [--content DIR] [--mail-outbox DIR | --smtp URL]
//                [--mail-from ADDRESS] [--tls-cert FILE --tls-key FILE] [--max-connections N] [--workers N]
//                [--drone-key-file FILE]
//   orvel-server admin grant EMAIL --db FILE
//   orvel-server export --db FILE --what pings|poses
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
    std::size_t max_connections = 1000;
    std::size_t workers = 2;
    std::string grant_email;
    std::string export_what; // pings or poses
    std::string drone_key_file; // the drone relay's sender key (first line); none: loopback senders only
};

bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions& out, std::string& error);
const char* ServerUsage();

} // namespace orvel::server
