// Server memory per idle connection: a whole-program run against the real orvel-server on
// loopback. Opens N connections that say HELLO and then only answer PINGs, and prints the
// server's resident memory before, with them open, and after they have left.
//   bench_idle_connections [N]   (default 2000; other arguments are ignored)
#include "server_process.h"
#include "server_test_support.h"
#include "test_client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace orvel;
using namespace orvel::server::testing;

int main(int argc, char** argv) {
    int n = 2000;
    if (argc > 1 && argv[1][0] != '-') n = std::max(1, std::atoi(argv[1]));
    ServerProcess server(ORVEL_BIN_DIR, SourceDir() + "/content");
    std::string error;
    const std::string count = std::to_string(n + 10);
    if (!server.Start(error, {}, {"--max-connections", count, "--max-connections-without-login", count,
                                  "--max-connections-per-address", count})) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = server.ResidentKiB();
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < n; ++i) {
        clients.push_back(std::make_unique<TestClient>());
        if (!clients.back()->Connect(server.port())) {
            std::fprintf(stderr, "connection %d failed\n", i);
            return 1;
        }
    }
    // At rest: a few keep-alive rounds pass; each client answers what it hears.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        for (auto& c : clients) c->Next(std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const long open = server.ResidentKiB();
    clients.clear();
    std::this_thread::sleep_for(std::chrono::seconds(6)); // past the memory trim
    const long after = server.ResidentKiB();
    std::printf("idle connections: %d\nserver resident before: %ld kB\nwith them open: %ld kB (%.2f kB per connection)\n"
                "after they left: %ld kB\n",
                n, before, open, static_cast<double>(open - before) / n, after);
    return 0;
}
