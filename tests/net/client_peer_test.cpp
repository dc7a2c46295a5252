/*
 * Runs the TCP client peer over loopback sockets, against either the real Server or a scripted
 * listener that sends exact bytes. The peer reports through RecordingListener, which collects
 * statuses, responses and events, and its callbacks may come only from Service(), so the tests
 * poll Service until an expected record appears. Most tests then compare the complete list of
 * statuses up to Disconnect. Options and server settings have to be in place before the peer or
 * the server is created.
 */
#include "net_test_support.h"

#include "net/server.h"
#include "net/tcp_client_peer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvel::net {
namespace {

using test::RawClient;
using test::RecordingHandler;
using test::WaitUntil;
using S = StatusCode;

// Records every callback and checks that each one runs inside Service() on the test's thread.
class RecordingListener : public PeerListener {
public:
    void DebugReturn(DebugLevel, const std::string& message) override {
        Check();
        debug.push_back(message);
    }
    void OnStatusChanged(StatusCode code) override {
        Check();
        statuses.push_back(code);
        // The hook runs inside the callback, after the status is recorded, so a test can call back
        // into the peer while Service is still running.
        if (on_status) on_status(code);
    }
    void OnOperationResponse(const OperationResponse& response) override {
        Check();
        responses.push_back(response);
    }
    void OnEvent(const EventData& event) override {
        Check();
        events.push_back(event);
    }
    // Misplaced calls are counted here instead of failing on the spot, because one might come from
    // another thread; TearDown checks the total.
    void Check() {
        if (!inside_service || std::this_thread::get_id() != owner) misplaced_calls++;
    }
    bool Has(StatusCode code) const { return std::find(statuses.begin(), statuses.end(), code) != statuses.end(); }

    std::thread::id owner = std::this_thread::get_id();
    // The fixture raises this flag only around its own Service call. Tests that service a second
    // peer directly set it on that peer's listener for good.
    bool inside_service = false;
    int misplaced_calls = 0;
    std::vector<StatusCode> statuses;
    std::vector<OperationResponse> responses;
    std::vector<EventData> events;
    std::vector<std::string> debug;
    std::function<void(StatusCode)> on_status;
};

class ClientPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short limits keep the timeout tests quick. The ping interval is a sixth of the silence
        // limit, so a server that answers is heard from several times before the limit runs out.
        options.silence_timeout_seconds = 0.3;
        options.ping_interval_seconds = 0.05;
        options.close_timeout_seconds = 0.3;
    }
    void TearDown() override {
        // The peer is destroyed before the count is read, so callbacks made during its destruction
        // are included.
        peer.reset();
        EXPECT_EQ(listener.misplaced_calls, 0);
    }
    void MakePeer() { peer = CreateTcpClientPeer(listener, options); }
    void StartServer() {
        // Port 0 lets the system pick a free port; ServerAddress asks the running server for the
        // real one and so works only after this.
        server_config.listen = "127.0.0.1:0";
        server_config.close_timeout_seconds = 0.3;
        std::string error;
        server = Server::Start(server_config, handler, error);
        ASSERT_NE(server, nullptr) << error;
    }
    std::string ServerAddress() const { return "127.0.0.1:" + std::to_string(server->port()); }
    void Service() {
        listener.inside_service = true;
        peer->Service();
        listener.inside_service = false;
    }
    // Service runs before every look at the condition, because the records change only through it.
    bool ServiceUntil(const std::function<bool()>& pred) {
        return WaitUntil([&] {
            Service();
            return pred();
        });
    }
    bool ServiceUntilDisconnected() {
        // The whole list is searched, so a Disconnect left from an earlier connection would end
        // the wait at once. Tests that reuse the listener clear its statuses first.
        return ServiceUntil([&] { return listener.Has(S::Disconnect); });
    }
    // Connects to the real server and waits for Connect.
    void ConnectToServer(const std::string& address) {
        // An existing peer is used again, so changes to options made after the first connection do
        // not reach it by this way.
        if (!peer) MakePeer();
        listener.statuses.clear();
        ASSERT_TRUE(peer->Connect(address, wire::kGameApplication));
        EXPECT_EQ(peer->State(), PeerState::Connecting);
        // Disconnect ends the wait as well, so a failed attempt is reported at once instead of
        // using up the whole wait.
        ASSERT_TRUE(ServiceUntil([&] { return listener.Has(S::Connect) || listener.Has(S::Disconnect); }));
        ASSERT_TRUE(listener.Has(S::Connect)) << listener.debug.back();
        EXPECT_EQ(peer->State(), PeerState::Connected);
    }
    // A scripted fake server: accepts the peer and reads its HELLO.
    void AcceptFake(test::RawListener& fake, RawClient& side) {
        if (!peer) MakePeer();
        // Service is not called between Connect and reading the HELLO, so the peer has to open the
        // connection and send that frame on its own.
        ASSERT_TRUE(peer->Connect("127.0.0.1:" + std::to_string(fake.port()), wire::kGameApplication));
        ASSERT_TRUE(fake.Accept(side));
        const auto hello = side.ReadFrame();
        ASSERT_TRUE(hello.has_value());
        EXPECT_EQ(*hello, (wire::Frame{wire::Hello{1, wire::kGameApplication}}));
    }
    void ExpectStatuses(const std::vector<StatusCode>& expected) {
        ASSERT_TRUE(ServiceUntilDisconnected());
        for (int i = 0; i < 20; ++i) Service(); // nothing may follow the Disconnect
        EXPECT_EQ(listener.statuses, expected);
        EXPECT_EQ(peer->State(), PeerState::Disconnected);
    }

    // Members are destroyed in reverse order: the server goes before the handler it calls, and the
    // peer before the listener it reports to.
    ClientOptions options;
    RecordingListener listener;
    std::unique_ptr<ClientPeer> peer;
    ServerConfig server_config;
    RecordingHandler handler;
    std::unique_ptr<Server> server;
};

