#pragma once

#include <array>
#include <cstdint>
#include <tuple>

#include "core/model/tracked_value.h"
#include "record/fixed_arrays.h"
#include "record/schema.h"

namespace orvel::model {

// Position in a list of the model (layer, texture set, surface, domain, channel).
using Index = std::uint64_t;

inline constexpr Mat3f kIdentity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
inline constexpr Mat4f kIdentity4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Linear RGB with premultiplied alpha.
struct Color {
  static constexpr std::string_view record_name = "Color";
  float r = 0, g = 0, b = 0, a = 0;

  static constexpr auto fields() {
    return std::tuple{field("r", &Color::r), field("g", &Color::g), field("b", &Color::b),
                      field("a", &Color::a)};
  }
  friend bool operator==(const Color&, const Color&) = default;
};

struct U8Color {
  static constexpr std::string_view record_name = "U8Color";
  std::uint8_t r = 0, g = 0, b = 0, a = 0;

  static constexpr auto fields() {
    return std::tuple{field("r", &U8Color::r), field("g", &U8Color::g), field("b", &U8Color::b),
                      field("a", &U8Color::a)};
  }
  friend bool operator==(const U8Color&, const U8Color&) = default;
};

// A colour with the hue/saturation coordinates it was last picked with (hues in turns;
// hsl holds Okhsl).
struct PickedColor {
  static constexpr std::string_view record_name = "PickedColor";
  Color rgba;
  Vec3f hsv{};
  Vec3f hsl{};

  static constexpr auto fields() {
    return std::tuple{field("rgba", &PickedColor::rgba),
                      field("hsv", &PickedColor::hsv).expect("a tuple of size 3"),
                      field("hsl", &PickedColor::hsl).expect("a tuple of size 3")};
  }
  friend bool operator==(const PickedColor&, const PickedColor&) = default;
};

// A domain's two paint colours; each carries its own id (written bare, without it).
struct PaintColor {
  static constexpr std::string_view record_name = "PaintColor";
  TrackedValue<PickedColor> primary;
  TrackedValue<PickedColor> secondary;

  PaintColor() = default;
  explicit PaintColor(DeferIds) : primary(DeferIds{}), secondary(DeferIds{}) {}

  static constexpr auto fields() {
    return std::tuple{field("primary", &PaintColor::primary),
                      field("secondary", &PaintColor::secondary)};
  }
  friend bool operator==(const PaintColor&, const PaintColor&) = default;
};

}  // namespace orvel::model
