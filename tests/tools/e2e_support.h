// Shared steps of the tools' end-to-end tests: an account registered through the test server's
// mail outbox, frames paced by the wall clock until a condition holds, and a headless client
// fixture on the real messaging client against a real server. Test-only.
#pragma once

#include "content/client_scenes.h"
#include "net/tcp_client_peer.h"
#include "protocol/codes.h"
#include "server_process.h"
#include "session/client_fixture.h"
#include "test_accounts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace orvel::test {

inline void SignUp(server::testing::ServerProcess& server, const std::string& email, const std::string& password) {
    std::string error;
    ASSERT_TRUE(server::testing::RegisterAccount(server, email, password, "Сидоров Сидор Сидорович", error, "Тула"))
        << error;
}

// Calls frame() (one engine frame) every 10 ms until done() or the timeout; whether done() held.
template <class Frame, class Done>
bool RunUntil(Frame frame, Done done, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A headless client with the client's scenes whose real messaging client talks to a real server.
class ServerClientFixture : public ClientFixture {
protected:
    // Starts the server on a free loopback port and points the client at it.
    void StartServer() {
        server_ = std::make_unique<server::testing::ServerProcess>(ORVEL_BIN_DIR,
                                                                   std::string(ORVEL_SOURCE_DIR) + "/content");
        std::string error;
        ASSERT_TRUE(server_->Start(error)) << error;
        services.config.Main_Host = "127.0.0.1:" + std::to_string(server_->port());
        services.create_peer = [](net::PeerListener& listener) { return net::CreateTcpClientPeer(listener); };
        content::RegisterClientScenes(engine);
    }
    // Frames of 1/30 s paced by the wall clock, until done() or the timeout.
    template <class F>
    bool RunUntil(F done, std::chrono::seconds timeout) {
        return test::RunUntil([this] { Frames(1); }, done, timeout);
    }

    std::unique_ptr<server::testing::ServerProcess> server_;
};

} // namespace orvel::test
