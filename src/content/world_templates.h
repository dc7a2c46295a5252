// The race scene's world templates: the map of each world, the markers, one item template per
// item kind, the zone root, the environments per zone model, the AR session and rig, the plane
// marker. Scene building only; main thread only.
#pragma once

#include "engine/template.h"

#include <vector>

namespace orvel::content {

// The demo world's identifier (content/content.json) and its map.
inline constexpr int kDemoWorldId = 1;
std::vector<engine::Template> MapTemplates();
engine::Template UserMarkerTemplate();
engine::Template EventZoneMarkerTemplate();
engine::Template RadiationMarkerTemplate();
engine::Template RadiationAreaTemplate();
std::vector<engine::Template> ItemTemplates();
engine::Template ZoneTemplate();
std::vector<engine::Template> EnvironmentTemplates();
engine::Template ArSessionTemplate();
engine::Template ArRigTemplate();
engine::Template AntenaTemplate();

} // namespace orvel::content
