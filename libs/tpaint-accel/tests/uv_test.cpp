#include "tpaint-accel/uv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace orvel {
namespace {

TEST(PaddingFan, StepsOfAtMostFifteenDegreesAndAtLeastTwo) {
  struct Case {
    Vec2 start, end;
    std::size_t samples;
  };
  const Case cases[] = {
      {{1, 0}, {1, 0}, 3},    // angle 0: n = 2, three equal directions
      {{1, 0}, {-1, 0}, 13},  // 180 degrees: n = 12
      {{0, 1}, {1, 0}, 7},    // -90 degrees: n = 6
      {{1, 0}, {std::cos(0.2f), std::sin(0.2f)}, 3},
  };
  for (const Case& c : cases) {
    const auto fan = subdivide_corner_fan({3, 4}, c.start, c.end);
    ASSERT_EQ(fan.size(), c.samples);
    EXPECT_EQ(fan.front().direction, c.start);
    EXPECT_NEAR(fan.back().direction.x, c.end.x, 1e-6f);
    EXPECT_NEAR(fan.back().direction.y, c.end.y, 1e-6f);
    for (const FanSample& s : fan) EXPECT_EQ(s.position, (Vec2{3, 4}));
  }
  // Non-finite directions (from non-finite UVs) still give the smallest fan.
  EXPECT_EQ(subdivide_corner_fan({0, 0}, {NAN, 0}, {1, 0}).size(), 3u);
}

TEST(PaddingCorner, MiterOrFanByTheTurnOfTheBoundary) {
  const float a60 = 1.0471976f;
  struct Case {
    const char* name;
    Vec2 in, out;
    PaddingCornerKind kind;
    Vec2 offset;
  };
  const Case cases[] = {
      {"straight", {0, -1}, {0, -1}, PaddingCornerKind::Miter, {0, -1}},
      // Factor sqrt 2 along the unit bisector (1, -1) / sqrt 2.
      {"+90", {0, -1}, {1, 0}, PaddingCornerKind::Miter, {1, -1}},
      {"-90", {1, 0}, {0, -1}, PaddingCornerKind::Fan, {0, 0}},
      {"folds back", {0, -1}, {0, 1}, PaddingCornerKind::Miter, {0, -1}},
      {"-60", {1, 0}, {std::cos(-a60), std::sin(-a60)}, PaddingCornerKind::Miter,
       {std::cos(-a60 / 2) * 2 / std::sqrt(3.0f), std::sin(-a60 / 2) * 2 / std::sqrt(3.0f)}},
      {"-61", {1, 0}, {std::cos(-1.07f), std::sin(-1.07f)}, PaddingCornerKind::Fan, {0, 0}},
  };
  for (const Case& c : cases) {
    const PaddingCorner corner = classify_padding_corner(c.in, c.out);
    EXPECT_EQ(corner.kind, c.kind) << c.name;
    EXPECT_EQ(corner.normal_in, c.in);
    EXPECT_EQ(corner.normal_out, c.out);
    if (c.kind == PaddingCornerKind::Miter) {
      EXPECT_NEAR(corner.offset.x, c.offset.x, 2e-4f) << c.name;
      EXPECT_NEAR(corner.offset.y, c.offset.y, 2e-4f) << c.name;
    }
  }
}

TEST(PaddingNormals, PointAwayFromTheIslandWhicheverWayItIsWound) {
  // The same unit square, wound counter-clockwise and mirrored (clockwise) in UV space.
  const Vec2 ccw[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const Vec2 cw[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  EXPECT_EQ(padding_orientation_sign(ccw), -1.0f);
  EXPECT_EQ(padding_orientation_sign(cw), 1.0f);
  EXPECT_EQ(padding_orientation_sign({}), -1.0f);

  // The boundary half-edges run opposite to the faces: along y = 0 the outer loop of the
  // counter-clockwise island goes from (1,0) to (0,0), and of the mirrored one from (0,0)
  // to (1,0). Both normals point to -y, away from the island.
  EXPECT_EQ(padding_edge_normal({1, 0}, {0, 0}, padding_orientation_sign(ccw)), (Vec2{0, -1}));
  EXPECT_EQ(padding_edge_normal({0, 0}, {1, 0}, padding_orientation_sign(cw)), (Vec2{0, -1}));
  EXPECT_EQ(padding_edge_normal({0.5f, 0.5f}, {0.5f, 0.5f}, 1), (Vec2{0, 0}));
}

TEST(PaddingTriangleMap, AppendsOnlyAtTheNextFaceIndex) {
  std::vector<std::uint32_t> map{4, 4};
  EXPECT_TRUE(append_triangle_map_entry(map, 2, 9));
  EXPECT_EQ(map, (std::vector<std::uint32_t>{4, 4, 9}));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(append_triangle_map_entry(map, 5, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[compute_expand_geometry] Added face index 5 did not match triangle map length 3\n");
  EXPECT_EQ(map.size(), 3u);
}

}  // namespace
}  // namespace orvel
