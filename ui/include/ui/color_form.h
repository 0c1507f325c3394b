#pragma once
// The two colour forms the colour widgets edit: a picked colour (rgba with its stored HSV
// and Okhsl coordinates) and a plain premultiplied colour, whose coordinates are derived
// from the colour each time. Also the enums of the colour UI and the hexadecimal text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/values.h"
#include "mathlib/color.h"

namespace orvel {

// The five layouts of the colour chart; the names are the system's.
enum class ColorChartLayout : std::uint8_t { HRingSVSquare = 0, HBarSVSquare, VBarHSSquare, VBarHSDisc, LBarHSDisc };
inline constexpr std::uint8_t kColorChartLayoutCount = 5;
// An out-of-range byte reads as the first layout.
ColorChartLayout color_chart_layout_from_byte(std::uint8_t byte);
std::string_view color_chart_layout_name(ColorChartLayout layout);

enum class ColorSliderMode : std::uint8_t { Rgb = 0, Hsv = 1, None = 2 };
// An out-of-range byte reads as `Rgb`.
ColorSliderMode color_slider_mode_from_byte(std::uint8_t byte);

enum class ColorChannel : std::uint8_t { Hue = 0, Saturation, Value, Lightness, Red, Green, Blue, Alpha };
inline constexpr std::uint8_t kColorChannelCount = 8;
// An out-of-range byte reads as nothing.
std::optional<ColorChannel> color_channel_from_byte(std::uint8_t byte);

// A stored hue as the widgets read it: kept within [0, 1] (1 is the end of a hue bar),
// wrapped into [0, 1) from outside, 0 for NaN.
inline float normalised_hue(float h) {
  if (h >= 0.0f && h <= 1.0f) return h;
  const float w = wrap_hue(h);
  return w == w ? w : 0.0f;
}

// What every colour widget needs of its value: its straight RGB, its HSV and Okhsl
// coordinates (hue within [0, 1]), and new values from picked coordinates.
template <class V>
struct ColorForm;

template <>
struct ColorForm<model::PickedColor> {
  static model::Color rgba(const model::PickedColor& c) { return c.rgba; }
  static ColorTriple hsv(const model::PickedColor& c) { return {normalised_hue(c.hsv[0]), c.hsv[1], c.hsv[2]}; }
  static ColorTriple okhsl(const model::PickedColor& c) { return {normalised_hue(c.hsl[0]), c.hsl[1], c.hsl[2]}; }
  static model::PickedColor from_hsv(float h, float s, float v, float alpha);
  static model::PickedColor from_okhsl(float h, float s, float l, float alpha);
};

template <>
struct ColorForm<model::Color> {
  static model::Color rgba(const model::Color& c) { return c; }
  static ColorTriple hsv(const model::Color& c);
  static ColorTriple okhsl(const model::Color& c);
  static model::Color from_hsv(float h, float s, float v, float alpha);
  static model::Color from_okhsl(float h, float s, float l, float alpha);
};

// Straight RGB with a plain `a > 0` test (the widgets' rule), else black.
ColorTriple shown_rgb(const model::Color& c);
// Colour bytes, red lowest: each channel × 255 clamped and truncated.
std::uint32_t color_bytes(float r, float g, float b, float a);
// The opaque straight colour as bytes.
std::uint32_t opaque_color_bytes(const model::Color& c);
// The neutral grey of the contrast colour's Okhsl lightness, for marker outlines.
std::uint32_t marker_outline_bytes(const model::Color& c);

// The picked colour of an opaque straight RGB: hsv by the sextant rule, hsl its Okhsl.
model::PickedColor picked_from_opaque_rgb(float r, float g, float b);

// "#RRGGBBAA" of the straight channels × 255 (0 without alpha), alpha always written.
std::string format_hex_color(const model::Color& c);
// Leading '#'s skipped; 6 or 8 ASCII characters read as 2-character radix-16 pairs (a
// leading '+' allowed); alpha 255 without the fourth pair. The premultiplied colour.
std::optional<model::Color> parse_hex_color(std::string_view text);

}  // namespace orvel
