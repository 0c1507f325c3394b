/*
 * Checks how references are placed on a grid and that placing them drops their GPU caches. Adding
 * an image lays out the whole container again, so earlier images can move too; after erasing one
 * directly, the test calls `lay_out_references` itself. The expected positions follow from the
 * column count, the square root of the image count rounded up, and from each image's scaled size
 * plus a gap of 100.
 */
#include "core/model/reference_layout.h"

#include <gtest/gtest.h>

namespace orvel::model {
namespace {

// Starts at a position that no test expects, so a result of {0, 0} shows that the layout wrote it.
ImageReference reference(std::uint32_t w, std::uint32_t h, float scale = 1.0f) {
  ImageReference r;
  r.resolution = {w, h};
  r.scale = scale;
  r.position = {-7, -7};
  return r;
}

TEST(ReferenceLayout, GridOfSquareRootColumns) {
  ReferencesContainer refs;
  add_reference_image(refs, reference(200, 100));
  EXPECT_EQ(refs.images[0].position, (Vec2f{0, 0}));

  add_reference_image(refs, reference(200, 100));  // two columns now
  EXPECT_EQ(refs.images[1].position, (Vec2f{300, 0}));

  add_reference_image(refs, reference(200, 100));
  add_reference_image(refs, reference(200, 100));
  EXPECT_EQ(refs.images[2].position, (Vec2f{0, 200}));  // two columns: row 1
  EXPECT_EQ(refs.images[3].position, (Vec2f{300, 200}));

  // Three columns move index 2 up to row 0, at 2 * 300 = 600, and index 3 back to column 0.
  add_reference_image(refs, reference(200, 100));  // five: three columns
  EXPECT_EQ(refs.images[2].position, (Vec2f{600, 0}));
  EXPECT_EQ(refs.images[3].position, (Vec2f{0, 200}));
  EXPECT_EQ(refs.images[4].position, (Vec2f{300, 200}));
}

TEST(ReferenceLayout, CellsSizedByEachReference) {
  ReferencesContainer refs;
  for (int i = 0; i < 5; ++i) add_reference_image(refs, reference(10, 10));
  add_reference_image(refs, reference(1024, 512, 0.5f));  // index 5: column 2, row 1
  EXPECT_EQ(refs.images.size(), 6u);
  // The scaled size is 512 x 256, so x = 2 * (512 + 100) = 1224 and y = 256 + 100 = 356. The
  // smaller neighbours do not affect it.
  EXPECT_EQ(refs.images[5].position, (Vec2f{1224, 356}));
  EXPECT_EQ(refs.images[4].position, (Vec2f{110, 110}));
}

// Counts living caches in an int owned by the test. That int must outlive every cache, so the test
// declares it before the container.
struct CountedCache final : ReferenceImageGpuCache {
  explicit CountedCache(int& live) : live(live) { ++live; }
  ~CountedCache() override { --live; }
  int& live;
};

TEST(ReferenceLayout, LayoutEmptiesEveryGpuCache) {
  int live = 0;
  ReferencesContainer refs;
  add_reference_image(refs, reference(10, 10));
  *refs.images[0].gpu_cache.cell().borrow_mut() = std::make_unique<CountedCache>(live);
  ASSERT_EQ(live, 1);

  // A copy of a reference starts without a cache and still compares equal.
  ImageReference copy = refs.images[0];
  EXPECT_TRUE(copy.gpu_cache.empty());
  EXPECT_EQ(copy, refs.images[0]);

  add_reference_image(refs, reference(10, 10));
  EXPECT_EQ(live, 0);
  EXPECT_TRUE(refs.images[0].gpu_cache.empty());

  *refs.images[1].gpu_cache.cell().borrow_mut() = std::make_unique<CountedCache>(live);
  // Erasing does not place anything; the layout call after it moves the remaining image from {110,
  // 0} to the origin.
  refs.images.erase(refs.images.begin());
  lay_out_references(refs);
  EXPECT_EQ(live, 0);
  EXPECT_EQ(refs.images[0].position, (Vec2f{0, 0}));
}

}  // namespace
}  // namespace orvel::model
