#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/model/values.h"

namespace orvel {

// Each channel clamped to [0, 1], scaled to 255 and rounded half away from zero; red lowest.
inline std::uint32_t pack_rgba8(const model::Color& color) {
  const float c[4] = {color.r, color.g, color.b, color.a};
  std::uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const float v = std::clamp(std::isnan(c[i]) ? 0.0f : c[i], 0.0f, 1.0f);
    out |= std::min(255u, static_cast<std::uint32_t>(std::round(v * 255.0f))) << (8 * i);
  }
  return out;
}

}  // namespace orvel
