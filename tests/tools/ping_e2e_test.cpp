// [Tools][PingLogger][EndToEnd] the "PingGPS" scene on the real messaging client, with real ICMP
// echoes to 127.0.0.1, against the real server; the samples come back out of orvel-server export.
#include "platform/ping.h"
#include "server_process.h"
#include "session/options.h"
#include "support/child_process.h"
#include "e2e_support.h"
#include "tools/ping_gps.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace orvel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEmail = "operator@example.org";
constexpr const char* kPassword = "Пинг-2024";

class PingEndToEnd : public ServerClientFixture {
protected:
    void SetUp() override {
        // Real echoes need a datagram ICMP socket or a raw one (root); say so when neither opens.
        icmp_ = MakeIcmpPingService(2000);
        auto probe = icmp_->Start("127.0.0.1");
        for (int i = 0; i < 300 && !probe->IsDone(); ++i) std::this_thread::sleep_for(10ms);
        if (probe->TimeMs() < 0) GTEST_SKIP() << "ICMP echo is not permitted here: " << probe->Error();

        StartServer();
        if (HasFatalFailure()) return;
        SignUp(*server_, kEmail, kPassword);
        if (HasFatalFailure()) return;
        services.ping = icmp_.get();
        location.SetStartStatus(LocationStatus::Running);
        location.SetFix(55.7312f, 37.6035f);
        preferences.SetString("User_Login", kEmail);
        credentials.Store("User_Password", session::Options::GetStringHash(kPassword));
    }

    std::unique_ptr<PingService> icmp_;
};

TEST_F(PingEndToEnd, RealEchoesWithPositionsAreStoredAndExportAsCsv) {
    engine.Scenes().LoadScene(tools::kPingScene);
    ASSERT_TRUE(RunUntil([&] { return Logged("Connect to photon Succes"); }, 10s)) << server_->Log();
    // The saved login goes out on connect; the operator is chosen once it has been accepted.
    ASSERT_TRUE(RunUntil([&] { return server_->Log().find("login operator@example.org") != std::string::npos; }, 10s));
    tools::PingGPSManager* manager = tools::PingGPSManager::Inst.Get();
    ASSERT_NE(manager, nullptr);
    manager->BU_Select_User(3);
    ASSERT_TRUE(RunUntil([&] { return Logged("Start Ping"); }, 10s)) << server_->Log();
    int finished = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            finished = static_cast<int>(std::count_if(log.begin(), log.end(), [](const std::string& line) {
                return line.rfind("ping finished with time ", 0) == 0;
            }));
            return finished >= 3;
        },
        15s));
    Frames(3); // the last request goes out
    engine.Quit();
    Frames(1);
    server_->Stop();

    ChildProcess exporter;
    const std::string csv = (server_->dir() / "pings.csv").string();
    std::string error;
    ASSERT_TRUE(exporter.Start({std::string(ORVEL_BIN_DIR) + "/orvel-server", "export", "--db",
                                (server_->dir() / "server.db").string(), "--what", "pings"},
                               csv, error))
        << error;
    ASSERT_EQ(exporter.Wait(20s), 0);
    std::istringstream lines(ReadTextFile(csv));
    std::string line;
    int rows = 0;
    bool header = false;
    while (std::getline(lines, line)) {
        if (line.rfind("email,operator,latitude,longitude,ping_ms", 0) == 0) header = true;
        if (line.rfind(std::string(kEmail) + ",3,55.7312", 0) == 0 && line.find(",37.6035") != std::string::npos) ++rows;
    }
    EXPECT_TRUE(header) << ReadTextFile(csv);
    EXPECT_GE(rows, 3) << ReadTextFile(csv);
}

} // namespace
} // namespace orvel::test