TEST_F(ClientPeerTest, ARoundTripWithTheServerDeliversResponsesAndEventsInOrder) {
    StartServer();
    MakePeer();
    EXPECT_FALSE(peer->OpCustom(1, {}, false)); // not connected: refused, nothing queued
    ASSERT_TRUE(peer->Connect(ServerAddress(), wire::kGameApplication));
    EXPECT_FALSE(peer->OpCustom(2, {}, false)); // connecting: refused too
    ASSERT_TRUE(ServiceUntil([&] { return listener.Has(S::Connect); }));
    EXPECT_EQ(peer->State(), PeerState::Connected);

    const ParamTable params = ParamTable().Set(58, 1.5f).Set(59, 0.0f).Set(60, -2.0f);
    // The last argument of OpCustom arrives as the flag in the wire request, false for 36 and true
    // for 37.
    ASSERT_TRUE(peer->OpCustom(36, params, false));
    ASSERT_TRUE(peer->OpCustom(37, {}, true));
    // This one call has to send both queued requests in the order they were made; the wait below
    // no longer services the peer.
    Service();
    ASSERT_TRUE(WaitUntil([&] { return handler.requests().size() == 2; }));
    const auto requests = handler.requests();
    EXPECT_EQ(requests[0].second, (wire::Request{36, false, params}));
    EXPECT_EQ(requests[1].second, (wire::Request{37, true, {}}));

    const ConnectionId id = requests[0].first;
    // The negative code, the debug text and the parameters must all arrive unchanged, with an
    // event sent between the two responses.
    server->Send(id, wire::Response{36, -3, "why", ParamTable().Set(1, std::string("a"))});
    server->Send(id, wire::Event{9, ParamTable().Set(2, 7)});
    server->Send(id, wire::Response{37, 0, "", {}});
    ASSERT_TRUE(ServiceUntil([&] { return listener.responses.size() == 2 && listener.events.size() == 1; }));
    EXPECT_EQ(listener.responses[0].OperationCode, 36);
    EXPECT_EQ(listener.responses[0].ReturnCode, -3);
    EXPECT_EQ(listener.responses[0].DebugMessage, "why");
    EXPECT_EQ(listener.responses[0].Parameters.Get<std::string>(1), "a");
    EXPECT_EQ(listener.responses[1].OperationCode, 37);
    EXPECT_EQ(listener.events[0].Code, 9);
    EXPECT_EQ(listener.events[0].Parameters.Get<std::int32_t>(2), 7);

    peer->Disconnect();
    // Disconnect only begins the close: requests are refused from now on, and the final status
    // still has to come through Service. An end chosen by the client has no DisconnectByServer
    // before it.
    EXPECT_EQ(peer->State(), PeerState::Disconnecting);
    EXPECT_FALSE(peer->OpCustom(1, {}, false));
    ExpectStatuses({S::Connect, S::Disconnect});
    EXPECT_TRUE(handler.WaitDisconnected(id));
    // Still two: none of the three refused requests was kept and sent later.
    EXPECT_EQ(handler.requests().size(), 2u);
}

