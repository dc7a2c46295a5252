// Builder: lifecycle, the item registry and the zones.
#include "world/builder.h"

#include "engine/engine.h"
#include "engine/renderer.h"
#include "platform/log.h"
#include "platform/location.h"
#include "platform/vibration.h"
#include "session/client_services.h"
#include "session/options.h"
#include "session/photon_manager.h"
#include "session/scene_loader.h"
#include "world/layers.h"
#include "world/record_reader.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace orvel::world {

namespace {

glm::quat TurnY(float degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(0.0f, 1.0f, 0.0f)); }

// The quaternion of a record, made usable: a zero or broken one stands for no turn.
glm::quat Usable(glm::quat q) {
    // NaN needs the isfinite test, because it would pass the length comparison as false and spread
    // into the rotation. Any other length is scaled to 1, as a rotation needs.
    const float length = glm::length(q);
    if (!std::isfinite(length) || length < 1e-6f) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return q / length;
}

// Stream formatting drops trailing zeros: 90 reads "90", where std::to_string would give
// "90.000000".
std::string NumberText(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

void Vibrate() {
    if (HasServices() && Services().vibrator) Services().vibrator->Vibrate();
}

} // namespace

// [SECTION] lifecycle

void Builder::Awake() {
    if (!session::Photon_Manager::Inst) {
        // Started without going through the loader: start over from there.
        engine::Engine& engine = GetEngine();
        engine.Scenes().LoadScene(session::kSceneLoader);
        return;
    }
    // registered_ is set only past this claim. Start, Update and OnApplicationQuit test it, so a
    // Builder that did not get the slot builds nothing and leaves the location service alone.
    if (!ClaimInst()) return;
    registered_ = true;
    session::Owners::world.Fill(*this, *this);
}

void Builder::Start() {
    if (!registered_) return;
    // The map comes first, since the checkpoint markers go into a container of CurrentMap and are
    // placed in map coordinates.
    CreateMap();
    Calculate_Factor();
    Setup_Evenet_Zones_Markers();
    Activate_Map();
    Disable_ARCore_Button();
}

void Builder::OnDestroy() {
    session::Owners::world.Release(*this);
}

void Builder::OnApplicationQuit() {
    if (!registered_ || !HasServices()) return;
    if (LocationService* location = Services().location) {
        location->Stop();
        location->SetGyroEnabled(false);
        location->SetCompassEnabled(false);
    }
}

void Builder::Update() {
    if (!registered_) return;
    // A negative noise_until_ means that no noise is due to end; setting it to -1 makes the hiding
    // happen once.
    if (noise_until_ >= 0.0f && Now() >= noise_until_) {
        if (engine::SceneObject* noise = Noise.Get()) noise->SetActive(false);
        noise_until_ = -1.0f;
    }
    Place_Cross();
    Android_Action();
}

// [SECTION] items

