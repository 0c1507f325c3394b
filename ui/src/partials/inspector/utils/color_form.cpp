/*
 * Converts colours between the forms the widgets need: premultiplied model::Color,
 * model::PickedColor with its stored HSV and HSL, packed bytes and hex text. ColorForm gives both
 * colour types the same functions, so widget templates needn't know which one they hold. Code that
 * shows or prints a colour divides by alpha first, and code that builds a model::Color multiplies
 * it back in.
 */
#include "ui/color_form.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/model/picked_color.h"

namespace orvel {
namespace {

// Indexed by the enum's numeric value, so the order here must follow ColorChartLayout.
constexpr std::array<std::string_view, kColorChartLayoutCount> kLayoutNames{
    "HRingSVSquare", "HBarSVSquare", "VBarHSSquare", "VBarHSDisc", "LBarHSDisc"};

// Truncates rather than rounds, so 0.5 gives 127. The negated test also sends NaN to 0, which
// keeps the cast defined.
std::uint32_t byte_of(float v) {
  const float scaled = v * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? 255u : static_cast<std::uint32_t>(scaled);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "1F" gives 31. A '+' in first place is accepted and leaves just the second digit, so "+A" gives
// 10.
std::optional<int> hex_pair(char first, char second) {
  const int low = hex_digit(second);
  if (low < 0) return std::nullopt;
  if (first == '+') return low;
  const int high = hex_digit(first);
  if (high < 0) return std::nullopt;
  return high * 16 + low;
}

}  // namespace

ColorChartLayout color_chart_layout_from_byte(std::uint8_t byte) {
  return byte < kColorChartLayoutCount ? static_cast<ColorChartLayout>(byte) : ColorChartLayout::HRingSVSquare;
}

// Passing the value through color_chart_layout_from_byte keeps the index inside the table even for
// an enum value that is out of range.
std::string_view color_chart_layout_name(ColorChartLayout layout) {
  return kLayoutNames[static_cast<std::size_t>(color_chart_layout_from_byte(static_cast<std::uint8_t>(layout)))];
}

ColorSliderMode color_slider_mode_from_byte(std::uint8_t byte) {
  return byte <= 2 ? static_cast<ColorSliderMode>(byte) : ColorSliderMode::Rgb;
}

// Returns nothing for an unknown byte, where the layout and mode versions fall back to a default.
std::optional<ColorChannel> color_channel_from_byte(std::uint8_t byte) {
  if (byte >= kColorChannelCount) return std::nullopt;
  return static_cast<ColorChannel>(byte);
}

model::PickedColor ColorForm<model::PickedColor>::from_hsv(float h, float s, float v, float alpha) {
  return model::picked_color_from_hsv(h, s, v, alpha);
}

model::PickedColor ColorForm<model::PickedColor>::from_okhsl(float h, float s, float l, float alpha) {
  model::PickedColor out;
  out.rgba = model::to_color(okhsl_to_linear_rgba(h, s, l, alpha));
  const float top = std::max({out.rgba.r, out.rgba.g, out.rgba.b});
  // rgba is premultiplied, so the largest channel is divided by alpha to get the value: 0.4 at
  // alpha 0.5 gives 0.8. At very low alpha the quotient would be meaningless, so 0 is stored.
  out.hsv = {h, s, alpha <= kUnpremultiplyMinAlpha ? 0.0f : top / alpha};
  // Keeps the inputs as given, so hue and saturation survive even where the rgba alone could not
  // give them back, as with black.
  out.hsl = {h, s, l};
  return out;
}

// Alpha has to be divided out first, or a half-transparent red stored as (0.5, 0, 0, 0.5) would
// read as a darker red.
ColorTriple ColorForm<model::Color>::hsv(const model::Color& c) {
  const ColorTriple rgb = unpremultiply(model::to_rgba(c));
  return rgb_to_hsv(rgb[0], rgb[1], rgb[2]);
}

ColorTriple ColorForm<model::Color>::okhsl(const model::Color& c) {
  ColorTriple t = linear_rgba_to_okhsl(model::to_rgba(c));
  t[0] = wrap_hue(t[0]);
  return t;
}

model::Color ColorForm<model::Color>::from_hsv(float h, float s, float v, float alpha) {
  // Zero, negative and NaN alpha give transparent black, from which hue and saturation can't be
  // recovered.
  if (!(alpha > 0.0f)) return {0, 0, 0, 0};
  const float a = std::min(alpha, 1.0f);
  const ColorTriple rgb = hsv_to_rgb(wrap_hue(h), std::clamp(s, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f));
  return {rgb[0] * a, rgb[1] * a, rgb[2] * a, a};
}

model::Color ColorForm<model::Color>::from_okhsl(float h, float s, float l, float alpha) {
  return model::to_color(okhsl_to_linear_rgba(h, s, l, alpha));
}

ColorTriple shown_rgb(const model::Color& c) {
  if (!(c.a > 0.0f)) return {0, 0, 0};
  return {c.r / c.a, c.g / c.a, c.b / c.a};
}

// Red goes in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF.
std::uint32_t color_bytes(float r, float g, float b, float a) {
  return byte_of(r) | byte_of(g) << 8 | byte_of(b) << 16 | byte_of(a) << 24;
}

std::uint32_t opaque_color_bytes(const model::Color& c) {
  const ColorTriple rgb = shown_rgb(c);
  return color_bytes(rgb[0], rgb[1], rgb[2], 1.0f);
}

// Keeps the lightness and alpha of the contrast colour but sets its saturation to 0, so the
// outline is grey whatever the hue.
std::uint32_t marker_outline_bytes(const model::Color& c) {
  const ColorTriple rgb = shown_rgb(c);
  const Rgba contrast = contrast_marker_color({rgb[0], rgb[1], rgb[2], 1.0f});
  const ColorTriple hsl = linear_rgba_to_okhsl(contrast);
  const Rgba grey = okhsl_to_linear_rgba(hsl[0], 0.0f, hsl[2], contrast.a);
  if (!(grey.a > 0.0f)) return 0;
  return color_bytes(grey.r / grey.a, grey.g / grey.a, grey.b / grey.a, grey.a);
}

model::PickedColor picked_from_opaque_rgb(float r, float g, float b) {
  return model::build_picked_color_from_rgba({r, g, b, 1.0f});
}

// Writes eight digits, with alpha last and the channels no longer premultiplied. (0.5, 0, 0, 0.5)
// becomes "#FF00007F".
std::string format_hex_color(const model::Color& c) {
  const ColorTriple rgb = shown_rgb(c);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "#";
  for (float v : {rgb[0], rgb[1], rgb[2], c.a}) {
    const std::uint32_t byte = byte_of(v);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// Takes six or eight digits after any number of '#' and returns a premultiplied colour.
// "#FF000080" gives alpha 128/255 = 0.502 and red 0.502.
std::optional<model::Color> parse_hex_color(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  // The preset 255 makes a six-digit colour opaque.
  std::array<int, 4> pairs{0, 0, 0, 255};
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    const auto pair = hex_pair(text[2 * i], text[2 * i + 1]);
    if (!pair) return std::nullopt;
    pairs[i] = *pair;
  }
  const float a = static_cast<float>(pairs[3]) / 255.0f;
  return model::Color{static_cast<float>(pairs[0]) / 255.0f * a, static_cast<float>(pairs[1]) / 255.0f * a,
                      static_cast<float>(pairs[2]) / 255.0f * a, a};
}

}  // namespace orvel