TEST_F(ClientPeerTest, AFailedConnectReportsExceptionOnConnectThenDisconnect) {
    MakePeer();
    ASSERT_TRUE(peer->Connect("127.0.0.1:" + std::to_string(test::ClosedPort()), wire::kGameApplication));
    ExpectStatuses({S::ExceptionOnConnect, S::Disconnect});
    EXPECT_LT(peer->RoundTripMs(), 0.0) << "nothing measured without a connection";

    listener.statuses.clear();
    // The text is a valid address, so Connect accepts it. The name cannot resolve, as "invalid" is
    // a reserved top-level domain, and that failure is reported in the same way as a closed port.
    ASSERT_TRUE(peer->Connect("no-such-host.invalid:5055", wire::kGameApplication));
    ExpectStatuses({S::ExceptionOnConnect, S::Disconnect});
}

TEST_F(ClientPeerTest, ConnectRefusesAtOnceWhatItCannotStart) {
    MakePeer();
    for (const char* bad : {"", "localhost", "[::1:5", "http://x:1", "host:70000"}) {
        SCOPED_TRACE(bad);
        // A refusal is told by the return value alone and leaves the state as it was; the list of
        // statuses at the end shows that none was reported for it.
        EXPECT_FALSE(peer->Connect(bad, wire::kGameApplication));
        EXPECT_EQ(peer->State(), PeerState::Disconnected);
    }
    // An empty application name is refused even with a valid address.
    EXPECT_FALSE(peer->Connect("127.0.0.1:1", ""));
    test::RawListener fake;
    ASSERT_TRUE(peer->Connect("127.0.0.1:" + std::to_string(fake.port()), wire::kGameApplication));
    EXPECT_FALSE(peer->Connect("127.0.0.1:" + std::to_string(fake.port()), wire::kGameApplication)); // already connecting
    // Giving up during the connect is not an error, so Disconnect comes alone, without
    // ExceptionOnConnect.
    peer->Disconnect();
    ExpectStatuses({S::Disconnect});
}

// One way for the server to end a connection, with the status the client must report just before
// Disconnect.
struct ServerEndCase {
    const char* name;
    std::function<void(Server&, ConnectionId)> end;
    StatusCode status;
};

