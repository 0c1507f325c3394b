#pragma once

// A texel of any canvas format as a colour, and a colour as the texel it is stored as. Every
// place that reads or writes texels through colours goes through these, so bytes round the
// same way everywhere.

#include <cstdint>
#include <type_traits>

#include "core/model/canvas.h"
#include "core/model/values.h"

namespace orvel::model {

// A colour component as a byte: clamped to [0, 1] (NaN gives 0), times 255, rounded half away
// from zero. For x in [0, 255], x - trunc(x) is exact, so no library call is needed.
inline std::uint8_t unit_to_byte(float v) {
  const float c = v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);
  const float x = c * 255.0f;
  const auto i = static_cast<std::uint32_t>(x);
  return static_cast<std::uint8_t>(i + (x - static_cast<float>(i) >= 0.5f ? 1u : 0u));
}

// The texel a colour is stored as: bytes clamp to [0, 1] and round half away from zero
// (NaN stores 0); float formats store the values as given; channels keep red.
template <class Texel>
Texel stored_texel(const Color& c) {
  if constexpr (std::is_same_v<Texel, Rgba8Texel>) {
    return {unit_to_byte(c.r), unit_to_byte(c.g), unit_to_byte(c.b), unit_to_byte(c.a)};
  } else if constexpr (std::is_same_v<Texel, Rgba32FTexel>) {
    return {c.r, c.g, c.b, c.a};
  } else if constexpr (std::is_same_v<Texel, std::uint8_t>) {
    return unit_to_byte(c.r);
  } else {
    static_assert(std::is_same_v<Texel, float>);
    return c.r;
  }
}

// A texel as a colour: bytes over 255; a channel is grey and opaque.
inline Color texel_color(const Rgba8Texel& t) {
  constexpr float k = 1.0f / 255.0f;
  return {t.r * k, t.g * k, t.b * k, t.a * k};
}
inline Color texel_color(const Rgba32FTexel& t) { return {t.r, t.g, t.b, t.a}; }
inline Color texel_color(std::uint8_t v) {
  const float f = v * (1.0f / 255.0f);
  return {f, f, f, 1.0f};
}
inline Color texel_color(float v) { return {v, v, v, 1.0f}; }

}  // namespace orvel::model
