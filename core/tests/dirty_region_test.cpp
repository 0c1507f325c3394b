/*
 * These tests pin down how changed areas of a texture set's display are tracked. Rectangles go
 * into a list that merges or appends them, while display tiles carry one dirty bit each in a bit
 * vector behind a lock that an exception can poison. Rebuilding the display derives its size from
 * the layers, and that size sets the number of tile bits. The tests reach the bits through the
 * lock's read and write guards, as the code under test has to.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/model/dirty_region.h"
#include "core/model/texture_set_runtime.h"

namespace orvel::model {
namespace {

TEST(AddDirtyRect, MergesOnlyAnOverlapOfMoreThanHalfTheSmallerArea) {
  struct Case {
    const char* what;
    DirtyRectList before;
    DirtyRect added;
    DirtyRectList after;
  };
  // Rectangles are x, y, width, height. For the 0.5 case the overlap is 5 x 10 = 50 of an area of
  // 100, which is not more than half, so the rectangle is appended. With offsets (-1, 2) the
  // overlap is 9 x 8 = 72, so the two become their bounding box, x from -1 to 10 and y from 0 to
  // 12. Offsets (-3, 4) share only 7 x 6 = 42 and stay apart.
  const Case cases[] = {
      {"first rectangle", {}, {0, 0, 10, 10}, {{0, 0, 10, 10}}},
      {"ratio exactly 0.5 appends", {{5, 0, 10, 10}}, {0, 0, 10, 10}, {{5, 0, 10, 10}, {0, 0, 10, 10}}},
      {"ratio 0.8 merges", {{2, 0, 10, 10}}, {0, 0, 10, 10}, {{0, 0, 12, 10}}},
      {"zero width ignored", {{2, 0, 10, 10}}, {0, 0, 0, 10}, {{2, 0, 10, 10}}},
      {"negative height ignored", {}, {0, 0, 10, -3}, {}},
      {"inside a large one", {{0, 0, 100, 100}}, {10, 10, 2, 2}, {{0, 0, 100, 100}}},
      {"covering a small one", {{10, 10, 2, 2}}, {0, 0, 100, 100}, {{0, 0, 100, 100}}},
      {"touching edges do not overlap", {{0, 0, 10, 10}}, {10, 0, 10, 10}, {{0, 0, 10, 10}, {10, 0, 10, 10}}},
      {"only the first qualifying one grows",
       {{30, 30, 5, 5}, {0, 0, 10, 10}, {0, 0, 10, 10}},
       {1, 0, 10, 10},
       {{30, 30, 5, 5}, {0, 0, 11, 10}, {0, 0, 10, 10}}},
      {"a degenerate listed rectangle is skipped", {{0, 0, 0, 5}, {0, 0, 6, 6}}, {0, 0, 5, 5},
       {{0, 0, 0, 5}, {0, 0, 6, 6}}},
      {"merged box spans both", {{0, 0, 10, 10}}, {-3, 4, 10, 10}, {{0, 0, 10, 10}, {-3, 4, 10, 10}}},
      {"merged box with offsets", {{0, 0, 10, 10}}, {-1, 2, 10, 10}, {{-1, 0, 11, 12}}},
  };
  for (const auto& c : cases) {
    DirtyRectList list = c.before;
    add_dirty_rect(list, c.added);
    EXPECT_EQ(list, c.after) << c.what;
  }
}

TEST(AddDirtyRect, ExtremeCoordinatesNeitherOverflowNorWrap) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // The right edge, kMax - 10 + kMax, does not fit in 32 bits. The true union would be kMax + 5
  // wide, so the expected width and height stay at kMax.
  DirtyRectList list{{kMax - 10, kMax - 10, kMax, kMax}};
  add_dirty_rect(list, {kMax - 5, kMax - 5, kMax, kMax});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (DirtyRect{kMax - 10, kMax - 10, kMax, kMax}));

  // 65536 x 65536 wraps to 0 in 32 bits; it is a real area here.
  list = {{0, 0, 65536, 65536}};
  add_dirty_rect(list, {1, 1, 65536, 65536});
  EXPECT_EQ(list, (DirtyRectList{{0, 0, 65537, 65537}}));
}

// The five unit squares lie 10 apart, so none merge and the fifth append has to grow a full list
// of four.
TEST(AddDirtyRect, AFullListDoublesItsCapacityFromFour) {
  DirtyRectList list;
  add_dirty_rect(list, {0, 0, 1, 1});
  EXPECT_EQ(list.capacity(), 4u);
  for (int i = 1; i < 5; ++i) add_dirty_rect(list, {10 * i, 0, 1, 1});
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.capacity(), 8u);
}

LiveTextureSet texture_set_with_tiles(std::size_t tiles) {
  LiveTextureSet set;
  set.runtime.display_tile_dirty = std::make_unique<DisplayTileDirty>(BitVec(tiles));
  return set;
}

TEST(MarkAllDisplayTilesDirty, SetsEveryBitAndKeepsTheTailClear) {
  // 40 tiles fill one 32-bit word and 8 bits of the next, so the upper 24 bits of the second word
  // must stay zero.
  LiveTextureSet set = texture_set_with_tiles(40);
  mark_all_display_tiles_dirty(set.runtime);
  auto bits = set.runtime.display_tile_dirty->read();
  ASSERT_TRUE(bits);
  ASSERT_EQ((*bits)->words().size(), 2u);
  EXPECT_EQ((*bits)->words()[0], 0xFFFFFFFFu);
  EXPECT_EQ((*bits)->words()[1], 0xFFu);
}

TEST(MarkAllDisplayTilesDirty, APoisonedLockLeavesTheBits) {
  LiveTextureSet set = texture_set_with_tiles(8);
  DisplayTileDirty& tiles = *set.runtime.display_tile_dirty;
  try {
    // The guard must still be alive at the throw: its destruction during unwinding is what poisons
    // the lock.
    auto writer = tiles.write();
    (*writer)->set(3);
    throw std::runtime_error("paint kernel failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(tiles.is_poisoned());
  // This must return normally and leave the lock poisoned, as the read below confirms.
  mark_all_display_tiles_dirty(set.runtime);
  EXPECT_EQ(tiles.read().error(), LockError::Poisoned);
}

TEST(DropTextureSetPreview, ReleasesThePreviewWhenThereIsOne) {
  struct CountedPreview : TextureSetPreviewGpu {
    explicit CountedPreview(int& drops) : drops_(drops) {}
    ~CountedPreview() override { ++drops_; }
    int& drops_;
  };
  // Declared before the set so that it outlives any preview that still refers to it.
  int drops = 0;
  LiveTextureSet set;
  drop_texture_set_preview(set.runtime);
  set.runtime.display_preview = std::make_unique<CountedPreview>(drops);
  drop_texture_set_preview(set.runtime);
  EXPECT_EQ(drops, 1);
  EXPECT_FALSE(set.runtime.display_preview);
  drop_texture_set_preview(set.runtime);
  EXPECT_EQ(drops, 1);
}

TextureSet texture_set_of(std::vector<IVec2> layer_sizes, UVec2 reference = {1024, 1024}) {
  TextureSet set;
  set.reference_resolution = reference;
  for (IVec2 size : layer_sizes) {
    CanvasLayer layer;
    layer.resolution = size;
    set.layers.push_back(std::move(layer));
  }
  return set;
}

TEST(RebuildDisplay, SizesTheDisplayFromTheLayersAndLimitsItTo2048) {
  struct Case {
    std::vector<IVec2> layers;
    UVec2 reference;
    UVec2 display;
    std::size_t tiles;
  };
  // The layers' largest width and height are taken separately, then scaled down together: 5000 x 3
  // becomes 2048 wide and 3 * 2048 / 5000 = 1.2, kept as 1. Tiles are 128 pixels a side and
  // partial ones count, so 300 x 200 needs 3 x 2 = 6. No layers, or a 0 x 0 one, fall back to the
  // reference resolution; a negative or single zero side gives an empty display.
  const Case cases[] = {
      {{{4096, 1024}, {1024, 4096}}, {1, 1}, {2048, 2048}, 256},
      {{{5000, 3}}, {1, 1}, {2048, 1}, 16},
      {{{3, 5000}}, {1, 1}, {1, 2048}, 16},
      {{}, {300, 200}, {300, 200}, 6},
      {{{0, 0}}, {300, 200}, {300, 200}, 6},
      {{{-5, 64}}, {300, 200}, {0, 0}, 0},
      {{}, {0, 512}, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    LiveTextureSet set{texture_set_of(c.layers, c.reference), {}};
    rebuild_display(set);
    EXPECT_EQ(set.runtime.display_resolution, c.display);
    auto bits = set.runtime.display_tile_dirty->read();
    ASSERT_TRUE(bits);
    EXPECT_EQ((*bits)->size(), c.tiles);
    for (std::size_t i = 0; i < c.tiles; ++i) ASSERT_TRUE((*bits)->get(i));
  }
}

TEST(RebuildDisplay, KeepsTheBitsWhileNothingChangesAndRenewsThemOnAResize) {
  LiveTextureSet set{texture_set_of({{256, 256}}), {}};
  rebuild_display(set);
  { (**set.runtime.display_tile_dirty->write()) = BitVec(4); }  // tiles uploaded
  // The size is unchanged, so the cleared bits must survive; marking them again would upload every
  // tile anew.
  rebuild_display(set);
  EXPECT_FALSE((*set.runtime.display_tile_dirty->read())->get(0));

  // Going from 256 x 256 to 512 x 256 raises the tiles from 2 x 2 to 4 x 2, so bit 7 exists only
  // in the renewed set.
  set.record.layers[0].resolution = {512, 256};
  rebuild_display(set);
  EXPECT_EQ(set.runtime.display_resolution, (UVec2{512, 256}));
  auto bits = set.runtime.display_tile_dirty->read();
  EXPECT_EQ((*bits)->size(), 8u);
  EXPECT_TRUE((*bits)->get(7));
}

}  // namespace
}  // namespace orvel::model
