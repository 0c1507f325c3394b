/*
 * Checks how canvas texels are split into pages, how canvases are allocated and how a page behaves
 * as a value. The paging rule is tested on texel counts alone, so gigabyte sizes cost nothing.
 * Allocation is then tested on small canvases in four formats, reaching the typed pages through
 * std::get or std::visit on the storage value. One test compares the process's resident memory
 * before and after two large allocations, so it depends on Linux's /proc.
 */
#include "core/model/canvas_storage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <type_traits>

namespace orvel::model {
namespace {

TEST(CanvasPaging, PageCountsAndLengthsByFormat) {
  // Large resolutions are checked through the paging rule alone, without allocating.
  struct Case {
    std::uint64_t w, h;
    std::uint64_t rgba8, rgba32f, r8, r32f;  // page counts
  };
  // The expected counts follow from pages of 2^30 bytes. 32768x32768 is 2^30 texels, which fills 4
  // pages at 4 bytes a texel and 16 at 16 bytes. 65536x65537 is 65536 texels over 2^32, so each
  // format needs one more, partly filled page.
  const Case cases[] = {
      {2048, 2048, 1, 1, 1, 1},
      {32768, 32768, 4, 16, 1, 4},
      {65536, 65537, 17, 65, 5, 17},
      {0, 100, 0, 0, 0, 0},
      {100, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::uint64_t n = c.w * c.h;
    EXPECT_EQ(canvas_page_count<Rgba8Texel>(n), c.rgba8) << c.w << "x" << c.h;
    EXPECT_EQ(canvas_page_count<Rgba32FTexel>(n), c.rgba32f) << c.w << "x" << c.h;
    EXPECT_EQ(canvas_page_count<std::uint8_t>(n), c.r8) << c.w << "x" << c.h;
    EXPECT_EQ(canvas_page_count<float>(n), c.r32f) << c.w << "x" << c.h;
  }
  // In one-byte texels this is four full pages and a fifth holding the remaining 65536. An index
  // past the last page gives length 0 rather than an error.
  const std::uint64_t r8 = std::uint64_t{65536} * 65537;
  EXPECT_EQ(canvas_page_length<std::uint8_t>(r8, 3), std::uint64_t{1} << 30);
  EXPECT_EQ(canvas_page_length<std::uint8_t>(r8, 4), 65536u);
  EXPECT_EQ(canvas_page_length<std::uint8_t>(r8, 5), 0u);
  EXPECT_EQ(canvas_page_length<Rgba8Texel>(4194304, 0), 4194304u);

  EXPECT_EQ(canvas_texel_location<Rgba8Texel>(3, 0, 1), (CanvasTexelLocation{0, 3}));
  // Rgba32F pages hold 2^26 texels, and 2048 rows of 32768 are exactly that many, so row 2048
  // opens page 1 while row 2047 still lies in page 0.
  EXPECT_EQ(canvas_texel_location<Rgba32FTexel>(32768, 0, 2048), (CanvasTexelLocation{1, 0}));
  EXPECT_EQ(canvas_texel_location<Rgba32FTexel>(32768, 5, 2047),
            (CanvasTexelLocation{0, 2047u * 32768 + 5}));
}

TEST(CanvasAllocation, EveryFormatStartsZeroWithOnePageOfExactLength) {
  const auto rgba8 = allocate_canvas(CanvasFormat::ByteColor, 2048, 2048);
  ASSERT_TRUE(rgba8.ok());
  const auto& d = std::get<CanvasStorage::Rgba8>(rgba8->value);
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_EQ(d.pages[0].size(), 4194304u);
  EXPECT_EQ(d.pages[0].back(), Rgba8Texel{});

  for (CanvasFormat f : {CanvasFormat::ByteColor, CanvasFormat::FloatColor,
                         CanvasFormat::ByteChannel, CanvasFormat::FloatChannel}) {
    const auto c = allocate_canvas(f, 7, 3);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->format(), f);
    EXPECT_EQ(c->width(), 7u);
    EXPECT_EQ(c->height(), 3u);
    std::visit(
        [](const auto& data) {
          ASSERT_EQ(data.pages.size(), 1u);
          ASSERT_EQ(data.pages[0].size(), 21u);
          for (const auto& t : data.pages[0]) EXPECT_EQ(t, std::remove_cvref_t<decltype(t)>{});
        },
        c->value);
    // A zero side is a valid empty canvas: it has no pages but keeps its other dimension.
    const auto empty = allocate_canvas(f, 0, 100);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->height(), 100u);
    std::visit([](const auto& data) { EXPECT_TRUE(data.pages.empty()); }, empty->value);
  }
}

TEST(CanvasAllocation, FillColoursAreWrittenToEveryTexel) {
  // The lowest byte of the packed colour goes to the first channel, so 0x80402010 becomes {0x10,
  // 0x20, 0x40, 0x80}.
  const auto b = allocate_byte_color_pages(3, 2, 0x80402010u);
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b->pages.size(), 1u);
  for (const auto& t : b->pages[0]) EXPECT_EQ(t, (Rgba8Texel{0x10, 0x20, 0x40, 0x80}));

