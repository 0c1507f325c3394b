/*
 * Runs two in-place mesh steps on small hand-made meshes: cutting polygon faces into triangles,
 * and filling in corner normals. The fan cases number their corners, so one expected list gives
 * both the new index order and the source corner of each attribute. The normal cases first settle
 * when an array is kept, rebuilt or removed, which depends on its length and on the face layout,
 * and then check the values.
 */
#include <gtest/gtest.h>

#include "mesh_helpers.h"
#include "scene-ir/fan_triangulation.h"
#include "scene-ir/normals.h"

namespace orvel {
namespace {

using testing::make_mesh;

TEST(FanTriangulation, FacesBecomeFansFromTheirFirstCorner) {
  struct Case {
    std::vector<uint16_t> sizes;
    // Holds source corner numbers in output order. Sizes {1, 4} show the offset: the single corner
    // yields nothing but still takes corner 0, so the quad fans from corner 1 as 1, 2, 3 and 1, 3,
    // 4.
    std::vector<uint64_t> expected;
  };
  const Case cases[] = {
      {{4}, {0, 1, 2, 0, 2, 3}},
      {{5}, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
      {{3, 2}, {0, 1, 2}},
      {{2, 3}, {2, 3, 4}},
      {{1, 4}, {1, 2, 3, 1, 3, 4}},
  };
  for (const Case& c : cases) {
    size_t corners = 0;
    for (auto n : c.sizes) corners += n;
    IrMesh mesh = make_mesh(std::vector<Vec3>(corners), {}, c.sizes);
    for (size_t i = 0; i < corners; ++i) mesh.indices.push_back(i);
    mesh.uvs.emplace();
    // The u value repeats the corner number, so reading x back after the fan shows which corner
    // each copy was taken from.
    for (size_t i = 0; i < corners; ++i) mesh.uvs->push_back({float(i), 0});
    mesh.materials.emplace();
    for (size_t f = 0; f < c.sizes.size(); ++f) mesh.materials->push_back(uint8_t(10 + f));
    triangulate_polygon_faces(mesh);
    EXPECT_EQ(mesh.indices, c.expected);
    EXPECT_EQ(mesh.face_sizes, std::vector<uint16_t>(c.expected.size() / 3, 3));
    ASSERT_EQ(mesh.uvs->size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(mesh.uvs->at(i).x, float(c.expected[i]));
    EXPECT_EQ(mesh.materials->size(), c.expected.size() / 3);
    EXPECT_TRUE(IrMesh::is_valid(mesh));
  }
}

TEST(FanTriangulation, QuadMaterialIsStoredPerTriangleAndAbsentArraysStayAbsent) {
  IrMesh mesh = make_mesh(std::vector<Vec3>(4), {0, 1, 2, 3}, {4});
  triangulate_polygon_faces(mesh);
  EXPECT_FALSE(mesh.uvs || mesh.normals || mesh.tangents || mesh.materials);
  mesh = make_mesh(std::vector<Vec3>(4), {0, 1, 2, 3}, {4});
  mesh.materials = std::vector<uint8_t>{7};
  // Each z value is unique; the fan order 0, 1, 2, 0, 2, 3 puts source corner 3, with z = 4, at
  // output corner 5.
  mesh.normals = std::vector<Vec3>{{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}};
  triangulate_polygon_faces(mesh);
  EXPECT_EQ(*mesh.materials, (std::vector<uint8_t>{7, 7}));
  EXPECT_EQ(mesh.normals->at(5), (Vec3{0, 0, 4}));
}

TEST(FanTriangulation, TrianglesOnlyOrNoFaceSizesIsUnchanged) {
  IrMesh mesh = make_mesh(std::vector<Vec3>(3), {2, 1, 0, 0, 1, 2}, {3, 3});
  mesh.materials = std::vector<uint8_t>{1};  // deliberately inconsistent: must be left alone
  IrMesh before = mesh;
  triangulate_polygon_faces(mesh);
  EXPECT_EQ(mesh.indices, before.indices);
  EXPECT_EQ(*mesh.materials, *before.materials);
  mesh.face_sizes.clear();
  triangulate_polygon_faces(mesh);
  EXPECT_EQ(mesh.indices, before.indices);
}

TEST(NormalGeneration, LayoutEdgeCases) {
  // A right length array is kept whatever it holds.
  IrMesh mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, {3});
  mesh.normals = std::vector<Vec3>(3, Vec3{0, 0, 0});
  generate_missing_normals(mesh);
  EXPECT_EQ(mesh.normals->at(0), (Vec3{0, 0, 0}));

  IrMesh empty;
  // Two normals do not fit zero corners, so the array is replaced by an empty one rather than
  // removed.
  empty.normals = std::vector<Vec3>(2);
  generate_missing_normals(empty);
  ASSERT_TRUE(empty.normals);
  EXPECT_TRUE(empty.normals->empty());

  // Without face sizes corners are read in threes: seven leave one over and give no array, six
  // make two triangles.
  IrMesh seven = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 2, 0}, {});
  generate_missing_normals(seven);
  EXPECT_FALSE(seven.normals);
  IrMesh six = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 2}, {});
  generate_missing_normals(six);
  ASSERT_TRUE(six.normals);
  EXPECT_EQ(six.normals->size(), 6u);

  IrMesh with_two_gon = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1}, {3, 2});
  // The sizes do add up to five corners, but a face of two has no normal; the array of the wrong
  // length is removed.
  with_two_gon.normals = std::vector<Vec3>(1);
  generate_missing_normals(with_two_gon);
  EXPECT_FALSE(with_two_gon.normals);

  IrMesh bad_sum = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0}, {3});
  generate_missing_normals(bad_sum);
  EXPECT_FALSE(bad_sum.normals);
}

