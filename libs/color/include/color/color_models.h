#pragma once
// Colour models of the colour pickers: the classic HSV model and Okhsl (over OkLab), both
// giving RGB in 0 … 1 without a transfer function.
#include <array>

namespace orvel::color {

using Rgb = std::array<float, 3>;

// HSV to RGB: hue in turns (any value, wraps), saturation and value in 0 … 1.
Rgb hsv_to_rgb(float h, float s, float v);

// OkLab to linear RGB, unclamped.
Rgb oklab_to_linear_rgb(float L, float a, float b);

// Okhsl to RGB: hue in turns (h − floor(h)), saturation and lightness clamped to 0 … 1;
// lightness 0 is black and 1 white. The result is clamped to 0 … 1.
Rgb okhsl_to_rgb(float h, float s, float l);

}  // namespace orvel::color
