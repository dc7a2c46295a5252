// Reading the world's records from parameter tables: three float keys as a point, a quaternion.
// Every reader gives none for a missing key or another value type. Also the world's position
// equality and a point's log text.
#pragma once

#include "protocol/codes.h"
#include "protocol/param_table.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <glm/geometric.hpp>

#include <optional>
#include <string>

namespace orvel::world {

inline std::optional<glm::vec3> ReadPoint(const ParamTable& table, Params x = Params::Position_X,
                                          Params y = Params::Position_Y, Params z = Params::Position_Z) {
    const auto a = table.Get<float>(x);
    const auto b = table.Get<float>(y);
    const auto c = table.Get<float>(z);
    if (!a || !b || !c) return std::nullopt;
    return glm::vec3(*a, *b, *c);
}

// A point nested under key (`Start`, `End`), or none.
inline std::optional<glm::vec3> ReadNestedPoint(const ParamTable& table, Params key) {
    const ParamTable* nested = table.GetPtr<ParamTable>(key);
    return nested ? ReadPoint(*nested) : std::nullopt;
}

// The quaternion (x, y, z, w) under Rotation_X..Rotation_W.
inline std::optional<glm::quat> ReadQuaternion(const ParamTable& table) {
    const auto x = table.Get<float>(Params::Rotation_X);
    const auto y = table.Get<float>(Params::Rotation_Y);
    const auto z = table.Get<float>(Params::Rotation_Z);
    const auto w = table.Get<float>(Params::Rotation_W);
    if (!x || !y || !z || !w) return std::nullopt;
    return glm::quat(*w, *x, *y, *z);
}

// Two positions are the same when their squared distance is below 1e-10.
inline bool Same(glm::vec3 a, glm::vec3 b) {
    const glm::vec3 d = a - b;
    return glm::dot(d, d) < 1e-10f;
}

inline std::string PointText(glm::vec3 p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

} // namespace orvel::world
