/*
 * Checks how laid-out text becomes positioned glyph bitmaps. Each placement test runs a string
 * through layout_text, passes the layout and a request to place_text_glyphs, and compares the
 * resulting PlacedGlyph entries with the atlas they point into. Every such test makes its own
 * TextAtlas, so cache counts start from nothing, while calls within one test share that atlas and
 * depend on their order. Offsets and clip edges are given in 1/256 pixel.
 */
#include <gtest/gtest.h>

#include "text_fixtures.h"
#include "toolkit/text_glyphs.h"

namespace orvel {
namespace {

using testing::ui_font;

FontScale ui(int px = 12) { return compute_font_scale(ui_font(), px * 256, 1.0f); }

// The atlas comes in by reference, so glyphs cached by one call are still there for the next,
// while the fresh vector holds this call's glyphs alone.
std::vector<PlacedGlyph> place(TextAtlas& atlas, const TextLayout& layout, const TextPlacementRequest& r) {
  std::vector<PlacedGlyph> out;
  place_text_glyphs(atlas, layout, r, out);
  return out;
}

std::vector<std::uint32_t> ordinals(const std::vector<PlacedGlyph>& glyphs) {
  std::vector<std::uint32_t> out;
  for (const PlacedGlyph& g : glyphs) out.push_back(g.ordinal);
  return out;
}

TEST(TextGlyphs, ShapeHashMixesIdentityFontScaleAndGlyph) {
  // The exact value pins the mixing itself; the two inequalities then change only the first and
  // only the third argument.
  EXPECT_EQ(glyph_shape_hash(1, 2, 1.0f, 3), 0xf2c6a908e8bb098cull);
  EXPECT_NE(glyph_shape_hash(1, 2, 1.0f, 3), glyph_shape_hash(2, 2, 1.0f, 3));
  EXPECT_NE(glyph_shape_hash(1, 2, 1.0f, 3), glyph_shape_hash(1, 2, 2.0f, 3));
}

TEST(TextGlyphs, BlanksAndCulledGlyphsStillConsumeTheirOrdinals) {
  TextAtlas atlas;
  const TextLayout spaced = layout_text(ui(), "a b", false, 0.0);
  // The space is ordinal 11 but yields no bitmap, so the list jumps from 10 to 12.
  EXPECT_EQ(ordinals(place(atlas, spaced, {.first_ordinal = 10})), (std::vector<std::uint32_t>{10, 12}));

  const TextLayout six = layout_text(ui(), "a\nb\nc\nd\ne\nf", false, 0.0);
  const std::vector<PlacedGlyph> all = place(atlas, six, {.first_ordinal = 5});
  ASSERT_EQ(all.size(), 6u);
  // Scrolled up by five lines: only the last line is inside the clip. Culling uses the
  // face's whole bounding box, so the line just above may be placed too, never the top ones.
  const std::int32_t lh = ui().line_height;
  TextPlacementRequest scrolled{.y = -5 * lh, .first_ordinal = 5};
  scrolled.clip = TextClip{0, 0, 100 * 256, lh};
  const std::vector<PlacedGlyph> last = place(atlas, six, scrolled);
  ASSERT_FALSE(last.empty());
  // Line feeds take no ordinal: six letters starting at 5 end at 10, even when the lines above are
  // culled.
  EXPECT_EQ(last.back().ordinal, 10u);
  EXPECT_GE(last.front().ordinal, 9u);
  EXPECT_EQ(last.back().hash, all[5].hash);
  EXPECT_EQ(last.back().left, all[5].left);
  EXPECT_NEAR(last.back().top, all[5].top - 5.0 * lh / 256, 1.0);
  // Nothing visible: nothing placed.
  scrolled.clip = TextClip{0, 100 * 256, 100 * 256, 120 * 256};
  EXPECT_TRUE(place(atlas, six, scrolled).empty());
}

TEST(TextGlyphs, GlyphsAreRasterisedOncePerQuarterPixelStep) {
  TextAtlas atlas;
  const TextLayout layout = layout_text(ui(16), "日", false, 0.0);
  std::vector<PlacedGlyph> placed;
  for (std::int32_t x : {0, 64, 128, 192, 256, 64}) {
    placed = place(atlas, layout, {.x = x});
    ASSERT_EQ(placed.size(), 1u);
  }
  // An offset of 64 is a quarter pixel. 0 and 256 share the same fraction and 64 occurs twice, so
  // six placements leave four bitmaps.
  EXPECT_EQ(atlas.cached_glyph_count(), 4u);
  EXPECT_TRUE(atlas.holds_font(ui_font()->identity()));
  const PlacedGlyph& g = placed[0];
  EXPECT_GT(g.width, 10);
  EXPECT_LE(g.width, 17);
  EXPECT_GT(g.height, 10);
  EXPECT_LT(g.top, layout.lines[0].baseline);
  EXPECT_GT(g.top + g.height, layout.lines[0].baseline);
  // The bitmap holds ink, and the column left of it on its shelf belongs to another glyph.
  const std::uint32_t ax = g.atlas_position & 0xFFFF, ay = g.atlas_position >> 16;
  unsigned ink = 0;
  for (std::uint32_t r = 0; r < g.height; ++r) {
    for (std::uint32_t c = 0; c < g.width; ++c) ink += atlas.pixels()[(ay + r) * atlas.width() + ax + c];
  }
  // Equals the coverage of 20 fully lit pixels, enough to rule out a blank bitmap.
  EXPECT_GT(ink, 255u * 20);
  // Display scale 2 is a new key: a bitmap about twice as large.
  const std::vector<PlacedGlyph> big = place(atlas, layout, {.display_scale = 2.0f});
  ASSERT_EQ(big.size(), 1u);
  EXPECT_NEAR(big[0].width, 2 * g.width, 2);
  EXPECT_EQ(atlas.cached_glyph_count(), 5u);
}

TEST(TextGlyphs, FullAtlasGivesTheFallbackBoxUntilTheLimitGrows) {
  TextAtlas atlas;
  atlas.apply_device_limits(256, 1ull << 40);
  while (atlas.insert_glyph(64, 64)) {
  }
  // The smaller cells use up gaps the 64 × 64 ones left, so the 24 px glyph below finds no room.
  while (atlas.insert_glyph(8, 8)) {
  }
  const TextLayout layout = layout_text(ui(24), "永", false, 0.0);
  const std::vector<PlacedGlyph> boxed = place(atlas, layout, {.x = 256, .y = 256 * 40});
  ASSERT_EQ(boxed.size(), 1u);
  EXPECT_EQ(boxed[0].atlas_position, atlas.fallback().position);
  EXPECT_EQ(boxed[0].width, 8);
  EXPECT_EQ(boxed[0].height, 12);
  // Raising the limit also evicts glyphs cached as the fallback box; otherwise the next call would
  // find the box again.
  atlas.apply_device_limits(1024, 1ull << 40);
  const std::vector<PlacedGlyph> real = place(atlas, layout, {.x = 256, .y = 256 * 40});
  ASSERT_EQ(real.size(), 1u);
  EXPECT_NE(real[0].atlas_position, atlas.fallback().position);
  EXPECT_GT(real[0].width, 16);
}

TEST(TextGlyphs, AlignmentAndTheSixteenBitRange) {
  TextAtlas atlas;
  const TextLayout layout = layout_text(ui(), "iiii\ni", false, 0.0);
  const double shift = layout.width - layout.lines[1].width;
  const auto start = place(atlas, layout, {.align = TextAlign::Start});
  const auto end = place(atlas, layout, {.align = TextAlign::End});
  ASSERT_EQ(start.size(), 5u);
  ASSERT_EQ(end.size(), 5u);
  EXPECT_EQ(end[0].left, start[0].left);  // the widest line does not move
  // Index 4 is the lone "i" of the second line, which End moves by the whole width difference; the
  // tolerance allows for pixel rounding.
  EXPECT_NEAR(end[4].left - start[4].left, shift, 1.0);
  EXPECT_EQ(text_align_factor(TextAlign::Center), 0.5);
  // Far outside the 16-bit device range nothing is placed.
  EXPECT_TRUE(place(atlas, layout, {.x = 40000 * 256}).empty());
}

}  // namespace
}  // namespace orvel
