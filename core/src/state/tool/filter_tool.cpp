#include "core/state/tool/filter_tool.h"

#include <algorithm>
#include <cmath>

#include "mathlib/color.h"

namespace orvel {

model::Color filter_color(FilterMode mode, const model::Color& c, float strength, float flow) {
  const float d = strength * flow;
  const float a = c.a;
  // An amount that is not a number (an empty panel) leaves the texel as it is.
  if (!std::isfinite(d)) return c;
  // A negative or NaN alpha has no [0, a] range to clamp to.
  if (!(a > 0.0f) || !std::isfinite(a)) {
    if (mode > FilterMode::Blue && a <= 0.0f) return {0, 0, 0, 0};
    return c;
  }
  switch (mode) {
    case FilterMode::Red:
    case FilterMode::Green:
    case FilterMode::Blue: {
      model::Color out = c;
      float& ch = mode == FilterMode::Red ? out.r : mode == FilterMode::Green ? out.g : out.b;
      const float v = ch + d * a;
      if (!std::isnan(v)) ch = std::clamp(v, 0.0f, a);
      return out;
    }
    default:
      break;
  }
  const ColorTriple straight = unpremultiply(Rgba{c.r, c.g, c.b, a});
  ColorTriple hsv = rgb_to_hsv(straight[0], straight[1], straight[2]);
  if (mode == FilterMode::Hue) hsv[0] += d;
  if (mode == FilterMode::Saturation) hsv[1] += d;
  if (mode >= FilterMode::Value) hsv[2] += d;  // values above Value behave as Value
  const float h = wrap_hue(hsv[0]);
  const float s = std::clamp(hsv[1], 0.0f, 1.0f);
  const float v = std::clamp(hsv[2], 0.0f, 1.0f);
  const ColorTriple rgb = hsv_to_rgb(h, s, v);
  const float k = std::min(a, 1.0f);
  return {rgb[0] * k, rgb[1] * k, rgb[2] * k, k};
}

float filter_amount(std::optional<float> start_x, std::optional<float> x, float width) {
  if (!start_x || !x) return 0.0f;
  const float amount = (*x - *start_x) / width * 4.0f;
  if (std::isnan(amount)) return amount;
  return std::clamp(amount, -1.0f, 1.0f);
}

}  // namespace orvel
