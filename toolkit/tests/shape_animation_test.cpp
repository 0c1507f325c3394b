/*
 * Feeds hand-made frames to a ShapeAnimation and checks what it shows. An update takes a frame and
 * two flags: whether its shapes are matched with those on display, and whether the differences are
 * animated. Animated differences become tracks, which advance() moves on by the time passed in, so
 * no clock is involved. The current state lands in output, while the dirty ranges and the flags on
 * the clip banks record what an upload has to send.
 */
#include <gtest/gtest.h>

#include "toolkit/shape_animation.h"

namespace orvel {
namespace {

Shape rect(std::int16_t x, std::uint32_t color) {
  Shape s;
  s.geom = {pack16(x, 0), pack16(10, 10)};
  s.color_primary = color;
  s.opacity_modulate_and_padding = 255;
  return s;
}

// The ordinal is 0 throughout, so the ids given for one frame must differ.
PainterFrame frame_of(std::initializer_list<std::pair<std::uint64_t, Shape>> shapes) {
  PainterFrame f;
  for (const auto& [id, s] : shapes) {
    f.shapes.push_back(s);
    f.identities.push_back({id, 0});
  }
  return f;
}

Duration ms(std::uint64_t v) { return Duration::from_millis(v); }

// Track numbers start at 1 and 0 stands for no track, hence the null result and the t - 1.
const AnimationTrack* track_of(const ShapeAnimation& a, std::size_t index) {
  const std::uint32_t t = a.displayed.at(index).track;
  return t ? &a.tracks.at(t - 1) : nullptr;
}

TEST(ShapeAnimation, EaseInOutCurve) {
  EXPECT_FLOAT_EQ(ease_in_out(0.0f), 0.0f);
  // The curve is cubic: 4 × 0.25³ = 0.0625 in the first half, mirrored to 1 - 4 × 0.25³ = 0.9375
  // in the second.
  EXPECT_FLOAT_EQ(ease_in_out(0.25f), 0.0625f);
  EXPECT_FLOAT_EQ(ease_in_out(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(ease_in_out(0.75f), 0.9375f);
  EXPECT_FLOAT_EQ(ease_in_out(1.0f), 1.0f);
}

TEST(ShapeAnimation, HoverColourIsHalfWayAtHalfTime) {
  ShapeAnimation a;
  a.update(frame_of({{1, rect(0, 0xFF204060)}}), true, false);
  EXPECT_EQ(a.output.shapes[0].color_primary, 0xFF204060u);
  a.update(frame_of({{1, rect(0, 0xFF6080A0)}}), true, true);
  ASSERT_NE(track_of(a, 0), nullptr);
  EXPECT_EQ(track_of(a, 0)->kind, track_kind::kChange);
  EXPECT_EQ(track_of(a, 0)->change_mask, change_mask::kPrimary);
  EXPECT_EQ(a.output.shapes[0].color_primary, 0xFF204060u);  // starts where it was
  a.clear_dirty();

  // A change lasts 150 ms, so this is half time, where the curve gives 0.5. Each channel is then
  // midway: 0x20 to 0x60 gives 0x40.
  EXPECT_TRUE(a.advance(Duration::from_secs_f32(0.075f)));
  EXPECT_EQ(a.output.shapes[0].color_primary, 0xFF406080u);
  EXPECT_EQ(a.dirty_ranges, (std::vector<DirtyRange>{{0, 1}}));
  a.advance(Duration::from_secs_f32(0.075f));
  EXPECT_EQ(a.output.shapes[0].color_primary, 0xFF6080A0u);
  EXPECT_TRUE(a.tracks.empty());
  EXPECT_EQ(a.displayed[0].track, 0u);
  // With no track left, false tells the caller that there is nothing to animate.
  EXPECT_FALSE(a.advance(ms(16)));
}

TEST(ShapeAnimation, DisappearThenChangeThenAppear) {
  ShapeAnimation a;
  a.update(frame_of({{1, rect(0, 0xFF000000)}, {2, rect(20, 0xFF000000)}}), true, false);
  // 1 leaves, 2 changes colour, 3 arrives.
  a.update(frame_of({{2, rect(20, 0xFF0000FF)}, {3, rect(40, 0xFFFFFFFF)}}), true, true);
  ASSERT_EQ(a.output.shapes.size(), 3u);
  EXPECT_EQ(a.output.identities[0].id, 1u);  // the outgoing shape keeps its place
  EXPECT_EQ(track_of(a, 0)->kind, track_kind::kDisappear);
  EXPECT_EQ(track_of(a, 1)->kind, track_kind::kChange);
  EXPECT_EQ(track_of(a, 2)->kind, track_kind::kAppear);
  EXPECT_EQ(a.output.shapes[2].opacity(), 0);

  a.advance(ms(30));
  EXPECT_EQ(a.output.shapes[0].opacity(), 102);  // 255 × (1 − 0.6)
  EXPECT_EQ(a.output.shapes[1].color_primary, 0xFF000000u);  // waits
  EXPECT_EQ(a.output.shapes[2].opacity(), 0);

  a.advance(ms(30));  // the fade-out ends after 20 ms; 10 ms go to the change
  // The finished shape is gone from the lists, so the others move down by one and index 0 is now
  // shape 2. Since the records have moved, all of them count as dirty.
  ASSERT_EQ(a.output.shapes.size(), 2u);
  EXPECT_TRUE(a.all_shapes_dirty);
  EXPECT_EQ(a.output.identities[0].id, 2u);
  ASSERT_NE(track_of(a, 0), nullptr);
  EXPECT_NEAR(track_of(a, 0)->elapsed, 0.01, 1e-6);
  EXPECT_EQ(a.output.shapes[1].opacity(), 0);

  a.advance(ms(140));  // change done exactly; appear has not started
  EXPECT_EQ(a.output.shapes[0].color_primary, 0xFF0000FFu);
  EXPECT_EQ(a.output.shapes[1].opacity(), 0);
  a.advance(ms(25));
  // 25 of 50 ms gives 255 × 0.5 = 127.5, cut to 127.
  EXPECT_EQ(a.output.shapes[1].opacity(), 127);
  a.advance(ms(100));
  EXPECT_EQ(a.output.shapes[1].opacity(), 255);
  EXPECT_TRUE(a.tracks.empty());
}

TEST(ShapeAnimation, ShortLivedShapeFadesFromWhereItWas) {
  ShapeAnimation a;
  a.update(frame_of({}), true, false);
  a.update(frame_of({{5, rect(0, 0xFFFFFFFF)}}), true, true);
  a.advance(ms(20));
  EXPECT_EQ(a.output.shapes[0].opacity(), 102);
  a.update(frame_of({}), true, true);
  EXPECT_EQ(track_of(a, 0)->kind, track_kind::kDisappear);
  // The shape had reached 20 / 50 × 255 = 102 when it left, and the fade-out starts from there,
  // not from 255. Half way through it shows 51.
  EXPECT_EQ(track_of(a, 0)->start.opacity(), 102);
  a.advance(ms(25));
  EXPECT_EQ(a.output.shapes[0].opacity(), 51);
  a.advance(ms(26));
  EXPECT_TRUE(a.output.shapes.empty());
  EXPECT_TRUE(a.displayed.empty());
}

TEST(ShapeAnimation, ReorderedShapesMoveInsteadOfFading) {
  ShapeAnimation a;
  a.update(frame_of({{1, rect(0, 0xFF0000FF)}, {2, rect(20, 0xFF00FF00)}}), true, false);
  // The two shapes swap both list order and position. Matching by identity pairs each with itself,
  // so only the geometry differs and nothing fades.
  a.update(frame_of({{2, rect(0, 0xFF00FF00)}, {1, rect(20, 0xFF0000FF)}}), true, true);
  ASSERT_EQ(a.output.shapes.size(), 2u);
  for (const AnimationTrack& t : a.tracks) {
    EXPECT_EQ(t.kind, track_kind::kChange);
    EXPECT_EQ(t.change_mask, change_mask::kGeometry);
  }
  EXPECT_EQ(a.tracks.size(), 2u);
  EXPECT_EQ(a.output.shapes[0].x(), 20);  // shape 2 starts where it was
  a.advance(ms(150));
  EXPECT_EQ(a.output.shapes[0].x(), 0);
  EXPECT_EQ(a.output.shapes[1].x(), 20);
}

TEST(ShapeAnimation, WithoutAnimationNewShapesShowAtOnce) {
  ShapeAnimation a;
  a.update(frame_of({{1, rect(0, 1)}}), true, false);
  a.update(frame_of({{1, rect(5, 2)}, {2, rect(9, 3)}}), true, false);
  EXPECT_TRUE(a.tracks.empty());
  EXPECT_EQ(a.output.shapes[0], rect(5, 2));
  EXPECT_EQ(a.output.shapes[1], rect(9, 3));
  // Unmatched update: what is shown is replaced outright.
  a.update(frame_of({{7, rect(1, 1)}}), false, true);
  EXPECT_EQ(a.output.shapes.size(), 1u);
  EXPECT_TRUE(a.tracks.empty());
}

TEST(ShapeAnimation, IconGlyphsMatchByCell) {
  Shape icon = rect(0, 0xFFFFFFFF);
  // A low byte of 1 makes this an icon glyph; the text shapes below have 0 there.
  icon.style_geom_extra_and_type = shape_type::kGlyph << 24 | 1;
  icon.glyph_uv = pack16(16, 0);
  Shape other = icon;
  other.glyph_uv = pack16(32, 0);
  ShapeAnimation a;
  a.update(frame_of({{1, icon}}), true, false);
  a.update(frame_of({{1, other}}), true, true);
  EXPECT_EQ(a.output.shapes.size(), 2u);  // a different icon fades in, the old one out
  Shape text = icon;
  text.style_geom_extra_and_type = shape_type::kGlyph << 24;
  Shape text2 = text;
  text2.glyph_uv = pack16(50, 0);
  ShapeAnimation b;
  b.update(frame_of({{1, text}}), true, false);
  b.update(frame_of({{1, text2}}), true, true);
  EXPECT_EQ(b.output.shapes.size(), 1u);  // text glyphs match by identity alone
  EXPECT_EQ(b.output.shapes[0].glyph_uv, text2.glyph_uv);
}

TEST(ShapeAnimation, DirtyRangesMergeAndOverflow) {
  struct Case {
    std::vector<std::uint32_t> marks;
    std::vector<DirtyRange> ranges;
    bool all;
  };
  std::vector<std::uint32_t> sixteen, seventeen;
  std::vector<DirtyRange> sixteen_ranges;
  for (std::uint32_t i = 0; i < 17; ++i) {
    if (i < 16) {
      // Steps of 3 keep the marks from touching, so each needs a range of its own. Sixteen ranges
      // are allowed; the 17th drops them all and marks everything.
      sixteen.push_back(i * 3);
      sixteen_ranges.push_back({i * 3, i * 3 + 1});
    }
    seventeen.push_back(i * 3);
  }
  // Ranges include their start but not their end. In the fourth row 10, 2, 6 and 4 stay apart,
  // then 3 joins 2 and 4 into {2, 5}, and 5 joins that to 6 as {2, 7}.
  const Case cases[] = {
      {{3, 4, 5}, {{3, 6}}, false},
      {{5, 3}, {{3, 4}, {5, 6}}, false},
      {{5, 3, 4}, {{3, 6}}, false},
      {{10, 2, 6, 4, 3, 5}, {{2, 7}, {10, 11}}, false},
      {{7, 7, 8, 1}, {{1, 2}, {7, 9}}, false},
      {sixteen, sixteen_ranges, false},
      {seventeen, {}, true},
  };
  for (const Case& c : cases) {
    ShapeAnimation a;
    // Clearing first makes sure that whatever is dirty afterwards comes from the marks.
    a.clear_dirty();
    for (std::uint32_t m : c.marks) a.mark_dirty(m);
    EXPECT_EQ(a.dirty_ranges, c.ranges);
    EXPECT_EQ(a.all_shapes_dirty, c.all);
  }
  // A merge that needs no new range stays below the limit.
  ShapeAnimation a;
  a.clear_dirty();
  for (std::uint32_t m : sixteen) a.mark_dirty(m);
  // 4 touches the range {3, 4}, which grows to {3, 5}, so the count stays at 16.
  a.mark_dirty(4);
  EXPECT_FALSE(a.all_shapes_dirty);
  EXPECT_EQ(a.dirty_ranges[1], (DirtyRange{3, 5}));
}

TEST(ShapeAnimation, CommitMarksChangedRecordsOrEverything) {
  ShapeAnimation a;
  a.update(frame_of({{1, rect(0, 1)}, {2, rect(0, 2)}, {3, rect(0, 3)}}), false, false);
  EXPECT_TRUE(a.all_shapes_dirty);
  a.clear_dirty();
  a.update(frame_of({{1, rect(0, 1)}, {2, rect(0, 9)}, {3, rect(0, 3)}}), false, false);
  EXPECT_FALSE(a.all_shapes_dirty);
  EXPECT_EQ(a.dirty_ranges, (std::vector<DirtyRange>{{1, 2}}));
  // With an equal number of shapes the records are compared one by one, as above. A different
  // number marks everything, including the overlay.
  a.update(frame_of({{1, rect(0, 1)}}), false, false);
  EXPECT_TRUE(a.all_shapes_dirty);
  EXPECT_TRUE(a.overlay_dirty);
}

TEST(ShapeAnimation, ClipBanksAreReusedAndCollected) {
  auto clipped = [](std::uint16_t width) {
    PainterFrame f = frame_of({{1, rect(0, 1)}});
    f.shapes[0].clip_bitmask = 1;
    f.clip_count = 1;
    f.clip_bank[0].geom = {0, pack16(width, 10)};
    return f;
  };
  ShapeAnimation a;
  a.update(clipped(10), false, false);
  EXPECT_EQ(a.current_bank, 0u);
  ASSERT_EQ(a.clip_banks.size(), 1u);
  EXPECT_TRUE(a.clip_banks[0].dirty);
  // Plays the part of an upload, so that a flag set later must come from the update.
  a.clip_banks[0].dirty = false;
  a.update(clipped(10), false, false);  // identical: same bank, nothing to upload
  EXPECT_EQ(a.current_bank, 0u);
  EXPECT_FALSE(a.clip_banks[0].dirty);
  a.update(clipped(20), false, false);
  EXPECT_EQ(a.current_bank, 1u);
  EXPECT_EQ(a.output.shapes[0].clip_bank, 1u);
  EXPECT_EQ(a.clip_banks.size(), 2u);
  // Bank 0 is free but keeps its slot, because shapes address their bank by index and bank 1 must
  // not move.
  EXPECT_FALSE(a.clip_banks[0].in_use);
  a.update(clipped(30), false, false);  // the first free bank takes it
  EXPECT_EQ(a.current_bank, 0u);
  EXPECT_TRUE(a.clip_banks[0].dirty);
  a.update(frame_of({{1, rect(0, 1)}}), false, false);
  EXPECT_FALSE(a.current_bank.has_value());
  EXPECT_EQ(a.output.shapes[0].clip_bank, 0u);
  // Once no shape needs a clip bank, the list shrinks to nothing.
  EXPECT_TRUE(a.clip_banks.empty());
}

TEST(ShapeAnimationDeath, BrokenInvariantsStop) {
  EXPECT_DEATH(
      {
        ShapeAnimation a;
        PainterFrame f = frame_of({{1, rect(0, 1)}});
        f.identities.clear();
        a.update(std::move(f), true, true);
      },
      "Missing shape identities");
}

}  // namespace
}  // namespace orvel
