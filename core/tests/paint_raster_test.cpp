/*
 * Checks the scan that turns a triangle in uv space into texel records, along with the hash and
 * the tile ranges that use the same wrap-around. A record carries a wrapped texel position and two
 * weights, and the third weight is 1 minus both. The tests compare records with geometry worked
 * out separately, and a clipped scan with a filtered full scan.
 */
#include "core/state/tool/paint_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace orvel {
namespace {

using Tri = model::Vec2f[3];

TEST(PaintRaster, PcgHashKnownValuesAndSpread) {
  // Fixed values: the hash feeds stored texels, so it must never change.
  EXPECT_EQ(pcg_hash(0u), 129708002u);
  EXPECT_NE(pcg_hash(1u), pcg_hash(2u));
  // Counts hashes of consecutive inputs whose top bit is set. Half of 4096 is 2048, with a
  // standard deviation of 32.
  int high = 0;
  for (std::uint32_t i = 0; i < 4096; ++i) high += pcg_hash(i) >> 31;
  EXPECT_NEAR(high, 2048, 200);
}

TEST(PaintRaster, TriangleAcrossTheLeftEdgeWrapsToTheFarSide) {
  // The base runs from column -128 to 128. At the first row's centre the left edge has moved in by
  // only 0.125, so column -128, centred at -127.5, is still hit and wraps to 384.
  const Tri uv = {{-0.25f, 0.0f}, {0.25f, 0.0f}, {0.0f, 1.0f}};
  const auto records = rasterize_triangle_to_texels(uv, 512, 512);
  ASSERT_FALSE(records.empty());
  std::set<int> xs;
  for (const auto& r : records) xs.insert(r.x);
  std::set<int> expected;
  for (int x = 384; x < 512; ++x) expected.insert(x);
  for (int x = 0; x < 128; ++x) expected.insert(x);
  EXPECT_EQ(xs, expected);
}

TEST(PaintRaster, WeightsInterpolateToTheTexelCentre) {
  const Tri uv = {{0.1f, 0.05f}, {0.9f, 0.3f}, {0.35f, 0.95f}};
  const int w = 64, h = 32;
  const auto records = rasterize_triangle_to_texels(uv, w, h);
  ASSERT_GT(records.size(), 100u);
  for (const auto& r : records) {
    // Width and height differ so that swapped axes would show up in the positions rebuilt from the
    // weights.
    const float w2 = 1 - r.w0 - r.w1;
    EXPECT_GE(std::fmin(std::fmin(r.w0, r.w1), w2), -1e-4f);
    const float px = (r.w0 * uv[0][0] + r.w1 * uv[1][0] + w2 * uv[2][0]) * w;
    const float py = (r.w0 * uv[0][1] + r.w1 * uv[1][1] + w2 * uv[2][1]) * h;
    EXPECT_NEAR(px, r.x + 0.5f, 1e-3f);
    EXPECT_NEAR(py, r.y + 0.5f, 1e-3f);
  }
}

TEST(PaintRaster, TwoHalvesOfAQuadCoverEveryTexelOnce) {
  // Both windings and a shared diagonal: no texel missed, none visited twice.
  const Tri a = {{0, 0}, {1, 0}, {1, 1}};
  const Tri b = {{0, 0}, {0, 1}, {1, 1}};
  std::vector<int> hits(16 * 8, 0);
  auto count = [&](const TexelRecord& r) { ++hits[r.y * 16 + r.x]; };
  scan_triangle_texels(a, 16, 8, count);
  scan_triangle_texels(b, 16, 8, count);
  for (int v : hits) EXPECT_EQ(v, 1);
}

TEST(PaintRaster, ClippedScanVisitsTheFullScansRecordsInItsColumns) {
  // Columns are clipped before wrapping; the weights of a clipped row must round exactly as in
  // the full scan, or painting would depend on the clip.
  const int w = 96, h = 80;
  struct Case {
    Tri uv;
    // In the first case the triangle ends at column 57.6 and its wrapped part begins at 96 - 28.8
    // = 67.2, so 64 separates the two.
    int wrap_from;  // wrapped columns from here on lie left of the layer
  };
  const Case cases[] = {{{{-0.3f, 0.1f}, {0.6f, 0.2f}, {0.1f, 0.95f}}, 64},
                        {{{0.1f, 0.05f}, {0.9f, 0.3f}, {0.35f, 0.95f}}, w}};
  auto clip = [](std::int64_t y) {
    if (y % 7 == 3) return TexelColumns{5, 5};  // an empty row
    return TexelColumns{y % 11 - 20, y % 13 + 20};
  };
  for (const Case& c : cases) {
    std::vector<TexelRecord> expected;
    scan_triangle_texels(c.uv, w, h, [&](const TexelRecord& r) {
      // Undoes the wrap, as the clip works on columns before wrapping: column 80 becomes -16,
      // which a clip starting at -20 keeps.
      const std::int64_t x = static_cast<int>(r.x) >= c.wrap_from ? std::int64_t{r.x} - w : std::int64_t{r.x};
      const TexelColumns columns = clip(r.y);
      if (x >= columns.first && x < columns.end) expected.push_back(r);
    });
    std::vector<TexelRecord> clipped;
    scan_triangle_texels(c.uv, w, h, [&](const TexelRecord& r) { clipped.push_back(r); }, clip);
    EXPECT_GT(clipped.size(), 50u);
    EXPECT_EQ(clipped, expected);
  }
}

TEST(PaintRaster, DegenerateInputYieldsNothing) {
  const Tri flat = {{0.1f, 0.1f}, {0.5f, 0.5f}, {0.9f, 0.9f}};
  // Triangles without area, a NaN corner and layer sizes that are not positive all have to give an
  // empty list.
  const Tri point = {{0.3f, 0.3f}, {0.3f, 0.3f}, {0.3f, 0.3f}};
  const Tri nan = {{NAN, 0}, {1, 0}, {1, 1}};
  const Tri good = {{0, 0}, {1, 0}, {1, 1}};
  EXPECT_TRUE(rasterize_triangle_to_texels(flat, 64, 64).empty());
  EXPECT_TRUE(rasterize_triangle_to_texels(point, 64, 64).empty());
  EXPECT_TRUE(rasterize_triangle_to_texels(nan, 64, 64).empty());
  EXPECT_TRUE(rasterize_triangle_to_texels(good, 0, 64).empty());
  EXPECT_TRUE(rasterize_triangle_to_texels(good, 64, -1).empty());
}

TEST(PaintRaster, WrappedTileRanges) {
  struct Case {
    std::int64_t first, last, n;
    std::vector<std::int64_t> tiles;
  };
  // Both ends are inclusive. A range shorter than n keeps its walking order, so -1..1 of 4 gives
  // 3, 0, 1. Once it spans n tiles or more, every tile is listed once from 0. With n = 0 there is
  // nothing to list.
  const Case cases[] = {
      {0, 2, 4, {0, 1, 2}},       {-1, 1, 4, {3, 0, 1}}, {3, 5, 4, {3, 0, 1}}, {3, 6, 4, {0, 1, 2, 3}},
      {-5, -5, 4, {3}},           {2, 9, 4, {0, 1, 2, 3}}, {7, 7, 4, {3}},
      {0, 0, 1, {0}},             {0, 3, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrapped_tile_range(c.first, c.last, c.n), c.tiles) << c.first << ".." << c.last << " of " << c.n;
  }
}

}  // namespace
}  // namespace orvel
