/*
 * Exercises GlyphAtlas, which hands out square cells for icons by name, and the sheet parser that
 * feeds it. The fonts are parsed once and shared by the atlases here; the first lookup of a name
 * adds an entry, with a bitmap if the icon exists in the atlas's size class. Entry 0 is the
 * fallback, so the first icon looked up lands in the second cell.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "toolkit/glyph_atlas.h"
#include "toolkit/icon_sheets.h"

namespace orvel {
namespace {

// x fills the low 16 bits and y the high ones, so x has to stay below 65536.
constexpr std::uint32_t pack_cell(std::uint32_t x, std::uint32_t y) { return x | y << 16; }

const std::shared_ptr<const IconFonts>& sheets() {
  static const auto fonts = IconFonts::from_sources(builtin_icon_fonts());
  return fonts;
}

// Sums the ink of a bitmap, where a fully covered pixel counts 255; an entry without a bitmap
// gives 0.
std::uint32_t coverage(const IconEntry& e) {
  if (!e.bitmap) return 0;
  return std::accumulate(e.bitmap->begin(), e.bitmap->end(), 0u);
}

TEST(GlyphAtlas, CellSizesFollowScaleAndDisplayScale) {
  struct Case {
    bool large;
    std::uint8_t scale;
    float display;
    std::uint16_t glyph_size, cells_per_row;
    std::int32_t icon_size;
  };
  // glyph_size is 16 or 24 times both scales: 16 * 1 * 1.5 = 24. The row counts fit 2048 /
  // glyph_size rounded down, as in 2048 / 24 = 85. icon_size is 256 times the base size and scale
  // but leaves the display scale out, so the last case keeps 4096.
  const Case cases[] = {
      {false, 1, 1.0f, 16, 128, 4096}, {true, 1, 1.0f, 24, 85, 6144},
      {false, 2, 1.0f, 32, 64, 8192},  {false, 1, 1.5f, 24, 85, 4096},
  };
  for (const Case& c : cases) {
    GlyphAtlas atlas(sheets(), c.large, c.scale, c.display);
    EXPECT_EQ(atlas.glyph_size, c.glyph_size);
    EXPECT_EQ(atlas.cells_per_row, c.cells_per_row);
    EXPECT_EQ(atlas.icon_size, c.icon_size);
    ASSERT_EQ(atlas.entries.size(), 1u);
    EXPECT_EQ(atlas.index.at("__fallback__"), 0u);
    EXPECT_EQ(atlas.fallback_position, 0u);
    EXPECT_TRUE(atlas.dirty);
    EXPECT_EQ(atlas.texture_height(), 2u * c.glyph_size);
  }
}

TEST(GlyphAtlas, FallbackIsASquareWithBothDiagonals) {
  GlyphAtlas atlas(sheets(), false, 1, 1.0f);
  const auto& bitmap = *atlas.entries[0].bitmap;
  auto at = [&](int x, int y) { return bitmap[std::size_t(y) * 16 + x]; };
  EXPECT_GT(at(8, 0), 100);   // top edge
  EXPECT_GT(at(0, 8), 100);   // left edge
  EXPECT_GT(at(8, 8), 100);   // where the diagonals cross
  EXPECT_GT(at(3, 3), 100);   // on a diagonal
  EXPECT_EQ(at(8, 3), 0);     // inside, off the lines
  EXPECT_EQ(at(3, 8), 0);
}

TEST(GlyphAtlas, IconsResolveOnlyInTheirSizeClass) {
  GlyphAtlas small(sheets(), false, 1, 1.0f);
  GlyphAtlas large(sheets(), true, 1, 1.0f);
  ::testing::internal::CaptureStderr();
  // Copied, so the checks further down don't depend on what later lookups do to the entry list.
  // The second lookup of this name adds neither a message nor an entry: a miss is remembered.
  const IconEntry missing = small.get_or_rasterize("app::camera_frame_object");
  small.get_or_rasterize("app::camera_frame_object");
  small.get_or_rasterize("document_save");
  small.get_or_rasterize("nothing::document_save");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Icon font tree not found for icon: app::camera_frame_object\n"
            "Icon font tree not found for icon: document_save\n"
            "Icon font tree not found for icon: nothing::document_save\n");
  EXPECT_FALSE(missing.bitmap.has_value());
  EXPECT_EQ(missing.position, pack_cell(16, 0));
  // The fallback plus three different missing names.
  EXPECT_EQ(small.entries.size(), 4u);

  const IconEntry& found = large.get_or_rasterize("app::camera_frame_object");
  EXPECT_GT(coverage(found), 255u * 10);
  EXPECT_EQ(found.position, pack_cell(24, 0));
  EXPECT_TRUE(sheets()->contains("app::camera_frame_object", true));
  EXPECT_FALSE(sheets()->contains("app::camera_frame_object", false));
  EXPECT_FALSE(sheets()->contains("appcamera_frame_object", true));
}

TEST(GlyphAtlas, EveryNamedIconIsDrawnInsideItsCell) {
  const std::vector<std::string> small_names = {
      "document_save", "document_save_as", "document_save_version", "document_open", "document_new",
      "history_undo", "history_redo", "export", "share", "import", "contextual", "new", "close",
      "show", "hide", "about", "settings", "transform", "validate", "menu", "edit", "bridge",
      "paint", "preview", "transform_position", "transform_rotation", "transform_scale", "radius",
      "dot", "expand", "collapse", "sort", "filter", "trash", "delete", "mouse", "next", "pencil",
      "touch", "pin", "packing_area"};
  std::vector<std::string> large_names = {"app::camera_frame_reset", "app::camera_frame_object"};
  for (const char* id : {"tool", "layer", "scene", "viewport", "document", "assets", "viewport-close",
                         "loading", "mesh"})
    large_names.push_back(std::string("inspector::") + id);
  for (const char* id : {"paint", "smooth", "pixel", "eraser", "sample", "filter", "filter-7",
                         "filter-7-6", "stamp", "decal", "select", "symmetry", "gradient", "shape_clip",
                         "camera", "partial_visibility", "fill", "smudge"})
    large_names.push_back(std::string("tool::") + id);

  auto check = [](GlyphAtlas& atlas, const std::string& name) {
    SCOPED_TRACE(name);
    const IconEntry& e = atlas.get_or_rasterize(name);
    ASSERT_TRUE(e.bitmap.has_value());
    // Requires ink worth half a cell's width in full pixels: 8 for a 16 pixel cell, 16 for the
    // doubled one.
    EXPECT_GT(coverage(e), 255u * atlas.glyph_size / 2);
    // Nothing touches the cell's outermost border: the icon sits in its own cell.
    const int k = atlas.glyph_size;
    // Adds up the top and bottom rows and the left and right columns, counting each corner twice.
    // The limit below leaves room for less than two full pixels of soft edge.
    std::uint32_t border = 0;
    for (int i = 0; i < k; ++i) {
      border += (*e.bitmap)[i] + (*e.bitmap)[std::size_t(k - 1) * k + i] +
                (*e.bitmap)[std::size_t(i) * k] + (*e.bitmap)[std::size_t(i) * k + k - 1];
    }
    EXPECT_LT(border, 255u * 2);
  };
  GlyphAtlas small(sheets(), false, 1, 1.0f);
  for (const std::string& id : small_names) check(small, "app::" + id);
  GlyphAtlas large(sheets(), true, 1, 1.0f);
  for (const std::string& name : large_names) check(large, name);
  GlyphAtlas doubled(sheets(), false, 2, 1.0f);
  check(doubled, "app::settings");
  // The fallback and all the small icons fit in the 128 cells of the first row, so the height
  // stays at its starting two rows.
  EXPECT_EQ(small.texture_height(), 2u * 16);
}

TEST(GlyphAtlas, BrokenSheetIsReportedAndSkipped) {
  ::testing::internal::CaptureStderr();
  const IconFontMap map = parse_icon_fonts({{"<svg", "bad", false}, builtin_icon_fonts()[0]});
  const std::string err = ::testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix; the parser's own text after it isn't pinned.
  EXPECT_EQ(err.rfind("Failed to parse icon font bad: ", 0), 0u) << err;
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.count("app"), 1u);
}

TEST(GlyphAtlas, ReleaseKeepsSizesAndPutsTheFallbackBack) {
  GlyphAtlas atlas(sheets(), true, 1, 1.0f);
  atlas.get_or_rasterize("tool::paint");
  // Cleared by hand, so the check after release proves that release sets it again.
  atlas.dirty = false;
  atlas.release();
  EXPECT_EQ(atlas.entries.size(), 1u);
  EXPECT_EQ(atlas.index.count("tool::paint"), 0u);
  EXPECT_EQ(atlas.index.at("__fallback__"), 0u);
  EXPECT_TRUE(atlas.dirty);
  EXPECT_EQ(atlas.glyph_size, 24);
}

TEST(GlyphAtlasDeath, CellSizeLimits) {
  // 16 * 0.01 leaves a cell size of zero, and the row count divides by it. The other limit is a
  // cell too wide: 24 * 100 = 2400 pixels.
  EXPECT_DEATH(GlyphAtlas(sheets(), false, 1, 0.01f), "divide by zero");
  EXPECT_DEATH(GlyphAtlas(sheets(), true, 100, 1.0f), "max_texture_px_horizontal");
}

}  // namespace
}  // namespace orvel
