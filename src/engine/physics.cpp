/*
 * Answers ray queries and reports trigger overlaps with shape tests on boxes, spheres and
 * capsules. Colliders enter and leave colliders_ through their enable and disable hooks; ray
 * queries scan that list, while EvaluateTriggers sweeps it along x, merges the overlapping pairs
 * with contacts_ from the previous evaluation and sends enter and exit hooks. contacts_ must stay
 * sorted by id pair, lower id first, because both the merge and FindContact depend on it. Hooks
 * can disable volumes and so re-enter Remove, which is why the state is updated before a hook runs
 * and read again after it.
 */
#include "engine/physics.h"

#include "engine/engine.h"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace orvel::engine {
namespace {

// [SECTION] world-space shapes

struct WorldBox {
    glm::vec3 center;
    std::array<glm::vec3, 3> axes; // unit
    // Half extents along axes with scale applied, not negative, so they can serve as clamp limits.
    glm::vec3 half;
};
struct WorldSphere {
    glm::vec3 center;
    float radius;
};
// The points within radius of the segment a to b. The ends are the cap centres, so the full height
// is the segment length plus twice the radius.
struct WorldCapsule {
    glm::vec3 a;
    glm::vec3 b;
    float radius;
};

float MaxAbs(glm::vec3 v) { return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)}); }

// Negative sizes and scales are folded to positive, since a negative half extent would invert the
// clamp in ClosestOnBox. Size (2, 4, 2) at scale (1, -3, 1) gives half (1, 6, 1).
WorldBox ToWorld(const BoxCollider& box) {
    const SceneObject& object = box.Object();
    const glm::quat rotation = object.Rotation();
    const glm::vec3 scale = glm::abs(object.LossyScale());
    return {object.TransformPoint(box.center),
            {rotation * glm::vec3(1, 0, 0), rotation * glm::vec3(0, 1, 0), rotation * glm::vec3(0, 0, 1)},
            0.5f * glm::abs(box.size) * scale};
}

// The largest scale component sets the radius, so the shape stays a sphere under uneven scale:
// radius 0.5 at scale (1, 2, 3) becomes 1.5.
WorldSphere ToWorld(const SphereCollider& sphere) {
    const SceneObject& object = sphere.Object();
    return {object.TransformPoint(sphere.center), std::abs(sphere.radius) * MaxAbs(object.LossyScale())};
}

WorldCapsule ToWorld(const CapsuleCollider& capsule) {
    const SceneObject& object = capsule.Object();
    // Picks the local x, y or z axis; the clamp keeps an out-of-range direction from indexing past
    // the vector.
    const int axis = std::clamp(capsule.direction, 0, 2);
    const glm::vec3 scale = glm::abs(object.LossyScale());
    glm::vec3 local_axis(0.0f);
    local_axis[axis] = 1.0f;
    // Thickness follows the larger of the two scales across the axis; the scale along the axis
    // affects the height alone.
    float radial = 0.0f;
    for (int i = 0; i < 3; ++i)
        if (i != axis) radial = std::max(radial, scale[i]);
    const float radius = std::abs(capsule.radius) * radial;
    // The height includes both caps, so one smaller than the diameter collapses to a sphere with a
    // equal to b. At scale 1, height 4 and radius 0.5 give half_height 2 and an offset of length
    // 1.5, so the ends lie 3 apart.
    const float half_height = std::max(0.5f * std::abs(capsule.height) * scale[axis], radius);
    const glm::vec3 center = object.TransformPoint(capsule.center);
    const glm::vec3 direction = object.Rotation() * local_axis;
    const glm::vec3 offset = direction * (half_height - radius);
    return {center - offset, center + offset, radius};
}

glm::vec3 ClosestOnSegment(glm::vec3 p, glm::vec3 a, glm::vec3 b) {
    const glm::vec3 ab = b - a;
    const float length2 = glm::dot(ab, ab);
    // A segment this short is treated as a point, which avoids dividing by a length near zero.
    if (length2 < 1e-12f) return a;
    const float t = std::clamp(glm::dot(p - a, ab) / length2, 0.0f, 1.0f);
    return a + ab * t;
}

