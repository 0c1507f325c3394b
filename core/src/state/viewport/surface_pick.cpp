/*
 * Finds the surface under a pixel of a panel and, on request, selects it. The pixel becomes a ray
 * through the panel's blit camera, each visible surface is tested through its own BVH and gives at
 * most one hit, and the hits are sorted by distance. Selection then takes the nearest hit, or,
 * when a colour domain is displayed, the nearest one whose layers are not fully transparent at the
 * hit UV. Surfaces are known by their index, which is the same in the model and in the runtimes.
 */
#include "core/state/viewport/surface_pick.h"

#include <algorithm>
#include <optional>

#include "base/fatal.h"
#include "camera/camera_math.h"
#include "core/state/editor_state.h"
#include "core/state/surface_selection.h"
#include "core/state/viewport/layer_sampling.h"
#include "mathlib/bvh.h"

namespace orvel {
namespace {

float component(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Weights of corners 1 and 2 of the triangle the ray hit, from the same sheared edge
// functions the hit test used.
Vec2 hit_weights(const bvh::WatertightRay& ray, Vec3 a, Vec3 b, Vec3 c) {
  // Moves the ray to the origin and shears its direction onto the kz axis, which leaves a flat
  // problem: where the origin lies within the projected triangle.
  auto sheared = [&](Vec3 p) {
    const Vec3 q = p - ray.origin;
    const float z = component(q, ray.kz);
    return Vec2{component(q, ray.kx) - ray.sx * z, component(q, ray.ky) - ray.sy * z};
  };
  const Vec2 A = sheared(a), B = sheared(b), C = sheared(c);
  // Each value is twice the signed area opposite one corner, so U, V and W belong to a, b and c.
  // With 1, 1 and 2 the result is 0.25 and 0.5, and corner 0 is left with 0.25.
  const float U = C.x * B.y - C.y * B.x;
  const float V = A.x * C.y - A.y * C.x;
  const float W = B.x * A.y - B.y * A.x;
  const float det = U + V + W;
  // A triangle seen edge-on has no area to divide by; zero weights put the hit on corner 0.
  if (det == 0.0f) return {};
  return {V / det, W / det};
}

template <class T>
const T& checked(const model::SharedArray<T>& array, std::size_t i) {
  if (i >= array.size()) fatal("surface geometry refers beyond its arrays");
  return array[i];
}

// Nearest hit on one surface, or nothing. Facing is judged on the mesh positions, while the
// weights use the query positions that the BVH was tested against. One triangle number serves both
// index arrays, so they must list triangles in the same order.
std::optional<PickHit> pick_surface(const model::ExpandedGeometry& g, std::size_t surface, Vec3 origin,
                                    Vec3 direction) {
  const auto hit = Bvh::raycast_nearest(g.bvh_nodes.span(), g.bvh_leaf_entries.span(), g.query_positions.span(),
                                        g.query_indices.span(), origin, direction);
  if (!hit) return std::nullopt;
  const std::size_t first = std::size_t{hit->triangle} * 3;

  Vec3 face[3];
  for (std::size_t k = 0; k < 3; ++k) face[k] = checked(g.mesh_positions, checked(g.mesh_indices, first + k));
  // The normal follows the corner order. A triangle without area gets a zero normal, whose dot
  // product is 0, and so is not rejected as a back face.
  const Vec3 normal = normalize_or_zero((face[1] - face[0]).cross(face[2] - face[0]));
  if (normal.dot(direction) > 0.0f) return std::nullopt;  // the back of the face

  Vec3 corner[3];
  for (std::size_t k = 0; k < 3; ++k) {
    corner[k] = checked(g.query_positions, checked(g.query_indices, first + k));
  }
  const Vec2 w = hit_weights(bvh::WatertightRay(origin, direction), corner[0], corner[1], corner[2]);
  const float w0 = 1.0f - w.x - w.y;
  // Query UVs are stored per corner, so they are read by corner number and not through
  // query_indices.
  const Vec2 uv0 = checked(g.query_uvs, first), uv1 = checked(g.query_uvs, first + 1),
             uv2 = checked(g.query_uvs, first + 2);
  const Vec2 uv{uv0.x * w0 + uv1.x * w.x + uv2.x * w.y, uv0.y * w0 + uv1.y * w.x + uv2.y * w.y};
  return PickHit{surface, uv, (hit->point - origin).length_squared()};
}

// The first hit, nearest first, whose surface shows something there.
std::optional<std::size_t> first_opaque(const EditorState& editor, std::span<const PickHit> hits,
                                        PickTransparency& transparency) {
  const auto& surfaces = editor.model.surfaces.surfaces;
  const auto& sets = editor.model.texture_sets;
  for (const PickHit& hit : hits) {
    const auto& set = surfaces[hit.surface].texture_set_idx;
    // Without a valid texture set there are no layers to look through, so the surface counts as
    // opaque.
    if (!set || *set >= sets.size()) return hit.surface;
    // Only an alpha of exactly 0 lets the ray pass; a barely visible 0.01 already stops it.
    if (transparency.color_alpha(editor, static_cast<std::size_t>(*set), hit.uv) != 0.0f) return hit.surface;
  }
  return std::nullopt;
}

// A plain cast would turn a size of -1 into 4294967295.
std::uint32_t unsigned_size(std::int32_t v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0; }

}  // namespace

std::vector<PickHit> collect_pick_hits(std::span<const model::SurfaceRuntime> runtimes, Vec3 origin,
                                       Vec3 direction) {
  std::vector<PickHit> hits;
  for (std::size_t i = 0; i < runtimes.size(); ++i) {
    if (!runtimes[i].visible || runtimes[i].expanded.bvh_nodes.empty()) continue;
    if (auto hit = pick_surface(runtimes[i].expanded, i, origin, direction)) hits.push_back(*hit);
  }
  // The stable sort keeps the lower surface index first when two hits are equally far. Squared
  // distances give the same order as real ones.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const PickHit& a, const PickHit& b) { return a.distance_squared < b.distance_squared; });
  return hits;
}

// Has to run before color_alpha, which reads the domain stored here. The 0 stored when there is no
// colour domain goes with a false result, on which the picking code samples nothing.
bool LayerPickTransparency::has_display_color(const EditorState& editor) {
  const std::optional<std::size_t> color = resolve_display_domains(editor.model.domains).color;
  color_domain_ = color.value_or(0);
  return color.has_value();
}

// The texture set index is not checked here; first_opaque does that beforehand.
float LayerPickTransparency::color_alpha(const EditorState& editor, std::size_t texture_set, Vec2 uv) {
  const LayerSampleStack stack = layer_sample_stack(editor.model.texture_sets[texture_set]);
  return sample_layers_nearest(stack, color_domain_, {0, 0}, {uv.x, uv.y}).a;
}

bool pick_surface_at_pixel(EditorState& editor, std::size_t panel, float x, float y) {
  LayerPickTransparency layers;
  return pick_surface_at_pixel(editor, panel, x, y, layers);
}

namespace {

std::vector<PickHit> hits_at_pixel(const EditorState& editor, const PanelViewState& view, float x, float y) {
  const std::uint32_t w = unsigned_size(view.logical_size[0]), h = unsigned_size(view.logical_size[1]);
  const Vec3 origin = model::ray_origin_at_pixel(view.blit_camera, w, h, x, y);
  const Vec3 direction = model::ray_direction_at_pixel(view.blit_camera, w, h, x, y);
  // Limits the search to indices valid in both arrays: 3 surfaces with 2 runtimes test 2.
  // first_opaque relies on this when it indexes the surfaces unchecked.
  const std::size_t n = std::min(editor.model.surfaces.surfaces.size(), editor.surface_runtimes.size());
  return collect_pick_hits(std::span<const model::SurfaceRuntime>(editor.surface_runtimes).first(n), origin, direction);
}

}  // namespace

// Takes the nearest hit whatever its transparency and leaves the selection alone, so it can differ
// from what pick_surface_at_pixel would select.
std::optional<std::size_t> surface_under_pixel(const EditorState& editor, std::size_t panel, float x, float y) {
  if (panel >= editor.panel_view_states.size()) return std::nullopt;
  const std::vector<PickHit> hits = hits_at_pixel(editor, editor.panel_view_states[panel], x, y);
  if (hits.empty()) return std::nullopt;
  return hits.front().surface;
}

// False means only that the panel does not exist. A ray that hits nothing, or only fully
// transparent spots, returns true and leaves the selection as it was.
bool pick_surface_at_pixel(EditorState& editor, std::size_t panel, float x, float y,
                           PickTransparency& transparency) {
  if (panel >= editor.panel_view_states.size()) return false;
  const bool compose = transparency.has_display_color(editor);
  const std::vector<PickHit> hits = hits_at_pixel(editor, editor.panel_view_states[panel], x, y);
  if (hits.empty()) return true;
  const std::optional<std::size_t> chosen =
      compose ? first_opaque(editor, hits, transparency) : std::optional<std::size_t>(hits.front().surface);
  if (chosen) select_surface(editor, *chosen);
  return true;
}

}  // namespace orvel
