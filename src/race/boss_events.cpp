// The boss and shot events of Game_Scene_Manager: they find the item in the world part's registry
// and drive its Boss_Controller, or show a shot that someone in the zone fired.
#include "engine/engine.h"
#include "platform/log.h"
#include "protocol/codes.h"
#include "race/boss_controller.h"
#include "race/game_scene_manager.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <cstdio>

namespace orvel::race {
namespace {

// Gives a point only when all three coordinates are present and finite, so callers can use it in
// position arithmetic without checking again. A null table gives an empty result, which lets
// NestedPoint pass on a missing key.
std::optional<glm::vec3> Point(const ParamTable* table) {
    if (!table) return std::nullopt;
    const auto x = table->Get<float>(Params::Position_X);
    const auto y = table->Get<float>(Params::Position_Y);
    const auto z = table->Get<float>(Params::Position_Z);
    if (!x || !y || !z || !std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*z)) return std::nullopt;
    return glm::vec3(*x, *y, *z);
}

std::optional<glm::vec3> NestedPoint(const ParamTable& table, Params key) {
    const Value* value = table.Find(key);
    return Point(value ? value->table() : nullptr);
}

session::WorldOwner* World() { return session::Owners::world.Get(); }

// An empty result means either that no world is registered or that the world does not know the id;
// callers treat both alike.
engine::SceneObject* Find(std::int32_t id) {
    session::WorldOwner* world = World();
    return world ? world->Find_Item_Object(id) : nullptr;
}

// A controller on the item itself wins over one further down in its children.
Boss_Controller* Boss_Of(engine::SceneObject* item) {
    if (!item) return nullptr;
    if (auto* boss = item->GetComponent<Boss_Controller>()) return boss;
    return item->GetComponentInChildren<Boss_Controller>(true);
}

// False also when there is no world or no current zone, so zone-bound events are dropped in those
// cases.
bool In_Active_Zone() {
    session::WorldOwner* world = World();
    engine::SceneObject* zone = world ? world->Current_Zone_Object() : nullptr;
    return zone && zone->ActiveInHierarchy();
}

std::string Vector_Text(glm::vec3 v) {
    char text[96];
    // snprintf cuts the text to the buffer, so very large coordinates shorten the log line instead
    // of overrunning it.
    std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", static_cast<double>(v.x), static_cast<double>(v.y),
                  static_cast<double>(v.z));
    return text;
}

} // namespace

void Game_Scene_Manager::Set_Animation(const net::EventData& eventData) {
    const auto id = eventData.Parameters.Get<std::int32_t>(Params::Item_ID);
    const auto animation = eventData.Parameters.Get<std::int32_t>(Params::Animation);
    if (!id || !animation) {
        LogWarning("animation event without Item_ID or Animation, ignored");
        return;
    }
    LogDebug("new animation for " + std::to_string(*id) + " // " +
             std::string(ToString(static_cast<Animations>(*animation))));
    Boss_Controller* boss = Boss_Of(Find(*id));
    // An id that is unknown here, or an item without a boss, ends quietly after the debug line.
    if (!boss) return;
    switch (static_cast<Animations>(*animation)) {
    case Animations::Idle: boss->Idle_Boss(); break;
    case Animations::Atack: boss->Boss_Atack(); break;
    case Animations::Stun: boss->Stun_Boss(); break;
    case Animations::Hide: boss->Hide_Boss(); break;
    // Animation values with no matching boss action leave the boss as it is.
    default: break;
    }
}

void Game_Scene_Manager::Boss_Atack(const net::EventData& eventData) {
    const ParamTable& table = eventData.Parameters;
    const auto id = table.Get<std::int32_t>(Params::Boss_ID);
    if (!id) {
        LogWarning("boss attack event without Boss_ID, ignored");
        return;
    }
    LogDebug("Boss_ID " + std::to_string(*id));
    // The zero vector stands for no target. It stays when Target_ID is absent or the coordinates
    // cannot be read, and the boss then attacks without turning.
    glm::vec3 target(0.0f);
    if (table.Has(Params::Target_ID)) {
        if (auto point = Point(&table)) target = *point;
    }
    engine::SceneObject* item = Find(*id);
    if (!item) {
        LogDebug("boss not found");
        return;
    }
    // The limit applies to the squared length, so 1e-10 means a distance of 0.00001.
    if (glm::dot(target, target) >= 1e-10f) {
        const glm::vec3 boss_at = item->Position();
        // Levels the target with the boss so that it turns without tilting: a boss at height 2
        // with a target at (3, 5, 4) looks at (3, 2, 4).
        target.y = boss_at.y;
        // After levelling, a target straight above or below the boss coincides with its position
        // and gives no direction to look in.
        if (glm::dot(target - boss_at, target - boss_at) >= 1e-10f) item->LookAt(target);
        if (engine::Text* logg = Logg.Get()) {
            logg->text += "\nspider pos " + Vector_Text(boss_at);
            logg->text += "\ntarget pos " + Vector_Text(target);
            // Cuts from the front, so the newest text stays and the label cannot grow without
            // bound.
            if (logg->text.size() > kMaxLoggBytes) logg->text.erase(0, logg->text.size() - kMaxLoggBytes);
        }
    }
    // Reached with or without a target, so the effect does not depend on the turn.
    if (Boss_Controller* boss = item->GetComponent<Boss_Controller>()) boss->Enable_Atack_Effect();
}

