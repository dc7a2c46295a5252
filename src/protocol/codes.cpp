/*
 * Turns the protocol's numeric codes into text through one ToString overload for each of eight
 * enumerations. The argument's type picks the overload, a switch with one case for each member
 * returns the name, and a number without a case falls out of the switch to "?". The functions
 * share no state, so they can be called in any order. The returned views point at string literals,
 * which last as long as the program, so a caller may keep one without copying. The same text can
 * come from several overloads, so a name identifies a code only together with its enumeration.
 */
#include "protocol/codes.h"

namespace orvel {

// The switch has no default, so GCC and Clang can warn (-Wswitch) when a new member lacks a case;
// a default would silence that and the new code would quietly print as "?". The compiler checks
// the labels but not the strings, so renaming a member means changing its text by hand too.
std::string_view ToString(Request value) {
    switch (value) {
    case Request::Registartion: return "Registartion";
    case Request::Login: return "Login";
    case Request::EmailVerification: return "EmailVerification";
    case Request::GetRaces: return "GetRaces";
    case Request::GetCheckPoint: return "GetCheckPoint";
    case Request::UserProfile: return "UserProfile";
    case Request::JoinRace: return "JoinRace";
    case Request::LeaveRace: return "LeaveRace";
    case Request::Join_World: return "Join_World";
    case Request::Leave_World: return "Leave_World";
    case Request::Update_GPS: return "Update_GPS";
    case Request::Admin_Commands_List: return "Admin_Commands_List";
    case Request::Admin_Command_Run: return "Admin_Command_Run";
    case Request::Builder_Add_Item: return "Builder_Add_Item";
    case Request::Builder_Move_Item: return "Builder_Move_Item";
    case Request::Builder_Rotate_Item: return "Builder_Rotate_Item";
    case Request::Message: return "Message";
    case Request::Worlds_List: return "Worlds_List";
    case Request::Create_World: return "Create_World";
    case Request::Save_World: return "Save_World";
    case Request::World_Content: return "World_Content";
    case Request::Info: return "Info";
    case Request::Enter_Zone: return "Enter_Zone";
    case Request::Leave_Zone: return "Leave_Zone";
    case Request::Start_Atack: return "Start_Atack";
    case Request::Atack: return "Atack";
    case Request::Collect: return "Collect";
    case Request::Shield: return "Shield";
    case Request::Start_Harvest: return "Start_Harvest";
    case Request::End_Harvest: return "End_Harvest";
    case Request::Break_Harvest: return "Break_Harvest";
    case Request::Stats: return "Stats";
    case Request::test: return "test";
    // The parameter key 91 prints as "Ping" as well, so a log line has to say whether it shows a
    // request or a key.
    case Request::Ping: return "Ping";
    case Request::Test_User: return "Test_User";
    case Request::Update_Position: return "Update_Position";
    case Request::Crutch_Atack: return "Crutch_Atack";
    case Request::Save_ARCamera: return "Save_ARCamera";
    case Request::Crutch_Harvest: return "Crutch_Harvest";
    case Request::Heal: return "Heal";
    case Request::Defence: return "Defence";
    case Request::Upgrade_Limits: return "Upgrade_Limits";
    case Request::Camel_Heal: return "Camel_Heal";
    case Request::Bird_Feed: return "Bird_Feed";
    case Request::Enter_Radiation: return "Enter_Radiation";
    case Request::Leave_Radiation: return "Leave_Radiation";
    case Request::Dispose_Radiation: return "Dispose_Radiation";
    case Request::Update_Distance: return "Update_Distance";
    case Request::Ant_Damage: return "Ant_Damage";
    case Request::Train_Damage: return "Train_Damage";
    case Request::Radiation_Damage: return "Radiation_Damage";
    case Request::Join_Dron: return "Join_Dron";
    case Request::Leave_Crystall_Zone: return "Leave_Crystall_Zone";
    // This name ends in a lower-case "zone", unlike its Leave and Dispose counterparts, and the
    // string keeps that spelling. A case-sensitive search for "Crystall_Zone" misses this request.
    case Request::Enter_Crystall_zone: return "Enter_Crystall_zone";
    case Request::Dispose_Crystall_Zone: return "Dispose_Crystall_Zone";
    case Request::Crutch_Crystall_Zone_Harvest: return "Crutch_Crystall_Zone_Harvest";
    // Shares its text with a parameter key: request 57 and key 121 both give "Result_Points".
    case Request::Result_Points: return "Result_Points";
    case Request::Check_Point: return "Check_Point";
    case Request::Rating: return "Rating";
    case Request::ProgressRating: return "ProgressRating";
    // A separate code from Login (61 against 2), yet a plain text search for "Login" finds both.
    case Request::Login2: return "Login2";
    case Request::FinishRace: return "FinishRace";
    case Request::MartinHeal: return "MartinHeal";
    }
    // Reached by numbers that have no case. The enumeration has a fixed 32-bit underlying type, so
    // casting an arbitrary int32 to it is well defined: Request 0 or 64 matches no label and ends
    // here. Without this return, such a value would run off the end of the function, which is
    // undefined behaviour.
    return "?";
}

// Names the key only, not the value stored under it. The labels follow the numeric order of the
// enumeration, which makes it easy to compare the two lists when a key is added. Two members with
// the same number would not compile here, because their case labels would clash.
std::string_view ToString(Params value) {
    switch (value) {
    case Params::User_Name: return "User_Name";
    case Params::User_Surname: return "User_Surname";
    case Params::User_Login: return "User_Login";
    case Params::User_Password: return "User_Password";
    case Params::User_ID: return "User_ID";
    case Params::UserCity: return "UserCity";
    case Params::UserYearBirth: return "UserYearBirth";
    case Params::UserEmail: return "UserEmail";
    case Params::VerificationCode: return "VerificationCode";
    case Params::UserRole: return "UserRole";
    case Params::RaceId: return "RaceId";
    case Params::RaceTitle: return "RaceTitle";
    case Params::RaceType: return "RaceType";
    case Params::RaceLocation: return "RaceLocation";
    case Params::RaceDistance: return "RaceDistance";
    case Params::RaceMaterials: return "RaceMaterials";
    case Params::WinnerSlots: return "WinnerSlots";
    case Params::PrizeFond: return "PrizeFond";
    case Params::PictureName: return "PictureName";
    case Params::CoverPicture: return "CoverPicture";
    case Params::TraceMap: return "TraceMap";
    case Params::UnderConstruction: return "UnderConstruction";
    case Params::PictureBytes: return "PictureBytes";
    case Params::CoverBytes: return "CoverBytes";
    case Params::MapBytes: return "MapBytes";
    case Params::TraceId: return "TraceId";
    case Params::ParticipateRaceId: return "ParticipateRaceId";
    case Params::Caption: return "Caption";
    case Params::Text: return "Text";
    // CheckPoint (30) and CheckPoints (31) are neighbouring keys one letter apart, so a mix-up is
    // easy to overlook in a log.
    case Params::CheckPoint: return "CheckPoint";
    case Params::CheckPoints: return "CheckPoints";
    case Params::CheckPointId: return "CheckPointId";
    case Params::CheckPointNumber: return "CheckPointNumber";
    case Params::CheckPointType: return "CheckPointType";
    case Params::CheckPointName: return "CheckPointName";
    case Params::CheckPointDescription: return "CheckPointDescription";
    case Params::CheckPointHelp: return "CheckPointHelp";
    case Params::CheckPointDanger: return "CheckPointDanger";
    case Params::CheckPointCrystalls: return "CheckPointCrystalls";
    case Params::CheckPointSegments: return "CheckPointSegments";
    case Params::CheckPointA: return "CheckPointA";
    case Params::CheckPointB: return "CheckPointB";
    case Params::CheckPointDistance: return "CheckPointDistance";
    case Params::CheckType: return "CheckType";
    case Params::Interactive: return "Interactive";
    case Params::Visible: return "Visible";
    case Params::Model: return "Model";
    case Params::SegmentName: return "SegmentName";
    case Params::SegmentDescription: return "SegmentDescription";
    case Params::SegmentPicture: return "SegmentPicture";
    case Params::World_ID: return "World_ID";
    case Params::World_Name: return "World_Name";
    case Params::World_Description: return "World_Description";
    case Params::GPS_Longtitude: return "GPS_Longtitude";
    case Params::GPS_Latitude: return "GPS_Latitude";
    case Params::GPS_Altitude: return "GPS_Altitude";
    case Params::Item_ID: return "Item_ID";
    case Params::Position_X: return "Position_X";
    case Params::Position_Y: return "Position_Y";
    case Params::Position_Z: return "Position_Z";
    case Params::Rotation_X: return "Rotation_X";
    case Params::Rotation_Y: return "Rotation_Y";
    case Params::Rotation_Z: return "Rotation_Z";
    case Params::Rotation_W: return "Rotation_W";
    case Params::Size_X: return "Size_X";
    case Params::Size_Y: return "Size_Y";
    case Params::Size_Z: return "Size_Z";
    case Params::Radius: return "Radius";
    case Params::Primitive_Type: return "Primitive_Type";
    case Params::Command_ID: return "Command_ID";
    case Params::Command_Name: return "Command_Name";
    case Params::Command_Description: return "Command_Description";
    case Params::Command_Param: return "Command_Param";
    case Params::Command_Result: return "Command_Result";
    // Four keys, Model_Type, Item_Type, Return_Code and User_Type, have the same names as
    // enumeration types. The Params:: qualifier selects the key: Params::Model_Type is the number
    // 75, while Model_Type alone is the type taken by another overload.
    case Params::Model_Type: return "Model_Type";
    case Params::Item_Type: return "Item_Type";
    case Params::Model_Description: return "Model_Description";
    // Gives the key's own name. The code carried under the key has to be converted to the
    // Return_Code type first and then printed by that overload, for example 2 as "User_Not_Found".
    case Params::Return_Code: return "Return_Code";
    case Params::World_Center_X: return "World_Center_X";
    case Params::World_Center_Y: return "World_Center_Y";
    case Params::World_Center_Z: return "World_Center_Z";
    case Params::Start: return "Start";
    case Params::End: return "End";
    case Params::Harvest_Progress: return "Harvest_Progress";
    case Params::Atack_Progress: return "Atack_Progress";
    case Params::HP: return "HP";
    case Params::Max_HP: return "Max_HP";
    case Params::Crystalls: return "Crystalls";
    case Params::Max_Crystalls: return "Max_Crystalls";
    case Params::Animation: return "Animation";
    case Params::Ping: return "Ping";
    case Params::Ping_Result: return "Ping_Result";
    case Params::Time: return "Time";
    case Params::Map_Min_X: return "Map_Min_X";
    case Params::Map_Min_Z: return "Map_Min_Z";
    case Params::Map_Max_X: return "Map_Max_X";
    case Params::Map_Max_Z: return "Map_Max_Z";
    case Params::Zone_ID: return "Zone_ID";
    case Params::User_Type: return "User_Type";
    case Params::Minor: return "Minor";
    case Params::Items: return "Items";
    case Params::Total_Distance: return "Total_Distance";
    case Params::Hours: return "Hours";
    case Params::Minutes: return "Minutes";
    case Params::Seconds: return "Seconds";
    case Params::Upgrade_Cost: return "Upgrade_Cost";
    case Params::X_Count: return "X_Count";
    case Params::Event_Zones: return "Event_Zones";
    case Params::Boss_ID: return "Boss_ID";
    case Params::Target_ID: return "Target_ID";
    case Params::World_Users: return "World_Users";
    case Params::Stun_Time: return "Stun_Time";
    case Params::Max_Stun_Time: return "Max_Stun_Time";
    case Params::User_Action_Points: return "User_Action_Points";
    case Params::Crystall_Points: return "Crystall_Points";
    case Params::Finish_Crystall_Points: return "Finish_Crystall_Points";
    case Params::Total_Crystall_Points: return "Total_Crystall_Points";
    case Params::Total_Animal_Points: return "Total_Animal_Points";
    case Params::Total_Distance_Points: return "Total_Distance_Points";
    case Params::Total_Time_Points: return "Total_Time_Points";
    case Params::Result_Points: return "Result_Points";
    case Params::ResultDistance: return "ResultDistance";
    case Params::ResultTime: return "ResultTime";
    case Params::Audio_Stream_Volume: return "Audio_Stream_Volume";
    case Params::Audio_Game_Volume: return "Audio_Game_Volume";
    case Params::Audio_Dictor_Volume: return "Audio_Dictor_Volume";
    case Params::Start_Check: return "Start_Check";
    case Params::Midle_Check: return "Midle_Check";
    case Params::Game_State: return "Game_State";
    case Params::ServerTime: return "ServerTime";
    case Params::Start_Time: return "Start_Time";
    case Params::Finish_Time: return "Finish_Time";
    }
    // The first number past the keys is 133; it and 0 both end here.
    return "?";
}

// Zero is a member of this enumeration, so a value-initialised Return_Code prints as "Ok", where a
// value-initialised Request or Params prints as "?". A code that was never filled in therefore
// looks like success in a log.
std::string_view ToString(Return_Code value) {
    switch (value) {
    case Return_Code::Ok: return "Ok";
    case Return_Code::Fail: return "Fail";
    case Return_Code::User_Not_Found: return "User_Not_Found";
    case Return_Code::EmailAlreadyExist: return "EmailAlreadyExist";
    }
    // Negative numbers and those from 4 upwards come here.
    return "?";
}

// Item_Type and Model_Type share many names but number them differently, so a raw number must be
// cast to the right one before printing: 8 is "Lizard" as an item and "Spider_Shell" as a model.
std::string_view ToString(Item_Type value) {
    switch (value) {
    case Item_Type::User: return "User";
    case Item_Type::Boss: return "Boss";
    case Item_Type::Artifact: return "Artifact";
    case Item_Type::Trap: return "Trap";
    case Item_Type::Event_Zone: return "Event_Zone";
    case Item_Type::Vagon: return "Vagon";
    case Item_Type::Crystall: return "Crystall";
    case Item_Type::Lizard: return "Lizard";
    case Item_Type::Camel: return "Camel";
    case Item_Type::Spider: return "Spider";
    case Item_Type::Shell: return "Shell";
    case Item_Type::Zone_Corner: return "Zone_Corner";
    case Item_Type::Beacon: return "Beacon";
    case Item_Type::Wolf: return "Wolf";
    // The four Vagon_ variants are consecutive, 15 to 18, but plain Vagon is 6. A range test over
    // the variants does not include it.
    case Item_Type::Vagon_Full: return "Vagon_Full";
    case Item_Type::Vagon_Hole_Top: return "Vagon_Hole_Top";
    case Item_Type::Vagon_Hole_Center: return "Vagon_Hole_Center";
    case Item_Type::Vagon_Hole_Bottom: return "Vagon_Hole_Bottom";
    case Item_Type::Eagle: return "Eagle";
    case Item_Type::Ant: return "Ant";
    case Item_Type::Stats_Multiplayer: return "Stats_Multiplayer";
    case Item_Type::Train: return "Train";
    case Item_Type::Tushkan: return "Tushkan";
    }
    // Zero is not an item kind, so an unset value shows up as "?" and not as a plausible name; 24
    // does the same.
    return "?";
}

// The argument is a model number, not an item number. Passing an Item_Type does not compile
// without a cast, because scoped enumerations do not convert to each other.
std::string_view ToString(Model_Type value) {
    switch (value) {
    case Model_Type::Lizard: return "Lizard";
    case Model_Type::Camel: return "Camel";
    case Model_Type::Bird: return "Bird";
    case Model_Type::Spider: return "Spider";
    case Model_Type::User: return "User";
    // Null is an ordinary member with the number 6, so it prints as "Null". It is neither zero nor
    // the "?" given for an unknown number.
    case Model_Type::Null: return "Null";
    case Model_Type::Vagon: return "Vagon";
    case Model_Type::Spider_Shell: return "Spider_Shell";
    case Model_Type::Crystall: return "Crystall";
    case Model_Type::Beacon: return "Beacon";
    case Model_Type::Wolf: return "Wolf";
    case Model_Type::Eagle: return "Eagle";
    case Model_Type::Ant: return "Ant";
    case Model_Type::Stats_Multiplayer: return "Stats_Multiplayer";
    case Model_Type::Train: return "Train";
    case Model_Type::Tushkan: return "Tushkan";
    }
    // Model numbers 0 and 17 are the nearest ones without a name.
    return "?";
}

// User is 0 here, so a value-initialised User_Type prints as "User". The same text also comes from
// Item_Type (1) and Model_Type (5), which makes "User" alone ambiguous in a log.
std::string_view ToString(User_Type value) {
    switch (value) {
    case User_Type::User: return "User";
    case User_Type::Dron: return "Dron";
    }
    // Numbers other than 0 and 1 have no name.
    return "?";
}

// Numbering starts at 1, so a value-initialised Animations prints as "?" and not as "Idle".
std::string_view ToString(Animations value) {
    switch (value) {
    case Animations::Idle: return "Idle";
    // Request 26 prints as "Atack" too, with a different number from the 2 used here.
    case Animations::Atack: return "Atack";
    case Animations::Stun: return "Stun";
    case Animations::Hide: return "Hide";
    }
    return "?";
}

// Numbering starts at 0, so a value-initialised Words prints as "Type".
std::string_view ToString(Words value) {
    switch (value) {
    case Words::Type: return "Type";
    case Words::Model: return "Model";
    case Words::Description: return "Description";
    case Words::P_X: return "P_X";
    case Words::P_Y: return "P_Y";
    case Words::P_Z: return "P_Z";
    case Words::R_X: return "R_X";
    case Words::R_Y: return "R_Y";
    case Words::R_Z: return "R_Z";
    // World_ID and Zone_ID also exist as parameter keys under other numbers: 51 and 98 there, 9
    // and 13 here. Equal text does not mean an equal code, so convert neither by casting its
    // number.
    case Words::World_ID: return "World_ID";
    case Words::Box: return "Box";
    case Words::Sphere: return "Sphere";
    case Words::Capsule: return "Capsule";
    case Words::Zone_ID: return "Zone_ID";
    }
    // The last member is 13, so 14 is the first number above the range to give "?".
    return "?";
}

} // namespace orvel
