/*
 * Runs a real server on a loopback port and checks its protocol, limits, timeouts, threading and
 * logging through raw client sockets. The fixture holds the configuration, the recording handler
 * and the server; a test changes the configuration first, then starts the server, joins clients
 * and compares the frames they read with what the handler recorded. Network work and handler calls
 * run on other threads, so a frame seen by a client does not prove that the handler has been
 * called; the tests wait for the record before looking at it.
 */
#include "net_test_support.h"

#include "net/server.h"
#include "net/tcp_client_peer.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <future>

#include <algorithm>
#include <map>
#include <set>

namespace orvel::net {
namespace {

using test::RawClient;
using test::RecordingHandler;
using test::WaitUntil;

// Keeps the statuses a client peer reports; the rest is not looked at here.
struct StatusListener : PeerListener {
    void DebugReturn(DebugLevel, const std::string&) override {}
    void OnStatusChanged(StatusCode code) override { statuses.push_back(code); }
    void OnOperationResponse(const OperationResponse&) override {}
    void OnEvent(const EventData&) override {}
    std::vector<StatusCode> statuses;
};

class ServerTest : public ::testing::Test {
protected:
    // An ASSERT macro returns from the function it stands in, which is why the fixture's helpers
    // return void and hand results back through members.
    void StartServer() {
        // Port 0 lets the system pick a free port, so tests do not collide; clients ask
        // server->port() for the real one.
        config.listen = "127.0.0.1:0";
        std::string error;
        server = Server::Start(config, handler, error);
        ASSERT_NE(server, nullptr) << error;
    }
    // Connects, sends HELLO and expects WELCOME.
    void Join(RawClient& client) {
        client.SkipPings(); // a slow run may see keep-alives before the frame a test waits for
        ASSERT_TRUE(client.Connect(server->port()));
        ASSERT_TRUE(client.SendHello());
        ExpectFrame(client, wire::Welcome{});
    }
    static void ExpectFrame(RawClient& client, const wire::Frame& expected) {
        const auto frame = client.ReadFrame();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(*frame, expected);
    }
    // The BYE has to be the very next frame, so anything queued before it must be read first.
    static void ExpectBye(RawClient& client, wire::ByeReason reason) {
        ExpectFrame(client, wire::Bye{reason});
        EXPECT_TRUE(client.WaitClosed());
    }

    // Members are destroyed in reverse order: the server goes first, while the handler it calls is
    // still alive.
    ServerConfig config;
    RecordingHandler handler;
    std::unique_ptr<Server> server;
};

TEST_F(ServerTest, AClientJoinsSendsARequestIsPongedAndLeaves) {
    StartServer();
    RawClient client;
    Join(client);
    // WELCOME can arrive before OnConnected has been recorded, so the id is waited for rather than
    // read at once.
    const auto ids = handler.WaitConnected(1);
    ASSERT_EQ(ids.size(), 1u);
    const auto connected = handler.connected().front();
    EXPECT_EQ(connected.application, wire::kGameApplication);
    EXPECT_TRUE(connected.remote.starts_with("127.0.0.1:")) << connected.remote;
    EXPECT_EQ(server->connection_count(), 1u);

    wire::Request request{36, true, ParamTable().Set(58, 1.5f).Set(12, std::string("Race"))};
    ASSERT_TRUE(client.SendFrame(request));
    ASSERT_TRUE(client.SendFrame(wire::Ping{42}));
    ExpectFrame(client, wire::Pong{42});
    // The PONG says nothing about the handler's progress, so the request needs a wait of its own.
    ASSERT_TRUE(WaitUntil([&] { return handler.requests().size() == 1; }));
    EXPECT_EQ(handler.requests().front().first, ids[0]);
    EXPECT_EQ(handler.requests().front().second, request);

    server->Send(ids[0], wire::Event{7, ParamTable().Set(1, 5)});
    ExpectFrame(client, wire::Event{7, ParamTable().Set(1, 5)});

    ASSERT_TRUE(client.SendFrame(wire::Bye{wire::ByeReason::ClientLeaves}));
    EXPECT_TRUE(client.WaitClosed());
    ASSERT_TRUE(handler.WaitDisconnected(ids[0]));
    // Checked after the handler has heard of the disconnect, not right after the socket closed,
    // when the server might still be counting the connection.
    EXPECT_EQ(server->connection_count(), 0u);
    server.reset();
    EXPECT_EQ(handler.disconnected().size(), 1u); // once, not again when stopping
}

struct RejectCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    wire::ByeReason reason;
};

TEST_F(ServerTest, ABadFirstFrameGetsItsByeReasonAndIsNeverReported) {
    // A frame starts with a four-byte length, lowest byte first, that counts the type byte and the
    // payload. Zero leaves no room even for the type.
    std::vector<std::uint8_t> garbage_length = {0, 0, 0, 0};
    // Read lowest byte first this is 0x7fffffff, or 2,147,483,647 bytes. The refusal has to come
    // from the length alone, since only one more byte follows.
    std::vector<std::uint8_t> huge_length = {0xff, 0xff, 0xff, 0x7f, 0x01};
    // The length is correct here: one byte, the type itself. Only the type value is at fault.
    std::vector<std::uint8_t> unknown_type = {1, 0, 0, 0, 0x09};
    const RejectCase cases[] = {
        {"unknown application", test::Encode(wire::Hello{1, "Nobody"}), wire::ByeReason::UnknownApplication},
        {"unsupported version", test::Encode(wire::Hello{2, wire::kGameApplication}), wire::ByeReason::UnsupportedVersion},
        {"PING before HELLO", test::Encode(wire::Ping{1}), wire::ByeReason::ProtocolError},
        {"REQUEST before HELLO", test::Encode(wire::Request{1, false, {}}), wire::ByeReason::ProtocolError},
        {"length 0", garbage_length, wire::ByeReason::ProtocolError},
        {"length above the limit", huge_length, wire::ByeReason::ProtocolError},
        {"unknown type", unknown_type, wire::ByeReason::ProtocolError},
    };
    StartServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client;
        ASSERT_TRUE(client.Connect(server->port()));
        ASSERT_TRUE(client.Send(c.bytes));
        ExpectBye(client, c.reason);
    }
    // All cases share one server, so these two checks cover every rejected client together.
    EXPECT_TRUE(handler.connected().empty());
    EXPECT_TRUE(handler.disconnected().empty());
}

