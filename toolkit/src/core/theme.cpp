/*
 * Turns a compact record of grey levels, an accent colour and a few lengths into concrete colours,
 * box styles and sizes. Colours hold red in the lowest byte and alpha in the highest; lengths are
 * in units of 1/256. A widget state shifts fills and accents by up to two steps, lighter on dark
 * colours and darker on light ones. ThemeSet::current chooses the dark or light theme, writes the
 * spacing setting into its record and replaces the theme only if the record changed.
 */
#include "toolkit/theme.h"

#include <algorithm>

namespace orvel {
namespace {

// For example, pack(20, 100, 200, 255) is 0xFFC86414.
constexpr std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}
constexpr std::uint32_t grey(std::uint32_t g) { return pack(g, g, g, 255); }
constexpr std::uint32_t channel(std::uint32_t c, int i) { return (c >> (8 * i)) & 0xFF; }

// A level moved by d toward the middle: up when dark, down when light.
std::uint8_t shade(std::uint8_t level, int d) {
  const int g = level < 128 ? level + d : level - d;
  return static_cast<std::uint8_t>(std::clamp(g, 0, 255));
}

// States above 2 look the same as state 2.
int state_step(std::uint8_t state) { return std::min<int>(state, 2); }

// Red, green and blue moved by d: up (capped) on dark colours, down (floored) on light ones.
std::uint32_t move_rgb(std::uint32_t c, int d) {
  // 384 is three channels at 128. The accent 20, 100, 200 sums to 320 and counts as dark, so d =
  // 10 gives 30, 110, 210. Alpha is kept.
  const int sum = static_cast<int>(channel(c, 0) + channel(c, 1) + channel(c, 2));
  const int signed_d = sum < 384 ? d : -d;
  std::uint32_t out = c & 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    const int v = std::clamp(static_cast<int>(channel(c, i)) + signed_d, 0, 255);
    out |= static_cast<std::uint32_t>(v) << (8 * i);
  }
  return out;
}

constexpr std::int32_t px(int v) { return v * 256; }

}  // namespace

// Judged by the background fill, not by the chosen variant: level 20 sums to 60 and level 240 to
// 720.
bool Theme::is_dark() const {
  const std::uint32_t fill = box_style(BoxStyleRef::background(0), 0).fill;
  return channel(fill, 0) + channel(fill, 1) + channel(fill, 2) < 384;
}

std::optional<BoxStyle> Theme::outline_style(OutlineStyle style) const {
  const auto v = static_cast<std::uint8_t>(style);
  if (v == 0) return std::nullopt;
  BoxStyle box;
  box.corner_radius = record_.corner_radius;
  switch (v) {
    case 1:
      box.stroke = record_.accent;
      box.stroke_width = px(2);
      break;
    case 2: {
      // Takes 15 percent of each channel, alpha included: 20, 100, 200, 255 become 3, 15, 30, 38.
      std::uint32_t tint = 0;
      for (int i = 0; i < 4; ++i) tint |= std::min<std::uint32_t>(channel(record_.accent, i) * 15 / 100, 255) << (8 * i);
      box.fill = tint;
      box.stroke = record_.accent;
      box.stroke_width = px(2);
      break;
    }
    case 3:
      box.fill = grey(shade(record_.surfaces[0], 20));
      break;
    case 4:
      box.stroke = pack(20, 100, 200, 255);
      box.stroke_width = px(4);
      break;
    case 5:
      box.stroke = pack(255, 180, 100, 255);
      box.stroke_width = px(4);
      break;
    default:
      box.stroke = pack(255, 100, 100, 255);
      box.stroke_width = px(4);
      break;
  }
  return box;
}

BoxStyle Theme::box_style(BoxStyleRef ref, std::uint8_t state) const {
  const int s = state_step(state);
  const std::uint8_t i = std::min<std::uint8_t>(ref.index, 3);
  BoxStyle box;
  switch (ref.kind) {
    case BoxStyleRef::Overlay: {
      // In state 0 an overlay draws nothing. 0xB2 is 178, about 0.7 of 255, so the grey is scaled
      // by the same share as the alpha: surface level 40 gives 28.
      if (s == 0) return box;
      const std::uint32_t level = record_.surfaces[s == 1 ? 0 : 2];
      const std::uint32_t g = std::min<std::uint32_t>(level * 7 / 10, 255);
      box.fill = pack(g, g, g, 0xB2);
      box.corner_radius = record_.corner_radius;
      return box;
    }
    case BoxStyleRef::Background:
      box.fill = grey(shade(record_.backgrounds[i], 10 * s));
      box.corner_radius = record_.corner_radius;
      if (i == 0) {
        // The extra radius follows the spacing setting. The stroke is shaded from the base level,
        // so unlike the fill it does not change with the state.
        box.corner_radius += record_.spacing_unit;
        box.stroke = grey(shade(record_.backgrounds[0], 12));
        box.stroke_width = px(1);
        box.shape_param_a = px(15);
        box.shape_param_b = px(4);
      } else if (i == 2) {
        box.stroke = grey(shade(record_.backgrounds[2], 12));
        box.stroke_width = px(1);
      }
      return box;
    case BoxStyleRef::PanelBox:
      // Only the stroke differs from background 0. It is derived from the fill, so it does follow
      // the state: fill 20 gives 52 and fill 240 gives 208.
      box = box_style(BoxStyleRef::background(0), state);
      box.stroke = move_rgb(box.fill, 32);
      box.stroke_width = px(1);
      return box;
    case BoxStyleRef::Surface:
      box.fill = grey(shade(record_.surfaces[i], 10 * s));
      box.corner_radius = record_.corner_radius;
      return box;
    case BoxStyleRef::Outline:
      // Style 0 has no outline and becomes a default box.
      return outline_style(static_cast<OutlineStyle>(ref.index)).value_or(BoxStyle{});
    default:
      return ref.literal;
  }
}

