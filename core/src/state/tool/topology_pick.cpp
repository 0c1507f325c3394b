/*
 * Finds the mesh triangle under a panel position and widens it to a set of triangles. A pick reads
 * the view's blit pixel; in 3D that pixel names the triangle, while in the UV view its UV point,
 * or one unprojected through the camera, is searched for among the visible triangles. The picked
 * index can then grow to a UV island or connected component, be merged with other sets, and be
 * translated to the triangles of the expanded geometry.
 */
#include "core/state/tool/topology_pick.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "mathlib/mat4_ops.h"

namespace orvel {

bool TriangleSet::insert(std::uint32_t t) {
  // Grows to at least double, so repeated inserts stay cheap: from 64 bits, t = 70 gives 128 and t
  // = 500 gives 501. Widening before the + 1 keeps the largest index from wrapping to 0.
  if (t >= bits_.size()) reserve(std::max<std::size_t>(std::size_t{t} + 1, bits_.size() * 2));
  if (bits_.get(t)) return false;
  bits_.set(t);
  // Counted only for a new member, so count_ stays equal to the number of set bits.
  ++count_;
  return true;
}

// Never shrinks. The members carry over unchanged, so count_ needs no update.
void TriangleSet::reserve(std::size_t length) {
  if (length <= bits_.size()) return;
  BitVec grown(length);
  for_each([&](std::uint32_t t) { grown.set(t); });
  bits_ = std::move(grown);
}

void TriangleSet::clear() {
  // Keeps the length for reuse and skips the fill when no bit is set.
  if (count_ != 0) bits_.fill(false);
  count_ = 0;
}

std::vector<std::uint32_t> TriangleSet::members() const {
  std::vector<std::uint32_t> out;
  out.reserve(count_);
  for_each([&](std::uint32_t t) { out.push_back(t); });
  return out;
}

namespace {

// How far below zero a barycentric weight may fall and still count as inside, so rounding does not
// lose points on a shared edge.
constexpr float kPickSlack = 1e-5f;
// Smallest |w| that unproject_uv divides by.
constexpr float kMinW = 1e-6f;

bool triangle_visible(const model::MeshSurface& surface, std::uint32_t t) {
  // A triangle without an entry in the state list counts as hidden.
  return t < surface.source_mesh.triangle_count() && t < surface.source_triangle_states.size() &&
         surface.source_triangle_states[t].visible != 0;
}

// The UV point under panel position (x, y) of view V when its pixel has no triangle: the
// inverse of the view's camera at the depth of the view's origin.
Vec2 unproject_uv(const ToolBlitView& view, float x, float y, float aspect) {
  const float nan = std::nanf("");
  const auto [r, s] = view.resolution;
  const Mat4 m = mat4_mul(view.projection, view.view);
  // The first pixel maps to -1 and the last to 1: with r = 101, x = 50 gives 0. A side of one
  // pixel would divide by zero, so it maps to the centre. The y axis is flipped because panel rows
  // run downwards.
  const float ndc_x = r < 2 ? 0.0f : x / static_cast<float>(r - 1) * 2.0f - 1.0f;
  const float ndc_y = s < 2 ? 0.0f : 1.0f - y / static_cast<float>(s - 1) * 2.0f;
  const Vec4 origin = mat4_mul_vec4(m, {0, 0, 0, 1});
  const float w = origin.w;
  // Written as a negated comparison so that a NaN w is rejected too.
  if (!(std::fabs(w) >= kMinW)) return {nan, nan};
  const float d = origin.z / w;
  // Multiplying by w undoes the perspective divide, giving the inverse a clip-space point at the
  // origin's depth.
  const Vec4 p = mat4_mul_vec4(mat4_inverse(m), {ndc_x * w, ndc_y * w, d * w, w});
  if (!(std::fabs(p.w) >= kMinW)) return {nan, nan};
  // The view has the UV square centred on the origin with its height scaled by the aspect. At
  // aspect 0.5, a p.y / p.w of 0.25 becomes v = 1.
  return {p.x / p.w + 0.5f, (p.y / p.w) / aspect + 0.5f};
}

// The smallest barycentric weight of q in UV triangle k; NaN for a degenerate triangle.
double barycentric_minimum(const model::TriangleMesh& mesh, std::size_t k, Vec2 q) {
  const auto& a = mesh.uvs[3 * k];
  const auto& b = mesh.uvs[3 * k + 1];
  const auto& c = mesh.uvs[3 * k + 2];
  // Twice the signed area. Dividing by it cancels the winding, so mirrored triangles work alike.
  // For (0,0), (1,0), (0,1) and q = (0.25, 0.25) it is 1, the weights are 0.5, 0.25 and 0.25, and
  // the result is 0.25.
  const double den = (double{b[1]} - c[1]) * (double{a[0]} - c[0]) + (double{c[0]} - b[0]) * (double{a[1]} - c[1]);
  if (den == 0.0) return std::nan("");
  const double qx = double{q.x} - c[0];
  const double qy = double{q.y} - c[1];
  const double b0 = ((double{b[1]} - c[1]) * qx + (double{c[0]} - b[0]) * qy) / den;
  const double b1 = ((double{c[1]} - a[1]) * qx + (double{a[0]} - c[0]) * qy) / den;
  return std::min({b0, b1, 1.0 - b0 - b1});
}

std::optional<std::uint32_t> search_uv_triangles(const model::MeshSurface& surface, Vec2 q) {
  const model::TriangleMesh& mesh = surface.source_mesh;
  const std::size_t count = std::min(mesh.triangle_count(), mesh.uvs.size() / 3);
  std::optional<std::uint32_t> best;
  double best_score = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    if (!triangle_visible(surface, static_cast<std::uint32_t>(k))) continue;
    const double score = barycentric_minimum(mesh, k, q);
    // The negated test also drops the NaN of a degenerate triangle.
    if (!(score >= -double{kPickSlack})) continue;
    // Where UV triangles overlap, the one holding the point deepest wins; on equal scores the
    // lower index stays.
    if (!best || score > best_score) {
      best = static_cast<std::uint32_t>(k);
      best_score = score;
    }
  }
  return best;
}

}  // namespace