TEST_F(ClientPeerTest, EveryServerSideEndHasItsStatusBeforeDisconnect) {
    // Reasons 3 and 5 share one status, so the client's user cannot tell a protocol error from an
    // unsupported version by the status alone.
    const ServerEndCase cases[] = {
        {"BYE 1", [](Server& s, ConnectionId id) { s.Close(id, wire::ByeReason::ServerCloses); }, S::DisconnectByServer},
        {"BYE 2", [](Server& s, ConnectionId id) { s.Close(id, wire::ByeReason::UserLimit); }, S::DisconnectByServerUserLimit},
        {"BYE 3", [](Server& s, ConnectionId id) { s.Close(id, wire::ByeReason::ProtocolError); }, S::DisconnectByServerLogic},
        {"BYE 5", [](Server& s, ConnectionId id) { s.Close(id, wire::ByeReason::UnsupportedVersion); }, S::DisconnectByServerLogic},
    };
    StartServer();
    std::size_t connections = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectToServer(ServerAddress());
        // The handler remembers all connections of the test, so each round waits for one more and
        // takes the newest id.
        const auto ids = handler.WaitConnected(++connections);
        c.end(*server, ids.back());
        ExpectStatuses({S::Connect, c.status, S::Disconnect});
    }
    listener.statuses.clear();
    ConnectToServer(ServerAddress());
    server.reset(); // stopping: BYE 1 to everyone
    ExpectStatuses({S::Connect, S::DisconnectByServer, S::Disconnect});
}

TEST_F(ClientPeerTest, TheServerRefusingTheHelloEndsBeforeConnect) {
    // With room for one connection, the refused HELLO below must not keep the place, or the valid
    // connection after it would fail.
    server_config.max_connections = 1;
    StartServer();
    MakePeer();
    ASSERT_TRUE(peer->Connect(ServerAddress(), "SomeOtherGame"));
    ExpectStatuses({S::DisconnectByServerLogic, S::Disconnect}); // BYE 4

    ConnectToServer(ServerAddress());
    RecordingListener second_listener;
    // This listener is serviced directly and not through the fixture, so its flag is set by hand.
    second_listener.inside_service = true;
    auto second = CreateTcpClientPeer(second_listener, options);
    // The fixture's peer still holds the only place, so this one is turned away with the user
    // limit and never sees Connect.
    ASSERT_TRUE(second->Connect(ServerAddress(), wire::kGameApplication));
    ASSERT_TRUE(WaitUntil([&] {
        second->Service();
        return second_listener.Has(S::Disconnect);
    }));
    EXPECT_EQ(second_listener.statuses, (std::vector<StatusCode>{S::DisconnectByServerUserLimit, S::Disconnect}));
}

TEST_F(ClientPeerTest, AServerThatClosesWithoutByeIsDisconnectByServer) {
    test::RawListener fake;
    RawClient side;
    AcceptFake(fake, side);
    ASSERT_TRUE(side.SendFrame(wire::Welcome{}));
    ASSERT_TRUE(ServiceUntil([&] { return listener.Has(S::Connect); }));
    // The socket is closed with no BYE before it, and the client reports the same status as for an
    // orderly close by the server.
    side.Close();
    ExpectStatuses({S::Connect, S::DisconnectByServer, S::Disconnect});
}

TEST_F(ClientPeerTest, SilenceFromTheServerIsTimeoutDisconnect) {
    test::RawListener fake;
    RawClient side;
    AcceptFake(fake, side);
    ASSERT_TRUE(side.SendFrame(wire::Welcome{}));
    // The fake server reads the keep-alive PINGs but never answers them.
    ExpectStatuses({S::Connect, S::TimeoutDisconnect, S::Disconnect});
    // The ping waited unread in the socket, which shows that the peer had tried to get an answer
    // before it gave up.
    const auto ping = side.ReadFrame();
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(wire::TypeOf(*ping), wire::FrameType::Ping);
}

