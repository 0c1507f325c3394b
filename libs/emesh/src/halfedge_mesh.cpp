/*
 * Builds and walks half-edge connectivity one triangle at a time. add_triangle runs its checks and
 * plans the patch moves without writing, then creates edges and the face, and applies the links
 * last, so a refusal leaves the mesh unchanged. Turning around a vertex is next(twin(h)), and each
 * such walk has a step limit so that broken links cannot trap it. A vertex's outgoing halfedge
 * must be a boundary one whenever it has one, because the boundary test looks at nothing else.
 */
#include "emesh/halfedge_mesh.h"

#include "base/huge_pages.h"

#include <array>

namespace orvel {

namespace {

// Indexed by the enum's numeric value, so the order must follow TopologyError.
constexpr std::array<std::string_view, 8> kErrorNames = {
    "InvalidHandle",
    "InvalidArguments",
    "TopologyCorruption",
    "TopologyComplexVertex",
    "TopologyComplexEdge",
    "TopologyFaceInvalidLinking",
    "TopologyFaceNonUniqueVertices",
    "TopologyMergeUnsupported",
};

struct Link {
  uint32_t from, to;
};

// The re-linkings of one triangle: at most three per corner, so they stay on the stack.
struct Links {
  // Three corners times three links; push_back relies on this size, so a new linking case may need
  // to raise it.
  std::array<Link, 9> items;
  size_t count = 0;
  void push_back(Link l) { items[count++] = l; }
  const Link* begin() const { return items.data(); }
  const Link* end() const { return items.data() + count; }
};

}  // namespace

std::string_view topology_error_name(TopologyError error) {
  const size_t i = static_cast<size_t>(error);
  return i < kErrorNames.size() ? kErrorNames[i] : std::string_view("TopologyError");
}

uint32_t HalfedgeMesh::add_vertex() {
  topology.vertices.push_back({});
  return static_cast<uint32_t>(topology.vertices.size() - 1);
}

void HalfedgeMesh::reserve(size_t vertices, size_t triangles) {
  // A closed sphere-like surface has V + F - 2 edges, so this is slightly generous. Two triangles
  // sharing an edge have 4 vertices and 5 edges: 10 halfedges, with room for 12.
  const size_t halfedges = 2 * (vertices + triangles);
  // The fresh part of each large array is backed by huge pages: first writes fault far less.
  const auto room = [](auto& v, size_t n) {
    if (v.capacity() >= n) return;
    v.reserve(n);
    advise_huge_pages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(v[0]));
  };
  room(topology.vertices, vertices);
  room(topology.faces, triangles);
  room(topology.halfedges, halfedges);
  if (layout_) {
    room(uvs, halfedges);
    room(seams, halfedges / 2);
  }
  if (corner_frames_) {
    room(normals, halfedges);
    room(tangents, halfedges);
  }
}

uint32_t HalfedgeMesh::add_edge(uint32_t from, uint32_t to) {
  const uint32_t h = static_cast<uint32_t>(topology.halfedges.size());
  // Each new halfedge is its own next and prev until add_triangle links it. The pair is pushed
  // together, starting at an even index, which is what makes twin(h) = h ^ 1 work.
  topology.halfedges.push_back({kNoHandle, to, h, h});
  topology.halfedges.push_back({kNoHandle, from, h + 1, h + 1});
  if (layout_) {
    uvs.push_back({});
    uvs.push_back({});
    seams.push_back(0);
  }
  if (corner_frames_) {
    normals.push_back({});
    normals.push_back({});
    tangents.push_back({1, 0, 0, 1});
    tangents.push_back({1, 0, 0, 1});
  }
  return h;
}

// Each halfedge tried leaves `from`: the twin returns there and its next leaves again. An edge cut
// off from this rotation would not be found, which is why add_triangle refuses to split a
// rotation.
uint32_t HalfedgeMesh::find_halfedge(uint32_t from, uint32_t to_vertex) const {
  const uint32_t start = outgoing(from);
  if (start == kNoHandle) return kNoHandle;
  uint32_t h = start;
  for (size_t steps = 0; steps < halfedge_count() + 1; ++steps) {
    if (to(h) == to_vertex) return h;
    h = next(twin(h));
    if (h == start) break;
  }
  return kNoHandle;
}

