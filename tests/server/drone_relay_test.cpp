// [Server][DroneRelay] who may join as what, and what a viewer hears of a sender.
#include "fake_server.h"
#include "platform/log.h"
#include "protocol/drone_codes.h"
#include "server/drone_relay.h"

#include <gtest/gtest.h>

namespace orvel::server {
namespace {

using drone::DroneKey;
using drone::DroneRequest;
using testing::FakeServer;

wire::Request Req(DroneRequest op, ParamTable p = {}) {
    return wire::Request{static_cast<std::uint8_t>(op), false, std::move(p)};
}

// Requests go in through the router as if from the network, and the relay's answers and events are
// read back from the fake server. A test calls Start first, since the relay does not exist before
// it.
class DroneRelayTest : public ::testing::Test {
protected:
    // The log's stderr output is off for the length of a test and turned on again by the
    // destructor.
    DroneRelayTest() { Log::SetStderr(false); }
    ~DroneRelayTest() override { Log::SetStderr(true); }
    void Start(DroneRelayConfig config = {}) {
        relay_ = std::make_unique<DroneRelay>(config);
        relay_->Attach(server_);
        router_.Add(wire::kDroneApplication, *relay_);
    }
    // The default remote is a loopback one, which matters for senders: without a configured key
    // they are accepted from there and refused from elsewhere.
    void Connect(net::ConnectionId id, const std::string& remote = "127.0.0.1:40000") {
        router_.OnConnected(id, wire::kDroneApplication, remote);
    }
    void Join(net::ConnectionId id, std::int32_t role, const std::string& key = "") {
        ParamTable p;
        p.Set(DroneKey::Role, role);
        // An empty key leaves the parameter out altogether, so a join without a key differs from
        // one with a wrong key.
        if (!key.empty()) p.Set(DroneKey::Sender_Key, key);
        router_.OnRequest(id, Req(DroneRequest::Join, p));
    }
    // The return code of the last response to id, or nothing.
    std::optional<std::int16_t> LastAnswer(net::ConnectionId id) {
        std::optional<std::int16_t> code;
        // TakeSent empties the record for all connections, so frames to others are dropped too. A
        // test that needs several answers has to ask for each before the next is sent.
        for (auto& sent : server_.TakeSent())
            if (sent.id == id)
                if (auto* r = std::get_if<wire::Response>(&sent.frame)) code = r->return_code;
        return code;
    }
    // Like LastAnswer, this empties the whole record, so each call sees only what was sent since
    // the one before.
    std::vector<wire::Event> EventsTo(net::ConnectionId id) {
        std::vector<wire::Event> events;
        for (auto& sent : server_.TakeSent())
            if (sent.id == id)
                if (auto* e = std::get_if<wire::Event>(&sent.frame)) events.push_back(*e);
        return events;
    }