TEST_F(ClientPeerTest, KeepAlivePingsAreAnsweredAndServerPingsArePonged) {
    StartServer();
    ConnectToServer(ServerAddress());
    // Five silence limits pass: the server's PONGs to our PINGs keep the connection up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Still only Connect: no timeout was reported in all that time.
    EXPECT_EQ(listener.statuses, std::vector<StatusCode>{S::Connect});
    // The PONGs measure the round trip (well under the whole wait on loopback).
    EXPECT_GE(peer->RoundTripMs(), 0.0);
    EXPECT_LT(peer->RoundTripMs(), 1500.0);

    // The real server does not show the PONG to the test, so a scripted one sends the PING and
    // reads the reply.
    test::RawListener fake;
    RecordingListener other;
    other.inside_service = true;
    auto second = CreateTcpClientPeer(other, options);
    ASSERT_TRUE(second->Connect("127.0.0.1:" + std::to_string(fake.port()), wire::kGameApplication));
    RawClient side;
    ASSERT_TRUE(fake.Accept(side));
    ASSERT_TRUE(side.ReadFrame().has_value()); // HELLO
    ASSERT_TRUE(side.SendFrame(wire::Welcome{}));
    ASSERT_TRUE(side.SendFrame(wire::Ping{123456}));
    // The peer's own PINGs may arrive first and are skipped. It is not serviced after Connect
    // here, so the reply does not depend on Service, and it must return the same value, 123456.
    for (;;) {
        const auto frame = side.ReadFrame();
        ASSERT_TRUE(frame.has_value());
        if (wire::TypeOf(*frame) == wire::FrameType::Pong) {
            EXPECT_EQ(std::get<wire::Pong>(*frame).value, 123456u);
            break;
        }
    }
}

TEST_F(ClientPeerTest, AMalformedFrameIsExceptionAndTheServerGetsBye3) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Each entry follows a valid WELCOME, so the last two are well-formed frames that are wrong
    // only in their direction or their repetition.
    const Case cases[] = {
        {"length 0", {0, 0, 0, 0}},
        {"an event whose table points past the end", {6, 0, 0, 0, 0x05, 1, 1, 0, 7, 0x01}},
        {"a REQUEST, which only clients send", test::Encode(wire::Request{1, false, {}})},
        {"a second WELCOME", test::Encode(wire::Welcome{})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listener.statuses.clear();
        listener.events.clear();
        test::RawListener fake;
        RawClient side;
        AcceptFake(fake, side);
        // WELCOME, the bad frame and a good event go out in one buffer, so the event is already
        // there when the peer meets the error and must still be dropped.
        std::vector<std::uint8_t> bytes = test::Encode(wire::Welcome{});
        bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
        wire::EncodeFrame(wire::Event{3, {}}, bytes); // after the bad frame: never delivered
        ASSERT_TRUE(side.Send(bytes));
        // Keep-alive PINGs may come before the BYE, so other frames are passed over.
        for (;;) {
            const auto frame = side.ReadFrame();
            ASSERT_TRUE(frame.has_value());
            if (wire::TypeOf(*frame) == wire::FrameType::Bye) {
                EXPECT_EQ(std::get<wire::Bye>(*frame).reason, wire::ByeReason::ProtocolError);
                break;
            }
        }
        EXPECT_TRUE(side.WaitClosed());
        // The client found the error itself, so the status is Exception and not one of the
        // DisconnectByServer group.
        ExpectStatuses({S::Connect, S::Exception, S::Disconnect});
        EXPECT_TRUE(listener.events.empty());
    }
}

TEST_F(ClientPeerTest, FramesSplitIntoSingleBytesArriveWhole) {
    test::RawListener fake;
    RawClient side;
    AcceptFake(fake, side);
    std::vector<std::uint8_t> bytes = test::Encode(wire::Welcome{});
    const ParamTable params = ParamTable().Set(1, std::string("Марафон")).Set(2, ParamTable().Set(3, 4.5));
    wire::EncodeFrame(wire::Event{11, params}, bytes);
    // With a Service call after every byte, the peer meets each possible cut, inside the length as
    // well as inside the nested table, and may deliver nothing until a frame is complete.
    for (const std::uint8_t b : bytes) {
        ASSERT_TRUE(side.Send({b}));
        Service();
    }
    ASSERT_TRUE(ServiceUntil([&] { return listener.events.size() == 1; }));
    EXPECT_EQ(listener.statuses, std::vector<StatusCode>{S::Connect});
    EXPECT_EQ(listener.events[0].Code, 11);
    EXPECT_EQ(listener.events[0].Parameters, params);
}

