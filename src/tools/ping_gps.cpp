/*
 * Measures ping times, tags them with position and local time, and delivers them to the session or
 * holds them until it is back. The manager's Start initialises the pinger, whose location routine
 * brings up GPS while Update, frame by frame, either starts pings or stores placeholders,
 * depending on Can_Ping. A finished ping passes through Send_Info and Make_Record; records that
 * cannot go out wait in Lost_Ping. The pinger reaches the read-outs and the chosen operator
 * through PingGPSManager::Inst, which it looks up anew and checks each time.
 */
#include "tools/ping_gps.h"

#include "engine/engine.h"
#include "platform/location.h"
#include "platform/log.h"
#include "platform/permissions.h"
#include "platform/ping.h"
#include "session/client_services.h"

#include <cstdio>
#include <ctime>

namespace orvel::tools {

namespace {

// Milliseconds from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kEpochFromYearOneMs = 62'135'596'800'000;

std::string Fixed6(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(value));
    return text;
}

// Asked anew before sending, since the peer may be absent or its state may have changed; a null
// peer counts as not connected.
bool SessionConnected() {
    const net::ClientPeer* peer = session::Photon_Manager::Photon_Peer();
    return peer && peer->State() == net::PeerState::Connected;
}

} // namespace

// Negative ids give nullptr too, including the -1 that stands for no selection.
const char* OperatorName(std::int32_t ID) {
    static constexpr const char* kNames[] = {"MTS", "MEGAFON", "BEELINE", "TELE2"};
    return ID >= 0 && ID < 4 ? kNames[ID] : nullptr;
}

// The offset is the one in force at the given moment, so daylight saving follows the record and
// not the time of sending. For the Unix epoch in a zone three hours east: 0 + 10,800,000 +
// 62,135,596,800,000 = 62,135,607,600,000.
std::int64_t LocalTicksMs(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const std::int64_t unix_ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    // Rounds down, not towards zero, so half a second before 1970 belongs to second -1.
    const std::time_t seconds = static_cast<std::time_t>(floor<std::chrono::seconds>(when).time_since_epoch().count());
    std::tm local{};
    localtime_r(&seconds, &local);
    return unix_ms + static_cast<std::int64_t>(local.tm_gmtoff) * 1000 + kEpochFromYearOneMs;
}

// [SECTION] manager

void PingGPSManager::Awake() {
    // A copy that does not get the slot must not register itself as the ping logger.
    if (!ClaimInst()) return;
    session::Owners::ping_logger.Fill(*this, *this);
}

void PingGPSManager::Start() {
    if (_Chat) _Chat->Initialize();
    if (Photon) Photon->Initialize();
    if (Pinger) Pinger->Initialize();
}

void PingGPSManager::OnDestroy() { session::Owners::ping_logger.Release(*this); }

void PingGPSManager::Show_User_Menu() {
    if (User_Menu) User_Menu->SetActive(true);
}

void PingGPSManager::Hide_User_Menu() {
    if (User_Menu) User_Menu->SetActive(false);
}

// An id without a name is still requested and stored; only the label keeps its old text. A stored
// id of 0 or more is what lets PingGPS::Update keep placeholders and send stored records.
void PingGPSManager::BU_Select_User(std::int32_t ID) {
    session::Photon_Manager::REQ_Test_User(ID);
    if (const char* name = OperatorName(ID); name && TE_Selected_User) TE_Selected_User->text = name;
    Selected_User_ID = ID;
    Hide_User_Menu();
}

// Only flips the flag. The next PingGPS::Update acts on it, and Next_Ping is left alone, so the
// first ping still waits out the current period.
void PingGPSManager::Start_Ping() {
    if (Pinger) Pinger->Can_Ping = true;
    LogDebug("Start Ping");
}

void PingGPSManager::Stop_Ping() {
    if (Pinger) Pinger->Can_Ping = false;
    LogDebug("Stop Ping");
}

// Clearing Can_Ping also turns PingGPS::Update to storing placeholders once an operator is chosen.
// Nothing here resumes pinging; that takes a call to Start_Ping.
void PingGPSManager::Server_Lost() {
    Stop_Ping();
    if (IM_Server_Status) IM_Server_Status->color = Red;
}

// [SECTION] pinger

void PingGPS::Initialize() { StartRoutine(Location_Routine()); }

engine::Routine PingGPS::Location_Routine() {
    if (Permissions* permissions = Services().permissions;
        permissions && !permissions->HasUserAuthorizedPermission(kPermissionFineLocation)) {
        permissions->RequestUserPermission(kPermissionFineLocation);
        // The answer to the request is not read: after a second the service is started either way,
        // and its status decides the colour.
        co_await engine::WaitSeconds{1.0f};
    }
    LocationService* location = Services().location;
    // Looks the manager up on every call and captures nothing, because the routine spans several
    // waits during which the scene's manager may go away.
    const auto paint = [](bool ok) {
        PingGPSManager* manager = PingGPSManager::Inst.Get();
        if (manager && manager->IM_GPS) manager->IM_GPS->color = ok ? manager->Green : manager->Red;
    };
    if (!location) {
        LogWarning("Unable to determine device location");
        paint(false);
        co_return;
    }
    location->Start();
    // Polls once a second for at most 20 seconds; any status other than Initialising ends the wait
    // early.
    int counter = 20;
    while (location->Status() == LocationStatus::Initialising && counter > 0) {
        co_await engine::WaitSeconds{1.0f};
        --counter;
    }
    if (counter <= 0) {
        LogWarning("GPS Ini Fail => Timed out");
        paint(false);
        co_return;
    }
    if (location->Status() == LocationStatus::Failed) {
        LogWarning("Unable to determine device location");
        paint(false);
        co_return;
    }
    paint(true);
}