float uv_view_aspect(const model::TextureSet* texture_set) {
  if (!texture_set || texture_set->uv_aspect_ratio == model::TextureSetUvAspectRatio::Square) return 1.0f;
  const auto [w, h] = texture_set->reference_resolution;
  // A zero side would make every unprojected point infinite or NaN.
  if (w == 0 || h == 0) return 1.0f;
  // Height over width: 2048 by 1024 gives 0.5.
  return static_cast<float>(h) / static_cast<float>(w);
}

std::optional<std::uint32_t> pick_surface_triangle(const PanelViewState& panel, model::ViewportSceneContent content,
                                                   const model::TextureSet* texture_set,
                                                   const model::MeshSurface& surface, float x, float y,
                                                   std::size_t mirror) {
  if (mirror >= panel.tool_blit_targets.size()) return std::nullopt;
  const ToolBlitView& view = panel.tool_blit_targets[mirror];
  const auto [r, s] = view.resolution;
  if (r < 1 || s < 1) return std::nullopt;
  // Checked before the casts below, since converting a NaN or out-of-range float to an integer is
  // undefined.
  if (!std::isfinite(x) || !std::isfinite(y) || x < 0.0f || y < 0.0f) return std::nullopt;
  if (x >= static_cast<float>(r) || y >= static_cast<float>(s)) return std::nullopt;
  const auto px = static_cast<std::int32_t>(std::floor(x));
  const auto py = static_cast<std::int32_t>(std::floor(y));
  const ToolBlitPixel* pixel = tool_blit_pixel_at(view, px, py, surface.source_mesh.triangle_count());

  switch (content) {
    case model::ViewportSceneContent::Scene3d:
      // A hidden triangle gives no pick; nothing behind it is tried.
      if (pixel && triangle_visible(surface, pixel->triangle)) return pixel->triangle;
      return std::nullopt;
    case model::ViewportSceneContent::Uv2d: {
      // The pixel's own triangle is not used here: both sources of q go through the same search,
      // so overlaps resolve by one rule.
      const Vec2 q = pixel ? Vec2{pixel->uv[0], pixel->uv[1]} : unproject_uv(view, x, y, uv_view_aspect(texture_set));
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) return std::nullopt;
      return search_uv_triangles(surface, q);
    }
    case model::ViewportSceneContent::ReferenceBoard:
      break;
  }
  return std::nullopt;
}

TriangleSet collect_topology_element(MeshTopologyElement element, std::span<const TriangleIsland> topology,
                                     std::uint32_t t) {
  // An index beyond the topology has no island or component to look up, so it is returned alone.
  if (element == MeshTopologyElement::SingleTriangle || t >= topology.size()) {
    TriangleSet one(std::size_t{t} + 1);
    one.insert(t);
    return one;
  }
  // Any other value than the two above counts as the connected component.
  const bool island = element == MeshTopologyElement::UvIsland;
  const std::uint32_t id = island ? topology[t].chart : topology[t].component;
  TriangleSet set(topology.size());
  for (std::size_t i = 0; i < topology.size(); ++i) {
    // Includes t itself. With charts 4, 7, 4 and t = 0, the island is {0, 2}.
    if ((island ? topology[i].chart : topology[i].component) == id) set.insert(static_cast<std::uint32_t>(i));
  }
  return set;
}

void merge_triangle_sets(TriangleSet& into, TriangleSet&& from) {
  // Growing once up front spares the inserts from reallocating.
  into.reserve(from.length());
  from.for_each([&](std::uint32_t t) { into.insert(t); });
  // Leaves `from` empty, so the two arguments must be different sets.
  from = TriangleSet{};
}

std::vector<std::uint32_t> expanded_triangles_of_sources(const model::ExpandedGeometry& expanded,
                                                         std::size_t source_triangle_count, const TriangleSet& set) {
  std::vector<std::uint32_t> out;
  if (set.empty()) return out;
  std::vector<std::uint8_t> flags(source_triangle_count, 0);
  set.for_each([&](std::uint32_t t) {
    // Members past the source mesh are ignored, whereas a bad entry in triangle_map below is
    // fatal.
    if (t < source_triangle_count) flags[t] = 1;
  });
  const std::size_t count = std::min(expanded.query_indices.size() / 3, expanded.triangle_map.size());
  for (std::size_t e = 0; e < count; ++e) {
    const std::uint32_t source = expanded.triangle_map[e];
    if (source >= flags.size()) fatal("expanded triangle names a source triangle the surface does not have");
    // Several expanded triangles may share a source: a map of 0, 0, 1 with the set {0} gives 0 and
    // 1. The result is in ascending order.
    if (flags[source]) out.push_back(static_cast<std::uint32_t>(e));
  }
  return out;
}

}  // namespace orvel
