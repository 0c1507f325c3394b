#include "tpaint-accel/barycentric.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel {
namespace {

TEST(Barycentrics, WeightsOfTheProjectionOntoTheSourceTriangle) {
  const std::vector<Vec3> src_pos{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 1, 0}, {3, 3, 0}};
  // Triangle 0 is proper, triangle 1 has its three corners on a line.
  const std::vector<std::uint32_t> src_idx{0, 1, 2, 0, 3, 4};
  // Query triangle 0 lies on source 0, with one corner lifted off its plane; query
  // triangle 1 maps to the degenerate source, query triangle 2 to a missing one.
  const std::vector<Vec3> q{{0, 0, 0}, {2, 0, 0}, {0.5f, 0.5f, 5},
                            {0, 0, 0}, {1, 1, 0}, {3, 3, 0},
                            {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<std::uint32_t> qi{0, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<std::uint32_t> map{0, 1, 9};
  const auto b = compute_barycentrics(q, qi, map, src_pos, src_idx);
  ASSERT_EQ(b.size(), 9u);
  EXPECT_EQ(b[0], (Vec2{1, 0}));
  EXPECT_EQ(b[1], (Vec2{0, 1}));
  EXPECT_FLOAT_EQ(b[2].x, 0.5f);
  EXPECT_FLOAT_EQ(b[2].y, 0.25f);
  for (std::size_t k = 3; k < 9; ++k) EXPECT_EQ(b[k], (Vec2{0, 0})) << k;
  EXPECT_TRUE(compute_barycentrics({}, {}, {}, src_pos, src_idx).empty());
}

}  // namespace
}  // namespace orvel
