/*
 * Checks the step that splits edges until each is manifold. One use of an edge, or two uses in
 * opposite directions, is left alone; three uses, or two in the same direction, make it detach
 * faces by pointing their corners at copied vertices. The copies go to the end of the vertex
 * arrays, so corner order, face sizes and the position at every corner stay the same. Results are
 * judged through the edge use map, which is also tested on its own.
 */
#include <gtest/gtest.h>

#include "mesh_helpers.h"
#include "scene-ir/manifold.h"

namespace orvel {
namespace {

using testing::count_non_manifold_edges;
using testing::face_vertices;
using testing::make_mesh;

// x equals the vertex number, so no two positions coincide and comparing positions identifies the
// vertex a copy came from.
std::vector<Vec3> grid(size_t n) {
  std::vector<Vec3> p;
  for (size_t i = 0; i < n; ++i) p.push_back({float(i), float(i * i % 7), float(i % 3)});
  return p;
}

TEST(EdgeUseMap, RepeatedEdgeInOneFaceCountsOnce) {
  // Quad a, b, a, c: edges a-b (forward), b-a (backward), a-c, c-a.
  EdgeUseMap map = build_edge_use_map(std::vector<uint64_t>{0, 1, 0, 2}, std::vector<uint16_t>{4});
  ASSERT_EQ(map.size(), 2u);
  const EdgeUseList& ab = map.at(EdgeKey{0, 1});
  ASSERT_EQ(ab.size(), 1u);
  EXPECT_FALSE(ab[0].forward);  // the later traversal b -> a
}

TEST(ManifoldSplit, CleanMeshesAreUnchanged) {
  // A closed tetrahedron, an open strip and a mesh without faces.
  const IrMesh meshes[] = {
      make_mesh(grid(4), {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2}, {3, 3, 3, 3}),
      make_mesh(grid(4), {0, 1, 2, 2, 1, 3}, {3, 3}),
      make_mesh(grid(3), {0, 1, 2, 0, 1, 2}, {}),
      make_mesh(grid(3), {}, {}),
  };
  // The third mesh repeats a triangle in the same direction, yet without face sizes it has no
  // faces and so no edges to split.
  for (const IrMesh& original : meshes) {
    IrMesh mesh = original;
    split_non_manifold_edges(mesh);
    EXPECT_EQ(mesh.indices, original.indices);
    EXPECT_EQ(mesh.positions.size(), original.positions.size());
  }
}

TEST(ManifoldSplit, FinGivesEachExtraComponentCopies) {
  // Edge (0, 1) shared by three triangles.
  IrMesh mesh = make_mesh(grid(5), {0, 1, 2, 1, 0, 3, 0, 1, 4}, {3, 3, 3});
  mesh.colors = std::vector<Vec4>{{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}};
  split_non_manifold_edges(mesh);
  ASSERT_EQ(mesh.positions.size(), 9u);
  // Copies in the order (0, c1), (0, c2), (1, c1), (1, c2).
  EXPECT_EQ(mesh.positions[5], mesh.positions[0]);
  EXPECT_EQ(mesh.positions[6], mesh.positions[0]);
  EXPECT_EQ(mesh.positions[7], mesh.positions[1]);
  EXPECT_EQ(mesh.positions[8], mesh.positions[1]);
  EXPECT_EQ((*mesh.colors)[8], (Vec4{1, 1, 1, 1}));
  // Face 1 goes from (1, 0, 3) to (7, 5, 3) and face 2 from (0, 1, 4) to (6, 8, 4); the vertices
  // outside the shared edge are not copied.
  EXPECT_EQ(mesh.indices, (std::vector<uint64_t>{0, 1, 2, 7, 5, 3, 6, 8, 4}));
  EXPECT_EQ(count_non_manifold_edges(mesh), 0u);
}

TEST(ManifoldSplit, SameDirectionPairDetachesTheSecondFace) {
  IrMesh mesh = make_mesh(grid(4), {0, 1, 2, 0, 1, 3}, {3, 3});
  split_non_manifold_edges(mesh);
  EXPECT_EQ(mesh.positions.size(), 6u);
  EXPECT_EQ(face_vertices(mesh, 0), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(face_vertices(mesh, 1), (std::vector<uint64_t>{4, 5, 3}));
  EXPECT_EQ(count_non_manifold_edges(mesh), 0u);
}

TEST(ManifoldSplit, MoebiusSeamIsCutInStageTwo) {
  // A strip of six quads split into triangles, its ends glued with a half twist: top i = i,
  // bottom i = 6 + i; the last column joins top 6 to bottom 0 and bottom 6 to top 0.
  std::vector<Vec3> positions;
  for (int i = 0; i < 6; ++i) positions.push_back({float(i), 0, 1});
  for (int i = 0; i < 6; ++i) positions.push_back({float(i), 0, -1});
  std::vector<uint64_t> indices;
  auto top = [](int i) -> uint64_t { return i % 6; };
  auto bottom = [](int i) -> uint64_t { return 6 + i % 6; };
  for (int i = 0; i < 6; ++i) {
    uint64_t a = top(i), b = bottom(i);
    // At i = 5 the swapped ends make triangle (5, 0, 6) cross the seam from 0 to 6, the same
    // direction as triangle (0, 6, 7) in the first column.
    uint64_t c = i < 5 ? bottom(i + 1) : top(0);
    uint64_t d = i < 5 ? top(i + 1) : bottom(0);
    indices.insert(indices.end(), {a, b, c, a, c, d});
  }
  IrMesh mesh = make_mesh(positions, indices, std::vector<uint16_t>(12, 3));
  ASSERT_GT(count_non_manifold_edges(mesh), 0u);
  IrMesh before = mesh;
  split_non_manifold_edges(mesh);
  EXPECT_EQ(count_non_manifold_edges(mesh), 0u);
  EXPECT_EQ(mesh.positions.size(), 16u);  // two seam faces, two private endpoints each
  EXPECT_EQ(mesh.face_sizes, before.face_sizes);
  size_t changed_faces = 0;
  for (size_t f = 0; f < 12; ++f) changed_faces += face_vertices(mesh, f) != face_vertices(before, f);
  EXPECT_EQ(changed_faces, 2u);
}

TEST(ManifoldSplit, RandomSoupsEndManifold) {
  uint64_t state = 12345;
  auto next = [&](uint64_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shift drops the low bits, which repeat with short periods in a generator of this kind.
    return (state >> 33) % bound;
  };
  for (int round = 0; round < 200; ++round) {
    const size_t vertices = 3 + next(12);
    IrMesh mesh = make_mesh(grid(vertices), {}, {});
    const size_t faces = 1 + next(20);
    for (size_t f = 0; f < faces; ++f) {
      // Sizes 1 to 6 with free vertex choice include faces with fewer than three corners and faces
      // that repeat a vertex.
      const uint16_t n = uint16_t(1 + next(6));
      mesh.face_sizes.push_back(n);
      for (uint16_t k = 0; k < n; ++k) mesh.indices.push_back(next(vertices));
    }
    const IrMesh before = mesh;
    split_non_manifold_edges(mesh);
    // Must hold before the loop below, which uses the indices to look up positions.
    ASSERT_TRUE(IrMesh::is_valid(mesh)) << round;
    EXPECT_EQ(count_non_manifold_edges(mesh), 0u) << round;
    EXPECT_EQ(mesh.face_sizes, before.face_sizes);
    for (size_t c = 0; c < mesh.indices.size(); ++c)
      EXPECT_EQ(mesh.positions[mesh.indices[c]], before.positions[before.indices[c]]);
  }
}

}  // namespace
}  // namespace orvel
