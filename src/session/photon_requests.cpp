// The request senders: one fresh table per request, keys in a fixed order, reliable flag cleared.
#include "session/photon_manager.h"

#include "platform/log.h"
#include "session/options.h"

namespace orvel::session {

namespace {

// Returns a fresh table by value, so a caller can send it as it is, add more keys to it
// (REQ_Save_ARCamera) or nest it under another key (REQ_CrutchAtack). For example (1, 2, 3)
// becomes Position_X = 1, Position_Y = 2, Position_Z = 3.
ParamTable PositionTable(glm::vec3 v) {
    ParamTable table;
    table.Set(Params::Position_X, v.x).Set(Params::Position_Y, v.y).Set(Params::Position_Z, v.z);
    return table;
}

} // namespace

// The single way out for the senders here: the Request overload in the class casts its code and
// ends up in this one. Nothing is queued or retried, so a dropped request is gone unless the
// caller sends it again.
bool Photon_Manager::Send(std::uint8_t operation, const ParamTable& parameters) {
    net::ClientPeer* peer = Photon_Peer();
    if (!peer) return false; // before the first connect attempt: dropped
    // A client that exists may still be unconnected, so its own answer is passed on instead of
    // assuming success.
    return peer->OpCustom(operation, parameters, false);
}

// The caller supplies the finished table and it goes out unchanged. The log line is written
// whether or not the request went out, so only the return value tells the two cases apart.
bool Photon_Manager::REQ_Registration(const ParamTable& RegistrationData) {
    const bool sent = Send(Request::Registartion, RegistrationData);
    LogDebug("registration data send");
    return sent;
}

// Hashes the password and then takes the same path as the saved login, so both kinds of login send
// an identical set of keys.
void Photon_Manager::REQ_Login(const std::string& Name, const std::string& Password, User_Type _Type) {
    REQ_Login_Digest(Name, Options::GetStringHash(Password), _Type);
}

// Digest must already be hashed: passing a plain password here would send it unhashed, and passing
// a digest to REQ_Login would hash it twice. The result of Send is ignored, so a caller that needs
// to know must check Connected() itself.
void Photon_Manager::REQ_Login_Digest(const std::string& Name, const std::string& Digest, User_Type _Type) {
    ParamTable table;
    table.Set(Params::User_Login, Name).Set(Params::User_Password, Digest).Set(Params::User_Type, _Type);
    Send(Request::Login, table);
}

bool Photon_Manager::REQ_EmailVerification(const std::string& Email) {
    ParamTable table;
    table.Set(Params::UserEmail, Email);
    const bool sent = Send(Request::EmailVerification, table);
    LogDebug("verification data send");
    return sent;
}

// Requests without arguments still pass a table, an empty one; the operation code alone tells the
// server what is wanted.
void Photon_Manager::REQ_GetRaces() { Send(Request::GetRaces, ParamTable{}); }

void Photon_Manager::REQ_GetcheckPoint(std::int32_t CheckPointId, std::int32_t WorldtId) {
    ParamTable table;
    table.Set(Params::CheckPointId, CheckPointId).Set(Params::World_ID, WorldtId);
    Send(Request::GetCheckPoint, table);
}

void Photon_Manager::REQ_Profile() { Send(Request::UserProfile, ParamTable{}); }

// The race id stays 64 bits wide up to the table, unlike the 32-bit ids of the other senders;
// narrowing it would cut large ids.
void Photon_Manager::REQJoinRace(std::int64_t RaceId) {
    ParamTable table;
    table.Set(Params::RaceId, RaceId);
    Send(Request::JoinRace, table);
}

void Photon_Manager::REQLeaveRace() { Send(Request::LeaveRace, ParamTable{}); }

// The coordinates travel under the Position keys, not under the GPS keys that
// REQ_Builder_Move_Item uses.
void Photon_Manager::Update_GPS(glm::vec3 GPS) { Send(Request::Update_GPS, PositionTable(GPS)); }

void Photon_Manager::REQ_Admin_Commands_List() { Send(Request::Admin_Commands_List, ParamTable{}); }

void Photon_Manager::REQ_Admin_Command_Run(std::int32_t Command_ID, const std::string& Command_Param) {
    ParamTable table;
    table.Set(Params::Command_ID, Command_ID).Set(Params::Command_Param, Command_Param);
    Send(Request::Admin_Command_Run, table);
}

ParamTable Photon_Manager::REQ_Builder_Edit_Item(Item_Type _Type, Model_Type _Model, glm::vec3 Position,
                                                 glm::vec3 Rotation, const std::string& Description) {
    ParamTable table;
    // Only three of the six coordinates enter the table: Position (3, 7, 5) with Rotation (10, 90,
    // 20) gives Position_X = 3, Position_Z = 5 and Rotation_Y = 90. The height and the other two
    // angles are accepted but not sent.
    table.Set(Params::Item_Type, _Type)
        .Set(Params::Model_Type, _Model)
        .Set(Params::Model_Description, Description)
        .Set(Params::Position_X, Position.x)
        .Set(Params::Position_Z, Position.z)
        .Set(Params::Rotation_Y, Rotation.y);
    return table;
}

// Takes its table from REQ_Builder_Edit_Item, so a key added or removed there changes this request
// too.
void Photon_Manager::REQ_Builder_Add_Item(Item_Type _Type, Model_Type _Model, glm::vec3 Position, glm::vec3 Rotation,
                                          const std::string& Description) {
    Send(Request::Builder_Add_Item, REQ_Builder_Edit_Item(_Type, _Model, Position, Rotation, Description));
}

void Photon_Manager::REQ_Builder_Move_Item(std::int32_t ID, glm::vec3 Position) {
    ParamTable table;
    // A move names its axes differently from an add: x goes out as GPS_Longtitude, y as
    // GPS_Altitude and z as GPS_Latitude. PositionTable therefore cannot be used here.
    table.Set(Params::Item_ID, ID)
        .Set(Params::GPS_Longtitude, Position.x)
        .Set(Params::GPS_Altitude, Position.y)
        .Set(Params::GPS_Latitude, Position.z);
    Send(Request::Builder_Move_Item, table);
}

// Unlike the add-item table, which carries only the y angle, this one sends all three.
void Photon_Manager::REQ_Builder_Rotate_Item(std::int32_t ID, glm::vec3 Rotation) {
    ParamTable table;
    table.Set(Params::Item_ID, ID)
        .Set(Params::Rotation_X, Rotation.x)
        .Set(Params::Rotation_Y, Rotation.y)
        .Set(Params::Rotation_Z, Rotation.z);
    Send(Request::Builder_Rotate_Item, table);
}

void Photon_Manager::REQ_Worlds_List() { Send(Request::Worlds_List, ParamTable{}); }

void Photon_Manager::REQ_Create_World(const std::string& World_Name, const std::string& World_Description) {
    ParamTable table;
    table.Set(Params::World_Name, World_Name).Set(Params::World_Description, World_Description);
    Send(Request::Create_World, table);
}

void Photon_Manager::REQ_Save_World() { Send(Request::Save_World, ParamTable{}); }
void Photon_Manager::REQ_World_Content() { Send(Request::World_Content, ParamTable{}); }
// Shares its operation code with the overload without arguments; the presence of World_ID is the
// only difference between the two requests.
void Photon_Manager::REQ_World_Content(std::int32_t World_ID) {
    ParamTable table;
    table.Set(Params::World_ID, World_ID);
    Send(Request::World_Content, table);
}
void Photon_Manager::REQ_Start_Atack() { Send(Request::Start_Atack, ParamTable{}); }
void Photon_Manager::REQ_Atack(glm::vec3 Vector) { Send(Request::Atack, PositionTable(Vector)); }
void Photon_Manager::REQ_Start_Harvest(glm::vec3 Vector) { Send(Request::Start_Harvest, PositionTable(Vector)); }
void Photon_Manager::REQ_Break_Harvest() { Send(Request::Break_Harvest, ParamTable{}); }
void Photon_Manager::REQ_Stats() { Send(Request::Stats, ParamTable{}); }

// Stricter than a non-null Photon_Peer(), because the client exists from the first connect attempt
// on, connected or not. The checks run in order, so a missing instance or client gives false.
bool Photon_Manager::Connected() {
    const Photon_Manager* photon = Inst.Get();
    return photon && photon->peer_ && photon->peer_->State() == net::PeerState::Connected;
}

double Photon_Manager::RoundTripMs() {
    const Photon_Manager* photon = Inst.Get();
    // Connected() has to be tested first: it proves that both the instance and its client exist,
    // which makes the dereference valid. Without a connection the result is -1.
    return Connected() ? photon->peer_->RoundTripMs() : -1.0;
}

void Photon_Manager::REQ_Test() {
    ParamTable table;
    table.Set(Params::User_Name, std::string("фамилия имя отчество"));
    Send(Request::test, table);
}

// The result table is nested whole under one key, so its own keys cannot clash with those of the
// request.
void Photon_Manager::REQ_Ping_Result(const ParamTable& Result) {
    ParamTable table;
    table.Set(Params::Ping_Result, Result);
    Send(Request::Ping, table);
}

void Photon_Manager::REQ_Test_User(std::int32_t ID) {
    ParamTable table;
    table.Set(Params::User_ID, ID);
    Send(Request::Test_User, table);
}

void Photon_Manager::Update_Position(glm::vec3 Position) { Send(Request::Update_Position, PositionTable(Position)); }

void Photon_Manager::REQ_CrutchAtack(glm::vec3 Start_Point, glm::vec3 End_Point, std::int32_t ID) {
    ParamTable table;
    // Both points use the same three Position keys, so each needs its own nested table; in a flat
    // one the end point would clash with the start point.
    table.Set(Params::Start, PositionTable(Start_Point)).Set(Params::End, PositionTable(End_Point)).Set(Params::Item_ID, ID);
    Send(Request::Crutch_Atack, table);
}

void Photon_Manager::REQ_Save_ARCamera(glm::vec3 Position, glm::vec3 Rotation) {
    // Position and rotation have different keys, so here one flat table holds all six values.
    ParamTable table = PositionTable(Position);
    table.Set(Params::Rotation_X, Rotation.x).Set(Params::Rotation_Y, Rotation.y).Set(Params::Rotation_Z, Rotation.z);
    Send(Request::Save_ARCamera, table);
}

void Photon_Manager::REQ_CrutchHarvest(std::int32_t ID) {
    ParamTable table;
    table.Set(Params::Item_ID, ID);
    Send(Request::Crutch_Harvest, table);
}

void Photon_Manager::REQ_Heal() { Send(Request::Heal, ParamTable{}); }
void Photon_Manager::REQ_Defence() { Send(Request::Defence, ParamTable{}); }

void Photon_Manager::REQ_Upgrade_Limits(std::int32_t Limiter_ID) {
    ParamTable table;
    // The limiter's id goes under Item_ID, the same key REQ_CrutchHarvest uses; the operation code
    // decides how it is read.
    table.Set(Params::Item_ID, Limiter_ID);
    Send(Request::Upgrade_Limits, table);
}

void Photon_Manager::REQ_Camel_Heal() { Send(Request::Camel_Heal, ParamTable{}); }
void Photon_Manager::REQ_Bird_Feed() { Send(Request::Bird_Feed, ParamTable{}); }
void Photon_Manager::Update_Distance(glm::vec3 Point) { Send(Request::Update_Distance, PositionTable(Point)); }
void Photon_Manager::REQ_Ant_Damage() { Send(Request::Ant_Damage, ParamTable{}); }
void Photon_Manager::REQ_Train_Damage() { Send(Request::Train_Damage, ParamTable{}); }
void Photon_Manager::REQ_Radiation_Damage() { Send(Request::Radiation_Damage, ParamTable{}); }
void Photon_Manager::REQ_CrutchCrystallZoneHarvest() { Send(Request::Crutch_Crystall_Zone_Harvest, ParamTable{}); }
void Photon_Manager::REQ_Rating() { Send(Request::Rating, ParamTable{}); }
void Photon_Manager::REQ_FinishRace() { Send(Request::FinishRace, ParamTable{}); }
void Photon_Manager::REQ_MartinHeal() { Send(Request::MartinHeal, ParamTable{}); }

// The drone link's codes: 6 carries one part of a picture, 5 asks for the video.
namespace {
// Plain bytes instead of Request and Params values, which makes the calls below pick the
// std::uint8_t overload of Send. The first two are operation codes and the other four are
// parameter keys.
constexpr std::uint8_t kDroneImage = 6;
constexpr std::uint8_t kDroneVideo = 5;
constexpr std::uint8_t kDroneImageId = 9;
constexpr std::uint8_t kDronePartsId = 10;
constexpr std::uint8_t kDronePartsCount = 11;
constexpr std::uint8_t kDroneVideoBytes = 8;
} // namespace

// The count comes before the part's number in the arguments, and both are std::int32_t, so swapped
// arguments would compile without complaint.
void Photon_Manager::REQ_Image(const Guid& Image_ID, std::int32_t Parts_Count, std::int32_t Parts_ID, const Bytes& Video) {
    ParamTable table;
    table.Set(kDroneImageId, Image_ID).Set(kDronePartsId, Parts_ID).Set(kDronePartsCount, Parts_Count).Set(kDroneVideoBytes, Video);
    Send(kDroneImage, table);
}

void Photon_Manager::REQ_Video() { Send(kDroneVideo, ParamTable{}); }

void Photon_Manager::REQ_Lobby() {}

} // namespace orvel::session
