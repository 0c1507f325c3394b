/*
 * Checks the path from a triangle list to a half-edge mesh and on to its UV vertices. Small
 * hand-made lists pin down how vertices split, which triangles are skipped, how corner attributes
 * travel and where seams fall, and seeded random lists then check the links and the corner counts
 * as a whole. Most tests start from make_mesh and replace only the attributes they study. The
 * expected numbers depend on corner order, because corner c of the list is entry c of each
 * attribute array.
 */
#include "emesh-uv/topology_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "emesh-uv/uv_seams.h"
#include "emesh-uv/uv_topology.h"
#include "emesh/mesh_connectivity.h"

namespace orvel {
namespace {

using TriangleMesh = TriangleArrays;
using Vec2f = std::array<float, 2>;
using Vec3f = std::array<float, 3>;
using Vec4f = std::array<float, 4>;

// Position x equals the vertex index, so no two source vertices coincide and a duplicate can be
// recognised by its place. Corners at the same vertex get the same UV, (index, 0), so the default
// layout has no jump across a shared edge and zero area in each triangle.
TriangleMesh make_mesh(uint32_t vertices, std::vector<uint32_t> indices) {
  TriangleMesh mesh;
  std::vector<Vec3f> positions;
  for (uint32_t v = 0; v < vertices; ++v)
    positions.push_back({float(v), float(v * v % 7), float(v % 3)});
  mesh.positions = std::move(positions);
  std::vector<Vec2f> uvs;
  for (size_t c = 0; c < indices.size(); ++c) uvs.push_back({float(indices[c]), 0});
  mesh.uvs = std::move(uvs);
  mesh.indices = std::move(indices);
  return mesh;
}

TEST(MeshConnectivity, VerticesSplitIntoOneVertexPerFan) {
  struct Case {
    const char* name;
    uint32_t vertices;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> corner_vertices;
    std::vector<uint64_t> duplicates;
  };
  // Added vertices are numbered from the source count up. In the shared-vertex case the second use
  // of vertex 0 becomes 5, the first free index after 0 to 4. In the book, the first two triangles
  // pair up over edge 0-1 and the third finds no partner, so its corners 0 and 1 become 5 and 6. A
  // triangle listed twice uses its edges in the same direction, so nothing joins and all three
  // corners are copied.
  const Case cases[] = {
      {"shared edge", 4, {0, 1, 2, 2, 1, 3}, {0, 1, 2, 2, 1, 3}, {}},
      {"shared vertex only", 5, {0, 1, 2, 0, 3, 4}, {0, 1, 2, 5, 3, 4}, {0}},
      {"triangle listed twice", 3, {0, 1, 2, 0, 1, 2}, {0, 1, 2, 3, 4, 5}, {0, 1, 2}},
      {"book of three pages", 5, {0, 1, 2, 1, 0, 3, 0, 1, 4}, {0, 1, 2, 1, 0, 3, 5, 6, 4}, {0, 1}},
      {"index past the vertices", 3, {0, 1, 9}, {0, 1, kNoHandle}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r =
        validate_mesh_connectivity(c.vertices, c.indices.size(), c.indices.size() / 3, c.indices);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->corner_vertices, c.corner_vertices);
    EXPECT_EQ(r->duplicated_vertices, c.duplicates);
  }
  const std::vector<uint32_t> four = {0, 1, 2, 3};
  // One face accounts for 3 corners, but 4 are declared.
  auto uneven = validate_mesh_connectivity(4, 4, 1, four);
  ASSERT_FALSE(uneven);
  EXPECT_EQ(connectivity_error_text(uneven.error()), "face sizes must cover all corners");
  // 2^32 vertices cannot all be numbered by 32-bit handles, whatever the indices hold.
  auto huge = validate_mesh_connectivity(uint64_t{1} << 32, 3, 1, four);
  ASSERT_FALSE(huge);
  EXPECT_EQ(connectivity_error_text(huge.error()), "too many mesh vertices");
  EXPECT_EQ(connectivity_error_text(ConnectivityError::TooManyCorners), "too many mesh corners");
}

TEST(TopologyMesh, BuildSplitsVerticesAndSkipsWhatCannotBeAdded) {
  struct Case {
    const char* name;
    uint32_t vertices;
    std::vector<uint32_t> indices;
    size_t topology_vertices;
    std::vector<uint32_t> face_sources;
    std::string log;
  };
  // The vertex count is the source count plus the duplicates, for example 5 + 2 = 7 for the book.
  // face_sources gives the source triangle of each face that was built, so after triangle 0 is
  // skipped, face 0 maps to triangle 1.
  const Case cases[] = {
      {"shared edge", 4, {0, 1, 2, 2, 1, 3}, 4, {0, 1}, ""},
      {"shared vertex only", 5, {0, 1, 2, 0, 3, 4}, 6, {0, 1}, ""},
      {"triangle listed twice", 3, {0, 1, 2, 0, 1, 2}, 6, {0, 1}, ""},
      {"book of three pages", 5, {0, 1, 2, 1, 0, 3, 0, 1, 4}, 7, {0, 1, 2}, ""},
      // Each corner of a triangle that repeats a vertex forms its own fan, so the copy lands on
      // three duplicated vertices.
      {"repeated corner", 3, {0, 1, 2, 1, 1, 2}, 6, {0, 1}, ""},
      {"index past the positions",
       3,
       {0, 1, 7, 0, 2, 1},
       3,
       {1},
       "[TopologyMesh] skipped source triangle 0 while building topology mesh: InvalidHandle\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TriangleMesh source = make_mesh(c.vertices, c.indices);
    ::testing::internal::CaptureStderr();
    TopologyMesh topo = build_topology_mesh(source);
    // The whole text is compared, so an empty expected log also proves that no triangle was
    // reported as skipped.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
    EXPECT_EQ(topo.mesh.vertex_count(), c.topology_vertices);
    EXPECT_EQ(topo.positions.size(), c.topology_vertices);
    EXPECT_EQ(topo.face_source_triangles, c.face_sources);
    for (size_t v = c.vertices; v < topo.positions.size(); ++v) {
      // A duplicate stands where its source vertex stands.
      bool matches = false;
      // A match with any source vertex is enough here; the check after the loop ties one duplicate
      // to its exact source.
      for (size_t s = 0; s < c.vertices; ++s) matches |= topo.positions[v] == topo.positions[s];
      EXPECT_TRUE(matches);
    }
  }
  // The shared-vertex case: the second triangle's fan gets vertex 5 at vertex 0's place.
  TopologyMesh two_fans = build_topology_mesh(make_mesh(5, {0, 1, 2, 0, 3, 4}));
  EXPECT_EQ(two_fans.positions[5], two_fans.positions[0]);
  // Finding 5 -> 3 shows that triangle (0, 3, 4) was built on the duplicate, as (5, 3, 4).
  EXPECT_NE(two_fans.mesh.find_halfedge(5, 3), kNoHandle);
}

TEST(TopologyMesh, CornersCarryTheSourceAttributes) {
  // The triangles run along edge 1-2 in opposite directions, so they share it and no vertex is
  // split. That lets the source indices come back unchanged below.
  TriangleMesh source = make_mesh(4, {0, 1, 2, 2, 1, 3});
  source.normals =
      std::vector<Vec3f>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  source.tangents = std::vector<Vec4f>(
      {{1, 0, 0, 1}, {0, 1, 0, -1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}});
  TopologyMesh topo = build_topology_mesh(source);
  // A corner lives on the halfedge that points to its vertex, so 0 -> 1 holds entry 1 of the
  // source arrays, not entry 0.
  const uint32_t h01 = topo.mesh.find_halfedge(0, 1);
  EXPECT_EQ(topo.mesh.uvs[h01], (Vec2{1, 0}));  // the corner at vertex 1 of triangle 0
  EXPECT_EQ(topo.mesh.tangents[h01], (Vec4{0, 1, 0, -1}));

  TriangleMesh back = std::move(topo).to_triangle_mesh();
  EXPECT_EQ(back.indices, source.indices);
  EXPECT_EQ(back.uvs, source.uvs);
  EXPECT_EQ(back.tangents, source.tangents);
  EXPECT_EQ(back.positions, source.positions);
  // The second face's corners had zero normals and take its face normal.
  const Vec3 p1{1, 1, 1}, p2{2, 4, 2}, p3{3, 2, 0};
  // The edge vectors are (-1, -3, -1) and (1, -2, -2), whose cross product is (4, -3, 5) before
  // scaling. Their order follows the corners 2, 1, 3; swapping them would flip the normal.
  const Vec3 face = normalize_or_zero((p1 - p2).cross(p3 - p2));
  for (size_t c = 3; c < 6; ++c) {
    EXPECT_FLOAT_EQ(back.normals[c][0], face.x);
    EXPECT_FLOAT_EQ(back.normals[c][1], face.y);
    EXPECT_FLOAT_EQ(back.normals[c][2], face.z);
  }
  // The first face had usable normals, which must come through untouched.
  EXPECT_EQ(back.normals[0], (Vec3f{0, 0, 1}));
}

TEST(TopologyMesh, SeamsByDistanceAndByWinding) {
  struct Case {
    const char* name;
    std::vector<Vec2f> uvs;  // corners of (0, 1, 2) then (2, 1, 3)
    uint8_t shared_edge_seam;
  };
  // Against the limit of 1e-6, a gap of 0.0005 squares to 2.5e-7 and stays joined, while 0.002
  // squares to 4e-6 and is cut. In the mirrored case the UVs agree along the edge, so distance
  // finds nothing, but the areas are 0.5 and -0.3 and their product is negative. The NaN also
  // makes an area NaN, whose product is not below zero, so winding adds no seam either.
  const Case cases[] = {
      {"same uvs", {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}}, 0},
      {"0.0005 apart", {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1.0005f, 0}, {1, 1}}, 0},
      {"0.002 apart", {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1.002f, 0}, {1, 1}}, 1},
      {"NaN is no seam by distance", {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {NAN, 0}, {1, 1}}, 0},
      // The second triangle folds back over the first in UV space: opposite winding.
      {"mirrored", {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {0.2f, 0.2f}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriangleMesh source = make_mesh(4, {0, 1, 2, 2, 1, 3});
    source.uvs = std::vector<Vec2f>(c.uvs);
    TopologyMesh topo = build_topology_mesh(source);
    // Either direction of the shared edge would do, since both halfedges halve to the same edge
    // index.
    const uint32_t shared = HalfedgeMesh::edge(topo.mesh.find_halfedge(1, 2));
    // The other four edges have a face on one side only, so neither pass may mark them.
    for (uint32_t e = 0; e < topo.mesh.edge_count(); ++e)
      EXPECT_EQ(topo.mesh.seams[e], e == shared ? c.shared_edge_seam : 0) << e;
  }
  TriangleMesh flat = make_mesh(4, {0, 1, 2, 2, 1, 3});
  flat.uvs = std::vector<Vec2f>({{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}});
  TopologyMesh topo = build_topology_mesh(flat);
  EXPECT_FLOAT_EQ(face_signed_uv_area(topo.mesh, topo.mesh.face_halfedge(0), true), 0.5f);
  // The twin of 0 -> 1 has no face, so this covers the step across the edge to the side that has
  // one.
  EXPECT_FLOAT_EQ(
      face_signed_uv_area(topo.mesh, HalfedgeMesh::twin(topo.mesh.find_halfedge(0, 1)), true),
      0.5f);
  EXPECT_EQ(face_signed_uv_area(topo.mesh, topo.mesh.face_halfedge(0), false), 0.0f);
}

TEST(UvTopology, SeamsAndGapsCutTheCornersAroundAVertex) {
  // A closed fan of four triangles around vertex 0; the two halves use different texture
  // islands, so the edges 0-1 and 0-3 are seams.
  TriangleMesh source = make_mesh(5, {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1});
  // All four triangles wind the same way here, so the two seams come from distance alone.
  source.uvs = std::vector<Vec2f>({{0, 0},
                                   {1, 0},
                                   {1, 1},
                                   {0, 0},
                                   {1, 1},
                                   {0, 1},
                                   {5, 5},
                                   {5, 6},
                                   {4, 6},
                                   {5, 5},
                                   {4, 6},
                                   {4, 5}});
  TopologyMesh topo = build_topology_mesh(source);
  UvTopology uv = compute_uv_topology(topo.mesh);
  ASSERT_EQ(uv.vertex_uv_ranges.size(), 5u);
  // Vertex 0 is interior, so only the two seams divide its four corners, giving two pairs.
  EXPECT_EQ(uv.vertex_uv_ranges[0].count, 2u);
  for (uint32_t i = 0; i < 2; ++i)
    EXPECT_EQ(uv.uv_vertices[uv.vertex_uv_ranges[0].first + i].corner_count, 2u);
  EXPECT_EQ(uv.vertex_uv_ranges[1].count, 2u);  // on the boundary and on a seam
  // Triangles 0 and 1 give vertex 2 the same UV (1, 1), so its two corners merge into one.
  EXPECT_EQ(uv.vertex_uv_ranges[2].count, 1u);
  EXPECT_EQ(uv.uv_vertices[uv.vertex_uv_ranges[2].first].corner_count, 2u);

  // A vertex with two gaps, built directly (a topology mesh would split it).
  HalfedgeMesh two_gaps;
  for (int i = 0; i < 5; ++i) two_gaps.add_vertex();
  ASSERT_TRUE(two_gaps.add_triangle(0, 1, 2));
  // Both edges at vertex 0 are new, so this fan is spliced into the existing gap. No seam is set
  // on this mesh, which leaves the gaps as the only cause of the split checked below.
  ASSERT_TRUE(two_gaps.add_triangle(0, 3, 4));
  UvTopology gaps = compute_uv_topology(two_gaps);
  EXPECT_EQ(gaps.vertex_uv_ranges[0].count, 2u);
}

// Random soups: every face corner belongs to exactly one UV vertex of its own vertex, boundary
// halfedges hold 0, and the structure keeps its links.
TEST(TopologyMesh, RandomSoupsKeepEveryInvariant) {
  for (uint32_t seed = 0; seed < 60; ++seed) {
    std::mt19937 rng(seed);
    // Thirty triangles over 4 to 13 vertices force edges with many uses, repeated corners and
    // several fans at a vertex. The seed fixes the input, so a failure can be replayed.
    const uint32_t vertices = 4 + seed % 10;
    std::uniform_int_distribution<uint32_t> pick(0, vertices - 1);
    std::uniform_int_distribution<int> coin(0, 3);
    std::vector<uint32_t> indices;
    for (int t = 0; t < 30; ++t)
      for (int k = 0; k < 3; ++k) indices.push_back(pick(rng));
    TriangleMesh source = make_mesh(vertices, indices);
    std::vector<Vec2f> uvs;
    // UVs fall on whole numbers from 0 to 3, so two corners either match exactly or lie at least 1
    // apart. Both seams and joined edges turn up often.
    for (size_t c = 0; c < indices.size(); ++c) uvs.push_back({float(coin(rng)), float(coin(rng))});
    source.uvs = std::vector<Vec2f>(std::move(uvs));
    ::testing::internal::CaptureStderr();
    TopologyMesh topo = build_topology_mesh(source);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const HalfedgeMesh& m = topo.mesh;
    size_t skipped = 0;
    for (size_t p = log.find("skipped"); p != std::string::npos; p = log.find("skipped", p + 1))
      ++skipped;
    // No source triangle may vanish silently: each is either a face or one line in the log.
    EXPECT_EQ(topo.face_source_triangles.size() + skipped, indices.size() / 3) << seed;

    for (uint32_t h = 0; h < m.halfedge_count(); ++h) {
      // These links must hold for boundary halfedges too, where face is kNoHandle along the entire
      // loop.
      ASSERT_EQ(m.prev(m.next(h)), h);
      ASSERT_EQ(m.face(m.next(h)), m.face(h));
      ASSERT_EQ(m.from(m.next(h)), m.to(h));
      // Getting h itself back proves that the directed edge exists once and that turning around
      // its start vertex reaches it.
      ASSERT_EQ(m.find_halfedge(m.from(h), m.to(h)), h) << seed;
    }
    UvTopology uv = compute_uv_topology(m);
    std::vector<uint32_t> uses(uv.uv_vertices.size(), 0);
    size_t face_corners = 0;
    for (uint32_t h = 0; h < m.halfedge_count(); ++h) {
      if (m.halfedge_is_boundary(h)) {
        // Index 0 is also a real UV vertex, so a reader has to test for a boundary before using
        // this value.
        EXPECT_EQ(uv.corner_uv_vertex[h], 0u);
        continue;
      }
      ++face_corners;
      const uint32_t u = uv.corner_uv_vertex[h];
      const UvVertexRange range = uv.vertex_uv_ranges[m.to(h)];
      ASSERT_TRUE(u >= range.first && u < range.first + range.count) << seed;
      ++uses[u];
      // Corners of one UV vertex share their texture coordinates up to the seam tolerance.
      const Vec2 a = m.uvs[h], b = m.uvs[uv.uv_vertices[u].representative];
      // 4e-6 is a distance of 0.002, twice the tolerance for one edge. With whole-number UVs any
      // real mismatch is at least 1, so this catches every wrong merge.
      EXPECT_LE((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y), 4e-6f) << seed;
    }
    size_t counted = 0;
    for (size_t u = 0; u < uv.uv_vertices.size(); ++u) {
      // Counting from the corners and from the stored counts must agree, so no corner is lost or
      // claimed twice.
      EXPECT_EQ(uses[u], uv.uv_vertices[u].corner_count);
      counted += uv.uv_vertices[u].corner_count;
    }
    EXPECT_EQ(counted, face_corners);
  }
}

TEST(UvSeams, SegmentOffsetNormalsPointRightOfTheDirection) {
  // The last segment points down with length 3, so its normal is (-3 * 0.5 / 3, 0) = (-0.5, 0), to
  // the right when facing down. The middle one has no direction and must still keep its slot as a
  // zero vector.
  const std::vector<std::pair<Vec2, Vec2>> segments = {
      {{0, 0}, {2, 0}}, {{1, 1}, {1, 1}}, {{0, 0}, {0, -3}}};
  const std::vector<Vec2> n = segment_offset_normals(segments, 0.5f);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0], (Vec2{0, -0.5f}));
  EXPECT_EQ(n[1], (Vec2{0, 0}));
  EXPECT_EQ(n[2], (Vec2{-0.5f, 0}));
}

}  // namespace
}  // namespace orvel
