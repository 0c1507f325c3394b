/*
 * Decides which triangles a stroke may affect and records what lay under the pointer when it was
 * picked. set_initial_from_pick stores one triangle and one normal per view, and accepts_triangle
 * later tests candidates against those records, the selection state and the view directions. The
 * pick must therefore run before filters that use the initial records; without a present hit they
 * reject every triangle.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/model/surface.h"
#include "core/state/tool/tool_settings.h"
#include "core/state/viewport/tool_blit_view.h"
#include "tpaint-accel/islands.h"

namespace orvel {

namespace {

using model::Vec3f;

float dot3(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Unit face normal; a degenerate triangle gives NaN, which fails every comparison.
Vec3f face_normal(const model::MeshSurface& surface, std::uint32_t triangle) {
  const auto& mesh = surface.source_mesh;
  const std::size_t base = std::size_t{triangle} * 3;
  const auto nan = std::numeric_limits<float>::quiet_NaN();
  // The last corner's index must exist, so a triangle number past the mesh yields NaN and is
  // rejected by the comparisons in accepts_triangle.
  if (base + 2 >= mesh.indices.size()) return {nan, nan, nan};
  Vec3f p[3];
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t v = mesh.indices[base + k];
    if (v >= mesh.positions.size()) return {nan, nan, nan};
    p[k] = mesh.positions[v];
  }
  const Vec3f a{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
  const Vec3f b{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
  const Vec3f c{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  // Collinear or coincident corners give a zero length, and 0/0 below produces the NaN that
  // callers rely on.
  const float len = std::sqrt(dot3(c, c));
  return {c[0] / len, c[1] / len, c[2] / len};
}

// Same topology id (island or component) as some present initial triangle; ids past the
// table count as 0.
template <class Id>
bool same_group(const std::vector<InitialHit>& hits, std::span<const TriangleIsland> topology,
                std::uint32_t triangle, Id id) {
  // With an empty table every triangle maps to 0, so a single present hit accepts them all.
  const auto id_of = [&](std::uint32_t t) -> std::uint32_t { return t < topology.size() ? id(topology[t]) : 0u; };
  const std::uint32_t mine = id_of(triangle);
  for (const InitialHit& h : hits)
    if (h.present == 1 && id_of(h.triangle) == mine) return true;
  return false;
}

}  // namespace

// Enabled filters combine as a logical AND: each can only reject, and with none enabled every
// triangle passes.
bool SurfaceInfluenceProvider::accepts_triangle(std::span<const Vec3f> view_directions,
                                                const model::MeshSurface& surface,
                                                std::span<const TriangleIsland> topology,
                                                std::uint32_t triangle) const {
  if (use_selection.value) {
    const auto& states = surface.source_triangle_states;
    if (triangle >= states.size() || states[triangle].selected == 0) return false;
  }
  if (use_initial_polygon.value) {
    bool found = false;
    for (const InitialHit& h : initial_triangles) found = found || (h.present == 1 && h.triangle == triangle);
    if (!found) return false;
  }
  if (use_initial_island.value &&
      !same_group(initial_triangles, topology, triangle, [](const TriangleIsland& i) { return i.chart; }))
    return false;
  if (use_initial_component.value &&
      !same_group(initial_triangles, topology, triangle, [](const TriangleIsland& i) { return i.component; }))
    return false;
  if (use_initial_coplanar.value) {
    const Vec3f n = face_normal(surface, triangle);
    bool found = false;
    // The test compares direction only, not distance between planes. A cosine of 0.999 allows
    // about 2.6 degrees between the normals.
    for (const InitialHit& h : initial_triangles)
      found = found || (h.present == 1 && dot3(n, face_normal(surface, h.triangle)) >= 0.999f);
    if (!found) return false;
  }
  if (use_initial_normal.value) {
    const Vec3f n = face_normal(surface, triangle);
    bool found = false;
    // Only the lowest bit of present counts here. The normal must lie strictly within 90 degrees
    // of a picked one; perpendicular and NaN normals fail.
    for (const InitialNormal& m : initial_normals) found = found || ((m.present & 1u) && dot3(n, m.normal) > 0.0f);
    if (!found) return false;
  }
  if (use_front_facing.value) {
    const Vec3f n = face_normal(surface, triangle);
    bool found = false;
    // Facing a single view is enough, which keeps a triangle visible in just one mirrored or split
    // view. An empty list of directions rejects everything.
    for (const Vec3f& d : view_directions) found = found || dot3(n, d) < 0.0f;
    if (!found) return false;
  }
  return true;
}

void SurfaceInfluenceProvider::set_initial_from_pick(std::span<const ToolBlitView> views,
                                                     const model::MeshSurface& surface, float x, float y) {
  initial_triangles.clear();
  initial_normals.clear();
  // Rounds to the nearest pixel. Negative and NaN inputs become 0, and values from 2^32 up
  // saturate, since casting them unchecked would be undefined. The 64-bit result leaves room for
  // the row multiplication below.
  const auto to_index = [](float v) -> std::uint64_t {
    const float r = std::round(v);
    if (!(r > 0.0f)) return 0;
    return r >= 4294967296.0f ? std::uint64_t{0xFFFFFFFF} : static_cast<std::uint64_t>(r);
  };
  const std::uint64_t px = to_index(x);
  const std::uint64_t py = to_index(y);
  const auto& mesh = surface.source_mesh;
  const std::size_t triangles = mesh.triangle_count();
  for (const ToolBlitView& view : views) {
    const auto width = static_cast<std::uint64_t>(std::max(view.resolution[0], 0));
    const std::uint64_t index = px + py * width;
    const ToolBlitPixel* pixel = index < view.pixels.size() ? &view.pixels[index] : nullptr;
    // Pixels older than the surface may name triangles it no longer has.
    if (!pixel || pixel->triangle == ToolBlitPixel::kNoSurface || pixel->triangle >= triangles) {
      // A miss still adds an entry with present = 0, so both lists stay the same length and entry
      // i belongs to view i.
      initial_triangles.push_back({0, 0});
      initial_normals.push_back({0, {}});
      continue;
    }
    const std::uint32_t t = pixel->triangle;
    const float u = pixel->barycentric[0];
    const float v = pixel->barycentric[1];
    const float w = 1.0f - u - v;
    Vec3f n;
    // Corner normals are stored three per triangle and addressed by corner, not through the index
    // buffer.
    if (mesh.normals.size() >= (std::size_t{t} + 1) * 3) {
      const Vec3f& a = mesh.normals[std::size_t{t} * 3];
      const Vec3f& b = mesh.normals[std::size_t{t} * 3 + 1];
      const Vec3f& c = mesh.normals[std::size_t{t} * 3 + 2];
      n = {u * a[0] + v * b[0] + w * c[0], u * a[1] + v * b[1] + w * c[1], u * a[2] + v * b[2] + w * c[2]};
      const float len = std::sqrt(dot3(n, n));
      // If the blended normals cancel out, this yields NaN, which the normal filter rejects.
      n = {n[0] / len, n[1] / len, n[2] / len};
    } else {
      n = face_normal(surface, t);  // a mesh without corner normals
    }
    initial_triangles.push_back({1, t});
    initial_normals.push_back({1, n});
  }
}

}  // namespace orvel
