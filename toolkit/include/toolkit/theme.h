#pragma once
// The theme widgets paint with. Widgets hold small references (accent, background level 2,
// one padding unit) and resolve them here in a paint state: 0 at rest, 1 hovered, 2 pressed.
// Colours are packed RGBA with red in the lowest byte; lengths are 1/256 px.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "toolkit/layout.h"

namespace orvel {

// The record behind a theme instance. A grey level g is the opaque colour (g, g, g, 255);
// below 128 it counts as dark.
struct ThemeRecord {
  std::uint32_t accent = 0;
  std::array<std::uint8_t, 4> backgrounds{};
  std::array<std::uint8_t, 4> surfaces{};
  std::array<std::uint8_t, 4> texts{};
  std::array<std::uint8_t, 4> spacings{};  // whole px; also the four text sizes
  std::int32_t corner_radius = 0;
  std::int32_t spacing_unit = 0;  // paddings of panels, gaps, separators
  std::int32_t padding_unit = 0;  // paddings of buttons and fields
  friend bool operator==(const ThemeRecord&, const ThemeRecord&) = default;
};

// What the painter draws for a box. A transparent fill draws no fill, a zero stroke width
// no outline.
struct BoxStyle {
  std::uint32_t fill = 0;
  std::uint32_t stroke = 0;
  std::int32_t corner_radius = 0;
  std::int32_t stroke_width = 0;
  std::int32_t shape_param_a = 0;
  std::int32_t shape_param_b = 0;
  friend bool operator==(const BoxStyle&, const BoxStyle&) = default;
};

enum class OutlineStyle : std::uint8_t {
  None = 0,
  AccentOutline = 1,
  AccentTint = 2,
  NeutralFill = 3,
  Blue = 4,
  Orange = 5,
  Red = 6,  // and every value above
};

// A colour of the theme: a kind and four payload bytes.
struct ColorRef {
  enum Kind : std::uint8_t { Surface = 0, Accent = 1, Text = 2, TextRole = 3, Outline = 4, Rgba = 5 };
  std::uint8_t kind = Surface;
  std::array<std::uint8_t, 4> payload{};

  static constexpr ColorRef surface() { return {Surface, {}}; }
  static constexpr ColorRef accent() { return {Accent, {}}; }
  static constexpr ColorRef text(std::uint8_t index) { return {Text, {index, 0, 0, 0}}; }
  static constexpr ColorRef text_role(std::uint8_t role) { return {TextRole, {role, 0, 0, 0}}; }
  static constexpr ColorRef outline(OutlineStyle style) {
    return {Outline, {static_cast<std::uint8_t>(style), 0, 0, 0}};
  }
  static constexpr ColorRef rgba(std::uint32_t c) {
    return {Rgba,
            {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
             static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24)}};
  }
  friend bool operator==(const ColorRef&, const ColorRef&) = default;
};

// A box style of the theme: a kind, an index and, for the literal kind, the whole style.
struct BoxStyleRef {
  enum Kind : std::uint8_t { Overlay = 0, Background = 1, PanelBox = 2, Surface = 3, Outline = 4, Literal = 5 };
  std::uint8_t kind = Overlay;
  std::uint8_t index = 0;
  BoxStyle literal;

  static constexpr BoxStyleRef overlay() { return {Overlay, 0, {}}; }
  static constexpr BoxStyleRef background(std::uint8_t i) { return {Background, i, {}}; }
  static constexpr BoxStyleRef panel_box() { return {PanelBox, 0, {}}; }
  static constexpr BoxStyleRef surface(std::uint8_t i) { return {Surface, i, {}}; }
  static constexpr BoxStyleRef outline(OutlineStyle style) {
    return {Outline, static_cast<std::uint8_t>(style), {}};
  }
  static constexpr BoxStyleRef of(const BoxStyle& style) { return {Literal, 0, style}; }
  friend bool operator==(const BoxStyleRef&, const BoxStyleRef&) = default;
};

// A theme instance: the application's record and the answers derived from it. Resolution
// is deterministic and reads only the record. States other than 0, 1 and 2 act as 2.
class Theme {
 public:
  explicit Theme(const ThemeRecord& record) : record_(record) {}
  virtual ~Theme() = default;

  const ThemeRecord& record() const { return record_; }

  // True when Background(0) at rest sums below 384.
  bool is_dark() const;
  BoxStyle box_style(BoxStyleRef ref, std::uint8_t state) const;
  std::optional<BoxStyle> outline_style(OutlineStyle style) const;
  std::uint32_t color(ColorRef ref, std::uint8_t state) const;
  // spacings[index] in 1/256 px (index above 3 reads 3).
  std::int32_t gap(std::uint8_t index) const;
  static std::uint8_t text_style_a(std::uint8_t text_style);
  static std::uint8_t text_font(std::uint8_t text_style);
  static std::uint8_t icon_font(std::uint8_t icon_style);
  // Paddings of panels and gaps resolve against `spacing_unit`, paddings of buttons and
  // fields against `padding_unit`; an absent reference is the unit itself. The leading
  // integer of the two paddings is ignored.
  std::int32_t padding(std::uint8_t, const std::optional<SizeRef>& ref = std::nullopt) const;
  std::int32_t button_padding(std::uint8_t, const std::optional<SizeRef>& ref = std::nullopt) const;
  std::int32_t spacing(const std::optional<SizeRef>& ref = std::nullopt) const;

 private:
  ThemeRecord record_;
};

// The application's two records, with spacing 5 px and padding 3 px until the spacing
// setting writes its units.
ThemeRecord dark_theme_record();
ThemeRecord light_theme_record();

// Writes the units of the spacing setting (0 Compact, 1 Default, 2 Spacious; above 2 acts
// as 2): spacing 4, 6, 6 px and padding 2, 6, 10 px.
void write_theme_units(ThemeRecord& record, std::uint8_t spacing_setting);

// The application's dark and light instances and the choice between them that
// `AppDelegate::current_theme` hands out.
class ThemeSet {
 public:
  // variant: 0 Dark, 1 Light, 2 System (dark exactly when `system_dark`). An instance
  // already handed out is never changed: new units give a new instance.
  std::shared_ptr<const Theme> current(std::uint8_t variant, bool system_dark,
                                       std::uint8_t spacing_setting);

 private:
  std::shared_ptr<const Theme> dark_ = std::make_shared<Theme>(dark_theme_record());
  std::shared_ptr<const Theme> light_ = std::make_shared<Theme>(light_theme_record());
};

}  // namespace orvel