Result<bool, TopologyError> HalfedgeMesh::is_boundary_vertex(uint32_t v) const {
  if (v >= vertex_count()) return Err{TopologyError::InvalidHandle};
  const uint32_t h = outgoing(v);
  return h == kNoHandle || halfedge_is_boundary(h);
}

// If the full turn meets no boundary halfedge, outgoing stays as it is and the vertex counts as
// interior from then on.
void HalfedgeMesh::adjust_outgoing_halfedge(uint32_t v) {
  const uint32_t start = outgoing(v);
  if (start == kNoHandle) return;
  uint32_t h = start;
  for (size_t steps = 0; steps < halfedge_count() + 1; ++steps) {
    if (halfedge_is_boundary(h)) {
      topology.vertices[v].outgoing = h;
      return;
    }
    h = next(twin(h));
    if (h == start) return;
  }
}

// Asks whether `arriving` and `leaving` bound the same fan at their vertex while another gap
// exists there. If so, a face between them would seal that fan off from the rest.
bool HalfedgeMesh::closes_fan_among_others(uint32_t arriving, uint32_t leaving) const {
  // Walk the fan that starts at the boundary halfedge `leaving` to its other end.
  uint32_t h = leaving;
  size_t steps = 0;
  while (!halfedge_is_boundary(twin(h))) {
    h = next(twin(h));
    if (++steps > halfedge_count()) return false;
  }
  if (twin(h) != arriving) return false;
  // Same fan: a problem only when the vertex has another gap.
  const uint32_t start = leaving;
  uint32_t g = next(twin(start));
  for (steps = 0; g != start && steps <= halfedge_count(); ++steps, g = next(twin(g)))
    if (halfedge_is_boundary(g)) return true;
  return false;
}

