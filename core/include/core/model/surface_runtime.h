#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/rw_lock.h"
#include "core/model/shared.h"
#include "core/model/surface.h"
#include "core/model/surface_gpu_buffers.h"
#include "core/model/texture_set.h"
#include "core/model/values.h"
#include "mathlib/bvh.h"
#include "mathlib/vec.h"
#include "tpaint-accel/islands.h"

namespace orvel::model {

// The GPU word of one triangle: 2 hidden, 1 visible but not selected, 0 selected and visible.
constexpr std::uint32_t triangle_state_gpu_word(TriangleState s) {
  if (s.visible == 0) return 2;
  return s.selected == 0 ? 1 : 0;
}

// The texture, view and sampler of a surface's normal map, made by the viewport.
class NormalMapGpuTexture {
 public:
  virtual ~NormalMapGpuTexture() = default;
};

using orvel::TriangleIsland;

// The geometry painting and picking work on (see compute_expand_geometry). Arrays are shared
// and replaced whole, so readers may keep them after the record is replaced.
struct ExpandedGeometry {
  SharedArray<Vec3> query_positions;         // three per query triangle, unshared
  SharedArray<std::uint32_t> query_indices;  // 0, 1, 2, ...
  SharedArray<BvhNode> bvh_nodes;            // hierarchy over the query triangles
  SharedArray<std::uint32_t> bvh_leaf_entries;
  SharedArray<std::uint32_t> triangle_map;  // per query triangle: its source triangle
  SharedArray<Vec2> barycentrics;           // per query corner: weights of source corners 0 and 1
  SharedArray<Vec2> padding_outline;        // pairs of points, one segment each
  SharedArray<Vec3> mesh_positions;         // second handle of query_positions
  SharedArray<std::uint32_t> mesh_indices;  // second handle of query_indices
  SharedArray<Vec2> query_uvs;              // per query corner

  static ExpandedGeometry empty() { return {}; }
};

// What the running program keeps for a surface beside its saved record.
struct SurfaceRuntime {
  bool visible = true;  // effective visibility (solo and mute of every surface)
  bool source_dirty = true;
  bool expanded_dirty = true;
  bool gpu_dirty = true;
  U8Color highlight_color;
  U8Color highlight_base_color;
  float highlight_strength = 0;
  std::uint8_t hovered_symmetry_axis = 0;
  SharedArray<std::uint32_t> wire_indices;
  SharedArray<std::uint32_t> uv_wire_indices;
  SharedArray<TriangleIsland> triangle_islands;
  SharedArray<Vec4f> render_tangents;
  ExpandedGeometry expanded;
  // Behind their own locks because the viewport reads them while the rebuild may drop them.
  // Held by pointer so that surfaces can move.
  std::unique_ptr<RwLock<std::unique_ptr<MeshSurfaceGpuBuffers>>> gpu_buffers =
      std::make_unique<RwLock<std::unique_ptr<MeshSurfaceGpuBuffers>>>();
  // Why the device refused this surface's buffers; until the surface changes it is not tried
  // again and has no buffers, so every user skips it.
  std::optional<std::string> gpu_refusal;
  // The GPU texture of the surface's normal map (only used while it has one).
  std::unique_ptr<RwLock<std::unique_ptr<NormalMapGpuTexture>>> normal_map_gpu =
      std::make_unique<RwLock<std::unique_ptr<NormalMapGpuTexture>>>();
  // Why the device refused the normal map's texture; not tried again until the map changes.
  std::optional<std::string> normal_map_refusal;
};

// A surface as the running program holds it: the saved record and its runtime part.
struct LiveMeshSurface {
  MeshSurface record;
  SurfaceRuntime runtime;

  // A surface around `source_mesh`: every triangle selected and visible, default symmetry, no
  // texture set, visible, every rebuild flag set. The caller sets the name.
  static LiveMeshSurface create(TriangleMesh source_mesh);
  // The placeholder: no triangles, not visible, every rebuild flag set.
  static LiveMeshSurface create_empty();
};

// Drops the surface's GPU buffers, then its normal map's GPU texture, each under its own write
// lock. A poisoned lock is taken and released without dropping what it guards.
void invalidate_gpu_resources(LiveMeshSurface& surface);

// Whether surface `index` is drawn, picked and painted: with any surface soloed, the soloed
// surfaces that are not muted; otherwise every surface that is not muted. False past the end.
bool surface_effectively_visible(std::span<const MeshSurface> surfaces, std::size_t index);

// Stores that rule in `runtimes[i].visible` for every surface that has a runtime.
void update_effective_visibility(std::span<const MeshSurface> surfaces, std::span<SurfaceRuntime> runtimes);

// Selecting a surface flashes its highlight; every frame tick fades it.
void start_selection_highlight(SurfaceRuntime& runtime);
void tick_selection_highlight(SurfaceRuntime& runtime, float elapsed_seconds);
// The overlay colour the viewport draws: the highlight scaled by strength / 0.6 over the base.
U8Color selection_highlight_overlay(const SurfaceRuntime& runtime);

// The active layer (when active_layer_idx names one) and the visible layers in stack order.
struct VisibleLayers {
  const CanvasLayer* active = nullptr;
  std::vector<const CanvasLayer*> visible;
};
VisibleLayers collect_visible_layers(const TextureSet& texture_set);

// The edges the 3D wireframe draws: per distinct undirected vertex edge, in order of first
// appearance, its two corner numbers (corner 3t + k is corner k of triangle t).
std::vector<std::uint32_t> compute_wire_indices(std::span<const std::uint32_t> indices);
// Every triangle's own outline for the UV view: 3t, 3t+1, 3t+1, 3t+2, 3t+2, 3t.
std::vector<std::uint32_t> compute_uv_wire_indices(std::size_t triangle_count);

}  // namespace orvel::model
