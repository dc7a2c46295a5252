// [Tools][Drone] the drone scene against a scripted relay: telemetry moves the model, pictures cut
// into parts are put back together and shown.
#include "content/client_scenes.h"
#include "engine/ui_query.h"
#include "protocol/drone_codes.h"
#include "protocol/geo.h"
#include "session/client_fixture.h"
#include "support/child_process.h"
#include "tools/dron_manager.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

namespace orvel::test {
namespace {

using drone::DroneEvent;
using drone::DroneKey;
using tools::Dron_Manager;

// Scripts the relay side of a session and checks how the drone scene reacts. The fixture loads the
// scene and lets the session open its peer, then SetUp reports the connection, so a test body
// starts with a live manager. Tests queue events on the peer and run a frame to have them handled,
// or call the manager directly when a frame in between would blur the result. What comes out is
// read from the manager's public state, the model's transform, the requests recorded by the peer
// and the log.
constexpr std::uint8_t Code(DroneEvent event) { return static_cast<std::uint8_t>(event); }

class DroneSceneTest : public ClientFixture {
protected:
    DroneSceneTest() {
        content::RegisterClientScenes(engine);
        engine.Scenes().LoadScene(content::kDroneScene);
        // Long enough for the session to make its first connection attempt; SetUp needs the peer
        // that comes from it.
        Seconds(1.1f);
    }
    // The checks stand here and not in the constructor because ASSERT macros return from a void
    // function. A fatal failure here also keeps the test body from running, which is what lets
    // Manager() dereference Inst unchecked.
    void SetUp() override {
        ASSERT_NE(peer, nullptr);
        peer->QueueStatus(net::StatusCode::Connect);
        Frames(1);
        ASSERT_NE(Dron_Manager::Inst.Get(), nullptr);
    }
    Dron_Manager& Manager() { return *Dron_Manager::Inst.Get(); }
    engine::SceneObject& Model() { return *Manager().Dron.Get(); }
    // The frame that delivers the event also runs the scene, so the model may already have moved
    // by the time this returns.
    void Send(DroneEvent event, ParamTable parameters) {
        peer->QueueEvent(Code(event), std::move(parameters));
        Frames(1);
    }
    // Sends index and count exactly as given, out of range or not, so the refusal tests can use it
    // too. The index counts from 0.
    void Part(const std::string& id, std::int32_t index, std::int32_t count, const Bytes& bytes) {
        ParamTable p;
        p.Set(DroneKey::Image_ID, id).Set(DroneKey::Part_Index, index).Set(DroneKey::Parts_Count, count);
        p.Set(DroneKey::Video_Bytes, bytes);
        Send(DroneEvent::Image, std::move(p));
    }
};

TEST_F(DroneSceneTest, TheSessionJoinsTheRelayAsAViewerAndJoinsAgainAfterALoss) {
    ASSERT_EQ(peer->connects.size(), 1u);
    EXPECT_EQ(peer->connects[0].address, "127.0.0.1:5055");
    EXPECT_EQ(peer->connects[0].application, "OrvelDrone");
    auto joins = peer->SentOf(static_cast<std::uint8_t>(drone::DroneRequest::Join));
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].parameters.Get<std::int32_t>(DroneKey::Role), drone::kRoleViewer);
    peer->QueueStatus(net::StatusCode::Disconnect);
    Frames(1);
    EXPECT_TRUE(Logged("Connect to photon Lost"));
    Seconds(1.1f);
    ASSERT_EQ(peer->connects.size(), 2u);
    peer->QueueStatus(net::StatusCode::Connect);
    Frames(1);
    // SentOf covers the whole life of the peer, so 2 means one join from SetUp and one after the
    // reconnect.
    EXPECT_EQ(peer->SentOf(static_cast<std::uint8_t>(drone::DroneRequest::Join)).size(), 2u);
}