TEST_F(ServerTest, AMalformedFrameOrAFloodEndsOnlyThatClient) {
    // Small enough for the PING flood to pass: 200,000 PINGs of 9 bytes ask for about 1.8 MB of
    // PONGs, and the client reads none of them while it sends.
    config.max_outbound_bytes = 4096;
    StartServer();
    RawClient good;
    Join(good);

    struct Case {
        const char* name;
        // The results of the sends are ignored on purpose: the server may close the connection in
        // the middle of the flood, and the send then fails.
        std::function<void(RawClient&)> misbehave;
    };
    const Case cases[] = {
        {"a table that points past the end",
         [](RawClient& c) { c.Send({8, 0, 0, 0, 0x03, 36, 0, 1, 0, 58, 0x03, 0}); }},
        {"a REQUEST with unknown flag bits", [](RawClient& c) { c.Send({5, 0, 0, 0, 0x03, 36, 0x02, 0, 0}); }},
        {"a server-only frame", [](RawClient& c) { c.SendFrame(wire::Welcome{}); }},
        {"PINGs never read back",
         [](RawClient& c) {
             std::vector<std::uint8_t> flood;
             for (std::uint32_t i = 0; i < 200000; ++i) wire::EncodeFrame(wire::Ping{i}, flood);
             c.Send(flood); // the PONGs pile up on the server until it drops the client
         }},
    };
    // Starts at 1 for the good client. The first bad one is therefore the second report, and
    // back() is its id, because the recorded list only grows.
    std::size_t reported = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient bad;
        Join(bad);
        const ConnectionId bad_id = handler.WaitConnected(++reported).back();
        c.misbehave(bad);
        // Looks only at the close and skips whatever comes before it, since the flooding client
        // has unread PONGs in front of the end.
        EXPECT_TRUE(bad.WaitClosed());
        ASSERT_TRUE(handler.WaitDisconnected(bad_id));

        // The good client must still be served after each case, not just at the end.
        ASSERT_TRUE(good.SendFrame(wire::Ping{7}));
        ExpectFrame(good, wire::Pong{7});
    }
    EXPECT_EQ(handler.disconnected().size(), std::size(cases));
    EXPECT_EQ(server->connection_count(), 1u);
}

TEST_F(ServerTest, AMalformedFrameIsAnsweredWithBye3) {
    StartServer();
    RawClient client;
    Join(client);
    // Length 2 covers the type 0x08 and the reason 0x09. The frame is complete, so the server has
    // to object to the value and not to the framing.
    ASSERT_TRUE(client.Send({2, 0, 0, 0, 0x08, 0x09})); // BYE with an unknown reason
    ExpectBye(client, wire::ByeReason::ProtocolError);
}

