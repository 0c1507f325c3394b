/*
 * Builds a Delaunay triangulation point by point and then forces chosen edges into it. Each point
 * is located by walking across faces, splits the face or edge it falls on, and triggers flips
 * until the surrounding edges are Delaunay again. Edge i of a face lies opposite v[i] and runs
 * from the next corner to the previous one; next[i] and constrained[i] describe that same edge,
 * and corners keep one turning direction throughout. Neighbour links must agree from both sides,
 * and vertex_face_ must name a face that contains the vertex, since edge searches start there.
 * reset has to run before constraints are inserted.
 */
#include "mathlib/constrained_triangulation.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"

namespace orvel {

namespace {

constexpr uint32_t next_of(uint32_t i) { return i == 2 ? 0 : i + 1; }
constexpr uint32_t prev_of(uint32_t i) { return i == 0 ? 2 : i - 1; }

uint32_t index_of(const ConstrainedTriangulation::Face& f, uint32_t v) {
  for (uint32_t i = 0; i < 3; ++i)
    if (f.v[i] == v) return i;
  // Reaching this point means that vertex_face_ or a neighbour link names a face without the
  // vertex.
  fatal("triangulation vertex and face out of step");
}

}  // namespace

// Starts afresh and drops earlier faces and constraints. Vertex numbers are positions in the
// input, with the three helper corners following them. Points must be distinct, because a repeated
// one is fatal during insertion.
void ConstrainedTriangulation::reset(std::span<const DVec2> points) {
  faces_.clear();
  real_vertices_ = static_cast<uint32_t>(points.size());
  points_.assign(points.begin(), points.end());

  // Enclosing triangle far outside the bounding box of the points.
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  if (!points.empty()) {
    min_x = max_x = points[0].x;
    min_y = max_y = points[0].y;
  }
  for (const DVec2& p : points) {
    min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
  }
  // Halving before adding keeps the sum of two very large coordinates from overflowing.
  const double cx = min_x * 0.5 + max_x * 0.5, cy = min_y * 0.5 + max_y * 0.5;
  double size = std::max(max_x - min_x, max_y - min_y);
  // A single point has no extent, so its coordinates set the scale instead; otherwise the offset
  // could vanish in rounding next to large values. A point at (100, 7) gives size 100 and m =
  // 6400. The tiny floor covers a point at the origin.
  if (!(size > 0)) size = std::max({std::fabs(cx), std::fabs(cy), 1e-30});
  const double m = size * 64;
  points_.push_back({cx - m, cy - m});
  points_.push_back({cx + m, cy - m});
  points_.push_back({cx, cy + m});

  // This must come before add_face, which writes into the table.
  vertex_face_.assign(points_.size(), kNone);
  add_face(real_vertices_, real_vertices_ + 1, real_vertices_ + 2);
  last_face_ = 0;
  for (uint32_t v = 0; v < real_vertices_; ++v) insert_point(v);
}

uint32_t ConstrainedTriangulation::add_face(uint32_t a, uint32_t b, uint32_t c) {
  // Growing the vector can move the faces, so callers must not hold a reference to one across this
  // call.
  faces_.push_back(Face{{a, b, c}, {kNone, kNone, kNone}, {false, false, false}});
  uint32_t f = static_cast<uint32_t>(faces_.size() - 1);
  vertex_face_[a] = vertex_face_[b] = vertex_face_[c] = f;
  return f;
}

void ConstrainedTriangulation::set_face(uint32_t f, uint32_t a, uint32_t b, uint32_t c) {
  // Wipes the links and constraint flags of the face, so a caller copies what it still needs first
  // and joins the edges again afterwards.
  faces_[f] = Face{{a, b, c}, {kNone, kNone, kNone}, {false, false, false}};
  vertex_face_[a] = vertex_face_[b] = vertex_face_[c] = f;
}

// Joins edge `edge` of f with g (g may be kNone); g's matching edge is found by its vertices.
void ConstrainedTriangulation::link(uint32_t f, uint32_t edge, uint32_t g) {
  faces_[f].next[edge] = g;
  if (g == kNone) return;
  // Two neighbours run along their common edge in opposite directions, so g is searched for b to
  // a.
  const uint32_t a = faces_[f].v[next_of(edge)], b = faces_[f].v[prev_of(edge)];
  Face& h = faces_[g];
  for (uint32_t i = 0; i < 3; ++i)
    if (h.v[next_of(i)] == b && h.v[prev_of(i)] == a) {
      h.next[i] = f;
      // The rebuilt face has lost its flag while the neighbour still holds it; copying it back is
      // what carries a constraint through a split.
      faces_[f].constrained[edge] = h.constrained[i];
      return;
    }
  fatal("triangulation neighbours out of step");
}

// Walks from the face used last, crossing an edge whenever p lies strictly beyond it. A point
// exactly on an edge does not cause a move, so either neighbour may be returned.
uint32_t ConstrainedTriangulation::locate(DVec2 p) {
  uint32_t f = last_face_ < faces_.size() ? last_face_ : 0;
  uint32_t start = 0;
  const size_t limit = faces_.size() * 4 + 16;
  for (size_t step = 0; step < limit; ++step) {
    const Face& t = faces_[f];
    bool moved = false;
    for (uint32_t k = 0; k < 3; ++k) {
      uint32_t i = (start + k) % 3;
      if (orient2d(points_[t.v[next_of(i)]], points_[t.v[prev_of(i)]], p) < 0 && t.next[i] != kNone) {
        f = t.next[i];
        moved = true;
        break;
      }
    }
    if (!moved) return f;
    // Changing the edge that is tested first helps the walk to avoid going round in circles.
    start = (start + 1) % 3;
  }
  // The walk should not cycle; fall back to a scan rather than loop.
  for (uint32_t g = 0; g < faces_.size(); ++g) {
    const Face& t = faces_[g];
    if (orient2d(points_[t.v[1]], points_[t.v[2]], p) >= 0 && orient2d(points_[t.v[2]], points_[t.v[0]], p) >= 0 &&
        orient2d(points_[t.v[0]], points_[t.v[1]], p) >= 0)
      return g;
  }
  fatal("point outside the triangulation");
}

void ConstrainedTriangulation::insert_point(uint32_t v) {
  const DVec2 p = points_[v];
  const uint32_t f = locate(p);
  // A copy, because the face is overwritten and the vector may grow below.
  const Face t = faces_[f];
  int side[3];
  uint32_t zeros = 0, on_edge = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    side[i] = orient2d(points_[t.v[next_of(i)]], points_[t.v[prev_of(i)]], p);
    // No zero means that p is inside the face, one that it lies on that edge, and two that it
    // coincides with a corner.
    if (side[i] == 0) ++zeros, on_edge = i;
  }
  if (zeros >= 2) fatal("duplicate point in triangulation");

