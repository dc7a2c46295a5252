// Physics queries over the enabled colliders of one Engine: ray casts against a layer mask (hits
// nearest first, with the point, the surface normal, the distance and the collider) and the
// per-frame trigger check. A ray that starts inside a volume does not hit that volume. Results
// hold Refs; a RaycastHit is transient data for the frame. Main thread only.
#pragma once

#include "engine/collider.h"
#include "engine/ref.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace orvel::engine {

class Engine;

using LayerMask = std::uint32_t;
inline constexpr LayerMask kAllLayers = 0xFFFFFFFFu;
inline constexpr int kIgnoreRaycastLayer = 2;
// Every layer except "ignore ray cast" (layer 2).
inline constexpr LayerMask kDefaultRaycastLayers = ~(1u << kIgnoreRaycastLayer);
inline constexpr LayerMask LayerBit(int layer) { return 1u << (static_cast<unsigned>(layer) & 31u); }

enum class TriggerQuery { Collide, Ignore };

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, 1.0f}; // unit length
    glm::vec3 PointAt(float distance) const { return origin + direction * distance; }
};

struct RaycastHit {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
    float distance = 0.0f;
    Ref<Collider> collider;
};

class Physics {
public:
    Physics() = default;

    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    // The nearest hit within max_distance on the layers in mask, or none.
    std::optional<RaycastHit> Raycast(const Ray& ray, float max_distance = kInfinity,
                                      LayerMask mask = kDefaultRaycastLayers,
                                      TriggerQuery triggers = TriggerQuery::Collide) const;
    // Every hit, nearest first.
    std::vector<RaycastHit> RaycastAll(const Ray& ray, float max_distance = kInfinity,
                                       LayerMask mask = kDefaultRaycastLayers,
                                       TriggerQuery triggers = TriggerQuery::Collide) const;
    // Whether the two volumes overlap now (world space).
    static bool Overlaps(const Collider& a, const Collider& b);

    // Called by the frame loop.
    void EvaluateTriggers();
    std::size_t ColliderCount() const { return colliders_.size(); }

private:
    friend class Collider;
    void Add(Collider* collider);
    void Remove(Collider* collider);

    std::vector<Collider*> colliders_;
    // Overlapping pairs seen last frame: (smaller id, larger id) with Refs to both.
    // Each side hears an exit only after it has heard its enter.
    struct Contact {
        Ref<Collider> a;
        Ref<Collider> b;
        bool a_entered = false;
        bool b_entered = false;
    };
    Contact* FindContact(std::pair<std::uint64_t, std::uint64_t> key);
    std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, Contact>> contacts_;
};

} // namespace orvel::engine