TEST_F(DroneSceneTest, AltitudeZeroIsIgnoredAndAttitudeTurnsTheModelAtOnce) {
    // Straight to the manager, so no frame of gliding comes between.
    const auto altitude = [&](double value) {
        Manager().Altitude(net::EventData{Code(DroneEvent::Altitude), ParamTable().Set(DroneKey::Altitude, value)});
        return Model().Position().y;
    };
    // The model starts at height 0, so this line alone proves little; the last call of the four, a
    // zero after 12.5, shows that a zero is dropped and not applied. NaN leaves the height alone
    // in the same way.
    EXPECT_EQ(altitude(0.0), 0.0f);
    EXPECT_EQ(altitude(12.5), 12.5f);
    EXPECT_EQ(altitude(std::nan("")), 12.5f);
    EXPECT_EQ(altitude(0.0), 12.5f);
    // Through the relay: the height drifts back towards the target's height 0 afterwards.
    Send(DroneEvent::Altitude, ParamTable().Set(DroneKey::Altitude, 40.0));
    Frames(1);
    // Gliding takes a tenth of the rest per frame: 40 becomes 36 after one step and 32.4 after
    // two, so the bounds hold whether or not the delivering frame already glides.
    EXPECT_GT(Model().Position().y, 25.0f);
    EXPECT_LT(Model().Position().y, 40.0f);

    Send(DroneEvent::Attitude, ParamTable().Set(DroneKey::Yaw, 30.0).Set(DroneKey::Pitch, 10.0).Set(DroneKey::Roll, 5.0));
    engine::SceneObject* probe = engine.CreateObject("Probe");
    probe->SetEulerAngles({10.0f, 30.0f, 5.0f}); // x = key 3, y = key 2, z = key 4
    // A quaternion and its negative are the same rotation, so the dot product of equal attitudes
    // may be 1 or -1; hence the absolute value.
    EXPECT_NEAR(std::abs(glm::dot(Model().Rotation(), probe->Rotation())), 1.0f, 1e-5f);

    ASSERT_TRUE(engine::Click(*engine::FindUiObject(engine, "BU_Reset")));
    // A rotation with w of 1 or -1 is no rotation at all. No frame runs after the click, so the
    // reset must level the model at once.
    EXPECT_NEAR(std::abs(Model().Rotation().w), 1.0f, 1e-6f);
}

TEST_F(DroneSceneTest, TenLocationsOnlySumAndTheEleventhSendsTheModelToTheirMeanAroundTheCentre) {
    const double lat0 = Manager().Center_Latitude, lon0 = Manager().Center_Longitude;
    for (int i = 0; i < 10; ++i) {
        // Samples around a point 0.001 degrees north-east of the centre.
        const double wobble = (i % 2 ? 1 : -1) * 0.0002;
        // The wobble is negative for even and positive for odd samples, five of each, so it
        // cancels and the ten latitudes add up to 10 * (lat0 + 0.001).
        Send(DroneEvent::Location,
             ParamTable().Set(DroneKey::Latitude, lat0 + 0.001 + wobble).Set(DroneKey::Longitude, lon0 + 0.001 - wobble));
    }
    EXPECT_EQ(Manager().Point_Count, 10);
    EXPECT_EQ(Manager().Target_Position, glm::vec3(0.0f));
    EXPECT_NEAR(Manager().Final_Point_X, 10 * (lat0 + 0.001), 1e-9);
    // The eleventh: its own values (far away) are not counted.
    Send(DroneEvent::Location, ParamTable().Set(DroneKey::Latitude, 10.0).Set(DroneKey::Longitude, 10.0));
    // The eleventh event only triggers the averaging; count and sums go back to zero, so the next
    // ten start a fresh mean.
    EXPECT_EQ(Manager().Point_Count, 0);
    EXPECT_EQ(Manager().Final_Point_X, 0.0);
    EXPECT_EQ(Manager().Final_Point_Z, 0.0);
    // Expected offset: the projected mean minus the projected centre. Mercator stretches northward
    // distances by 1 / cos(latitude), which is why equal steps in degrees give about 198 for z but
    // 111 for x.
    const double x = MercatorProjection::lonToX(lon0 + 0.001) - MercatorProjection::lonToX(lon0);
    const double z = MercatorProjection::latToY(lat0 + 0.001) - MercatorProjection::latToY(lat0);
    EXPECT_NEAR(Manager().Target_Position.x, x, 0.01); // about 111 m east
    EXPECT_NEAR(Manager().Target_Position.z, z, 0.01); // about 198 m north in projection metres
    // The expectations above come from the projection helper itself; this plain number would catch
    // a wrong scale in it. 0.001 degrees of the equator is about 111.3 m.
    EXPECT_NEAR(Manager().Target_Position.x, 111.3, 0.5);
    // The model glides there, a tenth of the rest per frame.
    Seconds(3.0f);
    // With frames of 1/30 s, 90 steps leave 0.9^90, under 0.0001 of the way, so roughly 0.015 of
    // 198 remains, within the tolerance.
    EXPECT_NEAR(Model().Position().x, x, 0.05);
    EXPECT_NEAR(Model().Position().z, z, 0.05);
    // Reset: back to the origin.
    ASSERT_TRUE(engine::Click(*engine::FindUiObject(engine, "BU_Reset")));
    Seconds(3.0f);
    EXPECT_NEAR(glm::length(Model().Position()), 0.0f, 0.05f);
}

