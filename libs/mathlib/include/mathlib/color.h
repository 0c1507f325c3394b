#pragma once
// Colour models: the stored form is linear RGB with premultiplied alpha; the colour UI edits HSV
// and Okhsl (built on Oklab). Hues are in turns (1 = a full circle). All maths is f32.

#include <array>

namespace orvel {

// Linear RGB, alpha premultiplied. Same layout as the document's colour record.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

// Three coordinates of a colour model: (h, s, v) for HSV, (h, s, l) for Okhsl, (L, a, b) for Oklab.
using ColorTriple = std::array<float, 3>;

// Alpha at or below which the stored colour carries no usable straight colour.
inline constexpr float kUnpremultiplyMinAlpha = 1e-4f;

// Straight (not premultiplied) r, g, b: divided by a when a > min_alpha, else (0, 0, 0).
ColorTriple unpremultiply(const Rgba& c, float min_alpha = kUnpremultiplyMinAlpha);

// h - trunc(h), plus 1 when negative: a hue in [0, 1) (NaN stays NaN).
float wrap_hue(float h);

// HSV of a straight colour. Max and min ignore a NaN operand; hue 0 when max = min, else in [0, 1).
ColorTriple rgb_to_hsv(float r, float g, float b);
// Straight RGB of an HSV triple; h is expected in [0, 1).
ColorTriple hsv_to_rgb(float h, float s, float v);

// The Okhsl lightness estimate: toe(L) and its inverse.
float okhsl_toe(float L);
float okhsl_toe_inv(float l);

// Oklab of linear sRGB (LMS values clamped to >= 0 before the cube roots) and back.
ColorTriple linear_srgb_to_oklab(float r, float g, float b);
ColorTriple oklab_to_linear_srgb(float L, float a, float b);

struct OkhslChromaLimits {
  float c0 = 0, c_mid = 0, c_max = 0;
};
// The three chroma bounds of Okhsl for Oklab lightness L along the unit hue direction (a, b).
OkhslChromaLimits okhsl_chroma_limits(float L, float a, float b);

// Okhsl (h, s, l) of a premultiplied colour.
ColorTriple linear_rgba_to_okhsl(const Rgba& c);
// The premultiplied colour of Okhsl (h, s, l) with the given alpha (both l and alpha clamped to [0, 1]).
Rgba okhsl_to_linear_rgba(float h, float s, float l, float alpha);

// toe of the Oklab lightness of the colour's straight form: the Okhsl l without hue or saturation.
float okhsl_lightness(const Rgba& c);

// An opaque colour that stands out over the given one, for markers drawn on a swatch.
Rgba contrast_marker_color(const Rgba& c);

}  // namespace orvel
