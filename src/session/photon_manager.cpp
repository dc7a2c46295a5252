/*
 * Keeps one messaging connection going and hands what arrives on it to the scene objects that
 * registered as owners. Initialize starts a timed attempt, Connect makes the peer on first use,
 * and a disconnect or a refused address schedules the next try through Try_Connect. A successful
 * connect runs Check_Save, which logs in with the saved digest; the login answer then saves the
 * login or rejoins the race, depending on the active scene. Responses and events are switched on
 * their codes and dropped when the owner they need is absent. World data that the race scene needs
 * goes into Options::Inst before that scene is loaded.
 */
#include "session/photon_manager.h"

#include "engine/engine.h"
#include "platform/log.h"
#include "session/client_services.h"
#include "session/options.h"
#include "session/owners.h"
#include "session/scene_loader.h"
#include "session/text_format.h"

#include <array>

namespace orvel::session {

// [SECTION] lifecycle

net::ClientPeer* Photon_Manager::Photon_Peer() { return Inst ? Inst->peer_.get() : nullptr; }

// Only the copy that claims Inst starts the connection timer; a later copy stops here, so two
// copies do not run competing attempts.
void Photon_Manager::Initialize() {
    if (!ClaimInst(engine::Survive::SceneChanges)) return;
    StartRoutine(Try_Connect(Connect_Time));
}

engine::Routine Photon_Manager::Try_Connect(float Next_Connect_Time) {
    co_await engine::WaitSeconds{Next_Connect_Time};
    Connect();
}

// The peer is made at the first attempt and reused for later ones, with this object as its
// listener. The two returns for a missing factory or peer schedule no new attempt, unlike a
// refused address.
void Photon_Manager::Connect() {
    if (!peer_) {
        ClientServices& services = Services();
        if (!services.create_peer) {
            LogError("Photon_Manager: no messaging client is configured");
            return;
        }
        peer_ = services.create_peer(*this);
        if (!peer_) {
            LogError("Photon_Manager: the messaging client could not be made");
            return;
        }
    }
    if (!peer_->Connect(Choose_Host(), Photon_App_Name)) {
        // Refused before any attempt (an address that does not parse, no application name): no
        // status follows, so the next attempt is scheduled here as a lost connection would.
        if (Photon_Host != refused_host_) {
            // refused_host_ remembers the host already reported, so repeated refusals of one host
            // log one line rather than one per attempt.
            LogError("Photon_Manager: cannot connect to \"" + Photon_Host + "\" as \"" + Photon_App_Name +
                     "\"; trying again");
            refused_host_ = Photon_Host;
        }
        StartRoutine(Try_Connect(Connect_Time));
        return;
    }
    refused_host_.clear();
}

void Photon_Manager::Update() {
    if (peer_) peer_->Service();
}

void Photon_Manager::OnApplicationQuit() {
    if (peer_) peer_->Disconnect();
}

void Photon_Manager::OnDestroy() {
    // The client must not outlive its listener.
    peer_.reset();
}

// [SECTION] status

void Photon_Manager::DebugReturn(net::DebugLevel level, const std::string& message) {
    // The client reports a failed connect as a warning just before its ExceptionOnConnect.
    if (level == net::DebugLevel::Warning && !connected_) last_connect_error_ = message;
}

// Counts every failed attempt but limits the log. The first failure of a run that has never
// connected is logged at once; later ones are logged only when kFailedConnectLogSeconds have
// passed since failures_logged_at_. With a failure every 5 s and a limit of 60 s, for example, a
// line at 5 s is followed by silence until the failure at 65 s, which reports 13 attempts.
void Photon_Manager::LogFailedAttempt() {
    const double now = GetEngine().GetClock().TimeAsDouble();
    ++failed_attempts_;
    const std::string why = last_connect_error_.empty() ? std::string() : " (" + last_connect_error_ + ")";
    if (failed_attempts_ == 1 && !ever_connected_) {
        LogWarning("Connect to photon: no answer from " + Photon_Host + why + "; trying again every " +
                   ShortestNumber(Connect_Time) + " s");
    } else if (now - failures_logged_at_ >= kFailedConnectLogSeconds) {
        LogWarning("Connect to photon: still no answer from " + Photon_Host + " after " +
                   std::to_string(failed_attempts_) + (failed_attempts_ == 1 ? " attempt" : " attempts") + why);
    } else {
        // A suppressed line leaves the time stamp alone; moving it here would keep postponing the
        // next line whenever attempts come faster than the limit.
        return;
    }
    failures_logged_at_ = now;
}

void Photon_Manager::OnStatusChanged(net::StatusCode statusCode) {
    using net::StatusCode;
    switch (statusCode) {
    case StatusCode::Connect:
        LogDebug("Connect to photon Succes");
        connected_ = ever_connected_ = true;
        failed_attempts_ = 0;
        last_connect_error_.clear();
        if (FrontEndOwner* front_end = Owners::front_end.Get()) front_end->Hide_WI_Error_Auto_Connection();
        // Runs after every connect, so a reconnect logs in again with the saved digest without the
        // player acting.
        Check_Save();
        break;
    case StatusCode::Disconnect: {
        StartRoutine(Try_Connect(Connect_Time));
        const bool lost = connected_;
        // Both values must be taken before connected_ is cleared and before LogFailedAttempt
        // raises the count. From a fresh start the first failure sees a count of 0 and gives true,
        // the second sees 1 and gives false. After a loss the count is 0 again, but
        // ever_connected_ keeps the following failures false.
        const bool first_failure = lost || (failed_attempts_ == 0 && !ever_connected_);
        connected_ = false;
        if (lost) {
            LogDebug("Connect to photon Lost");
            failed_attempts_ = 0;
            failures_logged_at_ = GetEngine().GetClock().TimeAsDouble();
        } else {
            LogFailedAttempt();
        }
        // Shown once for each loss (or at the first failure of a start without a connection): the
        // player who closed it is not shown it again every attempt.
        if (first_failure) {
            if (FrontEndOwner* front_end = Owners::front_end.Get()) front_end->Show_WI_Error_Auto_Connection(lost);
        }
        if (WorldOwner* world = Owners::world.Get(); world && world->Game_State() == GameState::ARCore)
            world->Activate_Map();
        break;
    }
    case StatusCode::ExceptionOnConnect:
        break; // its Disconnect follows and is reported
    default:
        LogDebug(StatusDebugLine(statusCode));
        break;
    }
}

std::string StatusDebugLine(net::StatusCode statusCode) {
    using net::StatusCode;
    switch (statusCode) {
    case StatusCode::TimeoutDisconnect:
    case StatusCode::EncryptionEstablished:
    case StatusCode::EncryptionFailedToEstablish:
        return "TimeoutDisconnect to server";
    case StatusCode::DisconnectByServer:
        return "DisconnectByServer to server";
    case StatusCode::DisconnectByServerUserLimit:
        return "DisconnectByServerUserLimit to server";
    case StatusCode::DisconnectByServerLogic:
        return "DisconnectByServerLogic to server";
    default:
        return std::string("UNK_ST: ") + net::ToString(statusCode);
    }
}

// Uses the saved login if both halves load. Otherwise the player gets the enter and registration
// buttons, and the warning separates a login whose credential cannot be loaded from a device with
// no saved login at all.
void Check_Save() {
    auto saved = Options::LoadSavedLogin();
    if (!saved) {
        if (Options::HasSavedLogin()) LogWarning("saved login without a credential: log in by hand");
        if (FrontEndOwner* front_end = Owners::front_end.Get()) {
            front_end->Show_Button_Enter();
            front_end->ShowButtonRegistration();
        }
        return;
    }
    Photon_Manager::REQ_Login_Digest(saved->login, saved->digest, User_Type::User);
    // A successful login in the start scene calls Save_LoginPassword, which reads these two fields
    // and rejects a password that is not a digest, so they must hold the pair just sent.
    if (Options::Inst) {
        Options::Inst->User_Login = saved->login;
        Options::Inst->User_Password = saved->digest;
    }
}

// [SECTION] responses

namespace {

void PlaySound(std::string_view name, bool play) {
    if (SoundOwner* sound = Owners::sound.Get()) {
        if (play)
            sound->Play(name);
        else
            sound->Stop(name);
    }
}

bool WorldShowsMap() {
    const WorldOwner* world = Owners::world.Get();
    return world && world->Game_State() == GameState::Map;
}

const std::string& ActiveScene() { return engine::Engine::Current().Scenes().ActiveSceneName(); }

} // namespace

// The owners are looked up anew for each response, because a scene change may have emptied or
// refilled a slot; a null pointer means the answer is dropped.
void Photon_Manager::OnOperationResponse(const net::OperationResponse& operationResponse) {
    const ParamTable& parameters = operationResponse.Parameters;
    FrontEndOwner* front_end = Owners::front_end.Get();
    RacePlayOwner* race_play = Owners::race_play.Get();
    WorldOwner* world = Owners::world.Get();
    switch (static_cast<Request>(operationResponse.OperationCode)) {
    case Request::Registartion:
        if (front_end) front_end->RegistrationResult(parameters);
        break;
    case Request::Login:
        HandleLogin(operationResponse);
        break;
    case Request::EmailVerification:
        if (front_end) front_end->VerificationResult(parameters);
        break;
    case Request::GetRaces:
        if (front_end) front_end->ShowAllRaces(parameters);
        break;
    case Request::GetCheckPoint:
        LogDebug("get check point");
        if (front_end) front_end->ShowZoneCard(parameters);
        break;
    case Request::UserProfile:
        if (front_end) front_end->ShowUserProfile(parameters);
        break;
    case Request::LeaveRace:
        // The flag goes on the instance that survives scene changes, before the load, so the start
        // scene can tell that it opens after a race.
        if (Options::Inst) Options::Inst->ReturnFromGame = true;
        LoadSceneThroughLoader(kStartScene);
        break;
    case Request::Join_World:
        HandleJoinWorld(parameters);
        break;
    case Request::Admin_Commands_List:
        if (AdminConsoleOwner* console = Owners::admin_console.Get()) console->Config_Commands(operationResponse);
        break;
    case Request::Admin_Command_Run:
        if (AdminConsoleOwner* console = Owners::admin_console.Get()) console->Admin_Command_Run(operationResponse);
        break;
    case Request::Message: {
        const std::string* caption = parameters.GetPtr<std::string>(Params::Caption);
        const std::string* text = parameters.GetPtr<std::string>(Params::Text);
        // Either pointer is null when its key is absent or holds another type; the panel is then
        // not opened and the whole table is logged.
        if (!caption || !text) {
            LogError("Message without a Caption or Text string: " + parameters.Dump());
            break;
        }
        if (ErrorPanelOwner* panel = Owners::error_panel.Get()) panel->ShowError(*caption, *text);
        break;
    }
    case Request::World_Content:
        // In the editor a world is asked for by its id; in a race the server pushes zone content.
        if (EditorOwner* editor = Owners::editor.Get())
            editor->World_Content(operationResponse);
        else if (world)
            world->Set_Zone_Items(parameters);
        break;
    case Request::Worlds_List:
        if (EditorOwner* editor = Owners::editor.Get()) editor->Worlds_List(operationResponse);
        break;
    case Request::Create_World:
    case Request::Save_World:
    case Request::Builder_Add_Item:
    case Request::Builder_Move_Item:
    case Request::Builder_Rotate_Item:
        if (EditorOwner* editor = Owners::editor.Get()) editor->Builder_Answer(operationResponse);
        break;
    case Request::Enter_Zone:
        if (world) world->Enter_Zone(operationResponse);
        break;
    case Request::Leave_Zone:
        if (world) world->Leave_Zone();
        break;
    case Request::Stats:
        if (race_play) race_play->Update_User_Stats(operationResponse);
        break;
    case Request::Test_User:
        if (PingLoggerOwner* logger = Owners::ping_logger.Get()) logger->Start_Ping();
        break;
    case Request::Enter_Radiation:
        // The race-play owner gates the whole group: without it neither the sound nor the shield
        // button changes. The sound and defence slots are checked separately, so either may be
        // empty.
        if (race_play) {
            race_play->Activate_Radiation_Effect();
            PlaySound("radiation", true);
            if (DefenceOwner* defence = Owners::defence.Get()) defence->Show_Button_Defence();
        }
        break;
    case Request::Leave_Radiation:
    case Request::Dispose_Radiation:
        if (race_play) {
            race_play->De_Activate_Radiation_Effect();
            PlaySound("radiation", false);
            if (DefenceOwner* defence = Owners::defence.Get()) defence->Hide_Button_Defence();
        }
        break;
    case Request::Leave_Crystall_Zone:
    case Request::Dispose_Crystall_Zone:
        if (HarvestOwner* harvest = Owners::harvest.Get(); harvest && WorldShowsMap()) harvest->Hide_Harvest_Button();
        break;
    case Request::Enter_Crystall_zone:
        // The harvest button belongs to the map view, so this needs a filled harvest slot and a
        // world showing the map; in the ARCore state nothing is shown or played.
        if (HarvestOwner* harvest = Owners::harvest.Get(); harvest && WorldShowsMap()) {
            harvest->Show_Harvest_Button();
            PlaySound("btn", true);
        }
        break;
    case Request::Result_Points:
        if (race_play) race_play->Show_User_Points(operationResponse);
        break;
    case Request::Check_Point:
        if (Options::Inst) Options::Inst->Have_Check_Point = true;
        break;
    case Request::Rating:
        if (front_end) front_end->ShowRating(parameters);
        break;
    default:
        break; // JoinRace, the other play answers and unknown codes
    }
}

// Fail reopens the login window with an error, Ok continues according to the active scene, and any
// other return code is ignored.
void Photon_Manager::HandleLogin(const net::OperationResponse& response) {
    const std::string scene = ActiveScene();
    FrontEndOwner* front_end = Owners::front_end.Get();
    if (response.ReturnCode == static_cast<std::int16_t>(Return_Code::Fail)) {
        if (front_end) front_end->ShowWiLogin();
        if (ErrorPanelOwner* panel = Owners::error_panel.Get()) panel->ShowError("Ошибка", "Неверный логин или пароль");
        if (front_end) {
            front_end->Show_Button_Enter();
            front_end->ShowButtonRegistration();
        }
        return;
    }
    if (response.ReturnCode != static_cast<std::int16_t>(Return_Code::Ok)) return;
    if (scene == kStartScene) {
        if (front_end) {
            front_end->Show_Button_Start();
            front_end->HideWiLogin();
            front_end->Hide_Button_Enter();
            front_end->HideButtonRegistration();
            if (auto race_id = response.Parameters.Get<std::int64_t>(Params::RaceId))
                front_end->ShowReturnRaceMessage(*race_id);
        }
        // Saving waits for the server's Ok, so a mistyped password is not stored. Logins answered
        // in other scenes do not rewrite the saved pair.
        if (Options::Inst) Options::Inst->Save_LoginPassword();
    } else if (scene == kGameScene) {
        // After a reconnect during a race, this rejoins the race held in Options; the fallback of
        // -1 equals RaceId's own default.
        REQJoinRace(Options::Inst ? Options::Inst->RaceId : -1);
        REQ_Stats();
    } else {
        // The editor and the console may have started before the session logged in: their
        // first requests went nowhere, so they ask again.
        if (EditorOwner* editor = Owners::editor.Get()) editor->Logged_In();
        if (AdminConsoleOwner* console = Owners::admin_console.Get()) console->Logged_In();
    }
}

// Takes the answer whole or not at all: the needed keys are read and type-checked before Options
// is touched, so a partial answer cannot mix a new world with old bounds.
void Photon_Manager::HandleJoinWorld(const ParamTable& parameters) {
    const auto my_id = parameters.Get<std::int32_t>(Params::Item_ID);
    const auto world_id = parameters.Get<std::int32_t>(Params::World_ID);
    // The order here fixes the indexes used below: 0 to 2 are the centre's X, Y and Z, and 3 to 6
    // are Min_X, Min_Z, Max_X and Max_Z. A key moved in this list must be moved there too.
    const std::array<Params, 7> float_keys{Params::World_Center_X, Params::World_Center_Y, Params::World_Center_Z,
                                           Params::Map_Min_X,      Params::Map_Min_Z,      Params::Map_Max_X,
                                           Params::Map_Max_Z};
    std::array<float, 7> values{};
    // The ids are tested for presence, not value, so an id of 0 is accepted. The loop stops at the
    // first failing key.
    bool complete = my_id && world_id;
    for (std::size_t i = 0; i < float_keys.size() && complete; ++i) {
        const auto value = parameters.Get<float>(float_keys[i]);
        complete = value.has_value();
        if (value) values[i] = *value;
    }
    const ParamTable* zones = parameters.GetPtr<ParamTable>(Params::Event_Zones);
    if (!complete || !zones) {
        LogError("Join_World answer lacks a key or has a wrong type; ignored: " + parameters.Dump());
        return;
    }
    if (Options* options = Options::Inst.Get()) {
        options->My_ID = *my_id;
        options->CurrentWorldId = *world_id;
        options->World_Center = {values[0], values[1], values[2]};
        options->Min_X = values[3];
        options->Min_Z = values[4];
        options->Max_X = values[5];
        options->Max_Z = values[6];
        options->Event_zones = *zones;
    }
    // The values are in Options before the load starts, ready for the new scene. When the race
    // scene is already active, as after a rejoin, it is not loaded again.
    if (ActiveScene() != kGameScene) LoadSceneThroughLoader(kGameScene);
}

// [SECTION] events

void Photon_Manager::OnEvent(const net::EventData& eventData) {
    WorldOwner* world = Owners::world.Get();
    RacePlayOwner* race_play = Owners::race_play.Get();
    switch (static_cast<EventCode>(eventData.Code)) {
    case EventCode::EV_Create_Item: {
        // Items are created only in the race and editor scenes; in another scene the event is
        // dropped even if the world slot is filled.
        const std::string& scene = ActiveScene();
        if ((scene == kGameScene || scene == kBuilderScene) && world) world->Create_Item(eventData.Parameters);
        break;
    }
    case EventCode::EV_Item_Transform:
        if (world) {
            LogDebug("transform update");
            world->Item_Transform_Update(eventData);
        }
        break;
    case EventCode::EV_Remove_Item:
        if (world) world->Remove_Item(eventData);
        break;
    case EventCode::EV_Animation:
        if (race_play) race_play->Set_Animation(eventData);
        break;
    case EventCode::EV_Crutch_Atack:
        if (race_play) race_play->Crutch_Atack(eventData);
        break;
    case EventCode::EV_Teleport_Item:
        if (race_play) race_play->Teleport_Item(eventData);
        break;
    case EventCode::EV_Marafon_Started:
        LogDebug("marafon started");
        break;
    case EventCode::EV_Marafon_Timer:
        if (world && race_play) race_play->Show_Marafon_Timer(eventData);
        break;
    case EventCode::EV_Create_Radiation:
        if (world) world->Create_Radiation(eventData);
        break;
    case EventCode::EV_Boss_Atack:
        if (race_play) race_play->Boss_Atack(eventData);
        break;
    case EventCode::EV_Boss_Stun:
        if (race_play) race_play->Update_Boss_Stun_Info(eventData);
        break;
    default:
        break;
    }
}

} // namespace orvel::session