void Game_Scene_Manager::Crutch_Atack(const net::EventData& eventData) {
    // Checked before the parameters are read, so shots that arrive without an active zone cause no
    // warnings.
    if (!In_Active_Zone()) return;
    const auto start = NestedPoint(eventData.Parameters, Params::Start);
    const auto end = NestedPoint(eventData.Parameters, Params::End);
    const auto id = eventData.Parameters.Get<std::int32_t>(Params::Item_ID);
    if (!start || !end || !id) {
        LogWarning("shot event without Start, End or Item_ID, ignored");
        return;
    }
    LogDebug("shot from " + Vector_Text(*start) + " to " + Vector_Text(*end) + " at " + std::to_string(*id));
    if (!Atack_Effect.IsEmpty()) {
        // The shot starts 0.2 below the reported point, for example at 1.5 for a start height of
        // 1.7. The direction below is taken from this lowered point, so the shot still aims at
        // End.
        const glm::vec3 from = *start - glm::vec3(0.0f, 0.2f, 0.0f);
        if (engine::SceneObject* shot = Atack_Effect.Instantiate(GetEngine(), nullptr)) {
            shot->SetPosition(from);
            if (glm::dot(*end - from, *end - from) >= 1e-10f) shot->LookAt(*end);
            GetEngine().Destroy(shot, 5.0f);
        }
    }
    // Ids below -1 show the shot but no impact. -1 gives an impact facing upwards, and 0 or more
    // gives one facing the player.
    if (*id < -1) return;
    if (!Hit_Effect.IsEmpty()) {
        if (engine::SceneObject* hit = Hit_Effect.Instantiate(GetEngine(), nullptr)) {
            hit->SetPosition(*end);
            const session::WorldOwner* world = World();
            const engine::SceneObject* body = world ? world->User_Body_Object() : nullptr;
            if (*id == -1) {
                // The direction here is straight up, so +Z is passed along with it; a vertical up
                // vector would be parallel to the direction and leave the roll undefined.
                hit->LookAt(*end + glm::vec3(0.0f, 1.0f, 0.0f), {0.0f, 0.0f, 1.0f});
            } else if (body && glm::dot(body->Position() - *end, body->Position() - *end) >= 1e-10f) {
                // Without a body, or with the body right at the impact point, the effect keeps the
                // rotation it was created with.
                hit->LookAt(body->Position());
            }
            GetEngine().Destroy(hit, 5.0f);
        }
    }
}

void Game_Scene_Manager::Teleport_Item(const net::EventData& eventData) {
    if (!In_Active_Zone()) return;
    const auto id = eventData.Parameters.Get<std::int32_t>(Params::Item_ID);
    const auto end = NestedPoint(eventData.Parameters, Params::End);
    if (!id || !end) {
        LogWarning("teleport event without Item_ID or End, ignored");
        return;
    }
    // Takes x and z from End and keeps the item's own height: an item at height 2 sent to (10, 7,
    // 4) lands at (10, 2, 4). End still needs a valid y, since Point rejects it otherwise.
    if (engine::SceneObject* item = Find(*id)) item->SetPosition({end->x, item->Position().y, end->z});
}

void Game_Scene_Manager::Update_Boss_Stun_Info(const net::EventData& eventData) {
    const auto id = eventData.Parameters.Get<std::int32_t>(Params::Boss_ID);
    const auto max_stun = eventData.Parameters.Get<float>(Params::Max_Stun_Time);
    const auto stun = eventData.Parameters.Get<float>(Params::Stun_Time);
    // Non-finite times are refused because the boss subtracts whole ticks from the value: an
    // infinite stun would never run out, and NaN would spoil the text and the bar.
    if (!id || !max_stun || !stun || !std::isfinite(*max_stun) || !std::isfinite(*stun)) {
        LogWarning("boss stun event without Boss_ID, Max_Stun_Time or Stun_Time, ignored");
        return;
    }
    engine::SceneObject* item = Find(*id);
    if (!item) {
        LogDebug("boss not found");
        return;
    }
    LogDebug("Update_Boss_Stun_Info " + std::to_string(*id) + " " + std::to_string(static_cast<int>(*stun)));
    // The order of the two times is swapped between the log of the event and its parameters'
    // reading: the controller takes the current time first, then the maximum.
    if (Boss_Controller* boss = item->GetComponent<Boss_Controller>()) boss->Update_Boss_Stun_Info(*stun, *max_stun);
}

} // namespace orvel::race
