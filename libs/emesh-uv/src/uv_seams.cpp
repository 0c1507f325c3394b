/*
 * Marks the edges where a mesh's texture layout is cut, and computes UV areas and segment offsets.
 * The distance pass rewrites the seam byte of every edge while the winding pass only adds marks,
 * so distance has to run first or it erases what winding found. A corner's coordinates sit on the
 * halfedge pointing at its vertex, which decides what gets compared.
 */
#include "emesh-uv/uv_seams.h"

#include <cmath>

namespace orvel {

namespace {

float distance_squared(Vec2 a, Vec2 b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// 1e-3 squared: texture coordinates closer than this on both sides are one.
constexpr float kSeamDistanceSquared = 1e-6f;

}  // namespace

void mark_uv_seams_by_distance(HalfedgeMesh& mesh) {
  for (uint32_t e = 0; e < mesh.edge_count(); ++e) {
    const uint32_t h0 = 2 * e, h1 = 2 * e + 1;
    uint8_t seam = 0;
    if (!mesh.halfedge_is_boundary(h0) && !mesh.halfedge_is_boundary(h1)) {
      // prev(h0) and h1 point at one end of the edge, h0 and prev(h1) at the other, so each test
      // compares two faces at one vertex. A NaN distance compares false and marks nothing.
      const bool apart =
          distance_squared(mesh.uvs[mesh.prev(h0)], mesh.uvs[h1]) > kSeamDistanceSquared ||
          distance_squared(mesh.uvs[h0], mesh.uvs[mesh.prev(h1)]) > kSeamDistanceSquared;
      seam = apart ? 1 : 0;
    }
    mesh.seams[e] = seam;
  }
}

float face_signed_uv_area(const HalfedgeMesh& mesh, uint32_t h, bool enabled) {
  if (!enabled || h >= mesh.halfedge_count()) return 0.0f;
  if (mesh.halfedge_is_boundary(h)) h = HalfedgeMesh::twin(h);
  if (mesh.halfedge_is_boundary(h)) return 0.0f;
  float sum = 0.0f;
  const auto add = [&](uint32_t g) {
    const Vec2 a = mesh.uvs[g], b = mesh.uvs[mesh.next(g)];
    sum += a.x * b.y - a.y * b.x;
  };
  // A triangle (the usual face) is summed in place; other loops are collected first.
  const uint32_t h1 = mesh.next(h), h2 = h1 < mesh.halfedge_count() ? mesh.next(h1) : kNoHandle;
  if (h1 != h && h2 != h && h2 < mesh.halfedge_count() && mesh.next(h2) == h) {
    add(h);
    add(h1);
    add(h2);
  } else {
    for (uint32_t g : collect_halfedge_loop(mesh, h, h, true)) add(g);
  }
  return 0.5f * sum;
}

void mark_uv_seams_by_winding(HalfedgeMesh& mesh) {
  std::vector<float> area;  // written once, so not cleared first
  area.reserve(mesh.face_count());
  for (uint32_t f = 0; f < mesh.face_count(); ++f)
    area.push_back(face_signed_uv_area(mesh, mesh.face_halfedge(f), true));
  for (uint32_t e = 0; e < mesh.edge_count(); ++e) {
    const uint32_t h0 = 2 * e, h1 = 2 * e + 1;
    if (mesh.seams[e] != 0 || mesh.halfedge_is_boundary(h0) || mesh.halfedge_is_boundary(h1))
      continue;
    // Only strictly opposite signs count: areas 0.5 and -0.3 give -0.15 and a seam, while a
    // zero-area face adds none.
    if (area[mesh.face(h0)] * area[mesh.face(h1)] < 0.0f) mesh.seams[e] = 1;
  }
}

std::vector<Vec2> segment_offset_normals(std::span<const std::pair<Vec2, Vec2>> segments,
                                         float width) {
  std::vector<Vec2> out;
  out.reserve(segments.size());
  for (const auto& [start, end] : segments) {
    const Vec2 d{end.x - start.x, end.y - start.y};
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // Negated so that a NaN length also takes this branch; the zero entry keeps results aligned
    // with the segments.
    if (!(length > 1e-10f)) {
      out.push_back({});
      continue;
    }
    out.push_back({d.y * width / length, -d.x * width / length});
  }
  return out;
}

}  // namespace orvel