// Projects p on each box axis and clamps to the half extent. A point inside comes back as itself,
// up to rounding, so overlap tests see distance 0.
glm::vec3 ClosestOnBox(glm::vec3 p, const WorldBox& box) {
    const glm::vec3 d = p - box.center;
    glm::vec3 result = box.center;
    for (int i = 0; i < 3; ++i) {
        const float along = std::clamp(glm::dot(d, box.axes[i]), -box.half[i], box.half[i]);
        result += box.axes[i] * along;
    }
    return result;
}

float Distance2(glm::vec3 a, glm::vec3 b) {
    const glm::vec3 d = a - b;
    return glm::dot(d, d);
}

// Closest points of two segments (after Ericson, Real-Time Collision Detection 5.1.9).
float SegmentSegmentDistance2(glm::vec3 p1, glm::vec3 q1, glm::vec3 p2, glm::vec3 q2) {
    const glm::vec3 d1 = q1 - p1;
    const glm::vec3 d2 = q2 - p2;
    const glm::vec3 r = p1 - p2;
    const float a = glm::dot(d1, d1);
    const float e = glm::dot(d2, d2);
    const float f = glm::dot(d2, r);
    float s = 0.0f;
    float t = 0.0f;
    constexpr float kEpsilon = 1e-12f;
    // Both segments are points, so r is the whole separation.
    if (a <= kEpsilon && e <= kEpsilon) return glm::dot(r, r);
    // The first segment is a point: s stays 0 and t alone is solved, by projecting that point on
    // the second segment.
    if (a <= kEpsilon) {
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        const float c = glm::dot(d1, r);
        if (e <= kEpsilon) {
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            const float b = glm::dot(d1, d2);
            const float denominator = a * e - b * b;
            // The denominator shrinks towards 0 as the segments become parallel. Then no single s
            // is best, so s starts at 0 and the t computed from it, with its clamps, finds a
            // closest pair.
            s = denominator > kEpsilon ? std::clamp((b * f - c * e) / denominator, 0.0f, 1.0f) : 0.0f;
            // The best t for this s on the endless second line. If it falls outside 0 to 1, it
            // moves to the nearer end and s is solved again for that end.
            t = (b * s + f) / e;
            if (t < 0.0f) {
                t = 0.0f;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    return Distance2(p1 + d1 * s, p2 + d2 * t);
}

bool BoxBox(const WorldBox& a, const WorldBox& b) {
    // Separating axis test over the 15 candidate axes.
    const glm::vec3 t = b.center - a.center;
    std::array<glm::vec3, 15> axes;
    std::size_t count = 0;
    for (int i = 0; i < 3; ++i) axes[count++] = a.axes[i];
    for (int i = 0; i < 3; ++i) axes[count++] = b.axes[i];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const glm::vec3 c = glm::cross(a.axes[i], b.axes[j]);
            // Nearly parallel edges give a cross product too short to normalize. Dropping it is
            // why count can end below 15 and why the loop below stops at count.
            if (glm::dot(c, c) > 1e-10f) axes[count++] = glm::normalize(c);
        }
    for (std::size_t k = 0; k < count; ++k) {
        const glm::vec3& axis = axes[k];
        float ra = 0.0f;
        float rb = 0.0f;
        for (int i = 0; i < 3; ++i) {
            ra += a.half[i] * std::abs(glm::dot(a.axes[i], axis));
            rb += b.half[i] * std::abs(glm::dot(b.axes[i], axis));
        }
        // One axis with a gap proves the boxes apart. Touching counts as overlap: two unit cubes
        // with centres 1 apart along x have a projected distance of 1 against 0.5 + 0.5, which is
        // not greater.
        if (std::abs(glm::dot(t, axis)) > ra + rb) return false;
    }
    return true;
}

bool CapsuleBox(const WorldCapsule& capsule, const WorldBox& box) {
    // The distance from a point moving along the segment to a convex box is convex in the segment
    // parameter, so a ternary search finds its minimum.
    auto distance2_at = [&](float s) {
        const glm::vec3 p = capsule.a + (capsule.b - capsule.a) * s;
        return Distance2(p, ClosestOnBox(p, box));
    };
    float lo = 0.0f;
    float hi = 1.0f;
    // Each step keeps two thirds of the range, so 40 steps narrow it to about 1e-7 of the segment.
    for (int i = 0; i < 40; ++i) {
        const float m1 = lo + (hi - lo) / 3.0f;
        const float m2 = hi - (hi - lo) / 3.0f;
        // With a convex function the minimum cannot lie beyond the worse of the two points, so
        // that outer third is dropped. On a tie it lies between them, and either side may go.
        if (distance2_at(m1) < distance2_at(m2))
            hi = m2;
        else
            lo = m1;
    }
    // The search only closes in on the ends, so both are also measured exactly for a minimum at a
    // cap centre.
    const float best = std::min({distance2_at(0.5f * (lo + hi)), distance2_at(0.0f), distance2_at(1.0f)});
    return best <= capsule.radius * capsule.radius;
}

// [SECTION] ray tests: distance along the ray of the entry point, or none

struct RayResult {
    // World units, provided the ray direction is unit length; the public queries normalize it
    // first.
    float distance;
    // Unit length, in world space, pointing out of the surface.
    glm::vec3 normal;
};

std::optional<RayResult> RaySphere(const Ray& ray, glm::vec3 center, float radius) {
    const glm::vec3 oc = ray.origin - center;
    const float c = glm::dot(oc, oc) - radius * radius;
    if (c <= 0.0f) return std::nullopt; // starts inside
    // The direction must be unit length, because the quadratic below takes its leading coefficient
    // as 1. From (0, 0, -5) along +z at a sphere of radius 1 around the origin: b is -5, c is 24,
    // the discriminant is 1 and t is 4.
    const float b = glm::dot(oc, ray.direction);
    const float discriminant = b * b - c;
    if (discriminant < 0.0f) return std::nullopt;
    const float t = -b - std::sqrt(discriminant);
    // The origin is outside, so both roots share a sign; a negative one means the sphere lies
    // behind.
    if (t < 0.0f) return std::nullopt;
    return RayResult{t, glm::normalize(ray.PointAt(t) - center)};
}

// A slab test in the object's local space, where the box is axis-aligned between lo and hi. The
// ray is inside the box from the latest entry over the three axes to the earliest exit.
std::optional<RayResult> RayBox(const Ray& ray, const BoxCollider& box) {
    const glm::mat4 to_world = box.Object().LocalToWorldMatrix();
    const float determinant = glm::determinant(glm::mat3(to_world));
    // Written as a negated comparison so that a determinant that is not a number is rejected too,
    // before the matrix is inverted.
    if (!(std::abs(determinant) > 1e-12f)) return std::nullopt; // flattened: nothing to hit
    const glm::mat4 to_local = glm::inverse(to_world);
    // An affine map keeps the ray parameter, so local t is world distance.
    const glm::vec3 origin = glm::vec3(to_local * glm::vec4(ray.origin, 1.0f));
    const glm::vec3 direction = glm::mat3(to_local) * ray.direction;
    const glm::vec3 lo = box.center - 0.5f * glm::abs(box.size);
    const glm::vec3 hi = box.center + 0.5f * glm::abs(box.size);
    float t_enter = -Physics::kInfinity;
    float t_exit = Physics::kInfinity;
    int enter_axis = -1;
    float enter_sign = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Parallel to this pair of faces: the ray either stays outside them for its whole length
        // or is not limited by them, and dividing would be meaningless.
        if (std::abs(direction[i]) < 1e-12f) {
            if (origin[i] < lo[i] || origin[i] > hi[i]) return std::nullopt;
            continue;
        }
        float t1 = (lo[i] - origin[i]) / direction[i];
        float t2 = (hi[i] - origin[i]) / direction[i];
        // Moving towards positive, the ray enters through the lo face, whose normal is negative;
        // the swap below marks entry through the hi face. For a box from -1 to 1 and a ray from x
        // = -5 along +x, t1 is 4, t2 is 6 and the normal is -x.
        float sign = -1.0f;
        if (t1 > t2) {
            std::swap(t1, t2);
            sign = 1.0f;
        }
        if (t1 > t_enter) {
            t_enter = t1;
            enter_axis = i;
            enter_sign = sign;
        }
        t_exit = std::min(t_exit, t2);
        // The ray leaves one pair of faces before it has entered another, so it misses.
        if (t_enter > t_exit) return std::nullopt;
    }
    if (enter_axis < 0 || t_enter < 0.0f) return std::nullopt; // starts inside, or behind
    glm::vec3 local_normal(0.0f);
    local_normal[enter_axis] = enter_sign;
    // Normals go through the inverse transpose of to_world, which is the transpose of to_local.
    // Using to_world itself would tilt them off the surface under uneven scale.
    const glm::vec3 normal = glm::normalize(glm::transpose(glm::mat3(to_local)) * local_normal);
    return RayResult{t_enter, normal};
}

std::optional<RayResult> RayCapsule(const Ray& ray, const WorldCapsule& capsule) {
    if (Distance2(ray.origin, ClosestOnSegment(ray.origin, capsule.a, capsule.b)) <=
        capsule.radius * capsule.radius)
        return std::nullopt; // starts inside
    // The surface is two end spheres and the cylinder side between them; the nearest hit of the
    // three is the entry point. A sphere hit buried inside the body loses to the surface the ray
    // crossed first.
    std::optional<RayResult> best;
    auto consider = [&](std::optional<RayResult> candidate) {
        if (candidate && (!best || candidate->distance < best->distance)) best = candidate;
    };
    consider(RaySphere(ray, capsule.a, capsule.radius));
    consider(RaySphere(ray, capsule.b, capsule.radius));
    const glm::vec3 axis_vector = capsule.b - capsule.a;
    const float length = glm::length(axis_vector);
    // With the ends together there is no side, and the sphere tests have covered the shape.
    if (length > 1e-6f) {
        const glm::vec3 u = axis_vector / length;
        const glm::vec3 oa = ray.origin - capsule.a;
        // Removing the parts along the axis turns the side into a circle test in the plane across
        // it. d_perp is not unit length, so its square stays in the quadratic as a.
        const glm::vec3 d_perp = ray.direction - u * glm::dot(ray.direction, u);
        const glm::vec3 o_perp = oa - u * glm::dot(oa, u);
        const float a = glm::dot(d_perp, d_perp);
        const float b = glm::dot(o_perp, d_perp);
        const float c = glm::dot(o_perp, o_perp) - capsule.radius * capsule.radius;
        const float discriminant = b * b - a * c;
        // When a is near 0 the ray runs along the axis and can enter only through a cap.
        if (a > 1e-12f && discriminant >= 0.0f) {
            const float t = (-b - std::sqrt(discriminant)) / a;
            const float along = glm::dot(oa + ray.direction * t, u);
            // The quadratic describes an endless cylinder; hits past either end are not on the
            // capsule and are left to the spheres.
            if (t >= 0.0f && along >= 0.0f && along <= length) {
                const glm::vec3 point = ray.PointAt(t);
                consider(RayResult{t, glm::normalize(point - (capsule.a + u * along))});
            }
        }
    }
    return best;
}

// Expects a unit direction. Spheres and capsules are placed in world space for each call, while a
// box is tested through its object's matrix.
std::optional<RayResult> RayCollider(const Ray& ray, const Collider& collider) {
    switch (collider.Shape()) {
    case ColliderShape::Box: return RayBox(ray, static_cast<const BoxCollider&>(collider));
    case ColliderShape::Sphere: {
        const WorldSphere sphere = ToWorld(static_cast<const SphereCollider&>(collider));
        return RaySphere(ray, sphere.center, sphere.radius);
    }
    case ColliderShape::Capsule: return RayCapsule(ray, ToWorld(static_cast<const CapsuleCollider&>(collider)));
    }
    return std::nullopt;
}

} // namespace

