#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/model/values.h"

namespace orvel {

// A small, well-mixed 32-bit hash; every stochastic brush term draws from it so that the same
// input always gives the same answer.
constexpr std::uint32_t pcg_hash(std::uint32_t h) {
  const std::uint32_t state = h * 747796405u + 2891336453u;
  const std::uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

// t - trunc(t), moved into [0, 1) for negative t.
inline float frac01(float t) {
  float f = t - std::trunc(t);
  if (f < 0.0f) f += 1.0f;
  return f < 1.0f ? f : 0.0f;
}

// One texel a triangle covers: the weights of corners 0 and 1 at the texel centre and the
// texel wrapped into the layer. 32-bit coordinates: a layer side may be any positive int32.
struct TexelRecord {
  float w0 = 0;
  float w1 = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  friend bool operator==(const TexelRecord&, const TexelRecord&) = default;
};

namespace raster_detail {

inline constexpr float kEpsilon = 1.0f / 8388608.0f;  // 2^-23

inline std::int64_t wrap(std::int64_t v, std::int64_t n) {
  if (v >= 0 && v < n) return v;  // the usual case, without a division
  const std::int64_t r = v % n;
  return r < 0 ? r + n : r;
}

struct Edge {
  float xa, ya, xb, yb;
  float at(float yc) const {
    if (std::fabs(yb - ya) < kEpsilon) return xa;
    return xa + (yc - ya) * (xb - xa) / (yb - ya);
  }
};

// A triangle in texel space with the edge functions that give the corner weights.
struct ScanTriangle {
  model::Vec2f p[3];
  float inv = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

}  // namespace raster_detail

// The columns [first, end) of a texel row (before wrapping) that a scan may visit; the
// default lets every column through.
struct TexelColumns {
  std::int64_t first = INT64_MIN;
  std::int64_t end = INT64_MAX;
};
struct AllTexelColumns {
  TexelColumns operator()(std::int64_t /*row*/) const { return {}; }
};

// Calls row(y, yc, first, last) for each row y in [row_begin, row_end) of one triangle half
// bounded by edges e1 and e2 whose texel centres (row centre yc) span the columns [first,
// last) before wrapping, when that span is not empty; rows upwards.
template <class Row>
void rasterize_triangle_rows(std::int64_t row_begin, std::int64_t row_end, const raster_detail::Edge& e1,
                             const raster_detail::Edge& e2, Row&& row) {
  for (std::int64_t y = row_begin; y < row_end; ++y) {
    const float yc = static_cast<float>(y) + 0.5f;
    const float x1 = e1.at(yc);
    const float x2 = e2.at(yc);
    if (!std::isfinite(x1) || !std::isfinite(x2)) continue;
    const auto first = static_cast<std::int64_t>(std::ceil(std::fmin(x1, x2) - 0.5f));
    const auto last = static_cast<std::int64_t>(std::ceil(std::fmax(x1, x2) - 0.5f));
    if (first >= last) continue;
    row(y, yc, first, last);
  }
}

// Scans rows [row_begin, row_end) of one triangle half bounded by edges e1 and e2 and calls
// visit(TexelRecord) for each texel whose centre lies in the span, left to right, rows upwards.
// Only the columns clip(row) lets through are visited; their weights are the same as in a
// full scan, since the weights of the skipped columns are still stepped over.
template <class Visit, class Clip = AllTexelColumns>
void rasterize_triangle_texels(std::int64_t row_begin, std::int64_t row_end, const raster_detail::Edge& e1,
                               const raster_detail::Edge& e2, const raster_detail::ScanTriangle& tri,
                               Visit&& visit, const Clip& clip = {}) {
  const auto& p0 = tri.p[0];
  const auto& p1 = tri.p[1];
  const auto& p2 = tri.p[2];
  // E12 and E20 are linear in X: step them by their x-slope across a row.
  const float step0 = (p2[1] - p1[1]) * tri.inv;
  const float step1 = (p0[1] - p2[1]) * tri.inv;
  rasterize_triangle_rows(row_begin, row_end, e1, e2, [&](std::int64_t y, float yc, std::int64_t first, std::int64_t last) {
    const TexelColumns columns = clip(y);
    if (columns.first >= columns.end) return;
    const float xc = static_cast<float>(first) + 0.5f;
    float w0 = ((xc - p1[0]) * (p2[1] - p1[1]) - (yc - p1[1]) * (p2[0] - p1[0])) * tri.inv;
    float w1 = ((xc - p2[0]) * (p0[1] - p2[1]) - (yc - p2[1]) * (p0[0] - p2[0])) * tri.inv;
    const auto ty = static_cast<std::uint32_t>(raster_detail::wrap(y, tri.height));
    std::int64_t x = first;
    // Stepped one column at a time, as a full scan does, so the weights round the same.
    for (const std::int64_t skip_to = std::min(columns.first, last); x < skip_to; ++x) {
      w0 += step0;
      w1 += step1;
    }
    // The wrapped column is counted along rather than divided out per texel.
    std::int64_t tx = raster_detail::wrap(x, tri.width);
    for (const std::int64_t end = std::min(columns.end, last); x < end; ++x) {
      visit(TexelRecord{w0, w1, static_cast<std::uint32_t>(tx), ty});
      w0 += step0;
      w1 += step1;
      if (++tx == tri.width) tx = 0;
    }
  });
}

// The UV triangle (corners uv[0..2]) on a width x height layer in texel space, with
// half(row_begin, row_end, e1, e2, tri) called for its upper half, then its lower half. A
// triangle of (near) zero area, or an empty layer, calls nothing.
template <class Half>
void for_each_triangle_half(const model::Vec2f (&uv)[3], std::int32_t width, std::int32_t height, Half&& half) {
  using raster_detail::Edge;
  using raster_detail::kEpsilon;
  if (width <= 0 || height <= 0) return;
  raster_detail::ScanTriangle tri;
  tri.width = width;
  tri.height = height;
  for (int k = 0; k < 3; ++k)
    tri.p[k] = {uv[k][0] * static_cast<float>(width), uv[k][1] * static_cast<float>(height)};
  const auto& p0 = tri.p[0];
  const auto& p1 = tri.p[1];
  const auto& p2 = tri.p[2];
  const float area = (p1[1] - p0[1]) * (p2[0] - p0[0]) - (p1[0] - p0[0]) * (p2[1] - p0[1]);
  if (!(std::fabs(area) >= kEpsilon)) return;
  tri.inv = 1.0f / area;

  // Sort by y using the floats' total order, so NaN corners still give a fixed order.
  auto key = [](float v) {
    const auto b = std::bit_cast<std::int32_t>(v);
    return b < 0 ? static_cast<std::int32_t>(b ^ 0x7fffffff) : b;
  };
  model::Vec2f s[3] = {p0, p1, p2};
  if (key(s[1][1]) < key(s[0][1])) std::swap(s[0], s[1]);
  if (key(s[2][1]) < key(s[1][1])) std::swap(s[1], s[2]);
  if (key(s[1][1]) < key(s[0][1])) std::swap(s[0], s[1]);
  const auto& top = s[0];
  const auto& mid = s[1];
  const auto& bottom = s[2];
  const Edge long_edge{top[0], top[1], bottom[0], bottom[1]};
  auto row = [](float y) { return static_cast<std::int64_t>(std::ceil(y - 0.5f)); };
  if (std::fabs(mid[1] - top[1]) > kEpsilon)
    half(row(top[1]), row(mid[1]), Edge{top[0], top[1], mid[0], mid[1]}, long_edge, tri);
  if (std::fabs(bottom[1] - mid[1]) > kEpsilon)
    half(row(mid[1]), row(bottom[1]), Edge{mid[0], mid[1], bottom[0], bottom[1]}, long_edge, tri);
}

// Scans the UV triangle (corners uv[0..2]) on a width x height layer, upper half then lower
// half, calling visit(TexelRecord) per covered texel. Texels outside the layer wrap to the far
// side. A triangle of (near) zero area, or an empty layer, visits nothing. `clip` limits the
// columns of each row (before wrapping) as in rasterize_triangle_texels.
template <class Visit, class Clip = AllTexelColumns>
void scan_triangle_texels(const model::Vec2f (&uv)[3], std::int32_t width, std::int32_t height, Visit&& visit,
                          const Clip& clip = {}) {
  for_each_triangle_half(uv, width, height,
                         [&](std::int64_t begin, std::int64_t end, const raster_detail::Edge& e1,
                             const raster_detail::Edge& e2, const raster_detail::ScanTriangle& tri) {
                           rasterize_triangle_texels(begin, end, e1, e2, tri, visit, clip);
                         });
}

// The rows of the same scan as spans, only rows [row_begin, row_end) (before wrapping):
// row(y, first, last) for each such row y whose covered columns [first, last) (before
// wrapping) are not empty, in scan order.
template <class Row>
void scan_triangle_rows(const model::Vec2f (&uv)[3], std::int32_t width, std::int32_t height, std::int64_t row_begin,
                        std::int64_t row_end, Row&& row) {
  for_each_triangle_half(uv, width, height,
                         [&](std::int64_t begin, std::int64_t end, const raster_detail::Edge& e1,
                             const raster_detail::Edge& e2, const raster_detail::ScanTriangle&) {
                           rasterize_triangle_rows(std::max(begin, row_begin), std::min(end, row_end), e1, e2,
                                                   [&](std::int64_t y, float, std::int64_t first, std::int64_t last) {
                                                     row(y, first, last);
                                                   });
                         });
}

// Every texel record of the UV triangle, in scan order.
std::vector<TexelRecord> rasterize_triangle_to_texels(const model::Vec2f (&uv)[3], std::int32_t width,
                                                      std::int32_t height);

// Tiles first..last folded into n tiles (Euclidean), each listed once in order of first
// appearance; a span of n or more lists 0..n-1.
std::vector<std::int64_t> wrapped_tile_range(std::int64_t first, std::int64_t last, std::int64_t n);

// The tiles of side `tile` (values below 1 count as 1) on a width x height layer that the UV
// triangle's bounding box touches, wrapped like its texels: row tile ty outer, column tile tx
// inner, each listed as ty * ceil(width / tile) + tx. Empty for a side below 1.
std::vector<std::int64_t> display_tiles_of_triangle(const model::Vec2f (&uv)[3], std::int64_t width,
                                                    std::int64_t height, std::int64_t tile);

}  // namespace orvel