  if (zeros == 0) {
    // Split f into three faces around v.
    const uint32_t a = t.v[0], b = t.v[1], c = t.v[2];
    // The new vertex goes to index 0 in all three faces, so edge 0 of each is an old outer edge,
    // which is what legalize expects.
    set_face(f, v, b, c);
    const uint32_t g = add_face(v, c, a);
    const uint32_t h = add_face(v, a, b);
    link(f, 0, t.next[0]);
    link(g, 0, t.next[1]);
    link(h, 0, t.next[2]);
    link(f, 1, g);
    link(f, 2, h);
    link(g, 1, h);
    last_face_ = f;
    legalize(f, 0);
    legalize(g, 0);
    legalize(h, 0);
    return;
  }

  // v lies on edge on_edge of f, between b and c; split f and its neighbour into two each.
  const uint32_t i = on_edge;
  const uint32_t a = t.v[i], b = t.v[next_of(i)], c = t.v[prev_of(i)];
  const uint32_t u = t.next[i];
  if (u == kNone) fatal("point on the enclosing triangle");
  const Face s = faces_[u];
  // The neighbour's corner before c is the one across the shared edge.
  const uint32_t j = prev_of(index_of(s, c));  // s is (d, c, b) up to rotation
  const uint32_t d = s.v[j];
  const uint32_t n_ab = t.next[prev_of(i)], n_ca = t.next[next_of(i)];
  const uint32_t n_bd = s.next[next_of(j)], n_dc = s.next[prev_of(j)];
  const bool was_constrained = t.constrained[i];
  set_face(f, v, a, b);
  set_face(u, v, b, d);
  const uint32_t g = add_face(v, d, c);
  const uint32_t h = add_face(v, c, a);
  link(f, 0, n_ab);
  link(u, 0, n_bd);
  link(g, 0, n_dc);
  link(h, 0, n_ca);
  link(f, 1, u);
  link(u, 1, g);
  link(g, 1, h);
  link(h, 1, f);
  // Both halves of a split constraint remain constraints, and each is marked in the two faces that
  // share it.
  if (was_constrained) {
    faces_[f].constrained[1] = faces_[u].constrained[2] = true;
    faces_[g].constrained[1] = faces_[h].constrained[2] = true;
  }
  last_face_ = f;
  legalize(f, 0);
  legalize(u, 0);
  legalize(g, 0);
  legalize(h, 0);
}