void Builder::Unpack_Items(const ParamTable* Zone) {
    // No zone only shows a message; a zone already standing is kept.
    if (!Zone) {
        if (engine::Text* logger = Logger.Get()) logger->text = "no zone";
        return;
    }
    const auto zone_id = Zone->Get<std::int32_t>(Params::Zone_ID);
    const auto p = ReadPoint(*Zone);
    if (!zone_id || !p) {
        LogError("World_Content lacks Zone_ID or its position; no zone built: " + Zone->Dump());
        return;
    }
    const ParamTable* items = Zone->GetPtr<ParamTable>(Params::Items);
    // An oversized list is refused whole rather than cut short.
    if (items && items->size() > kMaxZoneItems) {
        LogError("World_Content holds " + std::to_string(items->size()) + " items, more than " +
                 std::to_string(kMaxZoneItems) + "; no zone built");
        return;
    }
    // The refusals above all come before this step, so a bad record leaves the standing zone
    // untouched.
    if (Current_Zone) Clear_Zone(); // one zone at a time
    // Must be set before the items are made: Create_Item_Object drops records that name another
    // zone.
    CurrentZoneId = *zone_id;
    const float r = Zone->Get<float>(Params::Rotation_Y).value_or(0.0f);
    engine::Engine& engine = GetEngine();
    engine::SceneObject* root = Zone_Template.Instantiate(engine, *p, TurnY(r));
    // A record without its own entry or exit point uses the zone's position for it.
    Current_Zone_Enter = ReadNestedPoint(*Zone, Params::Start).value_or(*p);
    Current_Zone_Exit = ReadNestedPoint(*Zone, Params::End).value_or(*p);

    // Cleared here so that a model without a matching template leaves no environment. The loop
    // below stops at the first match.
    Current_Environment.Reset();
    const std::int32_t model = Zone->Get<std::int32_t>(Params::Model).value_or(0);
    for (const engine::Template& environment : environmentControllers) {
        if (environment.Get(kEnvironmentModelKey) != model) continue;
        engine::SceneObject* copy = environment.Instantiate(engine, *p, TurnY(std::abs(r)));
        Current_Environment = engine::Ref<engine::SceneObject>(copy);
        copy->SetParent(root, true);
        if (auto* markers = copy->GetComponent<Env_Controller>()) markers->Place();
        break;
    }

    // Must come before the item loop, because Create_Item_Object returns null while Current_Zone
    // is empty.
    Current_Zone = engine::Ref<engine::SceneObject>(root);
    // The slider and its text show the turn without its sign, so -45 reads 45.
    if (engine::Slider* slider = Zone_Slider.Get()) slider->SetValueWithoutNotify(std::abs(r));
    if (engine::Text* value = Slider_Value.Get()) value->text = NumberText(std::abs(r));

    if (items) {
        for (const ParamEntry& entry : *items) {
            const ParamTable* record = entry.value.get_if<ParamTable>();
            if (!record) {
                LogError("World_Content item " + std::to_string(entry.key) + " is no table; skipped");
                continue;
            }
            // A null result covers both broken and deliberately skipped records; either way the
            // rest of the zone is still built.
            if (engine::SceneObject* object = Create_Item_Object(*record)) object->SetParent(root, true);
        }
    }
    // Done once the environment and items hang under the root, so that bringing it to height 0
    // carries them along and keeps their heights relative to it.
    root->SetPosition({p->x, 0.0f, p->z});
    // The zone is left hidden when unpacking ends.
    root->SetActive(false);
    LogDebug("zone " + std::to_string(CurrentZoneId) + " unpacked with " + std::to_string(LIST_Items.size()) + " items");
}

engine::SceneObject* Builder::Create_Item_Object(const ParamTable& Item_Params) {
    if (!Current_Zone) return nullptr;
    const auto id = Item_Params.Get<std::int32_t>(Params::Item_ID);
    if (!id) {
        LogError("item record lacks Item_ID; nothing created: " + Item_Params.Dump());
        return nullptr;
    }
    const session::Options* options = session::Options::Inst.Get();
    // The player's own record gets no object, and this is no error.
    if (options && *id == options->My_ID) return nullptr;
    const auto kind_value = Item_Params.Get<std::int32_t>(Params::Item_Type);
    if (!kind_value) {
        LogError("item record " + std::to_string(*id) + " lacks Item_Type; nothing created");
        return nullptr;
    }
    const auto kind = static_cast<Item_Type>(*kind_value);
    // A record without Zone_ID is taken as belonging to the current zone; one that names another
    // zone is dropped without a log line.
    if (const auto zone = Item_Params.Get<std::int32_t>(Params::Zone_ID); zone && *zone != CurrentZoneId) return nullptr;
    if (kind == Item_Type::Zone_Corner) LogDebug("corner detected");
    const auto model = Item_Params.Get<std::int32_t>(Params::Model_Type);
    // Tested before the position and rotation are required, so a User record lacking them logs no
    // error.
    if (kind == Item_Type::User) return nullptr;
    const auto position = ReadPoint(Item_Params);
    const auto rotation = ReadQuaternion(Item_Params);
    if (!model || !position || !rotation) {
        LogError("item record " + std::to_string(*id) + " lacks Model_Type, its position or its rotation; nothing created");
        return nullptr;
    }
    // The first template of the kind wins, so the order of Item_Templates matters if two share a
    // kind.
    const engine::Template* found = nullptr;
    for (const engine::Template& candidate : Item_Templates) {
        if (candidate.Get(kItemTypeKey) == kind) {
            found = &candidate;
            break;
        }
    }
    if (!found) {
        LogError("no item template for " + std::string(ToString(kind)));
        return nullptr;
    }
    // The rotation goes through Usable, so a zero quaternion in the record gives an unturned item
    // instead of a broken one.
    engine::SceneObject* copy = found->Instantiate(GetEngine(), *position, Usable(*rotation));
    Item* item = copy->GetComponent<Item>();
    if (!item) item = copy->AddComponent<Item>();
    item->ID = *id;
    item->EN_Type = kind;
    item->EN_Model = static_cast<Model_Type>(*model);
    // Comes after ID is set, because the index is keyed by it, and before Item_Created, so that
    // listeners can already find the item by its ID.
    Register_Item(*item);

    if (const auto primitive = Item_Params.Get<std::int32_t>(Params::Primitive_Type)) {
        if (*primitive == static_cast<std::int32_t>(Words::Sphere)) {
            const auto radius = Item_Params.Get<float>(Params::Radius);
            if (!radius) {
                LogError("sphere item " + std::to_string(*id) + " lacks its Radius; body left as it is");
            } else if (engine::SceneObject* body = item->Body.Get()) {
                // The record holds a radius and the scale works on the width, so a radius of 1.5
                // gives a scale of 3.
                body->SetLocalScale(glm::vec3(2.0f * *radius));
            }
        } else if (*primitive == static_cast<std::int32_t>(Words::Box)) {
            // The sizes are read; the body keeps its own look.
            (void)ReadPoint(Item_Params, Params::Size_X, Params::Size_Y, Params::Size_Z);
        }
    }
    // Raised before the caller parents the object: for zone items, listeners see it at its own
    // position but not yet under the zone's root.
    Item_Created.Invoke(*item);
    return copy;
}

