/*
 * Ties scene objects to the AR service: the session runs for the life of its holder, tracked poses
 * are copied each update, and screen points become world poses. The service is looked up on every
 * call, and without it these parts do nothing or give no hit. A separate timer hides an
 * environment's markers once.
 */
#include "world/item.h"

#include "engine/engine.h"
#include "platform/log.h"
#include "session/client_services.h"

namespace orvel::world {

namespace {

ArService* Ar() { return HasServices() ? Services().ar : nullptr; }

} // namespace

void Env_Controller::Place() {
    Ready = true;
    Death_Time = Now() + Live_Period;
}

void Env_Controller::Update() {
    // Death_Time is 0 until Place runs, so without Ready the markers would vanish at once.
    if (!Ready || Now() <= Death_Time) return;
    if (engine::SceneObject* markers = Scene_Markers.Get()) markers->SetActive(false);
    GetEngine().Destroy(this);
}

void ArSessionHolder::Awake() {
    if (ArService* ar = Ar()) ar->StartSession();
}

void ArSessionHolder::OnDestroy() {
    if (ArService* ar = Ar()) ar->StopSession();
}

void TrackedPose::Follow() {
    const ArService* ar = Ar();
    if (!ar) return;
    const Pose pose = camera ? ar->Camera().pose : ar->BodyPose();
    Object().SetLocalPosition(pose.position);
    Object().SetLocalRotation(pose.rotation);
}

std::optional<WorldPose> ArRaycaster::Raycast(glm::vec2 screen_point, std::uint32_t mask) const {
    const ArService* ar = Ar();
    if (!ar) return std::nullopt;
    const std::vector<ArRaycastHit> hits = ar->Raycast(screen_point, mask);
    if (hits.empty()) return std::nullopt;
    const engine::SceneObject* origin = Session_Origin.Get();
    if (!origin) origin = &Object();
    // Hits come in the session's frame, so the origin's rotation must stand on the left of the
    // product.
    return WorldPose{origin->TransformPoint(hits.front().pose.position), origin->Rotation() * hits.front().pose.rotation};
}

} // namespace orvel::world
