#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "toolkit/text_atlas.h"

namespace orvel {
namespace {

std::vector<std::uint8_t> read_rect(const TextAtlas& a, std::uint32_t x, std::uint32_t y,
                                    std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t r = 0; r < h; ++r) {
    for (std::uint32_t c = 0; c < w; ++c) out.push_back(a.pixels()[(y + r) * a.width() + x + c]);
  }
  return out;
}

TEST(TextAtlas, StartsWithTheFallbackBoxOnItsFirstShelf) {
  TextAtlas atlas;
  EXPECT_EQ(atlas.width(), 256u);
  EXPECT_EQ(atlas.height(), 256u);
  EXPECT_EQ(atlas.max_dimension(), 2048u);
  ASSERT_EQ(atlas.shelves().size(), 1u);
  const AtlasShelf& s = atlas.shelves()[0];
  EXPECT_EQ(s.y, 0u);
  EXPECT_EQ(s.height, 12u);
  EXPECT_EQ(s.nominal_height, 12u);
  EXPECT_EQ(s.cursor, 8u);
  EXPECT_EQ(s.dirty, 1u);
  EXPECT_EQ(atlas.dirty_shelves(), std::vector<std::uint64_t>{0});
  const CachedGlyph& f = atlas.fallback();
  EXPECT_EQ(f.has_position, 1);
  EXPECT_EQ(f.position, 0u);
  EXPECT_EQ(f.width, 8);
  EXPECT_EQ(f.height, 12);
  EXPECT_EQ(f.left, 0);
  EXPECT_EQ(f.top, -12);
  const std::vector<std::uint8_t> box = read_rect(atlas, 0, 0, 8, 12);
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 8; ++c) {
      const bool lit = r == 0 || r == 11 || c == 0 || c == 7;
      EXPECT_EQ(box[r * 8 + c], lit ? 255 : 0) << r << "," << c;
    }
  }
  EXPECT_EQ(atlas.pixels()[8], 0);
}

TEST(TextAtlas, ShelfChoice) {
  struct Step {
    std::uint32_t w, h;
    std::uint16_t x, y;
    std::uint32_t shelf_height_after;
  };
  TextAtlas atlas;
  const Step steps[] = {
      {5, 11, 8, 0, 12},    // t = 12 on the 12 shelf, no waste
      {6, 16, 0, 12, 16},   // more than 25 % from 12: a new shelf at y 12
      {4, 14, 6, 12, 16},   // 14 within 25 % of 16, waste 2
      {4, 19, 10, 12, 20},  // t = 20 on the last shelf: it grows
      {3, 10, 13, 0, 12},   // t = 10 prefers the 12 shelf (waste 2) over the 20 shelf (too far)
  };
  for (const Step& s : steps) {
    const auto at = atlas.insert_glyph(s.w, s.h);
    ASSERT_TRUE(at) << s.w << "x" << s.h;
    EXPECT_EQ(at->x, s.x) << s.w << "x" << s.h;
    EXPECT_EQ(at->y, s.y) << s.w << "x" << s.h;
    const AtlasShelf& shelf = atlas.shelves()[s.y == 0 ? 0 : 1];
    EXPECT_EQ(shelf.height, s.shelf_height_after);
  }
  EXPECT_EQ(atlas.shelves()[1].nominal_height, 16u);
  // t = 14 is close enough to the first shelf's 12, but only the last shelf may grow.
  const auto at = atlas.insert_glyph(2, 13);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->y, 12u);
  // Uploads: the changed columns of each dirty shelf, in first-change order.
  EXPECT_EQ(atlas.take_pending_uploads(false),
            (std::vector<AtlasRect>{{0, 0, 16, 12}, {0, 12, 16, 20}}));
  EXPECT_TRUE(atlas.take_pending_uploads(false).empty());
  atlas.insert_glyph(1, 12);
  EXPECT_EQ(atlas.take_pending_uploads(false), (std::vector<AtlasRect>{{16, 0, 1, 12}}));
  EXPECT_EQ(atlas.take_pending_uploads(true), (std::vector<AtlasRect>{{0, 0, 256, 256}}));
}

TEST(TextAtlas, GrowsByDoublingAndKeepsRowsInPlace) {
  TextAtlas atlas;
  // Fill the 256 × 256 atlas with 64 × 64 cells: one row of 4 is 64 px high.
  std::vector<AtlasPosition> cells;
  while (atlas.width() == 256) {
    const auto at = atlas.insert_glyph(64, 64);
    ASSERT_TRUE(at);
    cells.push_back(*at);
    if (atlas.width() == 256) {
      std::uint8_t* p = atlas.pixels().data() + at->y * atlas.width() + at->x;
      p[0] = static_cast<std::uint8_t>(cells.size());
      p[63] = 200;
    }
  }
  EXPECT_EQ(atlas.width(), 512u);
  EXPECT_EQ(atlas.height(), 256u);
  EXPECT_EQ(atlas.pixels().size(), 512u * 256u);
  // Rows moved to the new stride: the box and every marker are where they were.
  EXPECT_EQ(read_rect(atlas, 0, 0, 8, 1), std::vector<std::uint8_t>(8, 255));
  for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
    EXPECT_EQ(atlas.pixels()[cells[i].y * 512 + cells[i].x], i + 1);
    EXPECT_EQ(atlas.pixels()[cells[i].y * 512 + cells[i].x + 63], 200);
  }
  EXPECT_EQ(atlas.pixels()[300], 0);  // the new end of row 0 is zero
  while (atlas.height() == 256) ASSERT_TRUE(atlas.insert_glyph(64, 64));
  EXPECT_EQ(atlas.width(), 512u);
  EXPECT_EQ(atlas.height(), 512u);
}

