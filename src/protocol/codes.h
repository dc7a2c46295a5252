// Protocol vocabulary shared by the client, the server and the tools. The numbers are wire values
// and never change; every enumeration is 32 bits in memory. ToString gives a member's name for log
// lines ("?" for a value that is not a member).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel {

// operation codes, one byte on the wire
enum class Request : std::int32_t {
    // The numbers are written out, so moving a line does not renumber the others. A new request
    // takes 64, the next free number, and needs Request_Last raised and a case in ToString.
    // Leaving a gap would make IsMember accept a number that has no name.
    Registartion = 1,
    Login = 2,
    EmailVerification = 3,
    GetRaces = 4,
    GetCheckPoint = 5,
    UserProfile = 6,
    JoinRace = 7,
    LeaveRace = 8,
    Join_World = 9,
    Leave_World = 10,
    Update_GPS = 11,
    Admin_Commands_List = 12,
    Admin_Command_Run = 13,
    Builder_Add_Item = 14,
    Builder_Move_Item = 15,
    Builder_Rotate_Item = 16,
    Message = 17,
    Worlds_List = 18,
    Create_World = 19,
    Save_World = 20,
    World_Content = 21,
    Info = 22,
    Enter_Zone = 23,
    Leave_Zone = 24,
    Start_Atack = 25,
    Atack = 26,
    Collect = 27,
    Shield = 28,
    Start_Harvest = 29,
    End_Harvest = 30,
    Break_Harvest = 31,
    Stats = 32,
    test = 33,
    Ping = 34,
    Test_User = 35,
    Update_Position = 36,
    Crutch_Atack = 37,
    Save_ARCamera = 38,
    Crutch_Harvest = 39,
    Heal = 40,
    Defence = 41,
    Upgrade_Limits = 42,
    Camel_Heal = 43,
    Bird_Feed = 44,
    Enter_Radiation = 45,
    Leave_Radiation = 46,
    Dispose_Radiation = 47,
    Update_Distance = 48,
    Ant_Damage = 49,
    Train_Damage = 50,
    Radiation_Damage = 51,
    Join_Dron = 52,
    // Leave comes before Enter here (53, 54), the reverse of the Zone pair (23, 24) and the
    // Radiation pair (45, 46), so one code cannot be derived from the other by a fixed offset.
    Leave_Crystall_Zone = 53,
    Enter_Crystall_zone = 54,
    Dispose_Crystall_Zone = 55,
    Crutch_Crystall_Zone_Harvest = 56,
    Result_Points = 57,
    Check_Point = 58,
    Rating = 59,
    ProgressRating = 60,
    Login2 = 61,
    FinishRace = 62,
    MartinHeal = 63,
};
inline constexpr std::int32_t Request_First = 1;
// Kept by hand, equal to the highest member. If 64 were added and this stayed at 63, ToString
// would name the new request while IsMember<Request>(64) still returned false.
inline constexpr std::int32_t Request_Last = 63;
std::string_view ToString(Request value);