void Builder::Register_Item(Item& item) {
    // Both indexes hold references to the same item and must change together. An ID may hold
    // several items, as a second one is added beside the first.
    LIST_Items.emplace_back(&item);
    items_by_id_[item.ID].emplace_back(&item);
}

void Builder::Unregister_Item(const Item& item) {
    // Matched by address and not by ID, so another item with the same ID stays listed.
    const auto at = std::find_if(LIST_Items.begin(), LIST_Items.end(),
                                 [&item](const engine::Ref<Item>& ref) { return ref.Get() == &item; });
    if (at != LIST_Items.end()) LIST_Items.erase(at);
    // Looks under the item's present ID, so the ID must not change between registering and
    // unregistering.
    const auto found = items_by_id_.find(item.ID);
    if (found == items_by_id_.end()) return;
    // Items that died some other way leave with it.
    std::erase_if(found->second, [&item](const engine::Ref<Item>& ref) { return !ref || ref.Get() == &item; });
    if (found->second.empty()) items_by_id_.erase(found);
}

Item* Builder::Find_Item(std::int32_t ID) const {
    const auto found = items_by_id_.find(ID);
    if (found == items_by_id_.end()) return nullptr;
    // Returns the first item still alive; one that has died or whose ID has since changed is
    // passed over.
    for (const engine::Ref<Item>& ref : found->second)
        if (Item* item = ref.Get(); item && item->ID == ID) return item;
    return nullptr;
}

engine::SceneObject* Builder::Find_Item_Object(std::int32_t ID) const {
    Item* item = Find_Item(ID);
    return item ? &item->Object() : nullptr;
}

std::optional<session::ItemInfo> Builder::Item_Of(const engine::SceneObject& object) const {
    // Starts at the object itself and climbs through its parents, so a hit on a part of an item,
    // such as its body, finds the item that owns it.
    for (const engine::SceneObject* o = &object; o; o = o->Parent()) {
        if (const Item* item = o->GetComponent<Item>()) return session::ItemInfo{item->ID, item->EN_Type};
    }
    return std::nullopt;
}

engine::SceneObject* Builder::User_Camera_Object() const {
    engine::Camera* camera = User_Camera.Get();
    return camera ? &camera->Object() : nullptr;
}

void Builder::Set_Distance_Text(const std::string& text) {
    if (engine::Text* label = TE_User_Total_Distance.Get()) label->text = text;
}

