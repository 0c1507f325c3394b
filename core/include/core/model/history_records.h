#pragma once

// Records of the history record files that are not parts of the document itself.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/enums.h"
#include "core/model/surface.h"
#include "core/model/texture_set.h"
#include "core/model/values.h"
#include "record/schema.h"

namespace orvel::model {

// Content of the record file "layers": a run of layers of one texture set.
struct LayerSpanData {
  static constexpr std::string_view record_name = "LayerSpanData";

  std::uint64_t texture_set_idx = 0;
  std::uint64_t start = 0;
  std::uint64_t inserted_count = 0;
  std::optional<Index> active_layer_idx;
  std::vector<CanvasLayer> layers;

  static constexpr auto fields() {
    using L = LayerSpanData;
    return std::tuple{field("texture_set_idx", &L::texture_set_idx), field("start", &L::start),
                      field("inserted_count", &L::inserted_count),
                      field("active_layer_idx", &L::active_layer_idx, Presence::Optional),
                      field("layers", &L::layers)};
  }
  friend bool operator==(const LayerSpanData&, const LayerSpanData&) = default;
};

// The saved properties of one surface in the record file "scene.bin".
struct SceneRecorderSurfaceData {
  static constexpr std::string_view record_name = "SceneRecorderSurfaceData";

  std::string name;
  bool visibility_mute = false;
  bool visibility_solo = false;
  std::optional<Index> texture_set_idx;
  SymmetryConfig symm_config;

  static constexpr auto fields() {
    using S = SceneRecorderSurfaceData;
    return std::tuple{field("name", &S::name), field("visibility_mute", &S::visibility_mute),
                      field("visibility_solo", &S::visibility_solo),
                      field("texture_set_idx", &S::texture_set_idx, Presence::Optional),
                      field("symm_config", &S::symm_config)};
  }
  friend bool operator==(const SceneRecorderSurfaceData&, const SceneRecorderSurfaceData&) = default;
};

struct SceneRecorderLayerData {
  static constexpr std::string_view record_name = "SceneRecorderLayerData";

  std::string name;
  float blend_factor = 1.0f;
  bool visible = true;
  BlendMode blend_mode = BlendMode::Mix;

  static constexpr auto fields() {
    using S = SceneRecorderLayerData;
    return std::tuple{field("name", &S::name), field("blend_factor", &S::blend_factor),
                      field("visible", &S::visible), field("blend_mode", &S::blend_mode)};
  }
  friend bool operator==(const SceneRecorderLayerData&, const SceneRecorderLayerData&) = default;
};

struct SceneRecorderTextureSetData {
  static constexpr std::string_view record_name = "SceneRecorderTextureSetData";

  std::string name;
  std::optional<Index> active_layer_idx;
  std::vector<SceneRecorderLayerData> layers;
  // Saved with the names because the texture-set actions that change them file this
  // record; a file without them leaves the current values.
  std::optional<std::uint32_t> padding;
  std::optional<UVec2> reference_resolution;

  static constexpr auto fields() {
    using S = SceneRecorderTextureSetData;
    return std::tuple{field("name", &S::name),
                      field("active_layer_idx", &S::active_layer_idx, Presence::Optional),
                      field("layers", &S::layers), field("padding", &S::padding, Presence::Default),
                      field("reference_resolution", &S::reference_resolution, Presence::Default)};
  }
  friend bool operator==(const SceneRecorderTextureSetData&, const SceneRecorderTextureSetData&) = default;
};

// The whole record file "scene.bin".
struct SceneRecorderData {
  static constexpr std::string_view record_name = "SceneRecorderData";

  std::optional<Index> active_surface;
  std::vector<SceneRecorderSurfaceData> surfaces;
  std::vector<SceneRecorderTextureSetData> texture_sets;

  static constexpr auto fields() {
    using S = SceneRecorderData;
    return std::tuple{field("active_surface", &S::active_surface, Presence::Optional),
                      field("surfaces", &S::surfaces), field("texture_sets", &S::texture_sets)};
  }
  friend bool operator==(const SceneRecorderData&, const SceneRecorderData&) = default;
};

// The record file "surface.bin": one surface's normal map, symmetry and triangle states.
// Absent symmetry or triangle states leave the surface's own on restore; an absent normal
// map removes the surface's.
struct SurfaceRecorderData {
  static constexpr std::string_view record_name = "SurfaceRecorderData";

  std::uint64_t surface_idx = 0;
  std::optional<NormalMapData> normal_map;
  std::optional<SymmetryConfig> symmetry;
  std::optional<std::vector<TriangleState>> triangle_states;

  static constexpr auto fields() {
    using S = SurfaceRecorderData;
    return std::tuple{field("surface_idx", &S::surface_idx),
                      field("normal_map", &S::normal_map, Presence::Optional),
                      field("symmetry", &S::symmetry, Presence::Optional),
                      field("triangle_states", &S::triangle_states)};
  }
  friend bool operator==(const SurfaceRecorderData&, const SurfaceRecorderData&) = default;
};

}  // namespace orvel::model