bool ConstrainedTriangulation::is_delaunay(uint32_t f, uint32_t edge) const {
  const Face& t = faces_[f];
  const uint32_t g = t.next[edge];
  // Border edges and constraints must not be flipped, so they count as settled.
  if (g == kNone || t.constrained[edge]) return true;
  const Face& s = faces_[g];
  uint32_t d = kNone;
  for (uint32_t k = 0; k < 3; ++k)
    if (s.next[k] == f) d = s.v[k];
  // Four points on one circle, such as the corners of a square, give 0 and are accepted; otherwise
  // the two equally good diagonals could be flipped back and forth forever.
  return incircle(points_[t.v[0]], points_[t.v[1]], points_[t.v[2]], points_[d]) <= 0;
}

bool ConstrainedTriangulation::quad_is_convex(uint32_t f, uint32_t edge) const {
  const Face& t = faces_[f];
  const uint32_t g = t.next[edge];
  if (g == kNone) return false;
  const Face& s = faces_[g];
  uint32_t d = kNone;
  for (uint32_t k = 0; k < 3; ++k)
    if (s.next[k] == f) d = s.v[k];
  const uint32_t a = t.v[edge], b = t.v[next_of(edge)], c = t.v[prev_of(edge)];
  // Both faces that a flip would create must have strictly positive area; a zero would make one of
  // them flat.
  return orient(a, b, d) > 0 && orient(a, d, c) > 0;
}

// Replaces the edge b-c shared by f = (a, b, c) and its neighbour (d, c, b) by a-d.
void ConstrainedTriangulation::flip(uint32_t f, uint32_t edge) {
  // Both faces are copied first, since set_face erases the links and flags that are read from them
  // below.
  const Face t = faces_[f];
  const uint32_t g = t.next[edge];
  const Face s = faces_[g];
  uint32_t j = 0;
  for (uint32_t k = 0; k < 3; ++k)
    if (s.next[k] == f) j = k;
  const uint32_t a = t.v[edge], b = t.v[next_of(edge)], c = t.v[prev_of(edge)], d = s.v[j];
  const uint32_t n_ab = t.next[prev_of(edge)], n_ca = t.next[next_of(edge)];
  const uint32_t n_bd = s.next[next_of(j)], n_dc = s.next[prev_of(j)];
  const bool c_ab = t.constrained[prev_of(edge)], c_ca = t.constrained[next_of(edge)];
  const bool c_bd = s.constrained[next_of(j)], c_dc = s.constrained[prev_of(j)];
  set_face(f, a, b, d);
  set_face(g, a, d, c);
  // The four outer edges get their flags back by hand, while the new diagonal starts out
  // unconstrained.
  faces_[f].next[0] = n_bd, faces_[f].constrained[0] = c_bd;
  faces_[f].next[1] = g;
  faces_[f].next[2] = n_ab, faces_[f].constrained[2] = c_ab;
  faces_[g].next[0] = n_dc, faces_[g].constrained[0] = c_dc;
  faces_[g].next[1] = n_ca, faces_[g].constrained[1] = c_ca;
  faces_[g].next[2] = f;
  // Only b-d and c-a change owner; a-b stays with f and d-c with g, so those neighbours need no
  // update.
  if (n_bd != kNone) replace_neighbour(n_bd, g, f);
  if (n_ca != kNone) replace_neighbour(n_ca, f, g);
}

void ConstrainedTriangulation::replace_neighbour(uint32_t f, uint32_t old_face, uint32_t new_face) {
  for (uint32_t& n : faces_[f].next)
    if (n == old_face) {
      n = new_face;
      return;
    }
}

// Restores the Delaunay property after inserting the point at v[0] of f, across edge 0 of f.
void ConstrainedTriangulation::legalize(uint32_t f, uint32_t edge) {
  stack_.clear();
  stack_.push_back({f, edge});
  while (!stack_.empty()) {
    EdgeRef e = stack_.back();
    stack_.pop_back();
    if (is_delaunay(e.face, e.edge)) continue;
    // Read before the flip, which rewires this slot.
    const uint32_t g = faces_[e.face].next[e.edge];
    flip(e.face, e.edge);
    // The new point is v[0] of both faces; their edges opposite it are the new suspects.
    stack_.push_back({e.face, 0});
    stack_.push_back({g, 0});
  }
}