TEST_F(ServerTest, AHelloSplitIntoSingleBytesIsAccepted) {
    StartServer();
    RawClient client;
    ASSERT_TRUE(client.Connect(server->port()));
    const auto hello = test::Encode(wire::Hello{1, wire::kDroneApplication});
    for (const std::uint8_t b : hello) {
        ASSERT_TRUE(client.Send({b}));
        // The pause makes it likely that each byte reaches the server in a read of its own, so the
        // decoder has to put the frame together across reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // OrvelDrone is not in the default list: the whole HELLO was read and judged.
    ExpectBye(client, wire::ByeReason::UnknownApplication);

    RawClient game;
    ASSERT_TRUE(game.Connect(server->port()));
    // Without the pause the bytes may arrive in groups, which tries other split points on the way
    // to a WELCOME.
    for (const std::uint8_t b : test::Encode(wire::Hello{1, wire::kGameApplication})) ASSERT_TRUE(game.Send({b}));
    ExpectFrame(game, wire::Welcome{});
}

TEST_F(ServerTest, TheConnectionLimitTurnsAwayTheNextClientWithBye2) {
    config.max_connections = 1;
    StartServer();
    RawClient first;
    Join(first);
    RawClient second;
    ASSERT_TRUE(second.Connect(server->port()));
    ASSERT_TRUE(second.SendHello());
    ExpectBye(second, wire::ByeReason::UserLimit);

    ASSERT_TRUE(first.SendFrame(wire::Bye{}));
    ASSERT_TRUE(first.WaitClosed());
    // The client can see its socket close before the server has dropped the connection from its
    // count. Without this wait the third client could still meet the limit.
    ASSERT_TRUE(WaitUntil([&] { return server->connection_count() == 0; }));
    RawClient third;
    Join(third);
}

TEST_F(ServerTest, AClientThatDoesNotReadIsDroppedAndOthersCarryOn) {
    config.max_outbound_bytes = 256 * 1024;
    config.close_timeout_seconds = 0.3; // the BYE cannot reach a client that does not read
    StartServer();
    RawClient reader;
    Join(reader);
    RawClient sleeper;
    // The small receive buffer fills quickly, so data soon backs up into the server's own queue,
    // which is what the limit measures.
    ASSERT_TRUE(sleeper.Connect(server->port(), 4096));
    ASSERT_TRUE(sleeper.SendHello());
    const auto ids = handler.WaitConnected(2);
    ASSERT_EQ(ids.size(), 2u);
    // The reader had its WELCOME before this client connected, so the second report is the
    // sleeper's.
    const ConnectionId sleeper_id = ids[1];

    const ParamTable big = ParamTable().Set(1, Bytes(60000, 0xab));
    // Five events of 60,000 bytes already exceed the 262,144 allowed; the rest make up for what
    // the system's socket buffers swallow. The 400 rounds, about 24 MB, only bound the loop, which
    // stops once the drop is recorded.
    for (int i = 0; i < 400 && handler.disconnected().empty(); ++i) server->Send(sleeper_id, wire::Event{1, big});
    ASSERT_TRUE(handler.WaitDisconnected(sleeper_id));
    EXPECT_EQ(handler.disconnected(), std::vector<ConnectionId>{sleeper_id});

    ASSERT_TRUE(reader.SendFrame(wire::Ping{9}));
    ExpectFrame(reader, wire::Pong{9});
    EXPECT_EQ(server->connection_count(), 1u);
}

TEST_F(ServerTest, AClientWithTooManyRequestsWaitingForTheHandlerIsDroppedWithBye3) {
    config.max_pending_requests = 8;
    // A shared_future can be copied, which std::function requires of what it holds. If an
    // assertion ends the test early, destroying the promise also wakes the waiting handler, and
    // that happens before the fixture stops the server.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    handler.on_connected = [released](ConnectionId) { released.wait(); }; // the handler is busy
    StartServer();
    RawClient flooder;
    Join(flooder);
    // The handler is stuck in OnConnected, so no request is taken off the queue: eight fit and the
    // ninth goes over.
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(flooder.SendFrame(wire::Request{4, false, {}}));
    // Read before the release, which shows that the limit is enforced while the handler is still
    // blocked.
    ExpectBye(flooder, wire::ByeReason::ProtocolError);
    release.set_value();
    const auto ids = handler.WaitConnected(1);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(handler.WaitDisconnected(ids[0]));
    // An upper bound and not an exact count: the test leaves open how many of the queued requests
    // are still delivered after the drop.
    EXPECT_LE(handler.requests().size(), 8u) << "the request past the limit never reaches the handler";
}

TEST_F(ServerTest, ASilentClientIsDroppedBeforeAndAfterHello) {
    config.silence_timeout_seconds = 0.3;
    StartServer();
    RawClient quiet;
    ASSERT_TRUE(quiet.Connect(server->port()));
    RawClient joined;
    Join(joined);
    EXPECT_TRUE(quiet.WaitClosed());
    EXPECT_TRUE(joined.WaitClosed());
    // Only the joined client was ever reported, so the first id is its own.
    ASSERT_TRUE(handler.WaitDisconnected(handler.WaitConnected(1).front()));
}

TEST_F(ServerTest, AClientThatHearsNothingElseGetsPingsAndOneThatOnlySendsStaysPastTheSilenceLimit) {
    config.ping_interval_seconds = 0.05;
    // Long enough that the raw client, which sends nothing after HELLO, is not dropped while the
    // PING is awaited.
    config.silence_timeout_seconds = 60;
    StartServer();
    RawClient client;
    // Joined by hand, because Join turns on skipping of PINGs and the PING is what this client has
    // to see.
    ASSERT_TRUE(client.Connect(server->port()));
    ASSERT_TRUE(client.SendHello());
    ExpectFrame(client, wire::Welcome{});
    const auto ping = client.ReadFrame();
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(wire::TypeOf(*ping), wire::FrameType::Ping);

    // The client's side of a position stream: requests that are never answered, so the client
    // never PINGs itself and hears only what the server volunteers.
    ClientOptions options;
    // The peer gives up after 0.3 s without hearing anything, and its own PING interval is far too
    // long to bring in a PONG. Only PINGs from the server can keep it connected.
    options.silence_timeout_seconds = 0.3;
    options.ping_interval_seconds = 60;
    StatusListener listener;
    auto peer = CreateTcpClientPeer(listener, options);
    ASSERT_TRUE(peer->Connect("127.0.0.1:" + std::to_string(server->port()), wire::kGameApplication));
    ASSERT_TRUE(WaitUntil([&] {
        peer->Service();
        return peer->State() == PeerState::Connected;
    }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200); // four silence limits
    while (std::chrono::steady_clock::now() < until) {
        // A request every 20 ms means the server constantly hears from this peer, and it must
        // still send PINGs: what counts is how long it has sent nothing itself.
        ASSERT_TRUE(peer->OpCustom(36, ParamTable().Set(58, 1.5f), false));
        peer->Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(peer->State(), PeerState::Connected);
    // A single Connect status rules out a drop that the final state alone might not show.
    EXPECT_EQ(listener.statuses, std::vector<StatusCode>{StatusCode::Connect});
}

TEST_F(ServerTest, ASocketWithoutACompleteHelloIsClosedAtItsDeadlineAndTheirNumberIsBounded) {
    config.silence_timeout_seconds = 60; // the trickled bytes would keep resetting it anyway
    config.hello_timeout_seconds = 0.3;
    StartServer();
    RawClient joined;
    Join(joined);
    RawClient slow;
    ASSERT_TRUE(slow.Connect(server->port()));
    const auto hello = test::Encode(wire::Hello{1, wire::kGameApplication});
    // Three bytes end inside the four-byte length, so the server cannot yet tell how long the
    // frame will be.
    ASSERT_TRUE(slow.Send({hello.begin(), hello.begin() + 3}));
    EXPECT_TRUE(slow.WaitClosed());
    // This client joined before the slow one connected, so its own 0.3 s have passed by now. A
    // PONG shows that the deadline no longer applies to it.
    ASSERT_TRUE(joined.SendFrame(wire::Ping{5})) << "the deadline ends with HELLO";
    ExpectFrame(joined, wire::Pong{5});
    // The slow socket never finished HELLO, so its end must not be reported either.
    EXPECT_TRUE(handler.disconnected().empty());
}

TEST_F(ServerTest, SocketsBeyondTheLimitThatHaveNotSaidHelloAreClosedAtOnce) {
    config.max_connections = 2;
    config.silence_timeout_seconds = 60;
    config.hello_timeout_seconds = 60;
    StartServer();
    RawClient quiet[2];
    for (auto& q : quiet) ASSERT_TRUE(q.Connect(server->port()));
    RawClient extra;
    // Two sockets already wait, as many as the connection limit, so the third is closed without
    // being given time to speak.
    ASSERT_TRUE(extra.Connect(server->port()));
    EXPECT_TRUE(extra.WaitClosed());
    // The waiting ones are still there, and one that says HELLO makes room for a new socket.
    ASSERT_TRUE(quiet[0].SendHello());
    ExpectFrame(quiet[0], wire::Welcome{});
    RawClient next;
    // After quiet[0] has joined, one socket waits and one is connected. The new one fills the
    // second waiting place and then, with its HELLO, the second connection.
    Join(next);
}

TEST_F(ServerTest, CloseSendsTheReasonAndStoppingSendsBye1ToEveryone) {
    config.close_timeout_seconds = 0.2; // the clients below read only after the server has stopped
    StartServer();
    RawClient a;
    Join(a);
    RawClient b;
    Join(b);
    RawClient c;
    Join(c);
    const auto ids = handler.WaitConnected(3);
    server->Send(ids[0], wire::Response{5, -1, "no", {}});
    // What was queued before Close must still go out ahead of the BYE, while the event sent after
    // it must not appear. The client therefore reads exactly the response and then the BYE.
    server->Close(ids[0], wire::ByeReason::ProtocolError);
    server->Send(ids[0], wire::Event{1, {}}); // after Close: dropped
    ExpectFrame(a, wire::Response{5, -1, "no", {}});
    ExpectBye(a, wire::ByeReason::ProtocolError);
    ASSERT_TRUE(handler.WaitDisconnected(ids[0]));

    // Destroying the server stops it. Clients b and c read only afterwards, from what their
    // sockets have already received, so the BYE must have been written before the sockets were
    // closed.
    server.reset();
    ExpectBye(b, wire::ByeReason::ServerCloses);
    ExpectBye(c, wire::ByeReason::ServerCloses);
    const auto gone = handler.disconnected();
    // The sets show that the right connections were reported and the size that none was reported
    // twice.
    EXPECT_EQ(std::set<ConnectionId>(gone.begin(), gone.end()), std::set<ConnectionId>(ids.begin(), ids.end()));
    EXPECT_EQ(gone.size(), 3u);
}

TEST_F(ServerTest, HandlerCallsAndPostRunOnOneThreadThatIsNotTheCaller) {
    // Several network threads give the handler calls a chance to land on different threads if they
    // were not gathered onto one.
    config.network_threads = 4;
    StartServer();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        Join(*clients.back());
        ASSERT_TRUE(clients.back()->SendFrame(wire::Request{1, false, {}}));
    }
    // The task refers to this local variable, so the test has to wait for it before going on.
    std::atomic<bool> posted{false};
    server->Post([&] {
        handler.NoteThread();
        posted = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return posted && handler.requests().size() == 6; }));
    // Destroying the clients closes their sockets without a BYE, and that must be reported as a
    // disconnect too.
    clients.clear();
    ASSERT_TRUE(WaitUntil([&] { return handler.disconnected().size() == 6; }));
    const auto threads = handler.threads();
    // Six connects, six requests, six disconnects and the posted task make 19 entries. The count
    // shows that no call is missing before the ids are compared.
    EXPECT_EQ(threads.size(), 6u + 6u + 6u + 1u);
    EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 1u);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST_F(ServerTest, PipelinedRequestsAndBurstsOfAnswersKeepTheirOrderOnEveryConnection) {
    config.network_threads = 4;
    StartServer();
    constexpr int kClients = 8, kFrames = 200;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        Join(*clients.back());
    }
    // Each Join finishes before the next begins, so ids[i] is taken to belong to clients[i]. The
    // closing and reading loops below rely on that match.
    const auto ids = handler.WaitConnected(kClients);
    // The frame number is the outer loop, so the eight connections take turns and their requests
    // overlap on the network threads.
    for (int n = 0; n < kFrames; ++n)
        for (auto& c : clients) ASSERT_TRUE(c->SendFrame(wire::Request{3, false, ParamTable().Set(1, n)}));
    ASSERT_TRUE(WaitUntil([&] { return handler.requests().size() == std::size_t{kClients} * kFrames; }));
    std::map<ConnectionId, std::vector<std::int32_t>> seen;
    // Requests are sorted by connection, since no order is promised between connections. A missing
    // parameter becomes -1, which matches no frame number.
    for (const auto& [id, request] : handler.requests()) seen[id].push_back(request.params.Get<std::int32_t>(1).value_or(-1));
    for (const ConnectionId id : ids) {
        ASSERT_EQ(seen[id].size(), std::size_t{kFrames});
        for (int n = 0; n < kFrames; ++n) ASSERT_EQ(seen[id][static_cast<std::size_t>(n)], n) << "connection " << id;
    }
    // Answers from another thread, interleaved over the connections; every other one is closed right
    // after its last answer, and what is sent after the close is dropped.
    for (int n = 0; n < kFrames; ++n)
        for (const ConnectionId id : ids) server->Send(id, wire::Response{3, 0, "", ParamTable().Set(1, n)});
    // These connections are closed while up to 200 answers may still be queued, and all of them
    // have to arrive before the BYE.
    for (std::size_t i = 0; i < ids.size(); i += 2) {
        server->Close(ids[i], wire::ByeReason::ProtocolError);
        server->Send(ids[i], wire::Event{1, {}});
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        for (int n = 0; n < kFrames; ++n) {
            const auto frame = clients[i]->ReadFrame();
            ASSERT_TRUE(frame.has_value()) << "client " << i << " frame " << n;
            ASSERT_EQ(*frame, (wire::Frame{wire::Response{3, 0, "", ParamTable().Set(1, n)}})) << "client " << i;
        }
        // Even clients must find the BYE right after answer 199; an event sent after the close
        // would show up here instead.
        if (i % 2 == 0) ExpectBye(*clients[i], wire::ByeReason::ProtocolError);
    }
}

