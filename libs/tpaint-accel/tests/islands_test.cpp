#include "tpaint-accel/islands.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "emesh-uv/topology_mesh.h"

namespace orvel {
namespace {

using Vec2f = std::array<float, 2>;
using Vec3f = std::array<float, 3>;

TriangleArrays mesh(std::vector<Vec3f> pos, std::vector<std::uint32_t> idx,
                         std::vector<Vec2f> uvs) {
  TriangleArrays m;
  m.positions = std::move(pos);
  m.indices = std::move(idx);
  m.uvs = std::move(uvs);
  return m;
}

TEST(TriangleIslands, ChartsStopAtSeamsComponentsDoNot) {
  // A closed cube whose six sides each use the whole UV square: every edge between two
  // sides is a seam.
  const std::vector<Vec3f> p{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                    {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const std::uint32_t quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                     {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<std::uint32_t> idx;
  std::vector<Vec2f> uv;
  for (const auto& q : quads) {
    idx.insert(idx.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    uv.insert(uv.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
  }
  const auto cube = build_topology_mesh(mesh(p, idx, uv));
  const auto islands = compute_triangle_islands(cube, 12);
  ASSERT_EQ(islands.size(), 12u);
  for (std::uint32_t t = 0; t < 12; ++t) EXPECT_EQ(islands[t], (TriangleIsland{t / 2, 0})) << t;
}

TEST(TriangleIslands, ShellsAndTrianglesWithoutFaces) {
  // Two disjoint triangles and a triangle with a repeated corner (skipped by the topology).
  const std::vector<Vec3f> p{{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                    {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
  const auto topo =
      build_topology_mesh(mesh(p, {0, 1, 2, 3, 3, 4, 3, 4, 5}, std::vector<Vec2f>(9)));
  const auto islands = compute_triangle_islands(topo, 3);
  EXPECT_EQ(islands, (std::vector<TriangleIsland>{{0, 0}, {2 + 1, 2 + 1}, {1, 1}}));

  const auto single = build_topology_mesh(mesh(p, {0, 1, 2}, std::vector<Vec2f>(3)));
  EXPECT_EQ(compute_triangle_islands(single, 1), (std::vector<TriangleIsland>{{0, 0}}));
  EXPECT_TRUE(compute_triangle_islands(build_topology_mesh(TriangleArrays{}), 0).empty());
}

TEST(TriangleIslands, GroupsAreNumberedByTheirFirstFaceWhenJoinedOnlyLater) {
  // Triangles 0 and 2 touch at one vertex only; triangle 3 joins both across edges. Triangle 1
  // stands apart. So 0, 2 and 3 are one group numbered 0, and triangle 1 is group 1.
  std::vector<Vec3f> p(13);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = {float(i % 3), float(i / 3), float(i % 2)};
  const std::vector<std::uint32_t> idx{0, 1, 4, 10, 11, 12, 1, 2, 5, 1, 5, 4};
  const auto topo = build_topology_mesh(mesh(p, idx, std::vector<Vec2f>(idx.size())));
  EXPECT_EQ(compute_triangle_islands(topo, 4),
            (std::vector<TriangleIsland>{{0, 0}, {1, 1}, {0, 0}, {0, 0}}));
}

}  // namespace
}  // namespace orvel