void Builder::Item_Transform_Update(const net::EventData& event) {
    const auto id = event.Parameters.Get<std::int32_t>(Params::Item_ID);
    Item* item = id ? Find_Item(*id) : nullptr;
    // Events for items not in the index are ignored without a log line.
    if (!item) return;
    // Position and rotation are handled apart, so an event may carry just one. The X key decides
    // whether a group is present: without it the group is skipped quietly, with it an unreadable
    // group is an error.
    if (event.Parameters.Has(Params::Position_X)) {
        if (const auto position = ReadPoint(event.Parameters)) item->Object().SetPosition(*position);
        else LogError("item move for " + std::to_string(*id) + " has a broken position; ignored");
    }
    if (event.Parameters.Has(Params::Rotation_X)) {
        if (const auto rotation = ReadQuaternion(event.Parameters)) item->Object().SetRotation(Usable(*rotation));
        else LogError("item turn for " + std::to_string(*id) + " has a broken rotation; ignored");
    }
}

void Builder::Remove_Item(const net::EventData& event) {
    const auto id = event.Parameters.Get<std::int32_t>(Params::Item_ID);
    Item* item = id ? Find_Item(*id) : nullptr;
    if (!item) return;
    // Unregistered first, so listeners of Item_Removed no longer find the item by its ID. The
    // object is destroyed last, because they are still handed a reference to it.
    Unregister_Item(*item);
    if (engine::SceneObject* marker = item->User_Marker.Get()) GetEngine().Destroy(marker);
    Item_Removed.Invoke(*item);
    GetEngine().Destroy(&item->Object());
}

void Builder::Clear_Zone() {
    // Items unpacked with the zone hang under its root. Both indexes are emptied in one go,
    // without raising Item_Removed for each item.
    if (engine::SceneObject* zone = Current_Zone.Get()) GetEngine().Destroy(zone);
    Current_Zone.Reset();
    Current_Environment.Reset();
    LIST_Items.clear();
    items_by_id_.clear();
}

void Builder::Test() { session::Photon_Manager::REQ_Test(); }

void Builder::Return_To_Front_End() {
    const net::ClientPeer* peer = session::Photon_Manager::Photon_Peer();
    // With a connection only the request is sent, and the scene does not change here. Without one
    // there is nobody to ask, so the flag is set and the start scene is loaded directly.
    if (peer && peer->State() == net::PeerState::Connected) {
        LogDebug("leaving the race");
        session::Photon_Manager::REQLeaveRace();
        return;
    }
    LogDebug("leaving the race without a connection");
    if (session::Options* options = session::Options::Inst.Get()) options->ReturnFromGame = true;
    session::LoadSceneThroughLoader(session::kStartScene);
}

void Builder::Set_Zone_Items(const ParamTable& zone) { Zone_Items = zone; }

// [SECTION] zones

void Builder::Setup_Evenet_Zones_Markers() {
    engine::SceneObject* container = nullptr;
    if (const Map* map = CurrentMap.Get()) container = map->CheckPointContainer.Get();
    if (container) {
        // Child 0 is kept and the rest go: with four children, indexes 3, 2 and 1 are destroyed.
        // Counting down keeps the remaining indexes valid if a destroyed child leaves the list at
        // once, and the IsAlive test covers one that is still listed.
        for (std::size_t i = container->ChildCount(); i > 1; --i) {
            engine::SceneObject* child = container->Child(i - 1);
            if (child->IsAlive()) GetEngine().Destroy(child);
        }
    }
    const session::Options* options = session::Options::Inst.Get();
    if (!options) return;
    const ParamTable& zones = options->Event_zones;
    // The old markers are already gone at this point, so too many zones leave the map without new
    // ones.
    if (zones.size() > kMaxEventZones) {
        LogError("the world has " + std::to_string(zones.size()) + " event zones, more than " +
                 std::to_string(kMaxEventZones) + "; no checkpoints");
        return;
    }
    for (const ParamEntry& entry : zones) {
        const ParamTable* zone = entry.value.get_if<ParamTable>();
        // An entry that is no table leaves all three values empty, so it ends in the same error as
        // an incomplete one.
        const auto center = zone ? ReadPoint(*zone) : std::nullopt;
        const std::string* name = zone ? zone->GetPtr<std::string>(Params::CheckPointName) : nullptr;
        const auto visible = zone ? zone->Get<std::int32_t>(Params::Visible) : std::nullopt;
        if (!center || !name || !visible) {
            LogError("event zone " + std::to_string(entry.key) + " lacks its centre, name or Visible; skipped");
            continue;
        }
        const glm::vec3 enter = ReadNestedPoint(*zone, Params::Start).value_or(*center);
        const glm::vec3 end = ReadNestedPoint(*zone, Params::End).value_or(*center);
        if (Check_Point_Controller* list = Check_Point_Controll.Get())
            list->Add_Check_Point(Check_Point(*name, entry.key, *center, enter, end));
        if (*visible != 0 && container) {
            engine::SceneObject* marker = Event_Zone_Marker.Instantiate(GetEngine(), container);
            marker->SetLocalPosition(To_Map(*center));
            marker->SetLocalScale(glm::vec3(1.0f));
        }
    }
}