TEST_F(ServerTest, ConnectionIdsAreNotReused) {
    StartServer();
    std::set<ConnectionId> seen;
    for (int i = 0; i < 5; ++i) {
        RawClient c;
        Join(c);
        // Earlier clients stay in the record after they leave, so round i waits for i + 1 reports
        // and takes the last.
        const auto ids = handler.WaitConnected(static_cast<std::size_t>(i) + 1);
        // insert reports false when the id is already in the set, so a reused id fails here.
        EXPECT_TRUE(seen.insert(ids.back()).second);
    }
    server->Send(*seen.begin(), wire::Event{}); // a closed id: ignored
}

TEST(ServerStartTest, RefusesWhatItCannotListenOn) {
    RecordingHandler handler;
    std::string error;
    ServerConfig bad_address;
    // There is no port in this address, so it must be refused before anything is opened.
    bad_address.listen = "127.0.0.1";
    EXPECT_EQ(Server::Start(bad_address, handler, error), nullptr);
    EXPECT_NE(error.find("listen address"), std::string::npos) << error;

    ServerConfig first;
    first.listen = "127.0.0.1:0";
    // Has to stay alive until the next case is done, because it is what occupies the port.
    auto running = Server::Start(first, handler, error);
    ASSERT_NE(running, nullptr) << error;
    ServerConfig same_port;
    same_port.listen = "127.0.0.1:" + std::to_string(running->port());
    // Cleared between cases so that an old message cannot satisfy the next check.
    error.clear();
    EXPECT_EQ(Server::Start(same_port, handler, error), nullptr);
    EXPECT_FALSE(error.empty());

    ServerConfig missing_key;
    missing_key.listen = "127.0.0.1:0";
    missing_key.tls_cert_file = "/nonexistent/cert.pem";
    missing_key.tls_key_file = "/nonexistent/key.pem";
    error.clear();
    EXPECT_EQ(Server::Start(missing_key, handler, error), nullptr);
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
}