void PingGPS::Update() {
    const PingGPSManager* manager = PingGPSManager::Inst.Get();
    const bool chosen = manager && manager->Selected_User_ID >= 0;
    const float now = Now();
    if (Can_Ping) {
        // Stored records wait for the session: sent while it is down they would be lost.
        if (!Lost_Ping.empty() && chosen && SessionConnected()) {
            LogDebug("have lost packet " + std::to_string(Lost_Ping.size()));
            Send_Bad_Ping();
        }
        // The next time is counted from now, not from the missed due time, so a long frame causes
        // no burst: with a period of 1, a ping due at 5.0 but started at 5.3 is followed by one
        // after 6.3. A slow ping does not hold up the next, as each has its own routine and
        // request.
        if (now > Next_Ping) {
            Next_Ping = now + Ping_Period;
            StartRoutine(Ping_Routine());
            LogDebug("ping " + Host);
        }
    } else if (now > Next_Ping && chosen) {
        // Shares Next_Ping with the pinging branch, so switching between the two never yields two
        // entries within one period.
        Next_Ping = now + Ping_Period;
        Save_Bad_Ping();
        LogDebug("bad ping count = " + std::to_string(Lost_Ping.size()));
    }
}

engine::Routine PingGPS::Ping_Routine() {
    PingService* service = Services().ping;
    if (!service) {
        LogError("ping: no ping service on this platform");
        co_return;
    }
    // The routine owns the request for its whole run, which keeps the plain pointer used by the
    // wait below valid.
    const std::unique_ptr<PingRequest> request = service->Start(Host);
    // A plain pointer in the awaited lambda: GCC 12 destroys non-trivial captures of a co_await
    // temporary twice.
    PingRequest* pending = request.get();
    co_await engine::WaitUntil{[pending] { return pending->IsDone(); }};
    const int time = request->TimeMs();
    // A failed ping is only logged; no record is made, neither sent nor stored.
    if (time < 0) {
        // A failed echo has no round-trip time to report.
        LogWarning("ping " + Host + " failed: " + request->Error());
        co_return;
    }
    if (PingGPSManager* manager = PingGPSManager::Inst.Get(); manager && manager->TE_Ping_Value)
        manager->TE_Ping_Value->text = std::to_string(time);
    LogDebug("ping finished with time " + std::to_string(time));
    Send_Info(time);
}

// Also refreshes the latitude and longitude read-outs. The last fix is used whatever the service's
// status, and without a service a default LocationFix goes in. Placeholders pass false so that the
// "gps fail" line is not logged every period.
ParamTable PingGPS::Make_Record(std::int32_t Ping_Time, bool report_gps_state) {
    LocationService* location = HasServices() ? Services().location : nullptr;
    if (report_gps_state && (!location || location->Status() != LocationStatus::Running)) LogDebug("gps fail");
    const LocationFix fix = location ? location->LastFix() : LocationFix{};
    if (PingGPSManager* manager = PingGPSManager::Inst.Get()) {
        if (manager->TE_Lat) manager->TE_Lat->text = Fixed6(fix.latitude);
        if (manager->TE_Lon) manager->TE_Lon->text = Fixed6(fix.longitude);
    }
    ParamTable record;
    record.Set(Params::GPS_Latitude, static_cast<double>(fix.latitude));
    record.Set(Params::GPS_Longtitude, static_cast<double>(fix.longitude));
    record.Set(Params::Ping, Ping_Time);
    record.Set(Params::Time, LocalTicksMs(GetEngine().GetClock().WallNow()));
    return record;
}

void PingGPS::Send_Info(std::int32_t Ping_Time) {
    ParamTable record = Make_Record(Ping_Time, true);
    if (!SessionConnected()) {
        // Kept with its real time and sent with the placeholders once the session is back.
        Keep(std::move(record));
        return;
    }
    session::Photon_Manager::REQ_Ping_Result(record);
}

// No ping was made, so 999 fills the ping field; position and time are real readings of the
// moment. The record is stored even while the session is up.
void PingGPS::Save_Bad_Ping() { Keep(Make_Record(999, false)); }

// Makes room before adding, so the list never exceeds Max_Lost_Ping, which must be at least 1
// because erase needs an element to remove.
void PingGPS::Keep(ParamTable record) {
    if (Lost_Ping.size() >= Max_Lost_Ping) Lost_Ping.erase(Lost_Ping.begin());
    Lost_Ping.push_back(std::move(record));
}

// Sends in stored order, oldest first, then drops everything without looking at the outcome. The
// caller must therefore check the session first, as Update does.
void PingGPS::Send_Bad_Ping() {
    for (const ParamTable& record : Lost_Ping) session::Photon_Manager::REQ_Ping_Result(record);
    Lost_Ping.clear();
}

} // namespace orvel::tools
