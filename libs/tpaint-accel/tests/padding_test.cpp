#include "tpaint-accel/padding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "emesh-uv/topology_mesh.h"

namespace orvel {
namespace {

using Vec2f = std::array<float, 2>;
using Vec3f = std::array<float, 3>;

// A flat mesh whose UVs equal the x, y of its positions.
TopologyMesh flat_topology(const std::vector<Vec2>& points,
                           const std::vector<std::uint32_t>& indices) {
  TriangleArrays m;
  std::vector<Vec3f> pos;
  for (Vec2 p : points) pos.push_back({p.x, p.y, 0});
  std::vector<Vec2f> uvs;
  for (std::uint32_t i : indices) uvs.push_back({points[i].x, points[i].y});
  m.positions = pos;
  m.indices = indices;
  m.uvs = uvs;
  return build_topology_mesh(m);
}

float distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0f, 1.0f);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Distance of p to the outline of the polygon `poly`.
float distance_to_outline(Vec2 p, const std::vector<Vec2>& poly) {
  float d = INFINITY;
  for (std::size_t i = 0; i < poly.size(); ++i)
    d = std::min(d, distance_to_segment(p, poly[i], poly[(i + 1) % poly.size()]));
  return d;
}

constexpr float kWidth = 0.0625f;

// Checks the band around a single island whose outline is `poly` and returns the padded list.
PaddedGeometry check_band(const TopologyMesh& topo, const std::vector<Vec2>& poly,
                          std::size_t expected_triangles, std::uint32_t source_triangles,
                          bool outline_at_width = true) {
  const auto padded = build_padded_geometry(topo, kWidth);
  EXPECT_TRUE(padded.has_value());
  if (!padded) return {};
  EXPECT_EQ(padded->triangle_map.size(), expected_triangles);
  EXPECT_EQ(padded->indices.size(), 3 * expected_triangles);
  EXPECT_EQ(padded->uvs.size(), 3 * expected_triangles);
  for (std::uint32_t t : padded->triangle_map) EXPECT_LT(t, source_triangles);
  // Every band corner sits on the outline or up to the width outside it (miters at most
  // twice as far), never inside.
  for (std::size_t c = 3 * source_triangles; c < padded->uvs.size(); ++c) {
    const Vec2 uv = padded->uvs[c];
    const float d = distance_to_outline(uv, poly);
    EXPECT_LE(d, 2 * kWidth + 1e-5f) << c;
    const float z = padded->positions[padded->indices[c]].z;
    EXPECT_TRUE(z == 0.0f || std::fabs(std::fabs(z) - 0.01f) < 1e-7f) << z;
  }
  // The outline is made of segments at the full width from the island.
  EXPECT_EQ(padded->outline.size() % 2, 0u);
  if (outline_at_width) {
    for (Vec2 p : padded->outline) EXPECT_NEAR(distance_to_outline(p, poly), kWidth, 1e-5f);
  }
  return *padded;
}

TEST(PaddingBand, SingleTriangleGetsFansAtItsThreeConvexCorners) {
  // Right angle: -90 degrees, fan of 6; the two 45-degree corners turn by -135: fans of 9.
  const std::vector<Vec2> pts{{0, 0}, {1, 0}, {0, 1}};
  const auto topo = flat_topology(pts, {0, 1, 2});
  const PaddedGeometry p = check_band(topo, pts, 1 + 6 + 9 + 9 + 3 * 2, 1);
  EXPECT_EQ(p.outline.size(), 2u * (6 + 9 + 9 + 3));
  // The band lies outside: no band corner has both coordinates strictly inside the triangle.
  for (std::size_t c = 3; c < p.uvs.size(); ++c) {
    const Vec2 uv = p.uvs[c];
    EXPECT_FALSE(uv.x > 1e-6f && uv.y > 1e-6f && uv.x + uv.y < 1 - 1e-6f) << uv.x << "," << uv.y;
  }
}

TEST(PaddingBand, MirroredIslandStillGrowsOutward) {
  // The same triangle wound clockwise in UV space: its boundary loop runs the other way, so
  // the sign flips and the normals still point away from the island; the corners now turn
  // positively and are mitred (the right angle by sqrt 2, the sharp ones clamped at 2).
  const std::vector<Vec2> pts{{0, 0}, {0, 1}, {1, 0}};
  const auto topo = flat_topology(pts, {0, 1, 2});
  const PaddedGeometry p = check_band(topo, pts, 1 + 3 * 2, 1, false);
  EXPECT_EQ(p.outline.size(), 2u * 3);
  for (std::size_t c = 3; c < p.uvs.size(); ++c) {
    const Vec2 uv = p.uvs[c];
    EXPECT_FALSE(uv.x > 1e-6f && uv.y > 1e-6f && uv.x + uv.y < 1 - 1e-6f) << uv.x << "," << uv.y;
  }
  const bool right_angle_miter = std::any_of(p.uvs.begin(), p.uvs.end(), [](Vec2 uv) {
    return std::fabs(uv.x + kWidth) < 1e-6f && std::fabs(uv.y + kWidth) < 1e-6f;
  });
  EXPECT_TRUE(right_angle_miter);
}

TEST(PaddingBand, StraightAndConcaveCornersAreMitred) {
  // An L of three unit squares: five convex corners (fans of 6), two straight boundary
  // vertices and one concave corner at (1, 1), whose miter sits sqrt 2 widths out.
  const std::vector<Vec2> pts{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}};
  const auto topo = flat_topology(pts, {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6});
  const std::vector<Vec2> outline{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  const PaddedGeometry p = check_band(topo, outline, 6 + 5 * 6 + 8 * 2, 6);
  const auto is_at = [&](Vec2 want) {
    return std::any_of(p.uvs.begin(), p.uvs.end(), [&](Vec2 uv) {
      return std::fabs(uv.x - want.x) < 1e-6f && std::fabs(uv.y - want.y) < 1e-6f;
    });
  };
  EXPECT_TRUE(is_at({1 + kWidth, 1 + kWidth}));  // concave miter, factor sqrt 2 along the diagonal
  EXPECT_TRUE(is_at({1, -kWidth}));              // straight miter, factor 1
  EXPECT_TRUE(is_at({-kWidth, 1}));
}

TEST(PaddingBand, ClosedUvLayoutHasNoBand) {
  // A tetrahedron with every UV at one point: no seams, no UV boundary.
  TriangleArrays m;
  m.positions = std::vector<Vec3f>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  m.indices = std::vector<std::uint32_t>({0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2});
  m.uvs = std::vector<Vec2f>(12, {0.5f, 0.5f});
  const auto padded = build_padded_geometry(build_topology_mesh(m), kWidth);
  ASSERT_TRUE(padded.has_value());
  EXPECT_EQ(padded->triangle_map, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(padded->outline.empty());
  EXPECT_EQ(padded->positions.size(), 4u);
}

}  // namespace
}  // namespace orvel