TEST_F(ServerTest, TlsConnectionsCarryTheSameFramesAndPlainClientsFailTheHandshake) {
    test::TempDir dir;
    const auto cert = test::MakeSelfSignedCertificate(dir.path());
    ASSERT_TRUE(cert.has_value());
    config.tls_cert_file = cert->cert_file;
    config.tls_key_file = cert->key_file;
    StartServer();

    RawClient tls;
    ASSERT_TRUE(tls.Connect(server->port()));
    // A self-signed certificate is its own issuer, so the same file serves as the client's list of
    // accepted authorities.
    ASSERT_TRUE(tls.StartTls(cert->cert_file));
    ASSERT_TRUE(tls.SendHello());
    ExpectFrame(tls, wire::Welcome{});
    ASSERT_TRUE(tls.SendFrame(wire::Ping{3}));
    ExpectFrame(tls, wire::Pong{3});

    RawClient plain;
    ASSERT_TRUE(plain.Connect(server->port()));
    ASSERT_TRUE(plain.SendHello());
    // The server expects a TLS handshake and gets a HELLO frame instead. No frame may come back,
    // whether the connection ends or other bytes arrive that do not form one.
    EXPECT_FALSE(plain.ReadFrame().has_value());
    // The TLS client is the only one the handler may hear of.
    EXPECT_EQ(handler.WaitConnected(1).size(), 1u);
}

} // namespace
} // namespace orvel::net