// parameter keys, one byte on the wire
enum class Params : std::int32_t {
    // Keys and requests overlap in number: 1 is User_Name here and Registartion in Request. A byte
    // means something only once its role in the message is known.
    User_Name = 1,
    User_Surname = 2,
    User_Login = 3,
    User_Password = 4,
    User_ID = 5,
    UserCity = 6,
    UserYearBirth = 7,
    UserEmail = 8,
    VerificationCode = 9,
    UserRole = 10,
    RaceId = 11,
    RaceTitle = 12,
    RaceType = 13,
    RaceLocation = 14,
    RaceDistance = 15,
    RaceMaterials = 16,
    WinnerSlots = 17,
    PrizeFond = 18,
    PictureName = 19,
    CoverPicture = 20,
    TraceMap = 21,
    UnderConstruction = 22,
    PictureBytes = 23,
    CoverBytes = 24,
    MapBytes = 25,
    TraceId = 26,
    ParticipateRaceId = 27,
    Caption = 28,
    Text = 29,
    CheckPoint = 30,
    CheckPoints = 31,
    CheckPointId = 32,
    CheckPointNumber = 33,
    CheckPointType = 34,
    CheckPointName = 35,
    CheckPointDescription = 36,
    CheckPointHelp = 37,
    CheckPointDanger = 38,
    CheckPointCrystalls = 39,
    CheckPointSegments = 40,
    CheckPointA = 41,
    CheckPointB = 42,
    CheckPointDistance = 43,
    CheckType = 44,
    Interactive = 45,
    Visible = 46,
    Model = 47,
    SegmentName = 48,
    SegmentDescription = 49,
    SegmentPicture = 50,
    World_ID = 51,
    World_Name = 52,
    World_Description = 53,
    // The keys run longitude, latitude, altitude, but Helper::GPS_To_Meters takes latitude,
    // altitude, longitude. All three are doubles there, so the compiler does not notice values
    // passed in key order.
    GPS_Longtitude = 54,
    GPS_Latitude = 55,
    GPS_Altitude = 56,
    Item_ID = 57,
    Position_X = 58,
    Position_Y = 59,
    Position_Z = 60,
    Rotation_X = 61,
    Rotation_Y = 62,
    Rotation_Z = 63,
    Rotation_W = 64,
    Size_X = 65,
    Size_Y = 66,
    Size_Z = 67,
    Radius = 68,
    Primitive_Type = 69,
    Command_ID = 70,
    Command_Name = 71,
    Command_Description = 72,
    Command_Param = 73,
    Command_Result = 74,
    // Being scoped, this enumerator does not clash with the Model_Type enumeration declared
    // further down; the same holds for Item_Type, Return_Code and User_Type.
    Model_Type = 75,
    Item_Type = 76,
    Model_Description = 77,
    Return_Code = 78,
    World_Center_X = 79,
    World_Center_Y = 80,
    World_Center_Z = 81,
    Start = 82,
    End = 83,
    Harvest_Progress = 84,
    Atack_Progress = 85,
    HP = 86,
    Max_HP = 87,
    Crystalls = 88,
    Max_Crystalls = 89,
    Animation = 90,
    Ping = 91,
    Ping_Result = 92,
    Time = 93,
    // Both minimums come before both maximums, so the X bounds are 94 and 96 and the Z bounds 95
    // and 97.
    Map_Min_X = 94,
    Map_Min_Z = 95,
    Map_Max_X = 96,
    Map_Max_Z = 97,
    Zone_ID = 98,
    User_Type = 99,
    Minor = 100,
    Items = 101,
    Total_Distance = 102,
    Hours = 103,
    Minutes = 104,
    Seconds = 105,
    Upgrade_Cost = 106,
    X_Count = 107,
    Event_Zones = 108,
    Boss_ID = 109,
    Target_ID = 110,
    World_Users = 111,
    Stun_Time = 112,
    Max_Stun_Time = 113,
    User_Action_Points = 114,
    Crystall_Points = 115,
    Finish_Crystall_Points = 116,
    Total_Crystall_Points = 117,
    Total_Animal_Points = 118,
    Total_Distance_Points = 119,
    Total_Time_Points = 120,
    Result_Points = 121,
    ResultDistance = 122,
    ResultTime = 123,
    Audio_Stream_Volume = 124,
    Audio_Game_Volume = 125,
    Audio_Dictor_Volume = 126,
    Start_Check = 127,
    // From here on the keys no longer fit a signed byte. The wire byte has to be widened as
    // unsigned: 128 read as signed becomes -128, which IsMember<Params> rejects.
    Midle_Check = 128,
    Game_State = 129,
    ServerTime = 130,
    Start_Time = 131,
    Finish_Time = 132,
};
inline constexpr std::int32_t Params_First = 1;
// Must rise with each key appended after Finish_Time, and must stay within 255 for the key to fit
// its single wire byte.
inline constexpr std::int32_t Params_Last = 132;
std::string_view ToString(Params value);

// return codes of responses and of the Return_Code parameter
enum class Return_Code : std::int32_t {
    Ok = 0,
    Fail = 1,
    User_Not_Found = 2,
    EmailAlreadyExist = 3,
};
// The lower bound is 0, not 1, because Ok is a member.
inline constexpr std::int32_t Return_Code_First = 0;
inline constexpr std::int32_t Return_Code_Last = 3;
std::string_view ToString(Return_Code value);

