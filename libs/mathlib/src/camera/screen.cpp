/*
 * Converts between pixel indices and normalised device coordinates, and turns world points into a
 * pixel rectangle. A ball is sampled on three circles; each sample goes through the matrix, the
 * division by w and ndc_to_pixel, which clamps it to the viewport. The usable positions grow one
 * box that is rounded outwards to whole pixels, and the ball's centre stands in when there are
 * none.
 */
#include "mathlib/screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/rounding.h"
#include "mathlib/mat4_ops.h"

namespace orvel {
namespace {

constexpr float kTau = 6.28318530717958647692f;
constexpr int kCircleSamples = 16;

// The pixel position of a world point, when it projects usably.
bool project_to_pixel(Vec3 p, std::uint32_t width, std::uint32_t height, const Mat4& m, Vec2& out) {
  if (width < 1 || height < 1) return false;
  Vec4 clip = mat4_mul_vec4(m, {p.x, p.y, p.z, 1.0f});
  // The negated comparison refuses a NaN w along with one too close to zero to divide by.
  if (!(std::fabs(clip.w) >= 1e-6f)) return false;
  out = ndc_to_pixel(width, height, clip.x / clip.w, clip.y / clip.w);
  // ndc_to_pixel clamps infinities to the viewport edge but lets NaN through, so this test is what
  // stops a NaN position.
  return std::isfinite(out.x) && std::isfinite(out.y);
}

std::int64_t to_edge(float v, std::uint32_t limit) {
  return std::clamp<std::int64_t>(saturate_cast<std::int32_t>(v), 0, limit);
}

}  // namespace

float viewport_aspect(std::uint32_t width, std::uint32_t height) {
  return height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
}

Vec2 pixel_to_ndc(std::uint32_t width, std::uint32_t height, float px, float py) {
  if (width < 1 || height < 1) return {0.0f, 0.0f};
  Vec2 out;
  if (width >= 2) {
    float last = static_cast<float>(width - 1);
    // With width 5 the last index is 4, so pixel 1 gives 2 * 1 / 4 - 1 = -0.5; a width of 1 would
    // divide by zero here and keeps 0 instead.
    out.x = 2.0f * std::clamp(px, 0.0f, last) / last - 1.0f;
  }
  if (height >= 2) {
    float last = static_cast<float>(height - 1);
    out.y = 1.0f - 2.0f * std::clamp(py, 0.0f, last) / last;
  }
  return out;
}

Vec2 ndc_to_pixel(std::uint32_t width, std::uint32_t height, float ndc_x, float ndc_y) {
  Vec2 out;
  if (width >= 2) {
    float last = static_cast<float>(width - 1);
    out.x = std::clamp((ndc_x + 1.0f) * 0.5f * last, 0.0f, last);
  }
  if (height >= 2) {
    float last = static_cast<float>(height - 1);
    out.y = std::clamp((1.0f - ndc_y) * 0.5f * last, 0.0f, last);
  }
  return out;
}

PixelRect screen_bounds_of_samples(std::span<const Vec3> samples, Vec3 centre, std::uint32_t width,
                                   std::uint32_t height, const Mat4& view_projection) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  Vec2 lo{kInf, kInf}, hi{-kInf, -kInf};
  bool any = false;
  for (Vec3 p : samples) {
    Vec2 px;
    if (!project_to_pixel(p, width, height, view_projection, px)) continue;
    any = true;
    lo = {std::fmin(lo.x, px.x), std::fmin(lo.y, px.y)};
    hi = {std::fmax(hi.x, px.x), std::fmax(hi.y, px.y)};
  }
  if (!any) {
    Vec2 px;
    if (!project_to_pixel(centre, width, height, view_projection, px)) return {};
    // The margin keeps the box from being empty: a centre at x = 0 spans -1 to 1, which clamps to
    // 0 to 1.
    lo = {px.x - 1.0f, px.y - 1.0f};
    hi = {px.x + 1.0f, px.y + 1.0f};
  }
  // Rounding outwards turns x from 2.3 to 5.6 into 2 to 6, a width of 4.
  std::int64_t x0 = to_edge(std::floor(lo.x), width), y0 = to_edge(std::floor(lo.y), height);
  std::int64_t x1 = to_edge(std::ceil(hi.x), width), y1 = to_edge(std::ceil(hi.y), height);
  return {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
          static_cast<std::uint32_t>(std::max<std::int64_t>(x1 - x0, 0)),
          static_cast<std::uint32_t>(std::max<std::int64_t>(y1 - y0, 0))};
}

PixelRect project_circle_screen_bounds(Vec3 centre, std::uint32_t width, std::uint32_t height,
                                       const Mat4& view_projection, float radius) {
  std::array<Vec3, 3 * kCircleSamples> samples;
  for (int i = 0; i < kCircleSamples; ++i) {
    // Samples lie 22.5 degrees apart, with one block of 16 for each of the xy, xz and yz planes.
    float angle = kTau * static_cast<float>(i) / static_cast<float>(kCircleSamples);
    float c = std::cos(angle) * radius, s = std::sin(angle) * radius;
    samples[i] = centre + Vec3{c, s, 0.0f};
    samples[kCircleSamples + i] = centre + Vec3{c, 0.0f, s};
    samples[2 * kCircleSamples + i] = centre + Vec3{0.0f, c, s};
  }
  return screen_bounds_of_samples(samples, centre, width, height, view_projection);
}

}  // namespace orvel
