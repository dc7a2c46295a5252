// Dron_Manager: the drone scene's manager. It initialises the scene's log console and drone
// session when the scene starts, and turns the relay's events into the drone model's motion
// (altitude and attitude at once, location as a target the model glides to), logs the video bytes
// it is sent, and puts pictures cut into parts back together, showing the newest complete one.
// Belongs to its scene (Inst reads empty once it is gone). Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/ui_image.h"
#include "engine/ui_text.h"
#include "net/client_peer.h"
#include "protocol/param_table.h"
#include "tools/dron_photon.h"
#include "tools/mini_chat.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvel::tools {

// The parts of one picture received so far, all cut with one part count.
struct ImageParts {
    std::int32_t parts_count = 0;
    std::map<std::int32_t, Bytes> parts; // by part index
    std::size_t bytes = 0;
    bool complete = false;
};

struct GuidLess {
    bool operator()(const Guid& a, const Guid& b) const { return a.bytes < b.bytes; }
};

class Dron_Manager final : public engine::Component, public engine::InstanceSlot<Dron_Manager> {
public:
    engine::Ref<Dron_Photon> _Photon;
    engine::Ref<Mini_Chat> _Chat;
    engine::Ref<engine::SceneObject> Dron;
    bool Never_Sleep = true;
    int Max_Point_Count = 10;
    int Point_Count = 0;
    double Final_Point_X = 0.0; // latitudes summed
    double Final_Point_Z = 0.0; // longitudes summed
    glm::vec3 Target_Position{0.0f};
    // The point the model's frame is centred on (the demo world's centre by default).
    double Center_Latitude = 55.7290;
    double Center_Longitude = 37.6010;
    std::map<Guid, ImageParts, GuidLess> Images;

    // What the scene shows: the newest assembled picture, the video bytes counted so far.
    engine::Ref<engine::Image> Picture_View;
    engine::Ref<engine::Text> Picture_Text;
    engine::Ref<engine::Text> Telemetry_Text;
    // Optional camera that follows the model from behind and above.
    engine::Ref<engine::SceneObject> Follow_Camera;
    Bytes Last_Image;
    std::optional<Guid> Last_Image_ID;
    std::size_t Video_Bytes_Total = 0;
    int Images_Assembled = 0;

    void Awake() override;
    void Start() override;
    void Update() override;

    void Altitude(const net::EventData& event);
    void Attitude(const net::EventData& event);
    void Location(const net::EventData& event);
    void Video(const net::EventData& event);
    void Image(const net::EventData& event);
    void BU_Reset();

private:
    void Assemble(const Guid& id, ImageParts& image);
    void ForgetOldestImage(const Guid& keep);
    void ShowTelemetry();

    std::deque<Guid> arrival_; // image ids, oldest first, for the storage bound
};

} // namespace orvel::tools
