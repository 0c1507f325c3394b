#pragma once
// The nearest texel under a UV point, shared by the tool blit, the layer sampling and the
// tools: UVs wrap (texel-space painting wraps across layer edges), halves round away from zero.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvel::model {

// x - trunc(x), plus 1 when negative; a whole number other than 0 maps to 1, 0 to 0.
inline float wrap_uv(float x) {
  float w = x - std::trunc(x);
  if (w < 0.0f) w += 1.0f;
  if (w == 0.0f && x != 0.0f) w = 1.0f;
  return w;
}

// The column (or row) of a layer `size` texels wide under coordinate u: clamp(round(wrap(u) *
// size - 0.5), 0, size - 1).
inline std::int32_t nearest_texel(float u, std::int32_t size) {
  const float t = std::round(wrap_uv(u) * static_cast<float>(size) - 0.5f);
  if (!(t > 0.0f)) return 0;  // also NaN
  return static_cast<std::int32_t>(std::min(t, static_cast<float>(size - 1)));
}

struct TexelCoord {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const TexelCoord&, const TexelCoord&) = default;
};

inline TexelCoord nearest_texel(float u, float v, std::int32_t width, std::int32_t height) {
  return {nearest_texel(u, width), nearest_texel(v, height)};
}

}  // namespace orvel::model
