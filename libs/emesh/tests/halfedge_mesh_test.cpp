/*
 * The tests build small meshes triangle by triangle and judge them from outside, through the links
 * and counts a mesh exposes. One helper makes isolated vertices, and a second walks a finished
 * mesh and tests its invariants. Around them sit hand-made cases for refused triangles, shared
 * edges, gaps at a vertex and loop order, then seeded random triangles that reach combinations
 * nobody listed. A refused triangle must leave the topology as it was, so several tests copy it
 * before the call and compare afterwards.
 */
#include "emesh/halfedge_mesh.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace orvel {
namespace {

// The tests name vertices by plain numbers from 0 to n - 1, so they rely on add_vertex handing out
// handles in that order.
HalfedgeMesh mesh_with_vertices(uint32_t n) {
  HalfedgeMesh mesh;
  for (uint32_t i = 0; i < n; ++i) mesh.add_vertex();
  return mesh;
}

using Tri = std::array<uint32_t, 3>;

// Every link, loop, face and vertex invariant of the structure.
void expect_consistent(const HalfedgeMesh& m) {
  // Halfedges come in twin pairs, so an odd count would mean an edge with one side. The corner
  // arrays hold one entry per halfedge, seams one per edge.
  ASSERT_EQ(m.halfedge_count() % 2, 0u);
  ASSERT_EQ(m.uvs.size(), m.halfedge_count());
  ASSERT_EQ(m.normals.size(), m.halfedge_count());
  ASSERT_EQ(m.tangents.size(), m.halfedge_count());
  ASSERT_EQ(m.seams.size(), m.edge_count());
  std::set<std::pair<uint32_t, uint32_t>> directed;
  for (uint32_t h = 0; h < m.halfedge_count(); ++h) {
    // These two are assertions because the lines below use next and prev as indices. A fatal
    // failure leaves only this helper, so callers that must stop have to look for failures
    // themselves.
    ASSERT_LT(m.next(h), m.halfedge_count());
    ASSERT_LT(m.prev(h), m.halfedge_count());
    EXPECT_EQ(m.prev(m.next(h)), h);
    EXPECT_EQ(m.next(m.prev(h)), h);
    EXPECT_EQ(m.from(m.next(h)), m.to(h)) << "loops are chains of halfedges";
    EXPECT_EQ(m.face(m.next(h)), m.face(h)) << "a loop is one face or one boundary";
    EXPECT_NE(m.to(h), m.from(h));
    // The insert fails when an ordered vertex pair turns up a second time, which also makes the
    // find_halfedge answer below unique.
    EXPECT_TRUE(directed.insert({m.from(h), m.to(h)}).second) << "one halfedge per direction";
    EXPECT_EQ(m.find_halfedge(m.from(h), m.to(h)), h);
    EXPECT_FALSE(m.halfedge_is_boundary(h) && m.halfedge_is_boundary(HalfedgeMesh::twin(h)))
        << "no edge without a face";
  }
  for (uint32_t f = 0; f < m.face_count(); ++f) {
    // Equal start and end with true as the last argument asks for the whole loop instead of an
    // empty one.
    std::vector<uint32_t> loop =
        collect_halfedge_loop(m, m.face_halfedge(f), m.face_halfedge(f), true);
    ASSERT_EQ(loop.size(), 3u);
    for (uint32_t h : loop) EXPECT_EQ(m.face(h), f);
  }
  for (uint32_t v = 0; v < m.vertex_count(); ++v) {
    const uint32_t out = m.outgoing(v);
    bool has_boundary = false;
    size_t around = 0;
    // An isolated vertex has no outgoing halfedge, so there is nothing to rotate around.
    if (out != kNoHandle) {
      EXPECT_EQ(m.from(out), v);
      uint32_t h = out;
      do {
        EXPECT_EQ(m.from(h), v);
        has_boundary |= m.halfedge_is_boundary(h);
        // The twin of h arrives at v, so the halfedge after it leaves v again: each step turns to
        // the next spoke.
        h = m.next(HalfedgeMesh::twin(h));
        // The bound ends the walk if broken links form a cycle that misses the starting halfedge.
        ASSERT_LE(++around, m.halfedge_count());
      } while (h != out);
      // Every halfedge leaving v is reached by the rotation: the vertex is one fan.
      size_t leaving = 0;
      for (uint32_t g = 0; g < m.halfedge_count(); ++g) leaving += m.from(g) == v;
      EXPECT_EQ(around, leaving) << "vertex " << v;
      EXPECT_EQ(m.halfedge_is_boundary(out), has_boundary) << "outgoing prefers the boundary";
    }
  }
}

TEST(HalfedgeMesh, AddTriangleErrors) {
  struct Case {
    const char* name;
    uint32_t vertices;
    std::vector<Tri> accepted;
    Tri refused;
    TopologyError error;
  };
  // The closed fan's refused triangle 0-5-1 also reuses the direction 1 to 0 already taken by
  // 0-4-1, yet the vertex error is expected. The case therefore fixes which error wins when both
  // apply.
  const Case cases[] = {
      {"repeated corner", 6, {}, {4, 4, 5}, TopologyError::TopologyFaceNonUniqueVertices},
      {"same triangle twice", 3, {{0, 1, 2}}, {0, 1, 2}, TopologyError::TopologyComplexEdge},
      {"edge in the same direction", 4, {{0, 1, 2}}, {2, 0, 3}, TopologyError::TopologyComplexEdge},
      {"closed fan",
       6,
       {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}},
       {0, 5, 1},
       TopologyError::TopologyComplexVertex},
      {"missing vertex", 3, {}, {0, 1, 7}, TopologyError::InvalidHandle},
      // Closing the fan 1-7-2-8 around vertex 0 while the triangle 0-5-3 keeps another gap there
      // would cut the fan off from the vertex's rotation.
      {"fan closed beside another gap",
       9,
       {{1, 0, 7}, {0, 5, 3}, {0, 2, 7}, {0, 1, 8}},
       {0, 8, 2},
       TopologyError::TopologyComplexVertex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HalfedgeMesh mesh = mesh_with_vertices(c.vertices);
    for (Tri t : c.accepted) ASSERT_TRUE(mesh.add_triangle(t[0], t[1], t[2]));
    const HalfedgeMesh before = mesh;
    Result<uint32_t, TopologyError> r = mesh.add_triangle(c.refused[0], c.refused[1], c.refused[2]);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // Seams are compared separately because they are stored beside the topology, not in it.
    EXPECT_TRUE(mesh.topology == before.topology);
    EXPECT_EQ(mesh.seams.size(), before.seams.size());
  }
}

TEST(HalfedgeMesh, ErrorNamesFollowTheVariants) {
  EXPECT_EQ(topology_error_name(TopologyError::InvalidHandle), "InvalidHandle");
  EXPECT_EQ(topology_error_name(TopologyError::TopologyComplexEdge), "TopologyComplexEdge");
  EXPECT_EQ(topology_error_name(TopologyError::TopologyMergeUnsupported),
            "TopologyMergeUnsupported");
  // Pins the number as well as the name: an enumerator inserted before this one would shift it and
  // fail here.
  EXPECT_EQ(static_cast<int>(TopologyError::TopologyFaceNonUniqueVertices), 6);
}

TEST(HalfedgeMesh, NeighboursShareAnEdgeAsTwins) {
  HalfedgeMesh mesh = mesh_with_vertices(4);
  ASSERT_TRUE(mesh.add_triangle(0, 1, 2));
  ASSERT_TRUE(mesh.add_triangle(2, 1, 3));
  const uint32_t h12 = mesh.find_halfedge(1, 2), h21 = mesh.find_halfedge(2, 1);
  ASSERT_NE(h12, kNoHandle);
  EXPECT_EQ(HalfedgeMesh::twin(h12), h21);
  EXPECT_NE(mesh.face(h12), kNoHandle);
  EXPECT_NE(mesh.face(h21), kNoHandle);
  // Two triangles have six sides, and the shared edge 1-2 counts once: 3 + 3 - 1 = 5.
  EXPECT_EQ(mesh.edge_count(), 5u);
  // New halfedges start with the default attributes; the face's halfedge runs from c to a.
  EXPECT_EQ(mesh.tangents[h12], (Vec4{1, 0, 0, 1}));
  EXPECT_EQ(mesh.face_halfedge(0), mesh.find_halfedge(2, 0));
  expect_consistent(mesh);
}

TEST(HalfedgeMesh, TrianglesMeetingAtOneVertexLeaveItOnTheBoundary) {
  HalfedgeMesh mesh = mesh_with_vertices(5);
  EXPECT_TRUE(*mesh.is_boundary_vertex(0));  // isolated
  ASSERT_TRUE(mesh.add_triangle(0, 1, 2));
  ASSERT_TRUE(mesh.add_triangle(0, 3, 4));
  EXPECT_TRUE(*mesh.is_boundary_vertex(0));
  size_t gaps = 0;
  for (uint32_t h = 0; h < mesh.halfedge_count(); ++h)
    gaps += mesh.from(h) == 0 && mesh.halfedge_is_boundary(h);
  // Each triangle leaves one open halfedge starting at 0: 0 to 2 beside the first and 0 to 4
  // beside the second.
  EXPECT_EQ(gaps, 2u);
  // Without the star this tests the Result itself, so it expects a failure for the missing vertex
  // 9, not an answer of false.
  EXPECT_FALSE(mesh.is_boundary_vertex(9));
  EXPECT_EQ(mesh.is_boundary_vertex(9).error(), TopologyError::InvalidHandle);
  expect_consistent(mesh);
  // Closing the gap between the two triangles re-links the patches around vertex 0.
  ASSERT_TRUE(mesh.add_triangle(0, 2, 3));
  expect_consistent(mesh);
  // This triangle takes 0 to 4 and 1 to 0, the last open directions at vertex 0, and so completes
  // the ring 1-2-3-4.
  ASSERT_TRUE(mesh.add_triangle(0, 4, 1));
  EXPECT_FALSE(*mesh.is_boundary_vertex(0));
  expect_consistent(mesh);
}

TEST(HalfedgeMesh, FaceLoopsWalkInCornerOrder) {
  HalfedgeMesh mesh = mesh_with_vertices(3);
  ASSERT_TRUE(mesh.add_triangle(0, 1, 2));
  std::vector<uint32_t> loop =
      collect_halfedge_loop(mesh, mesh.face_halfedge(0), mesh.face_halfedge(0), true);
  ASSERT_EQ(loop.size(), 3u);
  EXPECT_EQ(mesh.to(loop[0]), 0u);
  EXPECT_EQ(mesh.to(loop[1]), 1u);
  EXPECT_EQ(mesh.to(loop[2]), 2u);
  // The end halfedge is left out, so going from the first to the third yields two.
  EXPECT_EQ(collect_halfedge_loop(mesh, loop[0], loop[2], true).size(), 2u);
  EXPECT_TRUE(collect_halfedge_loop(mesh, loop[0], loop[0], false).empty());
  // The boundary loop runs the other way round.
  std::vector<uint32_t> hole =
      collect_halfedge_loop(mesh, HalfedgeMesh::twin(loop[0]), HalfedgeMesh::twin(loop[0]), true);
  ASSERT_EQ(hole.size(), 3u);
  for (uint32_t h : hole) EXPECT_TRUE(mesh.halfedge_is_boundary(h));
}

TEST(HalfedgeMesh, RandomTriangleSoupsKeepEveryInvariant) {
  // Seeds give meshes of 4 to 15 vertices. So few make repeated corners, taken edges and closed
  // fans frequent, and a failing seed can be replayed.
  for (uint32_t seed = 0; seed < 200; ++seed) {
    std::mt19937 rng(seed);
    const uint32_t vertices = 4 + seed % 12;
    std::uniform_int_distribution<uint32_t> pick(0, vertices - 1);
    HalfedgeMesh mesh = mesh_with_vertices(vertices);
    size_t added = 0;
    for (int attempt = 0; attempt < 60; ++attempt) {
      const Tri t{pick(rng), pick(rng), pick(rng)};
      const HalfedgeTopology before = mesh.topology;
      Result<uint32_t, TopologyError> r = mesh.add_triangle(t[0], t[1], t[2]);
      if (!r) {
        ASSERT_TRUE(mesh.topology == before) << "seed " << seed << " attempt " << attempt;
        continue;
      }
      ++added;
      ASSERT_EQ(*r, mesh.face_count() - 1);
      // The face's loop is a -> b -> c.
      std::vector<uint32_t> loop =
          collect_halfedge_loop(mesh, mesh.face_halfedge(*r), mesh.face_halfedge(*r), true);
      ASSERT_EQ(loop.size(), 3u);
      EXPECT_EQ(mesh.to(loop[0]), t[0]);
      EXPECT_EQ(mesh.to(loop[1]), t[1]);
      EXPECT_EQ(mesh.to(loop[2]), t[2]);
      expect_consistent(mesh);
      // A fatal failure inside the helper doesn't end this test, so it is checked here to stop at
      // the first bad triangle.
      if (::testing::Test::HasFailure()) FAIL() << "seed " << seed << " attempt " << attempt;
    }
    // Guards against a run that passes only because every triangle was refused.
    EXPECT_GT(added, 0u);
  }
}

TEST(HalfedgeMesh, ConnectivityOnlyMeshLinksAsAFullOneAndKeepsNoCornerData) {
  for (uint32_t seed = 0; seed < 50; ++seed) {
    std::mt19937 rng(seed);
    const uint32_t vertices = 4 + seed % 12;
    std::uniform_int_distribution<uint32_t> pick(0, vertices - 1);
    HalfedgeMesh full = mesh_with_vertices(vertices);
    HalfedgeMesh bare = HalfedgeMesh::connectivity_only();
    bare.reserve(vertices, 60);
    for (uint32_t i = 0; i < vertices; ++i) bare.add_vertex();
    for (int attempt = 0; attempt < 60; ++attempt) {
      const Tri t{pick(rng), pick(rng), pick(rng)};
      const Result<uint32_t, TopologyError> a = full.add_triangle(t[0], t[1], t[2]);
      const Result<uint32_t, TopologyError> b = bare.add_triangle(t[0], t[1], t[2]);
      // Fatal, because the branches below read the value or the error of both results according to
      // the first alone.
      ASSERT_EQ(a.ok(), b.ok()) << "seed " << seed << " attempt " << attempt;
      if (a.ok()) {
        EXPECT_EQ(*a, *b);
      } else {
        EXPECT_EQ(a.error(), b.error());
      }
    }
    EXPECT_TRUE(full.topology == bare.topology) << "seed " << seed;
    EXPECT_FALSE(bare.has_layout());
    EXPECT_FALSE(bare.has_corner_frames());
    EXPECT_TRUE(bare.uvs.empty() && bare.seams.empty());
    EXPECT_TRUE(bare.normals.empty() && bare.tangents.empty());
  }
}

}  // namespace
}  // namespace orvel