TEST(NormalGeneration, SmoothingAndFallbacks) {
  IrMesh quad = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3}, {4});
  generate_missing_normals(quad);
  EXPECT_EQ(*quad.normals, std::vector<Vec3>(4, Vec3{0, 0, 1}));

  // Right angle along the edge 0-1, faces facing +z and +y: the shared corners take the mean.
  IrMesh fold = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2, 1, 0, 3}, {3, 3});
  generate_missing_normals(fold);
  // The mean of (0, 0, 1) and (0, 1, 0), scaled back to unit length, has y = z = 1 / sqrt(2),
  // about 0.707.
  const float h = 1.0f / std::sqrt(2.0f);
  const Vec3 up{0, 0, 1}, side{0, 1, 0};
  EXPECT_EQ(fold.normals->at(2), up);
  EXPECT_EQ(fold.normals->at(5), side);
  for (size_t c : {0u, 1u, 3u, 4u}) {
    EXPECT_NEAR(fold.normals->at(c).y, h, 1e-6);
    EXPECT_NEAR(fold.normals->at(c).z, h, 1e-6);
  }

  // Opposite windings cancel at every vertex: each corner keeps its own face normal.
  IrMesh both = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 1}, {3, 3});
  generate_missing_normals(both);
  EXPECT_EQ(both.normals->at(0), up);
  EXPECT_EQ(both.normals->at(3), (Vec3{0, 0, -1}));

  // A triangle collapsed to a point gets zero normals; an out-of-range vertex is tolerated.
  IrMesh point = make_mesh({{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, {0, 1, 2}, {3});
  generate_missing_normals(point);
  EXPECT_EQ(*point.normals, std::vector<Vec3>(3, Vec3{}));
  // The expected +z follows when vertex 9 counts as the origin: (-1, 1, 0) x (-1, 0, 0) = (0, 0,
  // 1).
  IrMesh broken = make_mesh({{1, 0, 0}, {0, 1, 0}}, {0, 1, 9}, {3});
  generate_missing_normals(broken);
  EXPECT_EQ(broken.normals->at(2), up);
}

}  // namespace
}  // namespace orvel
