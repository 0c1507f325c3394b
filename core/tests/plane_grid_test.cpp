/*
 * Pins the layout of the generated plane grid: positions are shared between cells and run row by
 * row from the lower left, while uvs, normals and tangents are stored per triangle corner, six to
 * a cell, in index order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/model/plane_grid.h"

namespace orvel::model {
namespace {

template <class T>
std::vector<T> to_vector(const SharedArray<T>& array) {
  return {array.begin(), array.end()};
}

TEST(PlaneGrid, TwoByTwoIsOneQuadOfTwoTriangles) {
  const TriangleMesh mesh = generate_plane_grid_mesh(2, 2, 1.0f);
  EXPECT_EQ(to_vector(mesh.positions),
            (std::vector<Vec3f>{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}}));
  EXPECT_EQ(to_vector(mesh.indices), (std::vector<std::uint32_t>{0, 1, 3, 0, 3, 2}));
  EXPECT_EQ(to_vector(mesh.uvs), (std::vector<Vec2f>{{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}));
  EXPECT_EQ(to_vector(mesh.normals), std::vector<Vec3f>(6, Vec3f{0, 0, 1}));
  EXPECT_EQ(to_vector(mesh.tangents), std::vector<Vec4f>(6, Vec4f{1, 0, 0, 1}));
}

TEST(PlaneGrid, CellsAreRowMajorAndSizeSetsTheHeight) {
  const TriangleMesh mesh = generate_plane_grid_mesh(3, 2, 0.5f);
  ASSERT_EQ(mesh.positions.size(), 6u);
  // The width stays 1 and the height is the size, so y runs from -0.25 to 0.25; position 4 is
  // column 1 of row 1, at the middle of the width.
  EXPECT_EQ(mesh.positions[0], (Vec3f{-0.5f, -0.25f, 0}));
  EXPECT_EQ(mesh.positions[4], (Vec3f{0.0f, 0.25f, 0}));
  EXPECT_EQ(to_vector(mesh.indices),
            (std::vector<std::uint32_t>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}));
  ASSERT_EQ(mesh.uvs.size(), 12u);
  // Entry 6 opens the second cell, at vertex 1, and entry 8 is that cell's third corner, vertex 5.
  EXPECT_EQ(mesh.uvs[6], (Vec2f{0.5f, 0.0f}));
  EXPECT_EQ(mesh.uvs[8], (Vec2f{1.0f, 1.0f}));
  EXPECT_EQ(mesh.normals.size(), 12u);
  EXPECT_EQ(mesh.tangents.size(), 12u);
}

TEST(PlaneGrid, ASizeNotAboveZeroMeansOne) {
  // NaN is neither above zero nor at or below it in a comparison, so it needs its own case.
  for (float size : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const TriangleMesh mesh = generate_plane_grid_mesh(2, 3, size);
    EXPECT_EQ(mesh.positions[0], (Vec3f{-0.5f, -0.5f, 0})) << size;
    EXPECT_EQ(mesh.positions[5], (Vec3f{0.5f, 0.5f, 0})) << size;
  }
}

TEST(PlaneGridDeathTest, FewerThanTwoColumnsStops) {
  EXPECT_DEATH(generate_plane_grid_mesh(1, 4, 1.0f), "at least 2 columns");
}

}  // namespace
}  // namespace orvel::model