// [SECTION] limits against strangers

namespace orvel::net {
namespace {

TEST_F(ServerTest, AClientNotLoggedInThatPingsAndNeverReadsIsDroppedAtTheSmallOutboundLimit) {
    config.max_outbound_bytes_without_login = 64 * 1024; // counted as the memory the queue holds
    config.close_timeout_seconds = 0.3;
    config.silence_timeout_seconds = 60;
    StartServer();
    RawClient sleeper;
    // No one calls SetLoggedIn in this test, so the smaller of the two outbound limits applies.
    ASSERT_TRUE(sleeper.Connect(server->port(), 4096));
    ASSERT_TRUE(sleeper.SendHello());
    const auto ids = handler.WaitConnected(1);
    ASSERT_EQ(ids.size(), 1u);
    // PINGs until it is dropped: each PONG would otherwise take a heap block of its own while
    // the limit counted its 9 bytes, some 50 MB before an 8 MB limit is reached.
    std::vector<std::uint8_t> pings;
    for (int i = 0; i < 1000; ++i) {
        const auto one = test::Encode(wire::Ping{static_cast<std::uint32_t>(i)});
        pings.insert(pings.end(), one.begin(), one.end());
    }
    // Taken after the PING batch is built, so the batch is not counted as growth.
    const auto before = test::HeapInUse();
    std::size_t peak = before;
    // A batch is 1,000 PINGs of 9 bytes, so 3,000 rounds send at most 27 MB. The heap is sampled
    // after each batch, because the queue may be freed as soon as the client is dropped.
    for (int i = 0; i < 3000 && handler.disconnected().empty(); ++i) {
        if (!sleeper.Send(pings)) break; // dropped
        peak = std::max(peak, test::HeapInUse());
    }
    EXPECT_TRUE(handler.WaitDisconnected(ids[0]));
    // The peak starts at the first reading and never falls below it, so the subtraction cannot
    // wrap around. The bound is 4 MiB, well above the 64 KiB limit but far below what one block
    // per PONG would take.
    EXPECT_LT(peak - before, 4u << 20) << "the queue held " << (peak - before) / 1024 << " kB";
}

TEST_F(ServerTest, ALargeFrameLeavesNoBufferBehindOnItsConnection) {
    config.silence_timeout_seconds = 60;
    StartServer();
    constexpr int kClients = 24;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        Join(*clients.back());
    }
    const auto big = test::Encode(wire::Request{4, false, ParamTable().Set(1, Bytes(1'000'000, 0x5a))});
    // Read once all clients have joined and the big frame is encoded, so the memory for both is
    // already included.
    const auto before = test::HeapInUse();
    for (auto& c : clients) ASSERT_TRUE(c->Send(big));
    ASSERT_TRUE(WaitUntil([&] { return handler.requests().size() == kClients; }));
    // The requests the handler keeps are counted; what the connections kept besides is not.
    for (auto& c : clients) { // each connection has read its frame and gone back to rest
        // Frames on a connection are handled in order, so the PONG shows that the big frame before
        // it is finished with.
        ASSERT_TRUE(c->SendFrame(wire::Ping{1}));
        ExpectFrame(*c, wire::Pong{1});
    }
    const std::size_t kept_by_handler = kClients * big.size();
    const auto after = test::HeapInUse();
    // The 8 MiB of slack covers small allocations. If 24 connections each kept a buffer of about 1
    // MB, that would be some 24 MB and well past it.
    EXPECT_LT(after, before + kept_by_handler + 8u * 1024 * 1024)
        << "each connection would keep its 1 MB read buffer: " << (after - before) / 1024 << " kB more";
}

TEST_F(ServerTest, AConnectionThatDoesNotLogInInTimeIsClosedAndOneLoggedInStays) {
    config.login_timeout_seconds = 0.3;
    config.silence_timeout_seconds = 60;
    StartServer();
    RawClient idle, player;
    Join(idle);
    Join(player);
    const auto ids = handler.WaitConnected(2);
    ASSERT_EQ(ids.size(), 2u);
    // Has to happen within 0.3 s of the player joining, or its own deadline would close it.
    server->SetLoggedIn(ids[1], true);
    ExpectBye(idle, wire::ByeReason::ProtocolError);
    // The idle client has just run out of time and the player is about the same age, so an answer
    // shows that logging in lifted the deadline.
    ASSERT_TRUE(player.SendFrame(wire::Ping{7}));
    ExpectFrame(player, wire::Pong{7});
    // Logged out again, it has a new deadline.
    server->SetLoggedIn(ids[1], false);
    ExpectBye(player, wire::ByeReason::ProtocolError);
}

TEST_F(ServerTest, ConnectionsWithoutLoginAndFromOneAddressLeaveRoomForOthers) {
    config.max_connections = 4;
    config.max_connections_without_login = 2;
    config.max_connections_per_address = 3;
    config.silence_timeout_seconds = 60;
    config.hello_timeout_seconds = 60;
    StartServer();
    // Two not logged in take their share; a third is turned away with BYE 2 ...
    RawClient a, b, c;
    Join(a);
    Join(b);
    // Not done with Join, because this client gets a BYE where Join expects a WELCOME.
    ASSERT_TRUE(c.Connect(server->port()));
    ASSERT_TRUE(c.SendHello());
    ExpectBye(c, wire::ByeReason::UserLimit);
    // ... until one of them logs in.
    const auto ids = handler.WaitConnected(2);
    ASSERT_EQ(ids.size(), 2u);
    server->SetLoggedIn(ids[0], true);
    // Each attempt uses a fresh socket, which is closed when the lambda returns. Repeating allows
    // for the login taking effect, and refused sockets being released, a little later.
    ASSERT_TRUE(WaitUntil([&] {
        RawClient probe;
        if (!probe.Connect(server->port()) || !probe.SendHello()) return false;
        const auto f = probe.ReadFrame();
        if (f && *f == wire::Frame{wire::Welcome{}}) {
            probe.Close();
            return true;
        }
        return false;
    }));
    // One address holds three sockets at most; another address still gets in.
    ASSERT_TRUE(WaitUntil([&] { return server->connection_count() == 2; }));
    RawClient quiet;
    ASSERT_TRUE(quiet.Connect(server->port()));
    RawClient over;
    ASSERT_TRUE(over.Connect(server->port()));
    EXPECT_TRUE(over.WaitClosed()) << "a fourth socket from 127.0.0.1";
    RawClient other;
    other.SkipPings();
    // By now a is logged in and b is not, so this client is the second without a login and the
    // third connection: both limits have room, and only the address made the difference.
    ASSERT_TRUE(other.Connect(server->port(), 0, "127.0.0.2"));
    ASSERT_TRUE(other.SendHello());
    ExpectFrame(other, wire::Welcome{});
}

TEST_F(ServerTest, RepeatedRefusalsAreLoggedOncePerIntervalWithACount) {
    config.max_connections = 1;
    config.silence_timeout_seconds = 60;
    config.hello_timeout_seconds = 60;
    config.log_interval_seconds = 0.5;
    Log::SetMainThread();
    std::vector<std::string> lines;
    // Subscribed before the server starts, so no line is missed. The vector has no lock: the test
    // relies on lines being handed over inside DeliverPending, on this thread.
    const auto sub = Log::Subscribe([&](const LogLine& l) {
        if (l.text.find("waiting for HELLO") != std::string::npos) lines.push_back(l.text);
    });
    StartServer();
    RawClient waiting;
    // This one silent socket takes the only waiting place, so each later one is refused for the
    // same reason.
    ASSERT_TRUE(waiting.Connect(server->port()));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        RawClient knock;
        ASSERT_TRUE(knock.Connect(server->port()));
        EXPECT_TRUE(knock.WaitClosed());
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // past the interval: the count follows
    // A suppressed count is reported with a later refusal, so one more is needed after the
    // interval has passed.
    RawClient last;
    ASSERT_TRUE(last.Connect(server->port()));
    EXPECT_TRUE(last.WaitClosed());
    ASSERT_TRUE(WaitUntil([&] {
        Log::DeliverPending();
        return lines.size() >= 2;
    }));
    // The callback refers to the local vector, so it is removed before the vector goes away.
    Log::Unsubscribe(sub);
    // The allowance grows with the time the loop took. If it took 1.2 s, 1.2 / 0.5 is cut to 2,
    // and 2 is added for the first line and the one after the pause, giving 4.
    EXPECT_LE(lines.size(), static_cast<std::size_t>(elapsed / 0.5) + 2) << "one line per interval, not 201";
    EXPECT_NE(lines.back().find("more like it"), std::string::npos) << lines.back();
}

TEST_F(ServerTest, AFrameTrickledInIsCutOffAtItsDeadline) {
    config.frame_timeout_seconds = 0.3;
    config.silence_timeout_seconds = 60; // each byte would reset it
    StartServer();
    RawClient trickler;
    Join(trickler);
    const auto frame = test::Encode(wire::Request{4, false, ParamTable().Set(1, std::string(40, 'x'))});
    // At 50 ms a byte the 0.3 s run out after about six bytes, and 20 bytes would take a full
    // second. The last byte is never sent, so the frame cannot complete.
    for (std::size_t i = 0; i + 1 < frame.size() && i < 20; ++i) {
        // A failed send means the server has already closed the connection, which is the result
        // wanted.
        if (!trickler.Send({frame[i]})) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ExpectBye(trickler, wire::ByeReason::ProtocolError);
    // Whole frames sent slowly, one at a time, are fine.
    RawClient slow;
    Join(slow);
    for (int i = 0; i < 3; ++i) {
        // Three pauses of 200 ms add up to twice the frame limit, so the deadline must run only
        // while a frame is incomplete and not over the gaps between frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(slow.SendFrame(wire::Ping{static_cast<std::uint32_t>(i)}));
        ExpectFrame(slow, wire::Pong{static_cast<std::uint32_t>(i)});
    }
}

} // namespace
} // namespace orvel::net