// [SECTION] registry

namespace {

// The hook on every active and enabled component of receiver's object, while other() gives a volume.
template <class OtherFn>
void SendTrigger(SceneObject& receiver, const OtherFn& other, bool enter) {
    // The index and size are used afresh on each pass, because a hook may add components and
    // invalidate iterators.
    for (std::size_t i = 0; i < receiver.Components().size(); ++i) {
        // Checked each time: a hook may deactivate the receiver, and while a subtree is being
        // deactivated its components are told one by one.
        if (!receiver.IsAlive() || !receiver.ActiveInHierarchy()) return;
        Component* component = receiver.Components()[i].get();
        if (!component->IsAlive() || !component->IsActiveAndEnabled()) continue;
        // Asked again for each component: an earlier hook may have destroyed the other volume, and
        // the remaining components are then skipped.
        Collider* other_collider = other();
        if (!other_collider) return;
        if (enter)
            component->OnTriggerEnter(*other_collider);
        else
            component->OnTriggerExit(*other_collider);
    }
}

void SendTrigger(const Ref<Collider>& receiver, const Ref<Collider>& other, bool enter) {
    if (Collider* collider = receiver.Get()) SendTrigger(collider->Object(), [&] { return other.Get(); }, enter);
}

} // namespace

// colliders_ follows these two hooks. A destroyed collider stays listed until its OnDisable, so
// scans of the list must check IsAlive.
void Collider::OnEnable() { GetEngine().GetPhysics().Add(this); }
void Collider::OnDisable() { GetEngine().GetPhysics().Remove(this); }