// Searches the faces around a for one that runs from a to b in its own corner order, so the
// returned edge is directed. If there is none, the default result is returned, which callers
// recognise by its face being kNone.
ConstrainedTriangulation::EdgeRef ConstrainedTriangulation::find_edge(uint32_t a, uint32_t b) const {
  if (a >= vertex_face_.size() || b >= vertex_face_.size()) return {};
  const uint32_t start = vertex_face_[a];
  uint32_t f = start;
  for (size_t guard = 0; guard <= faces_.size(); ++guard) {
    const Face& t = faces_[f];
    const uint32_t k = index_of(t, a);
    if (t.v[next_of(k)] == b) return {f, prev_of(k)};
    // Turn clockwise around a, across the edge a -> v[k+1].
    const uint32_t g = t.next[prev_of(k)];
    if (g == kNone || g == start) break;
    f = g;
  }
  // Helper vertices have open fans: turn the other way as well.
  f = start;
  for (size_t guard = 0; guard <= faces_.size(); ++guard) {
    const Face& t = faces_[f];
    const uint32_t k = index_of(t, a);
    if (t.v[next_of(k)] == b) return {f, prev_of(k)};
    const uint32_t g = t.next[next_of(k)];
    if (g == kNone || g == start) break;
    f = g;
  }
  return {};
}