TEST_F(DroneSceneTest, PartsOutOfOrderAndRepeatedAssembleOnceByIndexAndTheNewestPictureIsShown) {
    const std::string png = ReadTextFile(std::string(ORVEL_SOURCE_DIR) + "/content/cover.png");
    ASSERT_GT(png.size(), 300u);
    const Bytes bytes(png.begin(), png.end());
    const std::size_t third = bytes.size() / 3;
    // The last part takes the remainder of the division: 1000 bytes would be cut into 333, 333 and
    // 334.
    const Bytes a(bytes.begin(), bytes.begin() + third), b(bytes.begin() + third, bytes.begin() + 2 * third),
        c(bytes.begin() + 2 * third, bytes.end());
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    Part(id, 2, 3, c);
    Part(id, 0, 3, a);
    Part(id, 0, 3, Bytes{1, 2, 3}); // a second copy of part 0: ignored
    // Three parts have arrived but only two different indexes. Counting arrivals instead of
    // indexes would finish the picture here with a piece missing.
    EXPECT_EQ(Manager().Images_Assembled, 0);
    Part(id, 1, 3, b);
    EXPECT_EQ(Manager().Images_Assembled, 1);
    // Equality of all bytes shows both that parts are joined by index and that the first copy of
    // part 0 was kept over the second.
    EXPECT_EQ(Manager().Last_Image, bytes);
    EXPECT_TRUE(Logged("Final_Image " + std::to_string(bytes.size())));
    EXPECT_TRUE(Logged(" Guid_ID " + id + " Parts_ID 1 Parts_Count 3 Video length " + std::to_string(b.size())));
    const engine::Image* view = Manager().Picture_View.Get();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->sprite, nullptr);
    EXPECT_GT(view->sprite->width, 0u);
    // Late copies of a complete picture change nothing.
    Part(id, 1, 3, b);
    EXPECT_EQ(Manager().Images_Assembled, 1);
    EXPECT_EQ(LoggedCount("Final_Image " + std::to_string(bytes.size())), 1);
}

TEST_F(DroneSceneTest, BadPartsAreRefusedWithALineAndMalformedIdsShareTheZeroId) {
    const std::string id = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";
    // The first part fixes the count for its id at 2; the next five calls each break one rule.
    Part(id, 0, 2, Bytes{1});
    Part(id, 1, 3, Bytes{2}); // another count under the same id
    Part(id, 2, 2, Bytes{3}); // index past the count
    Part(id, -1, 2, Bytes{3});
    Part("other", 0, 0, Bytes{3}); // no parts at all
    Part("other", 0, drone::kMaxImageParts + 1, Bytes{3});
    EXPECT_EQ(Manager().Images_Assembled, 0);
    // A refused part leaves no trace: there is no entry for "other", and the one stored picture
    // still has its single good part.
    ASSERT_EQ(Manager().Images.size(), 1u);
    EXPECT_EQ(Manager().Images.begin()->second.parts.size(), 1u);
    EXPECT_GE(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.find("; ignored") != std::string::npos; }),
              5);
    // Neither text parses as an id, so both fall under the zero Guid. Having different indexes and
    // the same count, they complete one picture, {4, 5}.
    Part("not a guid", 0, 2, Bytes{4});
    Part("also not", 1, 2, Bytes{5});
    EXPECT_EQ(Manager().Images_Assembled, 1);
    EXPECT_EQ(Manager().Last_Image, (Bytes{4, 5}));
    EXPECT_EQ(*Manager().Last_Image_ID, Guid{});
    EXPECT_TRUE(Logged("Video 0") == false);
    Send(DroneEvent::Video, ParamTable().Set(DroneKey::Video_Bytes, Bytes(7, 0)));
    EXPECT_TRUE(Logged("Video 7"));
    // Picture parts carry their bytes under the same key as video, yet only the 7 bytes of the
    // Video event are counted.
    EXPECT_EQ(Manager().Video_Bytes_Total, 7u);
}

TEST_F(DroneSceneTest, StoredPicturesAreBoundedTheOldestGoingFirst) {
    for (std::size_t i = 0; i < drone::kMaxStoredImages + 3; ++i) {
        Guid id;
        // Ids start at 1 to keep clear of the zero id that malformed ones share. One byte tells
        // them apart, so the limit plus 3 must stay within 255.
        id.bytes[15] = static_cast<std::uint8_t>(i + 1);
        // One part of two, so no picture ever completes; the limit has to hold for unfinished
        // ones.
        Part(id.ToString(), 0, 2, Bytes{1});
    }
    EXPECT_EQ(Manager().Images.size(), drone::kMaxStoredImages);
    Guid first;
    first.bytes[15] = 1;
    EXPECT_FALSE(Manager().Images.contains(first));
}

} // namespace
} // namespace orvel::test