void Physics::Add(Collider* collider) { colliders_.push_back(collider); }

void Physics::Remove(Collider* collider) {
    // Taken out before any exit hook runs, so a ray cast from such a hook no longer finds this
    // volume.
    colliders_.erase(std::remove(colliders_.begin(), colliders_.end(), collider), colliders_.end());
    // A volume that leaves (disabled, deactivated or being destroyed) ends its contacts now, while it
    // can still be handed to the other side; the contact is gone, so its exit comes once.
    const std::uint64_t id = collider->Id();
    // A contact seen from the leaving volume, copied out because the hooks below may re-enter
    // Remove and change contacts_.
    struct Ended {
        Ref<Collider> other;
        // Whether each side was told of the enter; an exit goes only to a side that was.
        bool other_entered;
        bool self_entered;
    };
    std::vector<Ended> ended;
    // The leaving volume may be either half of the id pair, so each branch records the opposite
    // half as other. Erasing entries keeps the rest in sorted order.
    std::erase_if(contacts_, [&](const auto& entry) {
        if (entry.first.first != id && entry.first.second != id) return false;
        const Contact& contact = entry.second;
        if (entry.first.first == id)
            ended.push_back({contact.b, contact.b_entered, contact.a_entered});
        else
            ended.push_back({contact.a, contact.a_entered, contact.b_entered});
        return true;
    });
    for (const Ended& end : ended) {
        // Hands over the raw pointer, since a Ref to a volume being destroyed already reads empty
        // and the other side would miss its exit.
        if (Collider* other_collider = end.other.Get(); other_collider && end.other_entered)
            SendTrigger(other_collider->Object(), [collider] { return collider; }, false);
        // Components beside a disabled collider still take part; on a dead or inactive object none do.
        if (end.self_entered) SendTrigger(collider->Object(), [&] { return end.other.Get(); }, false);
    }
}

