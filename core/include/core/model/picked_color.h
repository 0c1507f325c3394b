#pragma once
// Building and updating picked colours. The conversions themselves live in mathlib/color.h;
// these keep a picked colour's HSV and Okhsl coordinates alongside its RGBA.

#include "core/model/values.h"
#include "mathlib/color.h"

namespace orvel::model {

inline Rgba to_rgba(const Color& c) { return {c.r, c.g, c.b, c.a}; }
inline Color to_color(const Rgba& c) { return {c.r, c.g, c.b, c.a}; }

// rgba unchanged, hsv of its straight colour, hsl its Okhsl coordinates.
PickedColor build_picked_color_from_rgba(const Color& rgba);

// Stores rgba; recomputes hsv and hsl only when its alpha is above 0, so that hue and saturation
// survive a trip through full transparency.
void picked_color_from_rgba(PickedColor& picked, const Color& rgba);

// A colour picked in HSV: hsv keeps h, s, v exactly as given; hsl takes h and s as given with the
// Okhsl lightness of the resulting colour.
PickedColor picked_color_from_hsv(float h, float s, float v, float alpha);

}  // namespace orvel::model
