/*
 * Converts between premultiplied RGBA and the HSV and HSL values held beside it, so that a picked
 * colour carries all three.
 */
#include "core/model/picked_color.h"

#include <algorithm>

namespace orvel::model {

PickedColor build_picked_color_from_rgba(const Color& rgba) {
  Rgba c = to_rgba(rgba);
  ColorTriple straight = unpremultiply(c);
  PickedColor out;
  out.rgba = rgba;
  out.hsv = rgb_to_hsv(straight[0], straight[1], straight[2]);
  out.hsl = linear_rgba_to_okhsl(c);
  return out;
}

void picked_color_from_rgba(PickedColor& picked, const Color& rgba) {
  if (rgba.a > 0.0f) {
    picked = build_picked_color_from_rgba(rgba);
    return;
  }
  // Premultiplied colour at zero alpha no longer tells its hue, so hsv and hsl keep their earlier
  // values.
  picked.rgba = rgba;
}

PickedColor picked_color_from_hsv(float h, float s, float v, float alpha) {
  PickedColor out;
  if (alpha > 0.0f) {
    float a = std::min(alpha, 1.0f);
    ColorTriple rgb =
        hsv_to_rgb(wrap_hue(h), std::clamp(s, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f));
    out.rgba = {rgb[0] * a, rgb[1] * a, rgb[2] * a, a};
  }
  out.hsv = {h, s, v};
  out.hsl = {h, s, okhsl_lightness(to_rgba(out.rgba))};
  return out;
}

}  // namespace orvel::model
