#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/record_identity.h"
#include "core/model/shared.h"
#include "core/model/values.h"
#include "mathlib/vec.h"
#include "record/schema.h"

namespace orvel::model {

// An imported triangle mesh. `positions` holds one entry per vertex; `indices` three per
// triangle; `uvs`, `normals` and `tangents` one per triangle corner (`normals` and
// `tangents` may be empty). Every array is shared between copies.
struct TriangleMesh {
  static constexpr std::string_view record_name = "TriangleMesh";

  SharedArray<Vec3f> positions;
  SharedArray<std::uint32_t> indices;
  SharedArray<Vec2f> uvs;
  SharedArray<Vec3f> normals;
  SharedArray<Vec4f> tangents;  // handedness in the fourth component

  std::size_t triangle_count() const { return indices.size() / 3; }

  static constexpr auto fields() {
    return std::tuple{field("positions", &TriangleMesh::positions),
                      field("indices", &TriangleMesh::indices), field("uvs", &TriangleMesh::uvs),
                      field("normals", &TriangleMesh::normals),
                      field("tangents", &TriangleMesh::tangents)};
  }
  friend bool operator==(const TriangleMesh&, const TriangleMesh&) = default;
};

// Selection and visibility of one triangle (1, 1 for a new surface).
struct TriangleState {
  static constexpr bool blob_element = true;
  std::uint8_t selected = 1;
  std::uint8_t visible = 1;
  friend bool operator==(const TriangleState&, const TriangleState&) = default;
};
static_assert(sizeof(TriangleState) == 2);

using Rgb8 = std::array<std::uint8_t, 3>;

struct NormalMapData {
  static constexpr std::string_view record_name = "NormalMapData";

  SharedArray<Rgb8> pixels;  // width x height pixels, shared between copies
  UVec2 resolution{};

  static constexpr auto fields() {
    return std::tuple{field("pixels", &NormalMapData::pixels),
                      field("resolution", &NormalMapData::resolution)};
  }
  friend bool operator==(const NormalMapData&, const NormalMapData&) = default;
};

struct SymmetryConfig {
  static constexpr std::string_view record_name = "SymmetryConfig";

  Mat4f local_space = kIdentity4;
  std::array<bool, 3> axis{true, false, false};
  std::array<bool, 2> uv_axis{false, false};
  Mat3f uv_local_space = kIdentity3;

  // The world-space mirror transforms a symmetric operation repeats itself under: the
  // identity first, then for i = 1 .. 2^k - 1 the mirror across the local planes of the
  // enabled axes whose bit is set in i (bit 0 is the first enabled axis in x, y, z order).
  // A frame that cannot be inverted gives the identity alone.
  std::vector<Mat4> mirror_transforms() const;

  static constexpr auto fields() {
    return std::tuple{field("local_space", &SymmetryConfig::local_space),
                      field("axis", &SymmetryConfig::axis),
                      field("uv_axis", &SymmetryConfig::uv_axis),
                      field("uv_local_space", &SymmetryConfig::uv_local_space, Presence::Default)};
  }
  friend bool operator==(const SymmetryConfig&, const SymmetryConfig&) = default;
};

// The persisted part of a paintable surface; a default-made one is the empty surface.
struct MeshSurface {
  static constexpr std::string_view record_name = "MeshSurface";

  std::string name;
  TriangleMesh source_mesh;
  std::vector<TriangleState> source_triangle_states;  // one per triangle of source_mesh
  std::optional<NormalMapData> normal_map;
  std::optional<Index> texture_set_idx;
  SymmetryConfig symmetry;
  bool visibility_mute = false;
  bool visibility_solo = false;
  RecordIdentity identity;  // run time only; renewed by a rename

  static constexpr auto fields() {
    return std::tuple{field("name", &MeshSurface::name),
                      field("source_mesh", &MeshSurface::source_mesh),
                      field("source_triangle_states", &MeshSurface::source_triangle_states),
                      field("normal_map", &MeshSurface::normal_map, Presence::Optional),
                      field("texture_set_idx", &MeshSurface::texture_set_idx, Presence::Optional),
                      field("symmetry", &MeshSurface::symmetry),
                      field("visibility_mute", &MeshSurface::visibility_mute),
                      field("visibility_solo", &MeshSurface::visibility_solo)};
  }
  friend bool operator==(const MeshSurface&, const MeshSurface&) = default;
};

struct SurfaceContainer {
  static constexpr std::string_view record_name = "SurfaceContainer";

  std::vector<MeshSurface> surfaces;
  std::optional<Index> active_surface_idx;

  static constexpr auto fields() {
    return std::tuple{field("surfaces", &SurfaceContainer::surfaces),
                      field("active_surface_idx", &SurfaceContainer::active_surface_idx,
                            Presence::Optional)};
  }
  friend bool operator==(const SurfaceContainer&, const SurfaceContainer&) = default;
};

}  // namespace orvel::model
