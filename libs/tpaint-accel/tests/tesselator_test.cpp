#include "tpaint-accel/tesselator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel {
namespace {

float uv_area(const SubdividedTriangles& s, std::size_t t) {
  const Vec2 a = s.uvs[3 * t], b = s.uvs[3 * t + 1], c = s.uvs[3 * t + 2];
  return std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * 0.5f;
}

// One triangle with UVs (0,0), (1,0), (0,1) and positions equal to its UVs.
SubdividedTriangles half_square(std::size_t budget = query_subdivision_budget(1)) {
  const std::vector<Vec3> pos{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<std::uint32_t> idx{0, 1, 2};
  const std::vector<Vec2> uv{{0, 0}, {1, 0}, {0, 1}};
  const std::vector<std::uint32_t> map{7};
  return subdivide_uv_triangles(pos, idx, uv, map, budget);
}

TEST(Subdivision, HalfSquareBecomesTwoToTheFourteenPiecesOfEqualArea) {
  const SubdividedTriangles s = half_square();
  ASSERT_EQ(s.triangle_count(), 16384u);
  EXPECT_FALSE(s.budget_reached);
  EXPECT_EQ(s.positions.size(), 3 * 16384u);
  for (std::size_t t = 0; t < s.triangle_count(); ++t) {
    ASSERT_EQ(uv_area(s, t), kQueryMaxNormalizedArea) << t;
    ASSERT_EQ(s.triangle_map[t], 7u);
    // Positions follow the UVs, and every piece keeps the source's counter-clockwise winding.
    const Vec2 a = s.uvs[3 * t], b = s.uvs[3 * t + 1], c = s.uvs[3 * t + 2];
    ASSERT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0f);
    ASSERT_EQ(s.positions[3 * t].x, a.x);
    ASSERT_EQ(s.positions[3 * t + 2].y, c.y);
  }
}

TEST(Subdivision, SplitsTheLongestEdgeWithTiesToTheEarlierEdge) {
  // Each layout's bounding box is (0,0)-(2,2): the normalised frame halves every UV.
  struct Case {
    std::vector<Vec2> uv;
    std::vector<Vec2> expected;  // the six UVs of the two pieces, first piece first
  };
  const Case cases[] = {
      // Right angle at corner 2: edge 0-1 is longest.
      {{{2, 0}, {0, 2}, {0, 0}}, {{2, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 2}, {0, 0}}},
      // Right angle at corner 0: edge 1-2 is longest.
      {{{0, 0}, {2, 0}, {0, 2}}, {{2, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 2}, {0, 0}}},
      // Edges 0-1 and 1-2 equally long: 0-1 wins.
      {{{0, 0}, {1, 2}, {2, 0}}, {{0, 0}, {0.5f, 1}, {2, 0}, {0.5f, 1}, {1, 2}, {2, 0}}},
      // Edges 1-2 and 2-0 equally long, 0-1 shorter: 1-2 wins.
      {{{0, 0}, {2, 0}, {1, 2}}, {{2, 0}, {1.5f, 1}, {0, 0}, {1.5f, 1}, {1, 2}, {0, 0}}},
  };
  for (const Case& c : cases) {
    const std::vector<Vec3> pos{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<std::uint32_t> idx{0, 1, 2};
    // Budget 2 stops after the first split, leaving both pieces as they are.
    const auto s = subdivide_uv_triangles(pos, idx, c.uv, std::vector<std::uint32_t>{0}, 2);
    ASSERT_EQ(s.triangle_count(), 2u);
    EXPECT_TRUE(s.budget_reached);
    // The second child is popped first, so it is appended first.
    const std::vector<Vec2> got{s.uvs[3], s.uvs[4], s.uvs[5], s.uvs[0], s.uvs[1], s.uvs[2]};
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Subdivision, SmallDegenerateAndEmptyInputsAreNotSplit) {
  const std::vector<Vec3> pos{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  // Two triangles in a layout of 1 x 1: the first has area exactly 2^-15, the second spans
  // the box corners so the frame is the unit square.
  const float e = 1.0f / 128.0f;
  const std::vector<std::uint32_t> idx{0, 1, 2, 0, 1, 3};
  const std::vector<Vec2> uv{{0, 0}, {e, 0}, {0, e}, {0, 0}, {1, 0}, {1, 1}};
  const auto s = subdivide_uv_triangles(pos, idx, uv, std::vector<std::uint32_t>{0, 1});
  // Triangle 0 sits at the bottom of the stack: kept whole, appended last.
  ASSERT_EQ(s.triangle_count(), 16385u);
  EXPECT_EQ(s.triangle_map.back(), 0u);
  EXPECT_EQ(s.uvs[3 * 16384 + 1].x, e);
  EXPECT_EQ(s.triangle_map.front(), 1u);

  // Every UV equal: the layout has no extent and no area is finite.
  const std::vector<Vec2> flat(6, Vec2{0.5f, 0.5f});
  const auto f = subdivide_uv_triangles(pos, idx, flat, std::vector<std::uint32_t>{0, 1});
  EXPECT_EQ(f.triangle_count(), 2u);
  EXPECT_EQ(f.uvs, flat);

  EXPECT_EQ(subdivide_uv_triangles(pos, {}, {}, {}).triangle_count(), 0u);
}

TEST(Subdivision, BudgetHoldsWhenEveryTriangleCoversTheWholeLayout) {
  // 2,000 overlapping triangles, each covering half of the UV square: without a budget this
  // would make 2^14 pieces each (about 33 million).
  const std::size_t n = 2000;
  std::vector<Vec3> pos{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  std::vector<std::uint32_t> idx, map;
  std::vector<Vec2> uv;
  for (std::size_t t = 0; t < n; ++t) {
    idx.insert(idx.end(), {0, 1, 2});
    uv.insert(uv.end(), {{0, 0}, {1, 0}, {0, 1}});
    map.push_back(static_cast<std::uint32_t>(t));
  }
  const std::size_t budget = 100000;
  const auto s = subdivide_uv_triangles(pos, idx, uv, map, budget);
  EXPECT_TRUE(s.budget_reached);
  EXPECT_LE(s.triangle_count(), budget);
  // Every source triangle is still covered by at least one piece.
  std::vector<bool> seen(n);
  for (auto src : s.triangle_map) seen[src] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(n));
  // The budget is shared evenly: 50 pieces each allow five halvings, 32 pieces.
  EXPECT_EQ(s.triangle_count(), n * 32);
}

TEST(Subdivision, ALargeSurfaceStillSplitsItsLargeTriangles) {
  // Three million triangles of no UV area (each at one UV point) and, last, one triangle over
  // half of the UV square: the half still becomes 2^14 pieces.
  const std::size_t n = 3'000'000;
  const std::vector<Vec3> pos{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  std::vector<std::uint32_t> idx(3 * (n + 1));
  for (std::size_t c = 0; c < idx.size(); ++c) idx[c] = static_cast<std::uint32_t>(c % 3);
  std::vector<Vec2> uv(3 * n, Vec2{0.25f, 0.75f});
  uv.insert(uv.end(), {{0, 0}, {1, 0}, {0, 1}});
  std::vector<std::uint32_t> map(n + 1, 0);
  map.back() = 1;
  const auto s = subdivide_uv_triangles(pos, idx, uv, map);
  EXPECT_FALSE(s.budget_reached);
  ASSERT_EQ(s.triangle_count(), n + 16384);
  // The last triangle comes off first.
  EXPECT_TRUE(std::all_of(s.triangle_map.begin(), s.triangle_map.begin() + 16384,
                          [](std::uint32_t t) { return t == 1; }));
  for (std::size_t t = 0; t < 16384; t += 1000) ASSERT_EQ(uv_area(s, t), kQueryMaxNormalizedArea);
}

}  // namespace
}  // namespace orvel
