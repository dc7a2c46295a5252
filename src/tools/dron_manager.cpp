/*
 * Applies drone telemetry to a scene model and rebuilds pictures from their parts. The telemetry
 * handlers drop an event with a warning when a needed number is missing or not finite. Altitude
 * and Attitude write to the model directly, while Location averages samples into Target_Position,
 * which Update approaches frame by frame. Image files parts by id, Assemble joins a full set, and
 * ForgetOldestImage bounds the store. For that, arrival_ has to list the ids held in Images.
 */
#include "tools/dron_manager.h"

#include "engine/engine.h"
#include "engine/picture.h"
#include "platform/log.h"
#include "protocol/drone_codes.h"
#include "protocol/geo.h"

#include <glm/gtc/quaternion.hpp>

#include <cmath>

namespace orvel::tools {

namespace {

using drone::DroneKey;

// A NaN let through would stay: Update computes each position from the previous one, and Location
// adds into running sums.
std::optional<double> FiniteNumber(const ParamTable& table, DroneKey key) {
    const auto value = table.Get<double>(key);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

} // namespace

void Dron_Manager::Awake() {
    engine::RuntimeSettings& settings = GetEngine().Settings();
    settings.run_in_background = true;
    if (Never_Sleep) settings.sleep_timeout = engine::SleepTimeout::NeverSleep;
    ClaimInst();
}

void Dron_Manager::Start() {
    if (Mini_Chat* chat = _Chat.Get()) chat->Initialize();
    if (Dron_Photon* photon = _Photon.Get()) photon->Initialize();
    ShowTelemetry();
}

void Dron_Manager::Update() {
    engine::SceneObject* model = Dron.Get();
    if (!model) return;
    const glm::vec3 position = model->Position();
    // Covers a tenth of the remaining way per frame: towards 100 from 0 it reaches 10, 19, 27.1.
    // The pace therefore depends on the frame rate.
    model->SetPosition(position + (Target_Position - position) * 0.1f);
    if (engine::SceneObject* camera = Follow_Camera.Get()) {
        // Read again after the move, so the camera follows this frame's position.
        const glm::vec3 now = model->Position();
        camera->SetPosition(now + glm::vec3(0.0f, 6.0f, -14.0f));
        camera->LookAt(now);
    }
    ShowTelemetry();
}

void Dron_Manager::Altitude(const net::EventData& event) {
    const auto altitude = FiniteNumber(event.Parameters, DroneKey::Altitude);
    if (!altitude) {
        LogWarning("drone: altitude event without a finite number under key 1; ignored");
        return;
    }
    // An altitude of exactly zero leaves the model at its present height.
    if (*altitude == 0.0) return;
    engine::SceneObject* model = Dron.Get();
    if (!model) return;
    glm::vec3 position = model->Position();
    position.y = static_cast<float>(*altitude);
    model->SetPosition(position);
}

// All three angles are applied together or not at all; the model takes them in the order pitch,
// yaw, roll.
void Dron_Manager::Attitude(const net::EventData& event) {
    const auto yaw = FiniteNumber(event.Parameters, DroneKey::Yaw);
    const auto pitch = FiniteNumber(event.Parameters, DroneKey::Pitch);
    const auto roll = FiniteNumber(event.Parameters, DroneKey::Roll);
    if (!yaw || !pitch || !roll) {
        LogWarning("drone: attitude event without finite numbers under keys 2, 3 and 4; ignored");
        return;
    }
    if (engine::SceneObject* model = Dron.Get())
        model->SetEulerAngles({static_cast<float>(*pitch), static_cast<float>(*yaw), static_cast<float>(*roll)});
}

void Dron_Manager::Location(const net::EventData& event) {
    const auto latitude = FiniteNumber(event.Parameters, DroneKey::Latitude);
    const auto longitude = FiniteNumber(event.Parameters, DroneKey::Longitude);
    if (!latitude || !longitude) {
        LogWarning("drone: location event without finite numbers under keys 5 and 6; ignored");
        return;
    }
    // With Max_Point_Count 10, ten events are summed and the eleventh only triggers the mean, so
    // the divisor matches the number of samples added. Max_Point_Count has to be at least 1.
    ++Point_Count;
    if (Point_Count <= Max_Point_Count) {
        Final_Point_X += *latitude;
        Final_Point_Z += *longitude;
        return;
    }
    // The mean of the samples, projected and taken relative to the centre in double precision
    // (projected coordinates are millions of metres; a float would keep half-metre steps).
    const double samples = static_cast<double>(Max_Point_Count);
    // The names cross over here: Final_Point_Z holds longitudes and gives x, Final_Point_X holds
    // latitudes and gives z.
    const double x = MercatorProjection::lonToX(Final_Point_Z / samples) - MercatorProjection::lonToX(Center_Longitude);
    const double z = MercatorProjection::latToY(Final_Point_X / samples) - MercatorProjection::latToY(Center_Latitude);
    Point_Count = 0;
    // A location event carries no height, so the target takes the model's current one.
    const float height = Dron ? Dron->Position().y : 0.0f;
    Target_Position = {static_cast<float>(x), height, static_cast<float>(z)};
    Final_Point_X = 0.0;
    Final_Point_Z = 0.0;
}

// The bytes are only counted, not decoded; an event without them counts as length 0.
void Dron_Manager::Video(const net::EventData& event) {
    const Bytes* bytes = event.Parameters.GetPtr<Bytes>(DroneKey::Video_Bytes);
    const std::size_t length = bytes ? bytes->size() : 0;
    Video_Bytes_Total += length;
    LogDebug("Video " + std::to_string(length));
}

void Dron_Manager::Image(const net::EventData& event) {
    const ParamTable& p = event.Parameters;
    Guid id;
    // The id may arrive as text or as a Guid. If it is neither, or the text does not parse, id
    // keeps its default.
    if (const std::string* text = p.GetPtr<std::string>(DroneKey::Image_ID)) {
        if (auto parsed = Guid::Parse(*text)) id = *parsed;
    } else if (const Guid* guid = p.GetPtr<Guid>(DroneKey::Image_ID)) {
        id = *guid;
    }
    const auto index = p.Get<std::int32_t>(DroneKey::Part_Index);
    const auto count = p.Get<std::int32_t>(DroneKey::Parts_Count);
    const Bytes* bytes = p.GetPtr<Bytes>(DroneKey::Video_Bytes);
    if (!index || !count || !bytes) {
        LogWarning("drone: image part " + id.ToString() + " without its index, count or bytes; ignored");
        return;
    }
    // For a count of 3 only indexes 0 to 2 pass. This is what lets a full set be recognised by its
    // size alone.
    if (*count < 1 || *count > drone::kMaxImageParts || *index < 0 || *index >= *count) {
        LogWarning("drone: image part " + id.ToString() + " index " + std::to_string(*index) + " of " +
                   std::to_string(*count) + " is out of range; ignored");
        return;
    }
    auto found = Images.find(id);
    if (found == Images.end()) {
        while (Images.size() >= drone::kMaxStoredImages) ForgetOldestImage(id);
        found = Images.emplace(id, ImageParts{}).first;
        found->second.parts_count = *count;
        // Added once per new entry, which keeps arrival_ in step with Images.
        arrival_.push_back(id);
    }
    ImageParts& image = found->second;
    if (image.parts_count != *count) {
        LogWarning("drone: image part " + id.ToString() + " says " + std::to_string(*count) +
                   " parts, its image was cut into " + std::to_string(image.parts_count) + "; ignored");
        return;
    }
    // A repeated index is skipped, so its bytes are not counted twice.
    if (!image.parts.contains(*index)) {
        // image.bytes never exceeds the limit, so the subtraction cannot go below zero, and no sum
        // can overflow.
        if (bytes->size() > drone::kMaxImageBytes - image.bytes) {
            LogWarning("drone: image " + id.ToString() + " grows past " + std::to_string(drone::kMaxImageBytes) +
                       " bytes; part ignored");
            return;
        }
        image.parts.emplace(*index, *bytes);
        image.bytes += bytes->size();
        if (!image.complete && static_cast<std::int32_t>(image.parts.size()) == image.parts_count)
            Assemble(id, image);
    }
    LogDebug(" Guid_ID " + id.ToString() + " Parts_ID " + std::to_string(*index) + " Parts_Count " +
             std::to_string(*count) + " Video length " + std::to_string(bytes->size()));
}

void Dron_Manager::Assemble(const Guid& id, ImageParts& image) {
    Bytes joined;
    joined.reserve(image.bytes);
    // By index, whatever order the parts came in, so the picture is the one that was cut.
    for (auto& [index, part] : image.parts) {
        LogDebug(std::to_string(index));
        joined.insert(joined.end(), part.begin(), part.end());
        Bytes().swap(part); // the index stays known, so a late copy is still ignored
    }
    image.complete = true;
    // Counts joined pictures, including those that fail to decode; they also become Last_Image.
    ++Images_Assembled;
    LogDebug("Final_Image " + std::to_string(joined.size()));
    engine::PictureRef picture = engine::DecodePictureShared(joined, "drone " + id.ToString());
    if (!picture) LogWarning("drone: image " + id.ToString() + " is no PNG or JPEG picture; not shown");
    if (picture && Picture_View) {
        Picture_View->sprite = picture;
        Picture_View->color = {1.0f, 1.0f, 1.0f, 1.0f};
    }
    if (Picture_Text)
        Picture_Text->text = "Снимок " + std::to_string(Images_Assembled) + ": " + std::to_string(joined.size()) + " байт";
    // Moved only now, because the decoder and the caption still need the joined bytes.
    Last_Image = std::move(joined);
    Last_Image_ID = id;
}

// Drops the oldest stored picture other than keep, the id about to be added.
void Dron_Manager::ForgetOldestImage(const Guid& keep) {
    while (!arrival_.empty()) {
        const Guid oldest = arrival_.front();
        arrival_.pop_front();
        if (oldest == keep) continue;
        Images.erase(oldest);
        return;
    }
    // With no order left to go by, everything is dropped, so the caller's loop can end.
    Images.clear();
}

// The model glides back to the origin through Update, but its rotation resets at once.
void Dron_Manager::BU_Reset() {
    Target_Position = glm::vec3(0.0f);
    if (engine::SceneObject* model = Dron.Get()) model->SetRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

void Dron_Manager::ShowTelemetry() {
    engine::Text* text = Telemetry_Text.Get();
    engine::SceneObject* model = Dron.Get();
    if (!text || !model) return;
    const glm::vec3 p = model->Position();
    char line[160];
    std::snprintf(line, sizeof line, "x %.1f  y %.1f  z %.1f   видео %zu байт", static_cast<double>(p.x),
                  static_cast<double>(p.y), static_cast<double>(p.z), Video_Bytes_Total);
    text->text = line;
}

} // namespace orvel::tools
