// Builder: GPS tracking, distance points, the map and its factors.
#include "world/builder.h"

#include "engine/engine.h"
#include "engine/renderer.h"
#include "platform/location.h"
#include "platform/log.h"
#include "protocol/geo.h"
#include "session/client_services.h"
#include "session/options.h"
#include "session/photon_manager.h"
#include "world/record_reader.h"

#include <glm/geometric.hpp>

namespace orvel::world {

// The distance check stands before the AR branch, which returns early, so distance points go out
// in both views.
void Builder::Android_Action() {
    const float now = Now();
    if (now >= Next_Distance_Update_Time) {
        // Counted from the current time, so a late tick causes no burst: due at 10.0 but run at
        // 10.3, the next point follows at 20.3.
        Next_Distance_Update_Time = now + Distance_Update_Period;
        Get_Android_Total_Distance_Point();
    }
    if (game_state_ == GameState::ARCore) {
        Use_Android_Scenario();
        return;
    }
    if (Is_Emulator) Send_Editor_GPS_Position();
    else Send_Phone_GPS_Position();
}

// The zero vector doubles as the answer for no location service, so callers must test for it
// before using the result.
glm::vec3 Builder::Projected_Fix() const {
    if (!HasServices() || !Services().location) return glm::vec3(0.0f);
    const LocationFix fix = Services().location->LastFix();
    return Client_Helper::Comon_To_World(Helper::GPS_To_Meters(fix.latitude, 0.0, fix.longitude));
}

void Builder::Get_Android_Total_Distance_Point() {
    const glm::vec3 point = Projected_Fix();
    // Tested before World_Center is subtracted; afterwards a missing fix would look like a real
    // point. With the centre at (100, 0, 200) it would be sent as (-100, 0, -200).
    if (Same(point, glm::vec3(0.0f))) {
        LogDebug("wrong GPS point: no fix yet");
        return;
    }
    const session::Options* options = session::Options::Inst.Get();
    session::Photon_Manager::Update_Distance(point - (options ? options->World_Center : glm::vec3(0.0f)));
}

void Builder::Send_Phone_GPS_Position() {
    const float now = Now();
    if (now < Next_Packet_Update_Time) return;
    Next_Packet_Update_Time = now + Packet_Update_Time;
    const glm::vec3 point = Projected_Fix();
    if (Same(point, glm::vec3(0.0f))) {
        LogDebug("wrong GPS point: no fix yet");
        return;
    }
    const session::Options* options = session::Options::Inst.Get();
    Send_Position(point - (options ? options->World_Center : glm::vec3(0.0f)));
}

void Builder::Send_Editor_GPS_Position() {
    const float now = Now();
    if (now < Next_Packet_Update_Time) return;
    Next_Packet_Update_Time = now + Packet_Update_Time;
    const engine::SceneObject* body = Emulator_Body.Get();
    if (!body) return;
    // The emulator body already stands in world coordinates relative to the centre, so
    // World_Center is not subtracted here as it is for a GPS fix.
    Send_Position(body->Position());
}

// Shared end of the phone and emulator paths. A repeat of Current_User_Position is dropped; the AR
// scenario writes the same field, so the comparison carries over between the views.
void Builder::Send_Position(glm::vec3 position) {
    if (Same(position, Current_User_Position)) return;
    if (!position_sent_) LogDebug("first position sent " + PointText(position));
    position_sent_ = true;
    Current_User_Position = position;
    session::Photon_Manager::Update_Position(position);
    if (MapCameraController* camera = mapCameraController.Get()) camera->Set_User_Marker_Position(To_Map(position));
}

// Builds the first template whose id matches the current world, or id 0 without Options. MapMesh
// is set here, and Calculate_Factor needs it to find the renderer, so this runs first.
void Builder::CreateMap() {
    const session::Options* options = session::Options::Inst.Get();
    const std::int32_t world_id = options ? options->CurrentWorldId : 0;
    for (const engine::Template& candidate : Map_Templates) {
        if (candidate.Get(kMapIdKey) != world_id) continue;
        engine::SceneObject* copy = candidate.Instantiate(GetEngine(), glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        Map* map = copy->GetComponent<Map>();
        if (!map) {
            LogError("map template " + candidate.Name() + " has no Map; no map built");
            // The copy is already in the scene at this point, so it is destroyed rather than left
            // behind unowned.
            GetEngine().Destroy(copy);
            return;
        }
        CurrentMap = engine::Ref<Map>(map);
        if (MapCameraController* camera = mapCameraController.Get()) camera->AssignMap(map->UserMarkerContainer.Get());
        MapMesh = map->Ground;
        return;
    }
    LogError("no map template for world id " + std::to_string(world_id));
}

void Builder::Calculate_Factor() {
    const session::Options* options = session::Options::Inst.Get();
    const engine::SceneObject* mesh = MapMesh.Get();
    const engine::Renderer* renderer = mesh ? mesh->GetComponent<engine::Renderer>() : nullptr;
    if (!options || !renderer) {
        // Without a map nothing is drawn; positions still go out.
        Bound_Factor = glm::vec3(1.0f);
        Map_Factor = glm::vec3(1.0f);
        return;
    }
    const glm::vec3 min{options->Min_X, 0.0f, options->Min_Z};
    const glm::vec3 max{options->Max_X, 400.0f, options->Max_Z};
    const glm::vec3 size = renderer->WorldBounds().Size();
    // Map_Factor holds the world span for a moment, and Bound_Factor must be taken from it before
    // it is divided by the mesh size. For a span of 1000 and a mesh 10 wide, Bound_Factor is 0.01
    // and Map_Factor 100, so To_Map turns x 500 into 5.
    Map_Factor = max - min;
    Bound_Factor = size / Map_Factor;
    Map_Factor = Map_Factor / size;
    LogDebug("map factors " + PointText(Bound_Factor));
}

} // namespace orvel::world