void Builder::Enter_Zone(const net::OperationResponse& response) {
    // A missing model counts as 0, which picks no sound; the vibration and the button check still
    // follow.
    const std::int32_t m = response.Parameters.Get<std::int32_t>(Params::Model).value_or(0);
    LogDebug("sound model " + std::to_string(m));
    std::string sound;
    switch (m) {
    case 2: {
        const session::Options* options = session::Options::Inst.Get();
        // Without options the first-visit sound is used, as if no checkpoint had been taken.
        sound = options && options->Have_Check_Point ? "nelva_suslik_back" : "nelva_suslik";
        break;
    }
    case 3: sound = "nelva_wolf"; break;
    case 4: sound = "nelva_spider"; break;
    case 5: sound = "nelva_ants"; break;
    case 6: sound = "nelva_eagle"; break;
    case 7: sound = "nelva_verblud"; break;
    case 8: sound = "nelva_yasher"; break;
    default: break;
    }
    if (!sound.empty()) {
        // Play_Announcement, when set, takes the place of the sound owner. Narration is raised in
        // either case, even if neither is there to play the sound.
        if (Play_Announcement) Play_Announcement(sound);
        else if (session::SoundOwner* sounds = session::Owners::sound.Get()) sounds->Play(sound);
        LogDebug("narration " + sound);
        Narration.Invoke(sound);
    }
    Vibrate();
    // An absent Interactive does not equal 1, so the button then stays as it was.
    if (response.Parameters.Get<std::int32_t>(Params::Interactive) == 1) {
        Enable_ARCore_Button();
        LogDebug("activate arcore button model " + std::to_string(m) + " inter 1");
    }
}

void Builder::Leave_Zone() {
    // The zone is cleared before the map is activated, so its items are out of the index by the
    // time the map is back.
    Clear_Zone();
    if (engine::SceneObject* container = User_Container.Get()) GetEngine().Destroy(container);
    LogDebug("user leave zone");
    Activate_Map();
    Disable_ARCore_Button();
}

void Builder::Create_Radiation(const net::EventData& event) {
    // The old drawing goes before the new event is checked, so an event without a centre or size
    // leaves no radiation on the map.
    for (auto at = Radiation_Zones.rbegin(); at != Radiation_Zones.rend(); ++at)
        if (engine::SceneObject* object = at->Get()) GetEngine().Destroy(object);
    Radiation_Zones.clear();
    const auto centre = ReadPoint(event.Parameters);
    const auto size = ReadPoint(event.Parameters, Params::Size_X, Params::Size_Y, Params::Size_Z);
    if (!centre || !size) {
        LogError("radiation event lacks its centre or size; nothing drawn");
        return;
    }
    engine::SceneObject* container = nullptr;
    if (const Map* map = CurrentMap.Get()) container = map->RadiationContainer.Get();
    // World metres become map units: with a Bound_Factor.x of 0.01, a centre at x 200 lands at 2.
    // Height is dropped, and the size gets a fixed thickness of 0.05 so that the zone lies flat.
    const glm::vec3 m{centre->x * Bound_Factor.x, 0.0f, centre->z * Bound_Factor.z};
    const glm::vec3 s{size->x * Bound_Factor.x, 0.05f, size->z * Bound_Factor.z};
    for (const engine::Template* source : {&Radiation_Template, &Radiation_Zone_Template}) {
        engine::SceneObject* copy = source->Instantiate(GetEngine(), container);
        copy->SetLayer(kMapLayer);
        copy->SetLocalPosition(m);
        // Both copies share the centre, but only the zone is stretched to the event's size; the
        // other keeps its template's scale.
        if (source == &Radiation_Zone_Template) copy->SetLocalScale(s);
        Radiation_Zones.emplace_back(copy);
    }
}

} // namespace orvel::world