    // Members are destroyed in reverse order: the router, which was given the relay, goes first,
    // then the relay, and the server it is attached to goes last.
    FakeServer server_;
    std::unique_ptr<DroneRelay> relay_;
    ApplicationRouter router_;
};

TEST_F(DroneRelayTest, ASendersTelemetryAndPartsReachEveryJoinedViewerAsEvents) {
    Start();
    Connect(1);
    Connect(2);
    Connect(3);
    Join(1, drone::kRoleViewer);
    Join(2, drone::kRoleViewer);
    Join(3, drone::kRoleSender);
    // Besides checking the answer, this clears the three join responses, so the count of sent
    // frames below covers only the relayed events.
    EXPECT_EQ(LastAnswer(3), 0);
    EXPECT_EQ(relay_->viewer_count(), 2u);
    router_.OnRequest(3, Req(DroneRequest::Altitude, ParamTable().Set(DroneKey::Altitude, 12.5)));
    Guid id;
    // One byte is set so that the id differs from a default Guid when it is compared below.
    id.bytes[0] = 0xab;
    router_.OnRequest(3, Req(DroneRequest::Image, ParamTable()
                                                      .Set(DroneKey::Image_ID, id)
                                                      .Set(DroneKey::Part_Index, 1)
                                                      .Set(DroneKey::Parts_Count, 2)
                                                      .Set(DroneKey::Video_Bytes, Bytes{9, 8})));
    const auto sent = server_.TakeSent();
    std::vector<wire::Event> to_viewer_1;
    for (const auto& s : sent) {
        EXPECT_NE(s.id, 3u) << "the sender hears nothing of its own";
        if (auto* e = std::get_if<wire::Event>(&s.frame); e && s.id == 1) to_viewer_1.push_back(*e);
    }
    // Two requests times two viewers. An accepted request therefore brings the sender no response
    // either.
    EXPECT_EQ(sent.size(), 4u);
    ASSERT_EQ(to_viewer_1.size(), 2u);
    EXPECT_EQ(to_viewer_1[0].code, 2);
    EXPECT_EQ(to_viewer_1[0].params.Get<double>(DroneKey::Altitude), 12.5);
    EXPECT_EQ(to_viewer_1[1].code, 6);
    // The id goes in as a Guid and reaches viewers as its text form, while the picture bytes pass
    // through unchanged.
    EXPECT_EQ(to_viewer_1[1].params.Get<std::string>(DroneKey::Image_ID), id.ToString());
    EXPECT_EQ(*to_viewer_1[1].params.GetPtr<Bytes>(DroneKey::Video_Bytes), (Bytes{9, 8}));
    // A viewer that left hears no more.
    router_.OnDisconnected(2);
    router_.OnRequest(3, Req(DroneRequest::Video, ParamTable().Set(DroneKey::Video_Bytes, Bytes{1})));
    // Only viewer 1 is left, so one event is sent where there would have been two.
    EXPECT_EQ(server_.TakeSent().size(), 1u);
}

TEST_F(DroneRelayTest, OnlyACheckedSenderMaySendAndMalformedRequestsAreRefused) {
    Start();
    Connect(1);
    Connect(2, "192.0.2.7:5000");
    Connect(3);
    Join(1, drone::kRoleViewer);
    // Drops the answer to the viewer's join, so that it cannot be mistaken for a later one.
    server_.TakeSent();
    // Not joined as a sender; a viewer; a sender from afar without a key configured.
    router_.OnRequest(3, Req(DroneRequest::Altitude, ParamTable().Set(DroneKey::Altitude, 1.0)));
    EXPECT_EQ(LastAnswer(3), -1);
    router_.OnRequest(1, Req(DroneRequest::Altitude, ParamTable().Set(DroneKey::Altitude, 1.0)));
    EXPECT_EQ(LastAnswer(1), -1);
    Join(2, drone::kRoleSender);
    EXPECT_EQ(LastAnswer(2), -1);
    // 9 is neither the viewer nor the sender role, so the join is refused even from loopback.
    Join(3, 9);
    EXPECT_EQ(LastAnswer(3), -1);
    // Joined, but what it sends does not have the shape viewers read.
    Join(3, drone::kRoleSender);
    server_.TakeSent();
    // Each request breaks one rule: a float where a double is expected, a yaw without the rest of
    // the attitude, a part index equal to the count (indices start at 0, so 2 parts allow 0 and
    // 1), and an unknown request code.
    for (auto request : {Req(DroneRequest::Altitude, ParamTable().Set(DroneKey::Altitude, 1.0f)),
                         Req(DroneRequest::Attitude, ParamTable().Set(DroneKey::Yaw, 1.0)),
                         Req(DroneRequest::Image, ParamTable()
                                                      .Set(DroneKey::Image_ID, Guid{})
                                                      .Set(DroneKey::Part_Index, 2)
                                                      .Set(DroneKey::Parts_Count, 2)
                                                      .Set(DroneKey::Video_Bytes, Bytes{1})),
                         wire::Request{40, false, {}}}) {
        router_.OnRequest(3, request);
        // Viewer 1 is joined and would get whatever is relayed. The call also empties the record,
        // so each request is judged on its own.
        EXPECT_TRUE(EventsTo(1).empty());
    }
}

TEST_F(DroneRelayTest, WithASenderKeyASenderFromAnywhereNeedsIt) {
    Start(DroneRelayConfig{"s3cret-key"});
    Connect(1, "192.0.2.7:5000");
    Connect(2);
    // The wrong key is as long as the right one, so a comparison of lengths alone would not refuse
    // it.
    Join(1, drone::kRoleSender, "wrong-key!");
    EXPECT_EQ(LastAnswer(1), -1);
    Join(2, drone::kRoleSender); // loopback alone is not enough once a key is set
    EXPECT_EQ(LastAnswer(2), -1);
    // The same connection tries again after its refusal: a failed join does not bar a later one
    // with the right key, even from a remote that is not loopback.
    Join(1, drone::kRoleSender, "s3cret-key");
    EXPECT_EQ(LastAnswer(1), 0);
}

} // namespace
} // namespace orvel::server