TEST_F(ClientPeerTest, OneServiceCallDeliversAtMostTheCap) {
    // The cap has to be set before AcceptFake, which creates the peer.
    options.max_dispatch_per_service = 10;
    test::RawListener fake;
    RawClient side;
    AcceptFake(fake, side);
    std::vector<std::uint8_t> bytes = test::Encode(wire::Welcome{});
    for (int i = 0; i < 100; ++i) wire::EncodeFrame(wire::Event{static_cast<std::uint8_t>(i), {}}, bytes);
    ASSERT_TRUE(side.Send(bytes));
    ASSERT_TRUE(side.SendFrame(wire::Bye{wire::ByeReason::ServerCloses}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let everything reach the peer
    std::vector<std::size_t> per_call;
    std::size_t before = 0;
    ASSERT_TRUE(ServiceUntil([&] {
        // ServiceUntil calls this once after each Service, so the growth of the three lists
        // together is what that one call delivered. Debug lines count towards the cap too.
        const std::size_t now = listener.events.size() + listener.statuses.size() + listener.debug.size();
        per_call.push_back(now - before);
        before = now;
        return listener.Has(S::Disconnect);
    }));
    EXPECT_LE(*std::max_element(per_call.begin(), per_call.end()), 10u);
    // 100 events and 3 statuses make at least 103 callbacks, which at 10 per call need 11 calls,
    // so the limit of 10 is met with one to spare.
    EXPECT_GE(per_call.size(), 10u);
    ASSERT_EQ(listener.events.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(listener.events[static_cast<std::size_t>(i)].Code, i);
    // The BYE was waiting behind the events, and its statuses may not overtake them.
    EXPECT_EQ(listener.statuses, (std::vector<StatusCode>{S::Connect, S::DisconnectByServer, S::Disconnect}));
}

TEST_F(ClientPeerTest, RequestsAreNotCarriedAcrossAReconnect) {
    StartServer();
    ConnectToServer(ServerAddress());
    const ConnectionId first = handler.WaitConnected(1).front();
    // The peer must accept a new Connect from inside the Disconnect callback, while the Service
    // call that reports it is still running.
    listener.on_status = [&](StatusCode code) {
        if (code == S::Disconnect) {
            EXPECT_TRUE(peer->Connect(ServerAddress(), wire::kGameApplication));
        }
    };
    ASSERT_TRUE(peer->OpCustom(5, {}, false)); // queued, then the connection ends before Service
    server->Close(first, wire::ByeReason::ServerCloses);
    // The wait does not service the peer, so request 5 is still in the queue when the server drops
    // the connection.
    ASSERT_TRUE(handler.WaitDisconnected(first));
    ASSERT_TRUE(ServiceUntil([&] { return listener.statuses.size() == 4; }));
    EXPECT_EQ(listener.statuses, (std::vector<StatusCode>{S::Connect, S::DisconnectByServer, S::Disconnect, S::Connect}));
    ASSERT_TRUE(peer->OpCustom(6, {}, false));
    Service();
    ASSERT_TRUE(WaitUntil([&] { return !handler.requests().empty(); }));
    // A short pause gives request 5 time to turn up if it had been kept; only request 6 may be
    // there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(handler.requests().size(), 1u);
    EXPECT_EQ(handler.requests()[0].second.operation, 6);
}

TEST_F(ClientPeerTest, DestroyingAConnectedPeerSaysByeWithoutCallbacks) {
    StartServer();
    ConnectToServer(ServerAddress());
    const ConnectionId id = handler.WaitConnected(1).front();
    // The event may already be waiting in the peer when it is destroyed, and it must be dropped
    // without a callback.
    server->Send(id, wire::Event{1, {}});
    listener.inside_service = false; // any callback from here on is misplaced
    peer.reset();
    EXPECT_TRUE(handler.WaitDisconnected(id));
}

class TlsClientPeerTest : public ClientPeerTest {
protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        // Naming the certificate and key in the server settings is what makes StartServer speak
        // TLS, so both are ready before any test starts the server.
        cert = test::MakeSelfSignedCertificate(dir.path());
        ASSERT_TRUE(cert.has_value());
        server_config.tls_cert_file = cert->cert_file;
        server_config.tls_key_file = cert->key_file;
    }
    test::TempDir dir;
    std::optional<test::Certificate> cert;
};

TEST_F(TlsClientPeerTest, AVerifiedHandshakeReportsEncryptionEstablishedBeforeConnect) {
    // The certificate is self-signed, so it serves as its own trust file.
    options.tls_ca_file = cert->cert_file;
    StartServer();
    std::size_t round = 0;
    // The certificate has to match both the IP address and the name. One peer serves both rounds.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        ConnectToServer("tls://" + host + ":" + std::to_string(server->port()));
        ASSERT_TRUE(peer->OpCustom(4, ParamTable().Set(1, 2), false));
        Service();
        ++round;
        // The handler keeps the requests of earlier rounds, so the expected number grows by one
        // each time.
        ASSERT_TRUE(WaitUntil([&] { return handler.requests().size() == round; }));
        server->Send(handler.requests().back().first, wire::Event{8, {}});
        ASSERT_TRUE(ServiceUntil([&] { return !listener.events.empty(); }));
        // Without this the next round's wait would be satisfied by the old event.
        listener.events.clear();
        peer->Disconnect();
        ExpectStatuses({S::EncryptionEstablished, S::Connect, S::Disconnect});
    }
}

TEST_F(TlsClientPeerTest, AFailedHandshakeReportsEncryptionFailedThenDisconnect) {
    StartServer();
    struct Case {
        const char* name;
        std::string ca_file;
        std::string host;
    };
    test::TempDir other_dir;
    const auto other = test::MakeSelfSignedCertificate(other_dir.path(), "other");
    ASSERT_TRUE(other.has_value());
    const Case cases[] = {
        {"a certificate nobody trusts", "", "127.0.0.1"},
        {"a certificate from another issuer", other->cert_file, "127.0.0.1"},
        {"a bad trust file", (dir.path() / "missing.pem").string(), "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        options.tls_ca_file = c.ca_file;
        listener.statuses.clear();
        // The trust file is part of the options given at creation, so each case needs a new peer.
        peer = CreateTcpClientPeer(listener, options);
        ASSERT_TRUE(peer->Connect("tls://" + c.host + ":" + std::to_string(server->port()), wire::kGameApplication));
        ExpectStatuses({S::EncryptionFailedToEstablish, S::Disconnect});
    }

    // A plain server answers the TLS hello with garbage or silence.
    server.reset();
    server_config.tls_cert_file.clear();
    server_config.tls_key_file.clear();
    StartServer();
    listener.statuses.clear();
    // The right trust file is set again, so the handshake can fail only because the server does
    // not speak TLS.
    options.tls_ca_file = cert->cert_file;
    peer = CreateTcpClientPeer(listener, options);
    ASSERT_TRUE(peer->Connect("tls://127.0.0.1:" + std::to_string(server->port()), wire::kGameApplication));
    ExpectStatuses({S::EncryptionFailedToEstablish, S::Disconnect});
}

TEST_F(ClientPeerTest, StatusNamesAreTheLibrarysOwn) {
    EXPECT_STREQ(ToString(S::Exception), "Exception");
    EXPECT_STREQ(ToString(S::EncryptionFailedToEstablish), "EncryptionFailedToEstablish");
    // The value 1 belongs to no status, and the name falls back to "Unknown" instead of a null
    // pointer.
    EXPECT_STREQ(ToString(static_cast<StatusCode>(1)), "Unknown");
}

} // namespace
} // namespace orvel::net
