/*
 * Turns a latitude-longitude image into a float RGBA cubemap, together with nine RGB
 * spherical-harmonic coefficients for its diffuse light. Both passes go through
 * cube_face_direction and use the same texel order, so the projection reads exactly what the
 * resampling wrote. The remaining functions give the sizes and roughness steps of the mip chains
 * and convert floats to half precision.
 */
#include "core/state/viewport/environment_map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace orvel {
namespace {

// Gives 6 for 64 and also for 100; zero is mapped to 0 because bit_width(0) - 1 would wrap.
std::uint32_t floor_log2(std::uint32_t v) { return v == 0 ? 0 : std::uint32_t(std::bit_width(v)) - 1; }

class ConstantImage final : public EnvironmentImage {
 public:
  // The zero size makes the cubemap builder produce no texels, so pixel() is not called from
  // there.
  std::uint32_t width() const override { return 0; }
  std::uint32_t height() const override { return 0; }
  std::array<float, 4> pixel(std::uint32_t, std::uint32_t) const override { return {}; }
};

}  // namespace

// Maps s and t in -1..1 to a direction on the cube, not normalised. The faces run +X, -X, +Y, -Y,
// +Z, -Z, and both the texel layout and the projection rely on that order.
std::array<float, 3> cube_face_direction(std::uint32_t face, float s, float t) {
  switch (face) {
    case 0: return {1, -t, -s};
    case 1: return {-1, -t, s};
    case 2: return {s, 1, t};
    case 3: return {s, -1, -t};
    case 4: return {s, -t, 1};
    default: return {-s, -t, -1};
  }
}

EnvironmentMap build_environment_cubemap(const EnvironmentImage& image, const IblSettings& settings) {
  const std::uint32_t w = image.width(), h = image.height();
  // A 2048 x 1024 image gives faces of 256; an image with a side below 4 gives 0 and an empty map.
  const std::uint32_t n = std::min(w, h) / 4;
  EnvironmentMap env;
  env.face_size = n;
  env.settings = settings;
  env.texels.assign(std::size_t{6} * n * n * 4, 0.0f);
  constexpr float pi = std::numbers::pi_v<float>;
  // One texel wide faces divide by zero: every texel then reads the image's pixel (0, 0).
  const float span = float(n) - 1.0f;
  for (std::uint32_t f = 0; f < 6; ++f)
    for (std::uint32_t j = 0; j < n; ++j)
      for (std::uint32_t i = 0; i < n; ++i) {
        // The first and last texels land exactly on the face edges, -1 and 1, unlike the texel
        // centres used in project_irradiance_sh.
        const float s = float(i) / span * 2.0f - 1.0f;
        const float t = float(j) / span * 2.0f - 1.0f;
        std::array<float, 3> d = cube_face_direction(f, s, t);
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& c : d) c /= len;
        // The centre of face 4 is (0, 0, 1), so phi is 0 and theta pi / 2, which lands in the
        // middle of the image. Straight up has theta 0 and reads row 0.
        const float phi = std::atan2(d[0], d[2]);
        const float theta = std::acos(std::clamp(d[1], -1.0f, 1.0f));
        float x = float(w - 1) * (phi + pi) / (2.0f * pi);
        float y = float(h - 1) * theta / pi;
        // NaN (n = 1) clamps to nothing: take pixel 0.
        x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, float(w - 1));
        y = std::isnan(y) ? 0.0f : std::clamp(y, 0.0f, float(h - 1));
        // The casts drop the fraction, so one pixel is taken without filtering.
        const std::array<float, 4> c = image.pixel(std::uint32_t(x), std::uint32_t(y));
        std::copy(c.begin(), c.end(), env.texels.begin() + ((std::size_t{f} * n + j) * n + i) * 4);
      }
  env.irradiance = project_irradiance_sh(env.texels, n);
  return env;
}

