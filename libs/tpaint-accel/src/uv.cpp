/*
 * Computes the 2D directions needed to pad a UV outline. The winding of a loop gives a sign, which
 * picks the side that edge normals point to. Two adjoining normals then decide whether a corner
 * takes one mitred offset or a fan of rotated directions. No state is kept between calls.
 */
#include "tpaint-accel/uv.h"

#include <algorithm>
#include <cmath>

#include "base/console.h"

namespace orvel {
namespace {

constexpr float kFanStep = 0.2617994f;        // 15 degrees
constexpr float kFanThreshold = -1.0471976f;  // -60 degrees

float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

std::vector<FanSample> subdivide_corner_fan(Vec2 point, Vec2 start, Vec2 end) {
  // Only the direction of end matters: each sample is start rotated, so it keeps start's length. A
  // quarter turn gives 6 steps and 7 samples, both ends included.
  const float a = start.x, b = start.y, c = end.x, d = end.y;
  const float angle = std::atan2(a * d - b * c, a * c + b * d);
  // |angle| is at most pi, so at most 13 steps; a NaN angle (non-finite UVs) gives 2.
  const float steps = std::ceil(std::fabs(angle) / kFanStep);
  const int n = steps > 2.0f ? static_cast<int>(steps) : 2;
  std::vector<FanSample> samples;
  samples.reserve(n + 1);
  for (int k = 0; k <= n; ++k) {
    const float theta = angle * static_cast<float>(k) / static_cast<float>(n);
    const float cs = std::cos(theta), sn = std::sin(theta);
    samples.push_back({point, {a * cs - b * sn, a * sn + b * cs}});
  }
  return samples;
}

PaddingCorner classify_padding_corner(Vec2 in, Vec2 out) {
  PaddingCorner corner{PaddingCornerKind::Miter, in, out, in};
  const Vec2 sum{in.x + out.x, in.y + out.y};
  const float sum_len = length(sum);
  if (sum_len < 1e-10f) return corner;  // the boundary folds back on itself
  // Rounding can push the dot product of unit vectors just past 1, where acos would return NaN.
  const float dot = std::clamp(in.x * out.x + in.y * out.y, -1.0f, 1.0f);
  const float cross = in.x * out.y - in.y * out.x;
  const float turn = std::atan2(cross, dot);
  if (turn >= kFanThreshold) {
    const float c = std::cos(std::acos(dot) / 2.0f);
    // A 90 degree turn gives 1 / cos(45), about 1.41; turns beyond 120 degrees are capped at 2.
    const float factor = c > 1e-10f ? std::min(1.0f / c, 2.0f) : 2.0f;
    corner.offset = {sum.x / sum_len * factor, sum.y / sum_len * factor};
  } else {
    corner.kind = PaddingCornerKind::Fan;
    corner.offset = {0, 0};
  }
  return corner;
}

Vec2 padding_edge_normal(Vec2 from, Vec2 to, float sign) {
  const Vec2 d{to.x - from.x, to.y - from.y};
  const float len = length(d);
  if (!(len > 1e-10f)) return {0, 0};
  // For an edge along +x, sign 1 gives (0, -1) and sign -1 gives (0, 1).
  return {sign * d.y / len, sign * -d.x / len};
}

float padding_orientation_sign(std::span<const Vec2> uvs) {
  if (uvs.empty()) return -1.0f;
  float sum = 0;
  for (std::size_t k = 0; k < uvs.size(); ++k) {
    const Vec2 p = uvs[k], q = uvs[(k + 1) % uvs.size()];
    sum += p.x * q.y - p.y * q.x;
  }
  // Counter-clockwise loops and zero area give -1, clockwise loops 1.
  return sum * 0.5f >= 0 ? -1.0f : 1.0f;
}

bool append_triangle_map_entry(std::vector<std::uint32_t>& triangle_map, std::uint32_t face_index,
                               std::uint32_t source_triangle) {
  // Entry i must describe face i, so a mismatched index leaves the map unchanged.
  if (face_index != triangle_map.size()) {
    // Written as is: the text ends in its own newline.
    write_stderr(fmt::format(
        "[compute_expand_geometry] Added face index {} did not match triangle map length {}\n",
        face_index, triangle_map.size()));
    return false;
  }
  triangle_map.push_back(source_triangle);
  return true;
}

}  // namespace orvel
