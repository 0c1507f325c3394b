#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "mathlib/vec.h"

namespace orvel {

// All handles are u32 indices; all bits set means none.
inline constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

// Errors of the half-edge mesh operations, one byte, in this order.
enum class TopologyError : uint8_t {
  InvalidHandle,
  InvalidArguments,
  TopologyCorruption,
  TopologyComplexVertex,
  TopologyComplexEdge,
  TopologyFaceInvalidLinking,
  TopologyFaceNonUniqueVertices,
  TopologyMergeUnsupported,
};

// The variant's name, e.g. "TopologyComplexEdge".
std::string_view topology_error_name(TopologyError error);

struct HalfedgeVertex {
  uint32_t outgoing = kNoHandle;  // a boundary halfedge when the vertex has one
  bool operator==(const HalfedgeVertex&) const = default;
};

struct Halfedge {
  uint32_t face = kNoHandle;  // the face on its left; none on a boundary
  uint32_t to = kNoHandle;
  uint32_t prev = kNoHandle;
  uint32_t next = kNoHandle;
  bool operator==(const Halfedge&) const = default;
};
static_assert(sizeof(Halfedge) == 16);

struct HalfedgeFace {
  uint32_t halfedge = kNoHandle;
  bool operator==(const HalfedgeFace&) const = default;
};

struct HalfedgeTopology {
  std::vector<HalfedgeVertex> vertices;
  std::vector<Halfedge> halfedges;
  std::vector<HalfedgeFace> faces;
  bool operator==(const HalfedgeTopology&) const = default;
};

// Half-edge connectivity with per-corner attributes. Halfedges 2e and 2e + 1 form edge e
// (twin = h ^ 1) and are never removed. The corner of face f at vertex v is the halfedge of f
// pointing to v, so corner attributes live per halfedge; the seam byte lives per edge.
// Triangles are added one at a time with full manifold checks: a triangle that would break the
// manifold structure is refused with a TopologyError and the mesh stays as it was.
class HalfedgeMesh {
 public:
  HalfedgeTopology topology;
  std::vector<Vec2> uvs;       // per halfedge, (0, 0) when created
  std::vector<Vec3> normals;   // per halfedge, (0, 0, 0) when created; empty without corner frames
  std::vector<Vec4> tangents;  // per halfedge, (1, 0, 0, 1) when created; empty without corner frames
  std::vector<uint8_t> seams;  // per edge, 0 when created

  HalfedgeMesh() = default;
  // A mesh whose corners carry uvs only: `normals` and `tangents` stay empty. For meshes that
  // only need the connectivity and the layout, at less than half the memory per halfedge.
  static HalfedgeMesh without_corner_frames() {
    HalfedgeMesh m;
    m.corner_frames_ = false;
    return m;
  }
  bool has_corner_frames() const { return corner_frames_; }
  // A mesh of connectivity alone: `uvs` and `seams` stay empty too. For a mesh that is only
  // walked, at two thirds of the memory per halfedge of one without corner frames.
  static HalfedgeMesh connectivity_only() {
    HalfedgeMesh m;
    m.corner_frames_ = false;
    m.layout_ = false;
    return m;
  }
  bool has_layout() const { return layout_; }

  static uint32_t twin(uint32_t h) { return h ^ 1u; }
  static uint32_t edge(uint32_t h) { return h / 2; }

  size_t vertex_count() const { return topology.vertices.size(); }
  size_t halfedge_count() const { return topology.halfedges.size(); }
  size_t edge_count() const { return topology.halfedges.size() / 2; }
  size_t face_count() const { return topology.faces.size(); }

  // Unchecked accessors: the handle must exist.
  uint32_t next(uint32_t h) const { return topology.halfedges[h].next; }
  uint32_t prev(uint32_t h) const { return topology.halfedges[h].prev; }
  uint32_t to(uint32_t h) const { return topology.halfedges[h].to; }
  uint32_t from(uint32_t h) const { return topology.halfedges[twin(h)].to; }
  uint32_t face(uint32_t h) const { return topology.halfedges[h].face; }
  uint32_t outgoing(uint32_t v) const { return topology.vertices[v].outgoing; }
  uint32_t face_halfedge(uint32_t f) const { return topology.faces[f].halfedge; }

  // Room for a mesh of this many vertices and triangles (edges estimated from Euler's formula),
  // so that building it does not regrow the arrays.
  void reserve(size_t vertices, size_t triangles);

  // Appends an isolated vertex and returns its handle.
  uint32_t add_vertex();

  // Adds the triangle a -> b -> c -> a. Fails with TopologyFaceNonUniqueVertices,
  // InvalidHandle, TopologyComplexVertex (an interior vertex, or one whose fan the triangle would
  // close while the vertex keeps other gaps), TopologyComplexEdge, TopologyFaceInvalidLinking or
  // (on a mesh whose links were broken) TopologyCorruption; nothing changes on failure.
  Result<uint32_t, TopologyError> add_triangle(uint32_t a, uint32_t b, uint32_t c);

  // The halfedge from `from` to `to`, or kNoHandle. Vertices must exist.
  uint32_t find_halfedge(uint32_t from, uint32_t to) const;

  bool halfedge_is_boundary(uint32_t h) const { return face(h) == kNoHandle; }

  // True for an isolated vertex and for one whose outgoing halfedge has no face.
  Result<bool, TopologyError> is_boundary_vertex(uint32_t v) const;

  // Makes the outgoing halfedge of v a boundary halfedge when v has one.
  void adjust_outgoing_halfedge(uint32_t v);

 private:
  uint32_t add_edge(uint32_t from, uint32_t to);
  bool closes_fan_among_others(uint32_t arriving, uint32_t leaving) const;
  bool corner_frames_ = true;
  bool layout_ = true;  // uvs and seams kept
};

// When `enabled`: h, next(h), next(next(h)), ... up to but not including `end` (end = h gives a
// whole face or boundary loop); the empty list otherwise. Stops after one pass over every
// halfedge, so a broken loop cannot run forever.
std::vector<uint32_t> collect_halfedge_loop(const HalfedgeMesh& mesh, uint32_t h, uint32_t end,
                                            bool enabled);

// The loop collect_halfedge_loop(mesh, face_halfedge(f), face_halfedge(f), true) gives, when it
// has three entries; nothing otherwise. A face that closes after three halfedges (every face
// add_triangle makes) is read without allocating.
inline std::optional<std::array<uint32_t, 3>> triangle_halfedges(const HalfedgeMesh& mesh, uint32_t f) {
  const size_t n = mesh.halfedge_count();
  const uint32_t h0 = mesh.face_halfedge(f);
  if (h0 < n) {
    const uint32_t h1 = mesh.next(h0);
    if (h1 != h0 && h1 < n) {
      const uint32_t h2 = mesh.next(h1);
      if (h2 != h0 && h2 < n && mesh.next(h2) == h0) return std::array<uint32_t, 3>{h0, h1, h2};
    }
  }
  const std::vector<uint32_t> loop = collect_halfedge_loop(mesh, h0, h0, true);
  if (loop.size() != 3) return std::nullopt;
  return std::array<uint32_t, 3>{loop[0], loop[1], loop[2]};
}

}  // namespace orvel