std::array<float, kIrradianceFloats> project_irradiance_sh(std::span<const float> texels, std::uint32_t n) {
  std::array<float, kIrradianceFloats> out{};
  // Too few texels yield all zeros instead of a read past the end of the span.
  if (n == 0 || texels.size() < std::size_t{6} * n * n * 4) return out;
  // One factor per coefficient: the constant term is kept whole, the three linear terms are scaled
  // to 0.75 and the five quadratic ones to about 0.25.
  constexpr float window[9] = {1.0f, 0.75f, 0.75f, 0.75f, 0.24999997f, 0.24999997f, 0.24999997f,
                               0.24999997f, 0.24999997f};
  const float nf = float(n);
  for (std::uint32_t f = 0; f < 6; ++f)
    for (std::uint32_t j = 0; j < n; ++j)
      for (std::uint32_t i = 0; i < n; ++i) {
        const float s = (float(i) + 0.5f) / nf * 2.0f - 1.0f;
        const float t = (float(j) + 0.5f) / nf * 2.0f - 1.0f;
        std::array<float, 3> d = cube_face_direction(f, s, t);
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (len > 0.0f) {
          for (float& c : d) c /= len;
        } else {
          d = {0, 0, 1};
        }
        const float x = d[0], y = d[1], z = d[2];
        // The solid angle of the texel: its area 4 / n² on the face, shrunk towards the corners.
        // Over the six faces the weights add up to about 4 pi.
        const float weight = 4.0f / (nf * nf * std::pow(1.0f + s * s + t * t, 1.5f));
        const float basis[9] = {0.282095f,
                                0.488603f * y,
                                0.488603f * z,
                                0.488603f * x,
                                1.092548f * x * y,
                                1.092548f * y * z,
                                0.315392f * (3.0f * z * z - 1.0f),
                                1.092548f * x * z,
                                0.546274f * (x * x - y * y)};
        const float* texel = texels.data() + ((std::size_t{f} * n + j) * n + i) * 4;
        for (int k = 0; k < 9; ++k) {
          const float b = basis[k] * weight * window[k];
          // Coefficients are stored as RGB triples, so k = 2 fills floats 6 to 8; alpha is not
          // used.
          for (int c = 0; c < 3; ++c) out[std::size_t(k) * 3 + std::size_t(c)] += texel[c] * b;
        }
      }
  return out;
}

EnvironmentMap startup_environment() {
  EnvironmentMap env = build_environment_cubemap(ConstantImage{}, IblSettings{});
  env.face_size = 16;
  env.texels.assign(std::size_t{6} * 16 * 16 * 4, 0.25f);
  // Has to follow the texel fill, since the empty build left the irradiance at zero. Uniform 0.25
  // gives a constant term of about 0.25 * 0.282095 * 4 pi = 0.886, and the other terms nearly
  // cancel.
  env.irradiance = project_irradiance_sh(env.texels, 16);
  return env;
}

EnvironmentSizes environment_sizes(std::uint32_t face_size, const IblSettings& settings) {
  EnvironmentSizes s;
  s.face = face_size;
  // Never below 64, even if that exceeds the face: 256 gives 128 with 7 levels, while 16 gives 64
  // with 6.
  s.downsampled = std::max(face_size / 2, 64u);
  s.downsampled_levels = floor_log2(s.downsampled);
  s.prefiltered = settings.prefiltered_size;
  s.prefiltered_levels = settings.mip_mode == 1 ? settings.mip_count : floor_log2(settings.prefiltered_size);
  return s;
}

float prefilter_roughness(std::uint32_t level, std::uint32_t levels) {
  // Spreads the levels evenly over 0..1: five levels give 0, 0.25, 0.5, 0.75 and 1. Raising
  // `levels` to at least 2 avoids a zero divisor and an unsigned wrap.
  return float(level) / float(std::max(levels, 2u) - 1);
}

std::uint16_t clamped_half(float value) {
  // Infinities and large values become ±65504, the largest finite half. NaN skips the clamp and is
  // encoded further down.
  if (!std::isnan(value)) value = std::clamp(value, -65504.0f, 65504.0f);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const std::uint32_t abs = bits & 0x7fffffffu;
  if (abs > 0x7f800000u) return std::uint16_t(sign | 0x7e00u);  // NaN
  if (abs >= 0x38800000u) {  // normal half
    // Round to nearest even on the 13 dropped mantissa bits.
    const std::uint32_t rounded = abs + 0xfffu + ((abs >> 13) & 1u);
    // The subtraction changes the exponent bias from 127 to 15: 1.0f is 0x3f800000 and comes out
    // as 0x3c00.
    return std::uint16_t(sign | ((rounded - 0x38000000u) >> 13));
  }
  if (abs < 0x33000000u) return std::uint16_t(sign);  // below half the smallest subnormal
  // Subnormal half: shift the full mantissa into place, rounding to nearest even.
  const std::uint32_t exponent = abs >> 23;
  const std::uint32_t mantissa = (abs & 0x7fffffu) | 0x800000u;
  const std::uint32_t shift = 126 - exponent;  // 14 .. 24
  const std::uint32_t half_ulp = 1u << (shift - 1);
  std::uint32_t h = mantissa >> shift;
  const std::uint32_t rest = mantissa & ((1u << shift) - 1);
  // Rounding up from 0x3ff gives 0x400, which is already the correct encoding of the smallest
  // normal half.
  if (rest > half_ulp || (rest == half_ulp && (h & 1u))) ++h;
  return std::uint16_t(sign | h);
}

}  // namespace orvel