// [SECTION] queries

std::vector<RaycastHit> Physics::RaycastAll(const Ray& input, float max_distance, LayerMask mask,
                                            TriggerQuery triggers) const {
    std::vector<RaycastHit> hits;
    const float length = glm::length(input.direction);
    // Rejects a direction of no length and a negative range; the negated form catches values that
    // are not numbers as well.
    if (!(length > 1e-12f) || !(max_distance >= 0.0f)) return hits;
    // Unit length makes hit distances comparable with max_distance in world units, whatever length
    // the caller's direction had.
    const Ray ray{input.origin, input.direction / length};
    for (Collider* collider : colliders_) {
        if (!collider->IsAlive()) continue;
        if ((LayerBit(collider->Object().Layer()) & mask) == 0) continue;
        if (collider->is_trigger && triggers == TriggerQuery::Ignore) continue;
        const auto result = RayCollider(ray, *collider);
        if (!result || result->distance > max_distance) continue;
        hits.push_back({ray.PointAt(result->distance), result->normal, result->distance, Ref<Collider>(collider)});
    }
    // Stable, so hits at equal distance stay in registration order.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return hits;
}

std::optional<RaycastHit> Physics::Raycast(const Ray& ray, float max_distance, LayerMask mask,
                                           TriggerQuery triggers) const {
    // One pass keeping the nearest: the common single-hit query allocates nothing.
    const float length = glm::length(ray.direction);
    if (!(length > 1e-12f) || !(max_distance >= 0.0f)) return std::nullopt;
    const Ray unit{ray.origin, ray.direction / length};
    const Collider* best = nullptr;
    RayResult best_result{0.0f, glm::vec3(0.0f)};
    for (Collider* collider : colliders_) {
        if (!collider->IsAlive()) continue;
        if ((LayerBit(collider->Object().Layer()) & mask) == 0) continue;
        if (collider->is_trigger && triggers == TriggerQuery::Ignore) continue;
        const auto result = RayCollider(unit, *collider);
        if (!result || result->distance > max_distance) continue;
        // Strictly nearer, so the earliest registered collider wins a tie, the same one RaycastAll
        // lists first.
        if (!best || result->distance < best_result.distance) {
            best = collider;
            best_result = *result;
        }
    }
    if (!best) return std::nullopt;
    return RaycastHit{unit.PointAt(best_result.distance), best_result.normal, best_result.distance,
                      Ref<Collider>(const_cast<Collider*>(best))};
}