// Marks a-b as constrained, creating the edge by flips if it does not exist yet. a and b must be
// two different existing vertices. Rejections are decided during the walk, before the first flip,
// so a refused constraint leaves the triangulation unchanged.
ConstrainedTriangulation::ConstraintResult ConstrainedTriangulation::insert_constraint(uint32_t a, uint32_t b) {
  if (EdgeRef e = find_edge(a, b); e.face != kNone) {
    Face& t = faces_[e.face];
    if (t.constrained[e.edge]) return ConstraintResult::AlreadyConstrained;
    t.constrained[e.edge] = true;
    const uint32_t g = t.next[e.edge];
    // The flag is mirrored in the neighbour because later tests may reach the edge from either
    // side.
    if (g != kNone)
      for (uint32_t k = 0; k < 3; ++k)
        if (faces_[g].next[k] == e.face) faces_[g].constrained[k] = true;
    return ConstraintResult::Inserted;
  }

  // Walk along a -> b, collecting the crossed edges as (right, left) vertex pairs.
  crossed_.clear();
  bool through_vertex = false, crosses = false;
  uint32_t from = a;
  while (from != b) {
    // Find the face around `from` whose wedge holds the direction to b.
    uint32_t f = vertex_face_[from], right = kNone, left = kNone, face = kNone;
    uint32_t next_from = kNone;
    for (size_t guard = 0; guard <= faces_.size() && f != kNone; ++guard) {
      const Face& t = faces_[f];
      const uint32_t k = index_of(t, from);
      const uint32_t l = t.v[next_of(k)], r = t.v[prev_of(k)];
      const int ol = orient(from, l, b), orr = orient(from, b, r);
      // Zero orientation also holds for a corner directly behind. From (0, 0) towards (4, 0), a
      // corner at (-1, 0) gives a product of -4 and is ignored.
      auto same_direction = [&](uint32_t w) {
        const DVec2 p = points_[from], q = points_[b], x = points_[w];
        return (x.x - p.x) * (q.x - p.x) + (x.y - p.y) * (q.y - p.y) > 0;
      };
      if (ol == 0 && same_direction(l)) {
        next_from = l;
        break;
      }
      if (orr == 0 && same_direction(r)) {
        next_from = r;
        break;
      }
      if (ol > 0 && orr > 0) {
        // The face's next corner lies to the right of the direction to b, which is why l becomes
        // right.
        right = l, left = r, face = f;
        break;
      }
      f = t.next[prev_of(k)];
      if (f == vertex_face_[from]) break;
    }
    if (next_from != kNone) {
      if (next_from != b) through_vertex = true;
      from = next_from;
      continue;
    }
    if (face == kNone) return ConstraintResult::CrossesConstraint;  // no way forward: treat as blocked
    // Cross faces until b or a vertex on the segment is reached.
    for (size_t guard = 0; guard <= faces_.size(); ++guard) {
      const Face& t = faces_[face];
      uint32_t edge = 3;
      for (uint32_t k = 0; k < 3; ++k)
        if (t.v[next_of(k)] == right && t.v[prev_of(k)] == left) edge = k;
      if (edge == 3) fatal("constraint walk lost its edge");
      if (t.constrained[edge]) crosses = true;
      // Edges are no longer collected once a vertex is hit, as the constraint will be refused
      // anyway. The walk still goes on, because crossing a constraint takes precedence in the
      // result.
      if (!through_vertex) crossed_.emplace_back(right, left);
      const uint32_t g = t.next[edge];
      if (g == kNone) fatal("constraint walk left the triangulation");
      const Face& s = faces_[g];
      uint32_t w = kNone;
      for (uint32_t k = 0; k < 3; ++k)
        if (s.v[k] != right && s.v[k] != left) w = s.v[k];
      face = g;
      if (w == b) {
        from = b;
        break;
      }
      const int ow = orient(a, b, w);
      if (ow == 0) {
        through_vertex = true;
        from = w;
        break;
      }
      // The far corner replaces the end on its own side, so the next edge again has one end on
      // each side of a-b.
      if (ow > 0)
        left = w;
      else
        right = w;
    }
  }
  if (crosses) return ConstraintResult::CrossesConstraint;
  if (through_vertex) return ConstraintResult::ThroughVertex;

  // Flip the crossed edges away until a-b appears.
  // A queue in a reused vector: popping advances `head`, so no storage is freed or taken anew.
  std::vector<std::pair<uint32_t, uint32_t>>& queue = queue_;
  queue.assign(crossed_.begin(), crossed_.end());
  size_t head = 0;
  created_.clear();
  size_t guard = 0;
  const size_t limit = 64 * (queue.size() + 4) * (queue.size() + 4);
  while (head < queue.size()) {
    if (++guard > limit) fatal("constraint recovery did not converge");
    auto [x, y] = queue[head++];
    // x and y are copies, so emptying the vector here is harmless, and edges queued below start
    // again at the front.
    if (head == queue.size()) queue.clear(), head = 0;
    EdgeRef e = find_edge(x, y);
    if (e.face == kNone) fatal("crossed edge vanished");
    // An edge in a non-convex quad cannot be flipped yet; it goes to the back until other flips
    // have changed its surroundings.
    if (!quad_is_convex(e.face, e.edge)) {
      queue.emplace_back(x, y);
      continue;
    }
    const uint32_t p = faces_[e.face].v[e.edge];
    flip(e.face, e.edge);
    // After the flip, face e.face = (p, x, q): the new edge runs p-q.
    const uint32_t q = faces_[e.face].v[2];
    // If the new edge still has its ends on opposite sides of a-b, it has to be flipped again
    // later. An end on the line, such as a itself, gives 0 and settles the edge.
    const int op = orient(a, b, p), oq = orient(a, b, q);
    if ((op > 0 && oq < 0) || (op < 0 && oq > 0))
      queue.emplace_back(p, q);
    else
      created_.emplace_back(p, q);
  }
  // The edge now exists, so this call takes the early path and only sets the flags.
  const ConstraintResult result = insert_constraint(a, b);
  if (result != ConstraintResult::Inserted) fatal("constraint recovery failed");

  // Make the new edges Delaunay again where the constraints allow it.
  for (bool changed = true; changed;) {
    changed = false;
    for (auto& [x, y] : created_) {
      if ((x == a && y == b) || (x == b && y == a)) continue;
      EdgeRef e = find_edge(x, y);
      if (e.face == kNone || faces_[e.face].constrained[e.edge] || is_delaunay(e.face, e.edge)) continue;
      if (!quad_is_convex(e.face, e.edge)) continue;
      const uint32_t p = faces_[e.face].v[e.edge];
      flip(e.face, e.edge);
      // The entry is a reference and now names the new diagonal, so the next pass checks that edge
      // instead of the vanished one.
      x = p;
      y = faces_[e.face].v[2];
      changed = true;
    }
    // guard carries on from the recovery loop. Running out here is not fatal: the constraint is
    // already in place, and some edges may merely stay non-Delaunay.
    if (++guard > limit) break;
  }
  return ConstraintResult::Inserted;
}

}  // namespace orvel