std::uint32_t Theme::color(ColorRef ref, std::uint8_t state) const {
  const int s = state_step(state);
  const std::uint8_t p = ref.payload[0];
  switch (ref.kind) {
    case ColorRef::Surface:
      return grey(shade(record_.surfaces[0], 10 * s));
    case ColorRef::Accent:
      return s == 0 ? record_.accent : move_rgb(record_.accent, 10 * s);
    case ColorRef::Text:
      return grey(record_.texts[std::min<std::uint8_t>(p, 3)]);
    case ColorRef::TextRole: {
      // Roles 0 and 1 share text level 1, role 2 takes level 0 and role 3 level 2; larger roles
      // count as 3.
      static constexpr std::uint8_t kRoleLevel[4] = {1, 1, 0, 2};
      return grey(record_.texts[kRoleLevel[std::min<std::uint8_t>(p, 3)]]);
    }
    case ColorRef::Outline: {
      const auto box = outline_style(static_cast<OutlineStyle>(p));
      return box ? box->stroke : grey(200);
    }
    default:
      return pack(ref.payload[0], ref.payload[1], ref.payload[2], ref.payload[3]);
  }
}

std::int32_t Theme::gap(std::uint8_t index) const {
  return px(record_.spacings[std::min<std::uint8_t>(index, 3)]);
}

std::uint8_t Theme::text_style_a(std::uint8_t text_style) {
  static constexpr std::uint8_t kTable[4] = {0, 0, 1, 1};
  return text_style < 4 ? kTable[text_style] : 1;
}

std::uint8_t Theme::text_font(std::uint8_t text_style) {
  static constexpr std::uint8_t kTable[4] = {2, 0, 0, 1};
  // Out-of-range styles wrap round here, so 5 reads entry 1, whereas text_style_a and icon_font
  // answer 1 for them.
  return kTable[text_style % 4];
}

std::uint8_t Theme::icon_font(std::uint8_t icon_style) {
  static constexpr std::uint8_t kTable[4] = {0, 1, 2, 2};
  return icon_style < 4 ? kTable[icon_style] : 1;
}

std::int32_t Theme::padding(std::uint8_t, const std::optional<SizeRef>& ref) const {
  return resolve_size(ref, record_.spacing_unit);
}

// Scales with padding_unit where padding and spacing use spacing_unit, so the two can differ under
// one setting.
std::int32_t Theme::button_padding(std::uint8_t, const std::optional<SizeRef>& ref) const {
  return resolve_size(ref, record_.padding_unit);
}

std::int32_t Theme::spacing(const std::optional<SizeRef>& ref) const {
  return resolve_size(ref, record_.spacing_unit);
}

ThemeRecord dark_theme_record() {
  return {pack(20, 100, 200, 255), {20, 25, 30, 35}, {40, 50, 75, 90}, {200, 150, 220, 220},
          {12, 14, 16, 24},        px(5),            px(5),            px(3)};
}

// The accent and lengths equal those of the dark record; only the grey levels differ.
ThemeRecord light_theme_record() {
  return {pack(20, 100, 200, 255), {240, 230, 230, 240}, {210, 205, 190, 220}, {40, 60, 20, 20},
          {12, 14, 16, 24},        px(5),                px(5),                px(3)};
}

// Setting 0 gives spacing 4 and padding 2, setting 1 gives 6 and 6, and 2 or more gives 6 and 10,
// each times 256. The units already in the record are overwritten.
void write_theme_units(ThemeRecord& record, std::uint8_t spacing_setting) {
  const int s = std::min<int>(spacing_setting, 2);
  record.spacing_unit = px(s == 0 ? 4 : 6);
  record.padding_unit = px(2 + 4 * s);
}

std::shared_ptr<const Theme> ThemeSet::current(std::uint8_t variant, bool system_dark,
                                               std::uint8_t spacing_setting) {
  // Variant 0 is dark, 1 is light, and any other value follows the system.
  const bool dark = variant == 0 || (variant != 1 && system_dark);
  std::shared_ptr<const Theme>& slot = dark ? dark_ : light_;
  ThemeRecord record = slot->record();
  write_theme_units(record, spacing_setting);
  // A changed record makes a new Theme instead of editing the old one, so holders of the earlier
  // pointer keep theirs unchanged. With an equal record the same pointer is returned again.
  if (!(record == slot->record())) slot = std::make_shared<Theme>(record);
  return slot;
}

}  // namespace orvel