namespace {

// kind tells which of box, sphere and capsule is filled in; the other two stay zeroed. The
// bounding sphere is set for all three kinds.
struct WorldShape {
    ColliderShape kind;
    WorldBox box;
    WorldSphere sphere;
    WorldCapsule capsule;
    glm::vec3 bound_center; // a sphere around the shape, for a cheap first test
    float bound_radius;
};

WorldShape ShapeOf(const Collider& collider) {
    WorldShape shape{};
    shape.kind = collider.Shape();
    switch (shape.kind) {
    case ColliderShape::Box:
        shape.box = ToWorld(static_cast<const BoxCollider&>(collider));
        shape.bound_center = shape.box.center;
        // The distance from centre to corner: half extents (1, 2, 2) give 3.
        shape.bound_radius = glm::length(shape.box.half);
        break;
    case ColliderShape::Sphere:
        shape.sphere = ToWorld(static_cast<const SphereCollider&>(collider));
        shape.bound_center = shape.sphere.center;
        shape.bound_radius = shape.sphere.radius;
        break;
    case ColliderShape::Capsule:
        shape.capsule = ToWorld(static_cast<const CapsuleCollider&>(collider));
        shape.bound_center = 0.5f * (shape.capsule.a + shape.capsule.b);
        shape.bound_radius = 0.5f * glm::length(shape.capsule.b - shape.capsule.a) + shape.capsule.radius;
        break;
    }
    return shape;
}

bool OverlapShapes(const WorldShape& a, const WorldShape& b) {
    const float reach_bound = a.bound_radius + b.bound_radius;
    // A bound that is not a number makes this comparison false, so the pair goes on to the exact
    // test instead of being dropped.
    if (Distance2(a.bound_center, b.bound_center) > reach_bound * reach_bound) return false;
    // Swapping puts the lower kind in a, so the branches below need only six of the nine
    // combinations. The swapped call is already in order and does not swap again.
    if (b.kind < a.kind) return OverlapShapes(b, a); // order: Box < Sphere < Capsule
    if (a.kind == ColliderShape::Box) {
        if (b.kind == ColliderShape::Box) return BoxBox(a.box, b.box);
        if (b.kind == ColliderShape::Sphere)
            return Distance2(b.sphere.center, ClosestOnBox(b.sphere.center, a.box)) <=
                   b.sphere.radius * b.sphere.radius;
        return CapsuleBox(b.capsule, a.box);
    }
    if (a.kind == ColliderShape::Sphere) {
        if (b.kind == ColliderShape::Sphere) {
            const float reach = a.sphere.radius + b.sphere.radius;
            return Distance2(a.sphere.center, b.sphere.center) <= reach * reach;
        }
        const float reach = a.sphere.radius + b.capsule.radius;
        return Distance2(a.sphere.center, ClosestOnSegment(a.sphere.center, b.capsule.a, b.capsule.b)) <=
               reach * reach;
    }
    // Two capsules are the one combination left. As in the other round tests, equality counts, so
    // touching shapes overlap.
    const float reach = a.capsule.radius + b.capsule.radius;
    return SegmentSegmentDistance2(a.capsule.a, a.capsule.b, b.capsule.a, b.capsule.b) <= reach * reach;
}

} // namespace

