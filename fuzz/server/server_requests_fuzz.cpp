// Hostile requests into the game server's handler: the input is a stream of frames; each REQUEST
// goes to a connection that has not logged in or to one of a logged-in player, as the input's
// first byte says; the player has joined the demo race, and a play tick follows each input. No
// request may crash the server. The handler runs on a recording transport
// with a real SQLite database (in memory) seeded with the demo content.
#include "fake_server.h"
#include "server_test_support.h"

#include "platform/log.h"
#include "server/content_loader.h"
#include "server/game_handler.h"

#include <cstdlib>

using namespace orvel;
using namespace orvel::server;

namespace {

constexpr net::ConnectionId kAnonymous = 1;
constexpr net::ConnectionId kPlayer = 2;

void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz set-up failed: %s\n", what);
        std::abort();
    }
}

struct Harness {
    std::unique_ptr<Storage> storage;
    testing::RecordingMailer mailer;
    std::unique_ptr<WorkerPool> pool;
    testing::FakeServer fake;
    std::unique_ptr<GameHandler> handler;

    Harness() {
        Log::SetStderr(false);
        Require(InitCredentials(), "libsodium");
        std::string error;
        storage = OpenSqliteStorage(":memory:", error);
        Require(storage != nullptr, "storage");
        Content content;
        Require(LoadContent(std::string(ORVEL_SOURCE_DIR) + "/content", content, error), "content");
        Require(storage->Seed(content), "seed");
        HandlerConfig config;
        config.hash_limits = HashLimits::Minimum();
        pool = std::make_unique<WorkerPool>(1, 64);
        handler = std::make_unique<GameHandler>(*storage, mailer, *pool, config);
        handler->Attach(fake);
        handler->OnConnected(kAnonymous, "OrvelGame", "127.0.0.1:1");
        handler->OnConnected(kPlayer, "OrvelGame", "127.0.0.1:2");
        // The player registers with the mailed code and logs in.
        Send(kPlayer, Request::EmailVerification, ParamTable().Set(Params::UserEmail, "fuzz@example.org"));
        fake.Drain(std::chrono::milliseconds(50), 1);
        Require(!mailer.messages().empty(), "verification mail");
        const std::string body = mailer.messages().back().body;
        const auto digits = body.find_first_of("0123456789");
        Require(digits != std::string::npos, "code in the mail");
        ParamTable reg;
        reg.Set(Params::User_Name, "Фаззер").Set(Params::UserEmail, "fuzz@example.org");
        reg.Set(Params::VerificationCode, std::atoi(body.c_str() + digits)).Set(Params::UserCity, "Тест");
        reg.Set(Params::User_Password, testing::kDigest);
        Send(kPlayer, Request::Registartion, reg);
        fake.Drain(std::chrono::milliseconds(50), 1);
        ParamTable login;
        login.Set(Params::User_Login, "fuzz@example.org").Set(Params::User_Password, testing::kDigest);
        login.Set(Params::User_Type, User_Type::User);
        Send(kPlayer, Request::Login, login);
        fake.Drain(std::chrono::milliseconds(50), 1);
        // Into the demo race, so play requests reach its world.
        Send(kPlayer, Request::JoinRace, ParamTable().Set(Params::RaceId, std::int64_t{1}));
        fake.TakeSent();
    }

    void Send(net::ConnectionId id, Request op, const ParamTable& params) {
        handler->OnRequest(id, wire::Request{static_cast<std::uint8_t>(op), false, params});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness h;
    if (size == 0) return 0;
    const net::ConnectionId id = (data[0] & 1) ? kPlayer : kAnonymous;
    wire::FrameDecoder decoder(64 * 1024);
    decoder.Feed(data + 1, size - 1);
    wire::Frame frame;
    int handled = 0;
    while (handled < 64 && decoder.Next(frame) == wire::FrameDecoder::Status::Ready) {
        if (auto* request = std::get_if<wire::Request>(&frame)) {
            h.handler->OnRequest(id, std::move(*request));
            ++handled;
        }
    }
    h.fake.Drain(std::chrono::milliseconds(0));
    h.handler->Tick(); // the play tick: zones, bosses, the commit and the held answers
    h.fake.TakeSent();
    return 0;
}
