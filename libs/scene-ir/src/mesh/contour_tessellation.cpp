/*
 * Turns a closed, roughly planar 3D contour, which may repeat points, into triangles given as
 * positions in the contour. The points are scaled, projected onto a coordinate plane and merged
 * into triangulation vertices. The contour's edges become constraints, and winding numbers flooded
 * in from the outer faces tell which triangles are filled. A last step picks, for each triangle
 * corner, one contour position among those sharing the vertex, so that its attributes fit the
 * triangle's side of the contour. The stages share the workspace's arrays and depend on the ones
 * before.
 */
#include <cmath>
#include <cstring>

#include "mesh/contour_workspace.h"

namespace orvel {

ContourWorkspace::ContourWorkspace() : data_(std::make_unique<ContourWorkspaceData>()) {}
ContourWorkspace::~ContourWorkspace() = default;

std::unique_ptr<ContourWorkspace> make_contour_workspace() { return std::make_unique<ContourWorkspace>(); }

namespace {

using Kind = ContourError::Kind;
constexpr uint32_t kNone = ConstrainedTriangulation::kNone;

struct DVec3 {
  double x = 0, y = 0, z = 0;
  DVec3 operator-(DVec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  DVec3 operator/(double s) const { return {x / s, y / s, z / s}; }
  double dot(DVec3 o) const { return x * o.x + y * o.y + z * o.z; }
  DVec3 cross(DVec3 o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};

DVec3 widen(Vec3 v) { return {v.x, v.y, v.z}; }

// The triangulator's exact arithmetic holds for coordinates in this range (or zero).
bool projectable(double c) {
  if (std::isnan(c)) return false;
  const double magnitude = std::fabs(c);
  return magnitude <= 0x1p201 && (magnitude == 0 || magnitude >= 0x1p-142);
}

// Whether every point lies exactly on the line through contour[a] and contour[b] (distinct):
// the three components of (b - a) x (p - a) are orientations in the coordinate planes, decided
// by the exact predicate. Scaling by 2^64 keeps every f32 inside the predicate's exact range.
bool all_on_line(std::span<const Vec3> contour, size_t a, size_t b) {
  constexpr double kScale = 0x1p64;
  auto plane = [&](Vec3 p, int i) {
    const double c[3] = {p.x * kScale, p.y * kScale, p.z * kScale};
    return DVec2{c[i], c[(i + 1) % 3]};
  };
  for (const Vec3& p : contour)
    for (int i = 0; i < 3; ++i)
      if (orient2d(plane(contour[a], i), plane(contour[b], i), plane(p, i)) != 0) return false;
  return true;
}

// Probing starts from this key, so points that compare equal must hash equal; otherwise one point
// could become two vertices.
uint64_t point_key(DVec2 p) {
  // -0 and 0 are the same triangulation point.
  double x = p.x == 0 ? 0.0 : p.x, y = p.y == 0 ? 0.0 : p.y;
  uint64_t bx, by;
  std::memcpy(&bx, &x, 8);
  std::memcpy(&by, &y, 8);
  return bx * 0x9E3779B97F4A7C15ull ^ (by + 0x632BE59BD9B4E019ull + (bx << 6) + (bx >> 2));
}

// Picks the contour position that gives vertex v its attributes in filled triangle t.
std::optional<uint32_t> choose_corner(const ContourWorkspaceData& ws, const IrMesh& mesh, std::span<const uint64_t> corners,
                                      const uint32_t t[3], uint32_t v, int sign) {
  if (ws.vertex_uniform[v]) return ws.vertex_last[v];
  const size_t n = ws.projected.size();
  const ConstrainedTriangulation& ct = ws.triangulation;
  const DVec2 a = ct.point(t[0]), b = ct.point(t[1]), c = ct.point(t[2]);
  const DVec2 g{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
  auto in_triangle = [&](uint32_t w) { return w == t[0] || w == t[1] || w == t[2]; };

  std::optional<uint32_t> chosen;
  bool have_adjacent = false, conflict = false;
  for (uint32_t k = ws.vertex_last[v]; k != kNone; k = ws.point_previous[k]) {
    const uint32_t kp = static_cast<uint32_t>((k + n - 1) % n), kn = static_cast<uint32_t>((k + 1) % n);
    const DVec2 P = ws.projected[kp], V = ws.projected[k], N = ws.projected[kn];
    const uint32_t pv = ws.point_vertex[kp], vv = ws.point_vertex[k], nv = ws.point_vertex[kn];
    // For a negative winding, sign flips each orientation, so a positive result means the filled
    // side in both cases.
    const int o1 = sign * orient2d(P, V, g), o2 = sign * orient2d(V, N, g), oc = sign * orient2d(P, V, N);
    bool candidate, adjacent;
    // A step between equal points has no direction. In a run of repeats the first position is
    // judged by the incoming edge, the last by the outgoing one, and those between are never
    // candidates.
    if (pv == vv) {
      candidate = nv != vv && o2 > 0;
      adjacent = in_triangle(nv);
    } else if (vv == nv) {
      candidate = o1 > 0;
      adjacent = in_triangle(pv);
    } else {
      // At a reflex corner the filled wedge is wider than 180 degrees, so lying on the inner side
      // of either edge is enough; otherwise the centroid must be inside both.
      candidate = oc < 0 ? (o1 > 0 || o2 > 0) : (o1 > 0 && o2 > 0);
      adjacent = in_triangle(pv) || in_triangle(nv);
    }
    if (!candidate) continue;
    // A candidate with a neighbour among this triangle's vertices outranks the others: the first
    // such one discards earlier choices and their conflict, and later non-adjacent ones are
    // ignored.
    if (adjacent && !have_adjacent) {
      have_adjacent = true;
      conflict = false;
      chosen = k;
      continue;
    }
    if (have_adjacent && !adjacent) continue;
    if (chosen && !corners_match(mesh, corners[*chosen], corners[k])) conflict = true;
    chosen = k;
  }
  if (conflict || !chosen) return std::nullopt;
  return chosen;
}

}  // namespace

// Success with an empty span means the contour has no area: fewer than three points, all equal, or
// all on one line. The returned span views the workspace's triangles and lasts until the next call
// with that workspace, which clears them. corners[i] is the mesh corner of contour[i], so corners
// must be at least as long as contour.
Result<std::span<const std::array<uint32_t, 3>>, ContourError> tessellate_contour(
    ContourWorkspace& workspace, std::span<const Vec3> contour, std::span<const uint64_t> corners, const IrMesh& mesh) {
  ContourWorkspaceData& ws = workspace.data();
  using Span = std::span<const std::array<uint32_t, 3>>;
  ws.clear();
  for (const Vec3& p : contour)
    if (!p.is_finite()) return Err{ContourError{Kind::NonFinitePositions}};
  const size_t n = contour.size();
  if (n < 3) return Span{};

  // Plane of the contour, in double precision.
  const DVec3 o = widen(contour[0]);
  size_t far = 0;
  double far_distance = 0;
  for (size_t i = 0; i < n; ++i) {
    const DVec3 d = widen(contour[i]) - o;
    if (d.dot(d) > far_distance) far_distance = d.dot(d), far = i;
  }
  const double len = std::sqrt(far_distance);
  if (len == 0) return Span{};
  // Rounding in the normalised cross products below would miss ordinary collinear points.
  if (all_on_line(contour, 0, far)) return Span{};
  // Dividing by len makes the tests below independent of the contour's size. The point farthest
  // from this axis then gives the longest, and so the most reliable, cross product.
  const DVec3 axis = (widen(contour[far]) - o) / len;
  DVec3 best{};
  double best_length = 0;
  for (size_t i = 0; i < n; ++i) {
    const DVec3 c = axis.cross((widen(contour[i]) - o) / len);
    if (c.dot(c) > best_length) best_length = c.dot(c), best = c;
  }
  if (best_length == 0) return Span{};
  const DVec3 normal = best / std::sqrt(best_length);
  // Dropping the axis where the normal is largest keeps the projection from collapsing. For a
  // normal of (0, 0, 1), k is 2 and the projected point is (x, y).
  int k = 0;
  if (std::fabs(normal.y) > std::fabs(normal[k])) k = 1;
  if (std::fabs(normal.z) > std::fabs(normal[k])) k = 2;

  // Points: projection, plane and range checks, and the triangulation vertex of each.
  size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  // The table has a power of two slots, at least twice n, so probing always meets a free one: 10
  // points get 32 slots.
  ws.point_slots.assign(slots, kNone);
  const size_t slot_mask = slots - 1;
  for (size_t i = 0; i < n; ++i) {
    const DVec3 q = (widen(contour[i]) - o) / len;
    // q is in units of len, so the tolerance is relative: a contour with len 100 may leave the
    // plane by 0.001.
    if (std::fabs(normal.dot(q)) > 1e-5) return Err{ContourError{Kind::NonPlanarRepeatedVertex}};
    const DVec2 p{q[(k + 1) % 3], q[(k + 2) % 3]};
    if (!projectable(p.x) || !projectable(p.y)) return Err{ContourError{Kind::InconsistentProjection}};
    ws.projected.push_back(p);
    bool fresh = false;
    uint32_t v = kNone;
    for (size_t slot = point_key(p) & slot_mask;; slot = (slot + 1) & slot_mask) {
      v = ws.point_slots[slot];
      if (v == kNone) {
        v = static_cast<uint32_t>(ws.unique_points.size());
        ws.point_slots[slot] = v;
        fresh = true;
        break;
      }
      if (ws.unique_points[v] == p) break;
    }
    if (fresh) {
      ws.unique_points.push_back(p);
      ws.vertex_last.push_back(kNone);
      ws.vertex_uniform.push_back(1);
    } else {
      const Vec3& first = contour[ws.vertex_last[v]];
      if (!(first == contour[i])) return Err{ContourError{Kind::InconsistentProjection}};
      if (!corners_match(mesh, corners[ws.vertex_last[v]], corners[i])) ws.vertex_uniform[v] = 0;
    }
    ws.point_vertex.push_back(v);
    // The link to the previous position must be stored before vertex_last moves on to i; for a
    // fresh vertex it is kNone.
    ws.point_previous.push_back(ws.vertex_last[v]);
    ws.vertex_last[v] = static_cast<uint32_t>(i);
  }

  ConstrainedTriangulation& ct = ws.triangulation;
  ct.reset(ws.unique_points);
  using CR = ConstrainedTriangulation::ConstraintResult;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = ws.point_vertex[i], b = ws.point_vertex[(i + 1) % n];
    if (a == b) continue;
    const CR result = ct.insert_constraint(a, b);
    if (result == CR::CrossesConstraint) return Err{ContourError{Kind::EdgesCross}};
    if (result == CR::ThroughVertex) return Err{ContourError{Kind::EdgeThroughCorner}};
  }

  // Signed traversal counts per directed edge.
  const size_t faces = ct.face_count();
  ws.edge_counts.assign(faces, {0, 0, 0});
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = ws.point_vertex[i], b = ws.point_vertex[(i + 1) % n];
    if (a == b) continue;
    const auto left = ct.find_edge(a, b);
    const auto right = ct.find_edge(b, a);
    if (left.face == kNone || right.face == kNone) return Err{ContourError{Kind::EdgeThroughCorner}};
    // An edge walked both ways cancels out to a count of 0, so a bridge leading to a hole and back
    // does not change the winding.
    ws.edge_counts[left.face][left.edge] += 1;
    ws.edge_counts[right.face][right.edge] -= 1;
  }

