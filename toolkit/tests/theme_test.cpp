/*
 * Checks how Theme turns a record of grey levels, an accent and units into final colours, box
 * styles and lengths. A test takes a dark or light ThemeRecord, may change a field, builds a Theme
 * from it and asks for a colour or style by reference and interaction state, where 0 is rest, 1
 * hovered and 2 pressed. Lengths are in 1/256 px. The last test goes through ThemeSet, which picks
 * the variant and hands out shared Theme instances.
 */
#include "toolkit/theme.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Red sits in the lowest byte and alpha in the highest, so rgba(1, 2, 3, 4) is 0x04030201.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}
constexpr std::int32_t px(int v) { return v * 256; }

Theme with(auto edit) {
  ThemeRecord record = dark_theme_record();
  edit(record);
  return Theme(record);
}

TEST(Theme, AccentMovesAwayFromItsBrightnessWhenHoveredOrPressed) {
  const Theme bright = with([](ThemeRecord& r) { r.accent = rgba(250, 200, 10); });
  EXPECT_EQ(bright.color(ColorRef::accent(), 0), rgba(250, 200, 10));
  // Pressed moves each channel by 20, down because this accent counts as bright: 250 to 230, 200
  // to 180, and 10 stops at 0 instead of wrapping.
  EXPECT_EQ(bright.color(ColorRef::accent(), 2), rgba(230, 180, 0));
  // Hover moves by 10, up for this darker accent; 250 + 10 would be 260, so red stops at 255. An
  // alpha of 77 rather than 255 shows whether shading touches it.
  const Theme dim = with([](ThemeRecord& r) { r.accent = rgba(250, 20, 10, 77); });
  EXPECT_EQ(dim.color(ColorRef::accent(), 1), rgba(255, 30, 20, 77));  // capped, alpha kept
}

TEST(Theme, ShadingMovesTowardTheMiddle) {
  const struct {
    std::uint8_t level;
    std::uint8_t state;
    std::uint8_t expected;
  } cases[] = {{200, 1, 190}, {40, 1, 50}, {200, 2, 180}, {40, 0, 40}, {127, 2, 147}, {128, 2, 108}};
  // The step is 10 for hover and 20 for pressed, and the direction flips between 127 and 128: 127
  // rises to 147 while 128 falls to 108. Colour and box fill must shade alike.
  for (const auto& c : cases) {
    const Theme theme = with([&](ThemeRecord& r) { r.surfaces[0] = c.level; });
    EXPECT_EQ(theme.color(ColorRef::surface(), c.state), rgba(c.expected, c.expected, c.expected))
        << int{c.level} << " in state " << int{c.state};
    EXPECT_EQ(theme.box_style(BoxStyleRef::surface(0), c.state).fill,
              rgba(c.expected, c.expected, c.expected));
  }
}

TEST(Theme, OverlayDrawsOnlyWhenHoveredOrPressed) {
  // Distinct levels show which surface is used: hover takes entry 0, pressed entry 2. Both come
  // out at 70 percent with the colour premultiplied by the alpha: 100 becomes 70, 50 becomes 35,
  // and 255 becomes 178.
  const Theme theme = with([](ThemeRecord& r) { r.surfaces = {100, 0, 50, 0}; });
  EXPECT_EQ(theme.box_style(BoxStyleRef::overlay(), 0), BoxStyle{});
  EXPECT_EQ(theme.box_style(BoxStyleRef::overlay(), 1).fill, rgba(70, 70, 70, 178));
  EXPECT_EQ(theme.box_style(BoxStyleRef::overlay(), 1).corner_radius, px(5));
  EXPECT_EQ(theme.box_style(BoxStyleRef::overlay(), 2).fill, rgba(35, 35, 35, 178));
}

TEST(Theme, BackgroundZeroCarriesOutlineRadiusAndShapeParameters) {
  const Theme dark(dark_theme_record());
  const BoxStyle b0 = dark.box_style(BoxStyleRef::background(0), 0);
  EXPECT_EQ(b0, (BoxStyle{rgba(20, 20, 20), rgba(32, 32, 32), px(10), px(1), px(15), px(4)}));
  const Theme light(light_theme_record());
  EXPECT_EQ(light.box_style(BoxStyleRef::background(0), 1).stroke, rgba(228, 228, 228));  // unshaded by state
  EXPECT_EQ(light.box_style(BoxStyleRef::background(0), 1).fill, rgba(230, 230, 230));
  EXPECT_EQ(dark.box_style(BoxStyleRef::background(1), 0), (BoxStyle{rgba(25, 25, 25), 0, px(5), 0, 0, 0}));
  EXPECT_EQ(dark.box_style(BoxStyleRef::background(2), 0).stroke, rgba(42, 42, 42));
  EXPECT_EQ(dark.box_style(BoxStyleRef::background(9), 0).fill, rgba(35, 35, 35));  // index capped
  const BoxStyle panel = dark.box_style(BoxStyleRef::panel_box(), 0);
  EXPECT_EQ(panel.stroke, rgba(52, 52, 52));
  EXPECT_EQ(panel.stroke_width, px(1));
  EXPECT_EQ(panel.shape_param_a, px(15));
}