// kinds of world items
enum class Item_Type : std::int32_t {
    // These numbers are not interchangeable with Model_Type: Camel is 9 here and 2 there, so
    // mapping an item to its model needs a lookup by name, not a cast.
    User = 1,
    Boss = 2,
    Artifact = 3,
    Trap = 4,
    Event_Zone = 5,
    Vagon = 6,
    Crystall = 7,
    Lizard = 8,
    Camel = 9,
    Spider = 10,
    Shell = 11,
    Zone_Corner = 12,
    Beacon = 13,
    Wolf = 14,
    Vagon_Full = 15,
    Vagon_Hole_Top = 16,
    Vagon_Hole_Center = 17,
    Vagon_Hole_Bottom = 18,
    Eagle = 19,
    Ant = 20,
    Stats_Multiplayer = 21,
    Train = 22,
    Tushkan = 23,
};
inline constexpr std::int32_t Item_Type_First = 1;
// Follows Tushkan, the last item; an item added after it takes 24 and moves this bound.
inline constexpr std::int32_t Item_Type_Last = 23;
std::string_view ToString(Item_Type value);

// kinds of 3D models
enum class Model_Type : std::int32_t {
    Lizard = 1,
    Camel = 2,
    Bird = 3,
    Spider = 4,
    User = 5,
    // A real member inside the range, so IsMember<Model_Type>(6) is true. Code that needs an
    // actual model has to test for Null separately.
    Null = 6,
    Vagon = 7,
    Spider_Shell = 8,
    Crystall = 9,
    Beacon = 10,
    Wolf = 11,
    Eagle = 12,
    Ant = 13,
    Stats_Multiplayer = 14,
    Train = 15,
    Tushkan = 16,
};
inline constexpr std::int32_t Model_Type_First = 1;
inline constexpr std::int32_t Model_Type_Last = 16;
std::string_view ToString(Model_Type value);

// kinds of session users
enum class User_Type : std::int32_t {
    // Zero is a valid kind, so an unset value cannot be told apart from User.
    User = 0,
    Dron = 1,
};
inline constexpr std::int32_t User_Type_First = 0;
inline constexpr std::int32_t User_Type_Last = 1;
std::string_view ToString(User_Type value);

// animation states of a creature
enum class Animations : std::int32_t {
    Idle = 1,
    Atack = 2,
    Stun = 3,
    Hide = 4,
};
// Zero lies below the range, so an unset state is rejected by IsMember.
inline constexpr std::int32_t Animations_First = 1;
inline constexpr std::int32_t Animations_Last = 4;
std::string_view ToString(Animations value);

// field names of the shared module (not used by the client)
enum class Words : std::int32_t {
    Type = 0,
    Model = 1,
    Description = 2,
    P_X = 3,
    P_Y = 4,
    P_Z = 5,
    R_X = 6,
    R_Y = 7,
    R_Z = 8,
    World_ID = 9,
    Box = 10,
    Sphere = 11,
    Capsule = 12,
    Zone_ID = 13,
};
// Zero is Type, so the range starts there.
inline constexpr std::int32_t Words_First = 0;
inline constexpr std::int32_t Words_Last = 13;
std::string_view ToString(Words value);

// True when the value is a member of the enumeration (its numbers are contiguous).
template <typename E> constexpr bool IsMember(std::int32_t value);
// The type must be named in the call, as in IsMember<Request>(code), because it cannot be deduced
// from an int32 argument. The test belongs before the cast to the enumeration, since the cast
// itself accepts numbers outside the range. Being constexpr, these specialisations are implicitly
// inline and may be included in several source files.
template <> constexpr bool IsMember<Request>(std::int32_t value) { return value >= Request_First && value <= Request_Last; }
// Accepts 1 to 132; 0 and 133 fail.
template <> constexpr bool IsMember<Params>(std::int32_t value) { return value >= Params_First && value <= Params_Last; }
template <> constexpr bool IsMember<Return_Code>(std::int32_t value) { return value >= Return_Code_First && value <= Return_Code_Last; }
template <> constexpr bool IsMember<Item_Type>(std::int32_t value) { return value >= Item_Type_First && value <= Item_Type_Last; }
template <> constexpr bool IsMember<Model_Type>(std::int32_t value) { return value >= Model_Type_First && value <= Model_Type_Last; }
template <> constexpr bool IsMember<User_Type>(std::int32_t value) { return value >= User_Type_First && value <= User_Type_Last; }
template <> constexpr bool IsMember<Animations>(std::int32_t value) { return value >= Animations_First && value <= Animations_Last; }
// A new enumeration needs its own line like these, since the general template is only declared and
// has no body to fall back on.
template <> constexpr bool IsMember<Words>(std::int32_t value) { return value >= Words_First && value <= Words_Last; }

} // namespace orvel