  // Winding numbers, flooding inwards from the outer face.
  ws.winding.assign(faces, 0);
  ws.visited.assign(faces, 0);
  ws.queue.clear();
  for (uint32_t f = 0; f < faces; ++f)
    if (ct.is_outer(f)) ws.visited[f] = 1, ws.queue.push_back(f);
  for (size_t head = 0; head < ws.queue.size(); ++head) {
    const uint32_t f = ws.queue[head];
    const auto& face = ct.face(f);
    for (uint32_t e = 0; e < 3; ++e) {
      const uint32_t g = face.next[e];
      if (g == kNone) continue;
      // Crossing an edge subtracts its count as seen from f. If an outer face with winding 0 holds
      // -1 for an edge walked once, the face g behind it gets 0 - (-1) = 1.
      const int64_t w = ws.winding[f] - ws.edge_counts[f][e];
      if (ws.visited[g]) {
        if (ws.winding[g] != w) return Err{ContourError{Kind::InconsistentProjection}};
        continue;
      }
      ws.visited[g] = 1;
      ws.winding[g] = w;
      ws.queue.push_back(g);
    }
  }

  for (uint32_t f = 0; f < faces; ++f) {
    if (ct.is_outer(f)) continue;
    if (!ws.visited[f]) return Err{ContourError{Kind::InconsistentProjection}};
    // Any non-zero winding counts as filled, so a region walked round twice still yields each
    // triangle once.
    if (ws.winding[f] == 0) continue;
    const auto& face = ct.face(f);
    const int sign = ws.winding[f] > 0 ? 1 : -1;
    std::array<uint32_t, 3> triple;
    for (int i = 0; i < 3; ++i) {
      auto position = choose_corner(ws, mesh, corners, face.v, face.v[i], sign);
      if (!position) return Err{ContourError{Kind::AmbiguousCornerAttributes, ws.vertex_last[face.v[i]]}};
      triple[i] = *position;
    }
    // With a negative winding the contour runs against the face's own corner order, so swapping
    // two corners restores the contour's direction.
    if (sign < 0) std::swap(triple[1], triple[2]);
    ws.triangles.push_back(triple);
  }
  if (ws.triangles.empty()) return Err{ContourError{Kind::NoFilledInterior}};
  return Span{ws.triangles};
}

}  // namespace orvel