Result<uint32_t, TopologyError> HalfedgeMesh::add_triangle(uint32_t a, uint32_t b, uint32_t c) {
  const std::array<uint32_t, 3> u = {a, b, c};
  if (a == b || b == c || a == c) return Err{TopologyError::TopologyFaceNonUniqueVertices};

  std::array<uint32_t, 3> h{};
  std::array<bool, 3> is_new{};
  for (int i = 0; i < 3; ++i) {
    Result<bool, TopologyError> boundary = is_boundary_vertex(u[i]);
    if (!boundary) return Err{boundary.error()};
    if (!*boundary) return Err{TopologyError::TopologyComplexVertex};
    h[i] = find_halfedge(u[i], u[(i + 1) % 3]);
    // A reused halfedge must still lack a face, so neighbours have to run along their shared edge
    // in opposite directions. After (0, 1, 2), triangle (2, 1, 3) reuses the free 2 -> 1, but (1,
    // 2, 3) is refused because 1 -> 2 is taken.
    if (h[i] != kNoHandle && !halfedge_is_boundary(h[i]))
      return Err{TopologyError::TopologyComplexEdge};
    is_new[i] = h[i] == kNoHandle;
  }
  // Filling the gap between two existing edges at a vertex closes the fan they bound; when the
  // vertex has other gaps that fan would be cut off from the rest of the vertex's rotation, and
  // later lookups around the vertex would miss its edges. Such a vertex counts as complex.
  for (int i = 0; i < 3; ++i) {
    const int ii = (i + 1) % 3;
    if (!is_new[i] && !is_new[ii] && closes_fan_among_others(h[i], h[ii]))
      return Err{TopologyError::TopologyComplexVertex};
  }

  // Re-link the boundary patches between consecutive existing edges before anything changes.
  Links links;
  for (int i = 0; i < 3; ++i) {
    const int ii = (i + 1) % 3;
    if (is_new[i] || is_new[ii]) continue;
    const uint32_t inner_prev = h[i], inner_next = h[ii];
    if (next(inner_prev) == inner_next) continue;
    // Other fans lie between the two edges. The search turns from the far side of inner_next to
    // another gap at this vertex; the three links move those fans into it, leaving inner_prev
    // directly before inner_next.
    const uint32_t outer_prev = twin(inner_next);
    uint32_t boundary_prev = outer_prev;
    size_t steps = 0;
    do {
      boundary_prev = twin(next(boundary_prev));
      if (++steps > halfedge_count()) return Err{TopologyError::TopologyCorruption};
    } while (!halfedge_is_boundary(boundary_prev) || boundary_prev == inner_prev);
    const uint32_t boundary_next = next(boundary_prev);
    if (!halfedge_is_boundary(boundary_next)) return Err{TopologyError::TopologyCorruption};
    if (boundary_next == inner_next) return Err{TopologyError::TopologyFaceInvalidLinking};
    links.push_back({boundary_prev, next(inner_prev)});
    links.push_back({prev(inner_next), boundary_next});
    links.push_back({inner_prev, inner_next});
  }

  // No refusal is possible from here on, so the mesh may change.
  for (int i = 0; i < 3; ++i)
    if (is_new[i]) h[i] = add_edge(u[i], u[(i + 1) % 3]);

  const uint32_t f = static_cast<uint32_t>(topology.faces.size());
  // h[2] points at a, so walking the face from here gives the corners in the order a, b, c.
  topology.faces.push_back({h[2]});

  std::array<bool, 3> needs_adjust{};
  for (int i = 0; i < 3; ++i) {
    const int ii = (i + 1) % 3;
    const uint32_t v = u[ii];
    const uint32_t inner_prev = h[i], inner_next = h[ii];
    const uint32_t outer_prev = twin(inner_next), outer_next = twin(inner_prev);
    if (is_new[i] && is_new[ii]) {
      if (outgoing(v) == kNoHandle) {
        topology.vertices[v].outgoing = outer_next;
        links.push_back({outer_prev, outer_next});
      } else {
        // The vertex already has a fan, so the new one is spliced into the gap before its outgoing
        // boundary halfedge.
        const uint32_t boundary_next = outgoing(v);
        const uint32_t boundary_prev = prev(boundary_next);
        links.push_back({boundary_prev, outer_next});
        links.push_back({outer_prev, boundary_next});
      }
    } else if (is_new[i]) {
      links.push_back({prev(inner_next), outer_next});
      topology.vertices[v].outgoing = outer_next;
    } else if (is_new[ii]) {
      links.push_back({outer_prev, next(inner_prev)});
      topology.vertices[v].outgoing = next(inner_prev);
    } else {
      // inner_next is about to get a face and can no longer serve as the boundary outgoing
      // halfedge. The replacement search waits until the links are written, because it walks
      // through them.
      needs_adjust[ii] = outgoing(v) == inner_next;
    }
    if (is_new[i] || is_new[ii]) links.push_back({inner_prev, inner_next});
    topology.halfedges[inner_prev].face = f;
  }

  // Written only now, so that the prev and next reads above saw the links as they were before this
  // triangle. Each link joins two halfedges at one corner's vertex, so the corners do not
  // overwrite each other.
  for (const Link& link : links) {
    topology.halfedges[link.from].next = link.to;
    topology.halfedges[link.to].prev = link.from;
  }
  for (int i = 0; i < 3; ++i)
    if (needs_adjust[i]) adjust_outgoing_halfedge(u[i]);
  return f;
}

std::vector<uint32_t> collect_halfedge_loop(const HalfedgeMesh& mesh, uint32_t h, uint32_t end,
                                            bool enabled) {
  std::vector<uint32_t> loop;
  if (!enabled || h >= mesh.halfedge_count()) return loop;
  uint32_t cur = h;
  do {
    // Pushing before testing is what lets end = h return a full loop instead of nothing.
    loop.push_back(cur);
    cur = mesh.next(cur);
  } while (cur != end && cur < mesh.halfedge_count() && loop.size() <= mesh.halfedge_count());
  return loop;
}

}  // namespace orvel