TEST(Theme, OutlineStyles) {
  const Theme theme(dark_theme_record());
  const std::uint32_t accent = rgba(20, 100, 200);
  EXPECT_EQ(theme.outline_style(OutlineStyle::None), std::nullopt);
  EXPECT_EQ(theme.outline_style(OutlineStyle::AccentOutline), (BoxStyle{0, accent, px(5), px(2), 0, 0}));
  // The tint is the accent premultiplied at 15 percent: 20, 100, 200 become 3, 15, 30, and 255
  // becomes 38 after truncation.
  EXPECT_EQ(theme.outline_style(OutlineStyle::AccentTint)->fill, rgba(3, 15, 30, 38));
  EXPECT_EQ(theme.outline_style(OutlineStyle::NeutralFill), (BoxStyle{rgba(60, 60, 60), 0, px(5), 0, 0, 0}));
  EXPECT_EQ(theme.outline_style(OutlineStyle::Blue)->stroke, rgba(20, 100, 200));
  EXPECT_EQ(theme.outline_style(OutlineStyle::Orange)->stroke, rgba(255, 180, 100));
  EXPECT_EQ(theme.outline_style(static_cast<OutlineStyle>(9))->stroke, rgba(255, 100, 100));
  EXPECT_EQ(theme.outline_style(static_cast<OutlineStyle>(9))->stroke_width, px(4));
  EXPECT_EQ(theme.color(ColorRef::outline(OutlineStyle::None), 0), rgba(200, 200, 200));
  EXPECT_EQ(theme.color(ColorRef::outline(OutlineStyle::AccentTint), 0), accent);
  EXPECT_EQ(theme.box_style(BoxStyleRef::outline(OutlineStyle::None), 1), BoxStyle{});
}

TEST(Theme, TextColoursAndLiterals) {
  const Theme theme(dark_theme_record());  // texts 200, 150, 220, 220
  EXPECT_EQ(theme.color(ColorRef::text(1), 2), rgba(150, 150, 150));
  EXPECT_EQ(theme.color(ColorRef::text(7), 0), rgba(220, 220, 220));
  // Roles do not index the text levels directly: role 0 reads level 1 (150) and role 2 reads level
  // 0 (200).
  EXPECT_EQ(theme.color(ColorRef::text_role(0), 0), rgba(150, 150, 150));
  EXPECT_EQ(theme.color(ColorRef::text_role(2), 0), rgba(200, 200, 200));
  EXPECT_EQ(theme.color(ColorRef::text_role(3), 0), rgba(220, 220, 220));
  EXPECT_EQ(theme.color(ColorRef::rgba(0x7F123456u), 1), 0x7F123456u);
  EXPECT_EQ(theme.color({9, {1, 2, 3, 4}}, 0), 0x04030201u);
  const BoxStyle literal{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(theme.box_style(BoxStyleRef::of(literal), 2), literal);
}

TEST(Theme, IsDarkFollowsBackgroundLevelZero) {
  EXPECT_TRUE(Theme(dark_theme_record()).is_dark());
  EXPECT_FALSE(Theme(light_theme_record()).is_dark());
  EXPECT_TRUE(with([](ThemeRecord& r) { r.backgrounds[0] = 127; }).is_dark());
  EXPECT_FALSE(with([](ThemeRecord& r) { r.backgrounds[0] = 128; }).is_dark());
}

TEST(Theme, TablesGapsAndUnits) {
  EXPECT_EQ(Theme::text_style_a(2), 1);
  EXPECT_EQ(Theme::text_style_a(9), 1);
  EXPECT_EQ(Theme::text_font(0), 2);
  EXPECT_EQ(Theme::text_font(7), 1);  // modulo 4
  EXPECT_EQ(Theme::icon_font(3), 2);
  EXPECT_EQ(Theme::icon_font(4), 1);
  const Theme theme(dark_theme_record());
  EXPECT_EQ(theme.gap(3), px(24));
  EXPECT_EQ(theme.spacing(), px(5));
  // The second part of a SizeRef is a multiple of the unit in 1/256, so 0x180 is 1.5: 256 + 1280 *
  // 3 / 2 = 2176.
  EXPECT_EQ(theme.padding(0, SizeRef{px(1), 0x180}), px(1) + px(5) * 3 / 2);
  EXPECT_EQ(theme.button_padding(7), px(3));

  const struct {
    std::uint8_t setting;
    int spacing_px, padding_px;
  } units[] = {{0, 4, 2}, {1, 6, 6}, {2, 6, 10}};
  for (const auto& u : units) {
    ThemeRecord record = light_theme_record();
    write_theme_units(record, u.setting);
    EXPECT_EQ(record.spacing_unit, px(u.spacing_px));
    EXPECT_EQ(record.padding_unit, px(u.padding_px));
  }
}

TEST(Theme, ThemeSetChoosesByVariantAndNeverChangesAnInstanceHandedOut) {
  ThemeSet themes;
  const auto dark = themes.current(0, false, 0);
  EXPECT_TRUE(dark->is_dark());
  EXPECT_EQ(dark->record().spacing_unit, px(4));
  // Variant 1 is light even with the flag set; the flag matters for variant 2, where true means
  // dark.
  EXPECT_FALSE(themes.current(1, true, 0)->is_dark());
  EXPECT_TRUE(themes.current(2, true, 0)->is_dark());
  EXPECT_FALSE(themes.current(2, false, 0)->is_dark());
  EXPECT_EQ(themes.current(0, false, 0), dark);  // same units: same instance
  // Other units must give a new Theme, since the holder of the earlier pointer still reads 2 px
  // padding from it.
  const auto spacious = themes.current(0, false, 2);
  EXPECT_EQ(spacious->record().padding_unit, px(10));
  EXPECT_EQ(dark->record().padding_unit, px(2));
}

}  // namespace
}  // namespace orvel
