#pragma once
// The theme widgets paint with: the application supplies the colours and spacing values,
// the toolkit relies on a few derived answers.
#include <cstdint>
#include <optional>
#include <utility>

namespace orvel {

// A colour of the theme: kind 1 with a grey index names a grey level (index 0 is the base
// surface colour).
struct ColorRef {
  std::uint8_t kind = 0;
  std::uint8_t index = 0;
  friend bool operator==(const ColorRef&, const ColorRef&) = default;
};

struct ShadedColor {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const ShadedColor&, const ShadedColor&) = default;
};

// (base, factor): base + factor × spacing / 256.
using SpacingRef = std::optional<std::pair<std::int32_t, std::int32_t>>;

class Theme {
 public:
  virtual ~Theme() = default;

  // The colour of a reference in a widget state (0 to 2).
  virtual ShadedColor shaded_color(ColorRef ref, std::uint8_t state) const = 0;
  // A packed colour (red in the lowest byte): the colour of centred text.
  virtual std::uint32_t color(ColorRef ref, std::uint8_t state) const = 0;
  // The two spacing lengths, 1/256 px.
  virtual std::int32_t base_spacing_length() const = 0;
  virtual std::int32_t stepped_spacing_length() const = 0;

  static constexpr ColorRef kBaseSurface{1, 0};
  static constexpr ColorRef kText{0, 0};  // text drawn centred in a node

  // Dark when the base surface colour sums below 384.
  bool is_dark() const;
  static std::uint8_t class_tier(std::uint8_t text_class);
  static std::uint8_t size_tier(std::uint8_t value);
  static std::uint8_t class_scale_index(std::uint8_t text_class);
  std::int32_t base_spacing(SpacingRef ref = std::nullopt) const;
  std::int32_t stepped_spacing(SpacingRef ref = std::nullopt) const;
};

}  // namespace orvel
