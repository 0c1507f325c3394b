/*
 * Checks the way from a font's raw tables to the numbers used for laying out text. A face is
 * loaded, one set of vertical metrics is chosen from its tables, and these are scaled by the font
 * size to an ascent and a line height in 1/256 pixel. Font sizes use the same 1/256 pixel unit, so
 * 12 * 256 means 12 pixels. The display scale enters only the physical scale, and bad sizes or
 * scales end the program instead of returning an error.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "text_fixtures.h"
#include "toolkit/font_set.h"

namespace orvel {
namespace {

using testing::ui_font;

TEST(FontSet, EmbeddedCollectionFaceZeroIsTheNotoCjkUiFace) {
  const auto bytes = embedded_font_collection();
  // Has to stop the test on failure, because the next check reads the first four bytes.
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(0, std::memcmp(bytes.data(), "ttcf", 4));
  const FontSet& font = *ui_font();
  EXPECT_EQ(font.units_per_em(), 1000);
  // With version 3 the typo-metrics flag is not honoured, as the selection test below shows.
  EXPECT_EQ(font.raw_metrics().os2_version, 3);
  EXPECT_EQ(font.metrics().ascender, 1160);
  EXPECT_EQ(font.metrics().descender, -288);
  EXPECT_EQ(font.metrics().line_gap, 0);
  EXPECT_LT(font.bounding_box().x_min, 0);
  EXPECT_GT(font.bounding_box().y_max, 1000);
  // Glyph 0 is the font's "missing glyph", so a nonzero index proves that the character is
  // covered.
  EXPECT_NE(font.glyph_for(U'日'), 0);
  EXPECT_NE(font.glyph_for(U'A'), 0);
}

TEST(FontSet, BrokenBytesAndMissingFacesAreErrors) {
  // Unparsable bytes and a face index past the end give the same error, so callers cannot tell
  // them apart by it. For empty input only the failure itself is fixed here.
  auto garbage = FontSet::from_bytes(std::vector<std::uint8_t>(64, 0x5A), 0);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), FontError::FaceMissing);
  auto past_end = FontSet::from_static(embedded_font_collection(), 99);
  ASSERT_FALSE(past_end);
  EXPECT_EQ(past_end.error(), FontError::FaceMissing);
  auto empty = FontSet::from_bytes({}, 0);
  EXPECT_FALSE(empty);
}

TEST(FontScale, InstalledFaceGivesItsAscentAndLineHeight) {
  struct Case {
    int px;
    std::int32_t ascent, line_height;
  };
  // Debian's face 0 has descender -288.
  for (const Case c : {Case{12, 3564, 4449}, Case{13, 3860, 4818}, Case{14, 4157, 5189},
                       Case{16, 4751, 5931}, Case{24, 7127, 8896}}) {
    // Ascent and descent are rounded to nearest separately and then added. At 13 pixels the ascent
    // is 1160 * 0.013 * 256 = 3860.48, giving 3860, and the descent is 958.46, giving 958; the sum
    // is 4818, while rounding the total of 4818.94 would give 4819.
    const FontScale fs = compute_font_scale(ui_font(), c.px * 256, 1.0f);
    EXPECT_EQ(fs.ascent, c.ascent) << c.px;
    EXPECT_EQ(fs.line_height, c.line_height) << c.px;
    EXPECT_FLOAT_EQ(fs.scale, c.px / 1000.0f);
  }
}

TEST(FontScale, MetricRuleWithAHheaDescenderOfMinus320) {
  const VerticalMetrics metrics{1160, -320, 0};
  struct Case {
    int px;
    std::int32_t ascent, line_height;
  };
  for (const Case c : {Case{12, 3564, 4547}, Case{13, 3860, 4925}, Case{14, 4157, 5304},
                       Case{16, 4751, 6062}, Case{24, 7127, 9093}}) {
    // Pixels per font unit for a face of 1000 units per em: 12 pixels give 0.012.
    const float scale = static_cast<float>(c.px * 256) / 256.0f / 1000.0f;
    const LineMetrics m = compute_line_metrics(scale, metrics);
    EXPECT_EQ(m.ascent, c.ascent) << c.px;
    EXPECT_EQ(m.line_height, c.line_height) << c.px;
  }
  // The descender's share alone: 320 * 0.012 * 256 = 983.04, rounded to 983.
  EXPECT_EQ(compute_line_metrics(0.012f, metrics).line_height - 3564, 983);
}

TEST(FontScale, VerticalMetricSelection) {
  struct Case {
    const char* what;
    RawFontMetrics raw;
    VerticalMetrics want;
  };
  // Arguments come in table order: three hhea values, the OS/2 version and selection flags, three
  // typo values, two win values. The win descent is given as a positive number and comes out
  // negated.
  auto raw = [](int ha, int hd, int hg, int version, int fs, int ta, int td, int tg, int wa, int wd) {
    RawFontMetrics r;
    r.hhea_ascender = ha;
    r.hhea_descender = hd;
    r.hhea_line_gap = hg;
    r.os2_present = true;
    r.os2_version = static_cast<std::uint16_t>(version);
    r.fs_selection = static_cast<std::uint16_t>(fs);
    r.typo_ascender = ta;
    r.typo_descender = td;
    r.typo_line_gap = tg;
    r.win_ascent = static_cast<std::uint32_t>(wa);
    r.win_descent = static_cast<std::uint32_t>(wd);
    return r;
  };
  // The typo values win outright only with both version 4 and the flag. Otherwise hhea is used,
  // and a zero ascender or descender is replaced on its own: the last row keeps 900 from hhea but
  // takes -300 from typo. A win fallback drops the typo gap of 50.
  const Case cases[] = {
      {"typo metrics flag on v4", raw(900, -200, 10, 4, 0x80, 800, -300, 50, 1000, 400), {800, -300, 50}},
      {"flag ignored before v4", raw(900, -200, 10, 3, 0x80, 800, -300, 50, 1000, 400), {900, -200, 10}},
      {"v4 without flag uses hhea", raw(900, -200, 10, 4, 0, 800, -300, 50, 1000, 400), {900, -200, 10}},
      {"zero hhea falls back to typo", raw(0, 0, 10, 3, 0, 800, -300, 50, 1000, 400), {800, -300, 50}},
      {"then to win, gap 0", raw(0, 0, 10, 3, 0, 0, 0, 50, 1000, 400), {1000, -400, 0}},
      {"half hhea takes typo gap", raw(900, 0, 10, 3, 0, 0, -300, 50, 1000, 400), {900, -300, 50}},
  };
  for (const Case& c : cases) {
    const VerticalMetrics m = select_vertical_metrics(c.raw);
    EXPECT_EQ(m.ascender, c.want.ascender) << c.what;
    EXPECT_EQ(m.descender, c.want.descender) << c.what;
    EXPECT_EQ(m.line_gap, c.want.line_gap) << c.what;
  }
}

TEST(FontScale, DisplayScaleOnlyChangesThePhysicalScale) {
  const FontScale a = compute_font_scale(ui_font(), 14 * 256, 1.0f);
  const FontScale b = compute_font_scale(ui_font(), 14 * 256, 2.0f);
  EXPECT_EQ(a.ascent, b.ascent);
  EXPECT_EQ(a.line_height, b.line_height);
  EXPECT_EQ(a.scale, b.scale);
  // Exact comparison is fine here, since doubling a float in this range loses nothing.
  EXPECT_EQ(b.physical_scale, 2.0f * a.physical_scale);
  EXPECT_EQ(a.font.get(), ui_font().get());
  // The smallest size and the smallest positive display scale are accepted.
  EXPECT_GT(compute_font_scale(ui_font(), 1, std::numeric_limits<float>::denorm_min()).scale, 0.0f);
}

TEST(FontScale, FontListTakesTheThemeSizesInItsOrderAndFollowsTheDisplayScale) {
  const std::uint8_t theme_sizes[4] = {12, 14, 16, 24};
  std::vector<FontScale> list = make_font_list(ui_font(), theme_sizes, 1.0f);
  // Theme entries 1, 2 and 0 are taken in that order, and the fourth size is left out. Code that
  // indexes the list depends on this order.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].font_size, 14 * 256);
  EXPECT_EQ(list[1].font_size, 16 * 256);
  EXPECT_EQ(list[2].font_size, 12 * 256);
  const FontScale kept = list[0];
  rescale_font_list(list, 2.0f);
  EXPECT_EQ(list[0].font_size, 14 * 256);
  EXPECT_EQ(list[0].display_scale, 2.0f);
  EXPECT_EQ(list[0].physical_scale, 2.0f * kept.physical_scale);
  EXPECT_EQ(kept.display_scale, 1.0f);  // copies made before keep their values
  // font_at points into the list itself, so the pointer lasts only as long as the vector's
  // storage. An index past the end gives null.
  EXPECT_EQ(font_at(list, 2), &list[2]);
  EXPECT_EQ(font_at(list, 3), nullptr);
}

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(FontScaleDeathTest, InvalidSizesAndScalesStopTheProgram) {
  EXPECT_DEATH(compute_font_scale(ui_font(), 0, 1.0f), "font size must be positive");
  EXPECT_DEATH(compute_font_scale(ui_font(), -256, 1.0f), "font size must be positive");
  // NaN compares false with everything, so a plain "s <= 0" test would let it through; negative
  // zero equals zero and must be refused too.
  for (float s : {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_DEATH(compute_font_scale(ui_font(), 3072, s), "display scale must be finite and positive");
  }
  // Each argument is valid alone, but their combination exceeds the float range, so the result
  // needs its own check.
  EXPECT_DEATH(compute_font_scale(ui_font(), std::numeric_limits<std::int32_t>::max(),
                                  std::numeric_limits<float>::max()),
               "physical font scale must be finite");
}

}  // namespace
}  // namespace orvel