// Geometry alone decides: layers, is_trigger and the enabled state play no part.
bool Physics::Overlaps(const Collider& a, const Collider& b) { return OverlapShapes(ShapeOf(a), ShapeOf(b)); }

// [SECTION] triggers

Physics::Contact* Physics::FindContact(std::pair<std::uint64_t, std::uint64_t> key) {
    // Relies on contacts_ being sorted by key. The returned pointer holds only until contacts_
    // changes, so it must not be kept across a hook.
    auto found = std::lower_bound(contacts_.begin(), contacts_.end(), key,
                                  [](const auto& entry, const auto& wanted) { return entry.first < wanted; });
    return found != contacts_.end() && found->first == key ? &found->second : nullptr;
}

// Collects the overlapping pairs, merges them with the stored contacts, and only then calls hooks.
// Keeping hooks out of the first two stages means colliders_ and contacts_ cannot change while
// indices and iterators into them are in use.
void Physics::EvaluateTriggers() {
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    std::vector<std::pair<Key, Contact>> current;
    // World shapes once per frame; each pair test then reads them.
    std::vector<WorldShape> shapes;
    shapes.reserve(colliders_.size());
    // Dead colliders are measured too, so that shapes[i] keeps matching colliders_[i].
    for (Collider* collider : colliders_) shapes.push_back(ShapeOf(*collider));
    // Sweep along x over the bounding spheres: only volumes whose x ranges meet are tested. A range
    // that is not a number spans everything, so such a volume is still tested against every other.
    const std::size_t count = colliders_.size();
    std::vector<float> low(count), high(count);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        low[i] = shapes[i].bound_center.x - shapes[i].bound_radius;
        high[i] = shapes[i].bound_center.x + shapes[i].bound_radius;
        // Besides widening the range, this keeps values that are not numbers out of the sort,
        // whose comparison needs a consistent order.
        if (std::isnan(low[i]) || std::isnan(high[i])) {
            low[i] = -std::numeric_limits<float>::infinity();
            high[i] = std::numeric_limits<float>::infinity();
        }
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&low](std::size_t x, std::size_t y) { return low[x] < low[y]; });
    std::vector<std::size_t> active;
    for (const std::size_t i : order) {
        Collider* a = colliders_[i];
        if (!a->IsAlive()) continue;
        // low only rises along the order, so a range that ended before this one cannot meet a
        // later one either. For ranges 0 to 2, 1 to 3 and 5 to 6, the second is tested against the
        // first, and both are dropped at 5.
        std::erase_if(active, [&](std::size_t j) { return high[j] < low[i]; });
        for (const std::size_t j : active) {
            Collider* b = colliders_[j];
            // A pair needs at least one trigger, and volumes on the same object do not trigger
            // each other.
            if ((!a->is_trigger && !b->is_trigger) || &a->Object() == &b->Object()) continue;
            if (!OverlapShapes(shapes[i], shapes[j])) continue;
            // Lower id first gives a pair the same key in every frame, whichever volume the sweep
            // reaches first.
            Collider* first = a->Id() < b->Id() ? a : b;
            Collider* second = first == a ? b : a;
            current.push_back({{first->Id(), second->Id()}, {Ref<Collider>(first), Ref<Collider>(second)}});
        }
        active.push_back(i);
    }
    std::sort(current.begin(), current.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    current.erase(std::unique(current.begin(), current.end(),
                              [](const auto& x, const auto& y) { return x.first == y.first; }),
                  current.end());

    // Keys rather than pointers or iterators, because hooks may erase contacts before their turn
    // comes.
    std::vector<Key> entered;
    std::vector<Contact> exited;
    std::vector<std::pair<Key, Contact>> kept;
    auto previous = contacts_.begin();
    auto now = current.begin();
    // Walks two sorted lists in step. With stored pairs 1-2 and 1-3 and current pairs 1-3 and 2-4,
    // 1-2 has ended, 1-3 carries on and 2-4 is new.
    while (previous != contacts_.end() || now != current.end()) {
        if (now == current.end() || (previous != contacts_.end() && previous->first < now->first)) {
            // Gone apart. A volume destroyed this frame is still registered: its contacts stay until
            // Remove ends them with the volume at hand.
            const Contact& contact = previous->second;
            if (contact.a && contact.b)
                exited.push_back(contact);
            else
                kept.push_back(*previous);
            ++previous;
        } else if (previous == contacts_.end() || now->first < previous->first) {
            entered.push_back(now->first);
            ++now;
        } else {
            // The fresh entry takes over which sides were told, so a later exit still reaches
            // them.
            now->second.a_entered = previous->second.a_entered;
            now->second.b_entered = previous->second.b_entered;
            ++previous;
            ++now;
        }
    }
    // Kept contacts are appended out of order, so the list is sorted again before it becomes
    // contacts_.
    if (!kept.empty()) {
        current.insert(current.end(), kept.begin(), kept.end());
        std::sort(current.begin(), current.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    }
    // Stored before the first hook, so a Remove from inside a hook works on the new contacts. The
    // exited ones are no longer among them and cannot be ended a second time.
    contacts_ = std::move(current);

    // A hook may take a volume out, which ends its contacts: look each one up again before every
    // enter, and mark the side before its hook runs so an exit from inside that hook reaches it.
    const auto live_contact = [this](const Key& key) -> Contact* {
        Contact* contact = FindContact(key);
        if (!contact || !contact->a || !contact->b || !contact->a->IsActiveAndEnabled() ||
            !contact->b->IsActiveAndEnabled())
            return nullptr;
        return contact;
    };
    for (const Key& key : entered) {
        Contact* contact = live_contact(key);
        if (!contact) continue;
        contact->a_entered = true;
        // SendTrigger takes its Refs by reference, and a hook that ends this contact would erase
        // them from contacts_ mid-call; the copy outlives that.
        const Contact a_side = *contact;
        SendTrigger(a_side.a, a_side.b, true);
        // If the first side's hooks ended the contact or disabled a volume, the second side gets
        // no enter, and its unset flag means no exit either.
        contact = live_contact(key);
        if (!contact) continue;
        contact->b_entered = true;
        const Contact b_side = *contact;
        SendTrigger(b_side.b, b_side.a, true);
    }
    // Exits follow all enters, so a volume passing from one trigger straight into another hears of
    // the new one first. A volume destroyed by an earlier hook reads empty here and is skipped.
    for (const Contact& contact : exited) {
        if (contact.a_entered) SendTrigger(contact.a, contact.b, false);
        if (contact.b_entered) SendTrigger(contact.b, contact.a, false);
    }
}

} // namespace orvel::engine