  const auto f = allocate_float_color_pages(2, 2, Rgba32FTexel{0.5f, 0.25f, 1, 1});
  ASSERT_TRUE(f.ok());
  ASSERT_EQ(f->pages.at(0).size(), 4u);
  EXPECT_EQ(f->pages[0][3], (Rgba32FTexel{0.5f, 0.25f, 1, 1}));
}

// The first two fields of statm are total and resident size, counted in memory pages, hence the
// multiplication. The result stays 0 if the file can't be read.
std::int64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

TEST(CanvasAllocation, ChannelZeroPagesTakeNoMemoryUntilTouched) {
  const std::int64_t before = resident_bytes();
  // Each canvas is 256 MiB: 2^28 one-byte texels here and 2^26 four-byte texels below. Writing
  // zeros through either one would exceed the 64 MiB allowance.
  auto r8 = allocate_canvas(CanvasFormat::ByteChannel, 16384, 16384);
  auto r32f = allocate_canvas(CanvasFormat::FloatChannel, 8192, 8192);
  ASSERT_TRUE(r8.ok() && r32f.ok());
  // 512 MiB of zero texels.
  EXPECT_LT(resident_bytes() - before, std::int64_t{64} << 20);
  auto& page = std::get<CanvasStorage::R32F>(r32f->value).pages.at(0);
  // Texels that were never written must still read as zero, and the page must accept writes. This
  // comes after the measurement because touching pages can raise the resident size.
  EXPECT_EQ(page[12345678], 0.0f);
  page.back() = 1.0f;
  EXPECT_EQ(std::get<CanvasStorage::R8>(r8->value).pages.at(0).back(), 0u);
}

TEST(CanvasPage, CopiesOwnTheirTexelsAndCompareTexelByTexel) {
  CanvasPage<float> a{1.0f, -0.0f, 3.0f};
  const CanvasPage<float> b = a;
  EXPECT_NE(a.data(), b.data());
  // Equality is by float value, not by bytes: -0.0f matches 0.0f, and the NaN page below differs
  // even from itself.
  EXPECT_EQ(a, (CanvasPage<float>{1.0f, 0.0f, 3.0f}));
  a[2] = 4.0f;
  EXPECT_EQ(b[2], 3.0f);
  const CanvasPage<float> nan{std::numeric_limits<float>::quiet_NaN()};
  EXPECT_NE(nan, nan);

  // Shrinking keeps the leading texels.
  a.resize_uninitialized(2);
  EXPECT_EQ(a, (CanvasPage<float>{1.0f, 0.0f}));
  const CanvasPage<float> moved = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_EQ(CanvasPage<float>(std::vector<float>{5.0f, 6.0f}), (CanvasPage<float>{5.0f, 6.0f}));
}

TEST(CanvasAllocation, NegativeResolutionsAreErrorsNotAllocations) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  // The sign of each side matters, not the product: {-1, 0} multiplies to 0 and {-1, -1} to 1, yet
  // both must fail.
  const std::pair<std::int32_t, std::int32_t> bad[] = {
      {-1, 0}, {0, -1}, {-1, -1}, {lo, 5}, {16, lo}};
  for (auto [w, h] : bad) {
    for (CanvasFormat f : {CanvasFormat::ByteColor, CanvasFormat::FloatColor,
                           CanvasFormat::ByteChannel, CanvasFormat::FloatChannel}) {
      const auto c = allocate_canvas(f, w, h);
      ASSERT_FALSE(c.ok()) << w << "x" << h;
      EXPECT_EQ(c.error().message(), "canvas resolution overflow");
      EXPECT_EQ(c.error(), (CanvasResolutionError{w, h}));
    }
    EXPECT_FALSE(allocate_byte_color_pages(w, h, 0).ok());
    EXPECT_FALSE(allocate_float_color_pages(w, h, {}).ok());
  }
}

}  // namespace
}  // namespace orvel::model