TEST(TextAtlas, FullAtMaximumThenLargerLimitsEvictFallbackGlyphs) {
  TextAtlas atlas;
  atlas.apply_device_limits(512, 1ull << 40);
  EXPECT_TRUE(atlas.limits_applied());
  EXPECT_EQ(atlas.max_dimension(), 512u);
  EXPECT_FALSE(atlas.insert_glyph(513, 4));
  EXPECT_FALSE(atlas.insert_glyph(4, 40000));
  while (atlas.insert_glyph(100, 100)) {
  }
  EXPECT_EQ(atlas.width(), 512u);
  EXPECT_EQ(atlas.height(), 512u);

  const GlyphKey fell_back{1, 40, 0x3F800000};
  const GlyphKey placed{1, 44, 0x3F800000};
  const GlyphKey empty{1, 48, 0x3F800000};
  atlas.insert_cached_glyph(fell_back, atlas.fallback());
  CachedGlyph real = atlas.fallback();
  real.position = 8;
  atlas.insert_cached_glyph(placed, real);
  atlas.insert_cached_glyph(empty, CachedGlyph{});
  atlas.apply_device_limits(512, 1ull << 40);  // not larger: nothing evicted
  EXPECT_EQ(atlas.cached_glyph_count(), 3u);
  atlas.apply_device_limits(16384, 1ull << 28);
  EXPECT_EQ(atlas.max_dimension(), 16384u);
  EXPECT_EQ(atlas.find_glyph(fell_back), nullptr);
  EXPECT_NE(atlas.find_glyph(placed), nullptr);
  EXPECT_NE(atlas.find_glyph(empty), nullptr);
  EXPECT_TRUE(atlas.insert_glyph(100, 100));
}

TEST(TextAtlas, DeviceLimitArithmetic) {
  struct Case {
    std::uint32_t dim;
    std::uint64_t buffer;
    std::uint32_t want;
  };
  for (const Case c : {Case{16384, 1ull << 28, 16384}, Case{1001, 1ull << 40, 1000},
                       Case{65536, 1ull << 40, 32768}, Case{8192, 1000000, 768}}) {
    TextAtlas atlas;
    atlas.apply_device_limits(c.dim, c.buffer);
    EXPECT_EQ(atlas.max_dimension(), c.want) << c.dim << " " << c.buffer;
  }
  EXPECT_EQ(TextAtlas::upload_pitch(1), 256u);
  EXPECT_EQ(TextAtlas::upload_pitch(256), 256u);
  EXPECT_EQ(TextAtlas::upload_pitch(257), 512u);
}

TEST(TextAtlas, UploadRowsAreStagedWithA256BytePitch) {
  TextAtlas atlas;
  // One column of the fallback box: 12 rows of 1 byte, 256 bytes apart.
  std::vector<std::uint8_t> staging(12 * 256, 9);
  EXPECT_EQ(atlas.stage_rows({0, 0, 1, 12}, staging), 12u * 256u);
  for (int r = 0; r < 12; ++r) {
    EXPECT_EQ(staging[r * 256], 255) << r;
    EXPECT_EQ(staging[r * 256 + 1], 9) << r;
  }
  staging.assign(2 * 256, 0);
  EXPECT_EQ(atlas.stage_rows({1, 0, 255, 2}, staging), 2u * 256u);
  EXPECT_EQ(staging[0], 255);        // (1, 0): top row of the box
  EXPECT_EQ(staging[7], 0);          // (8, 0): past the box
  EXPECT_EQ(staging[256], 0);        // (1, 1): inside the box
  EXPECT_EQ(staging[256 + 6], 255);  // (7, 1): its right edge
  EXPECT_EQ(TextAtlas::staging_buffer_size(3000, 1ull << 30), 4096u);
  EXPECT_EQ(TextAtlas::staging_buffer_size(4096, 1ull << 30), 4096u);
  EXPECT_EQ(TextAtlas::staging_buffer_size(5000, 4500), 4500u);
  EXPECT_DEATH(atlas.stage_rows({0, 0, 0, 5}, staging), "atlas upload rectangle is nonempty");
}

TEST(TextAtlasDeathTest, LimitsBelowTheCurrentSizeStopTheProgram) {
  TextAtlas atlas;
  EXPECT_DEATH(atlas.apply_device_limits(255, 1ull << 40),
               "replacement GPU limits cannot accommodate the existing text atlas");
  EXPECT_DEATH(atlas.apply_device_limits(4096, 60000),
               "replacement GPU limits cannot accommodate the existing text atlas");
}

// The program's output tells what the atlas holds, made and after each growth.
TEST(TextAtlas, ReportsItsMemoryWhenMadeAndWhenItGrows) {
  std::fflush(stdout);
  FILE* captured = std::tmpfile();
  ASSERT_NE(captured, nullptr);
  const int saved = ::dup(1);
  ::dup2(::fileno(captured), 1);
  TextAtlas atlas;
  ASSERT_TRUE(atlas.insert_glyph(600, 20));
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::rewind(captured);
  std::string out(4096, '\0');
  out.resize(std::fread(out.data(), 1, out.size(), captured));
  std::fclose(captured);
  // 256², then 512 × 256, 512² and 1024 × 512 (two bytes a texel: pixels and texture).
  EXPECT_EQ(atlas.width(), 1024u);
  EXPECT_EQ(out,
            "[memory] text atlases: 0.1 MB\n[memory] text atlases: 0.3 MB\n[memory] text atlases: 0.5 MB\n"
            "[memory] text atlases: 1.0 MB\n");
}

}  // namespace
}  // namespace orvel
