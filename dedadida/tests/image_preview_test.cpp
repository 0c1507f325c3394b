/*
 * Tests the small 8-bit RGBA previews made from encoded images, and the conversion of stored
 * sample layouts that they build on. Images of several formats go through decode_image_preview
 * with a largest side and a limit on decoding memory, and the tests check size, corner colours and
 * the grayscale flag. The conversion is tested directly on raw samples in host byte order, unlike
 * the PNG fixtures, whose 16-bit samples are big-endian. The last test separates files refused for
 * their size from files whose data is bad.
 */
#include "dedadida/image_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../src/image/decoded_image.h"
#include "image_fixtures.h"

namespace orvel {
namespace {

using testing::ByteVec;

// Texels lie row by row, four bytes each. The index is widened before multiplying, and x and y
// must be inside the preview because nothing checks them.
std::array<std::uint8_t, 4> texel(const ImagePreview& p, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * p.width + x) * 4;
  return {p.rgba[at], p.rgba[at + 1], p.rgba[at + 2], p.rgba[at + 3]};
}

// w x h RGB samples at 16 bits (big-endian): the left half `left`, the right half `right`.
ByteVec halves16(std::uint32_t w, std::uint32_t h, std::array<std::uint16_t, 3> left, std::array<std::uint16_t, 3> right) {
  ByteVec out;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint16_t v : x < w / 2 ? left : right) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
      }
    }
  }
  return out;
}

TEST(ImagePreview, LargeImagesComeOutScaledDownAndSmallOnesTexelForTexel) {
  // left and right are the colours expected near the two side edges, and width and height those of
  // the preview: a longer side above 128 is reduced to 128 with the proportions kept, so 600 x 300
  // becomes 128 x 64, while 50 x 40 stays as it is.
  struct Case {
    const char* name;
    ByteVec bytes;
    std::uint32_t width, height;
    std::array<std::uint8_t, 4> left, right;
    bool grayscale;
  };
  const Case cases[] = {
      {"16-bit RGB PNG, read by rows", testing::make_png(2, 16, 600, 300, halves16(600, 300, {65535, 0, 0}, {0, 0, 65535})),
       128, 64, {255, 0, 0, 255}, {0, 0, 255, 255}, false},
      {"small grey PNG", testing::make_png(0, 8, 50, 40, ByteVec(50 * 40, 90)), 50, 40, {90, 90, 90, 255},
       {90, 90, 90, 255}, true},
      // Not inked at all: white.
      {"CMYK JPEG, decoded at an eighth", testing::make_jpeg(4, 1024, 512, ByteVec(1024 * 512 * 4, 255)), 128, 64,
       {255, 255, 255, 255}, {255, 255, 255, 255}, true},
      {"BMP, decoded whole", testing::make_bmp(ByteVec(300 * 150 * 3, 40), 300, 150), 128, 64, {40, 40, 40, 255},
       {40, 40, 40, 255}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The longer side may be at most 128 texels, and decoding may use up to 8 MiB.
    auto preview = decode_image_preview(c.bytes, 128, 8u << 20);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, c.width);
    EXPECT_EQ(preview->height, c.height);
    ASSERT_EQ(preview->rgba.size(), std::size_t{c.width} * c.height * 4);
    for (int i = 0; i < 4; ++i) {
      // The left colour is read at the bottom left and the right one at the top right, far from
      // the seam in the middle, so blending there does not matter. Two steps of slack cover
      // rounding in scaling and in JPEG.
      EXPECT_NEAR(texel(*preview, 0, c.height - 1)[i], c.left[i], 2) << i;
      EXPECT_NEAR(texel(*preview, c.width - 1, 0)[i], c.right[i], 2) << i;
    }
    EXPECT_EQ(preview->grayscale, c.grayscale);
  }
}

TEST(ImagePreview, OneColouredTexelAmongThousandsMakesTheImageColour) {
  ByteVec samples(1000 * 10 * 3, 128);
  // One red sample is 72 above its neighbours. A preview texel covers about 78 source texels (1000
  // / 128 across, 10 down), which spreads that difference to under one step, so the flag has to
  // rest on the source samples and not on the scaled result.
  samples[3 * 5007] = 200;  // row 5, column 7
  auto preview = decode_image_preview(testing::make_png(2, 8, 1000, 10, samples), 128, 8u << 20);
  ASSERT_TRUE(preview);
  EXPECT_FALSE(preview->grayscale);
}

// Samples of one kind in host order, as the decoders keep them.
template <class T>
ByteVec host_order(std::initializer_list<T> samples) {
  // Copies the samples' memory as it is, so the bytes follow the machine's own order; T is named
  // by the caller to fix the sample width.
  ByteVec out(samples.size() * sizeof(T));
  std::memcpy(out.data(), std::data(samples), out.size());
  return out;
}

// Two texels of each stored layout: grey spreads over RGB, a missing alpha is opaque,
// 16-bit samples round to 8 bits and float ones clamp to [0, 1] (NaN to 0).
TEST(ImagePreview, EveryStoredLayoutBecomesEightBitRgba) {
  using image::Layout;
  const float nan = std::nanf("");
  // Expected values follow from rounding to the nearest step: 0x8080 / 257 is exactly 128, 0.5 *
  // 255 = 127.5 gives 128 and 0.25 * 255 = 63.75 gives 64. Out-of-range floats 2 and -1 give 255
  // and 0.
  const struct {
    const char* name;
    Layout layout;
    ByteVec samples;
    std::array<std::uint8_t, 8> rgba;
  } cases[] = {
      {"grey 8", Layout::Grey8, {10, 200}, {10, 10, 10, 255, 200, 200, 200, 255}},
      {"grey and alpha 8", Layout::GreyAlpha8, {10, 20, 30, 40}, {10, 10, 10, 20, 30, 30, 30, 40}},
      {"RGB 8", Layout::Rgb8, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"RGBA 8", Layout::Rgba8, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"grey 16", Layout::Grey16, host_order<std::uint16_t>({0x8080, 0xFFFF}), {128, 128, 128, 255, 255, 255, 255, 255}},
      {"grey and alpha 16", Layout::GreyAlpha16, host_order<std::uint16_t>({0xFFFF, 0, 0, 0xFFFF}),
       {255, 255, 255, 0, 0, 0, 0, 255}},
      {"RGB 16", Layout::Rgb16, host_order<std::uint16_t>({0xFFFF, 0, 0x8080, 0, 0xFFFF, 0}),
       {255, 0, 128, 255, 0, 255, 0, 255}},
      {"RGBA 16", Layout::Rgba16, host_order<std::uint16_t>({0, 0xFFFF, 0, 0x8080, 0xFFFF, 0, 0, 0}),
       {0, 255, 0, 128, 255, 0, 0, 0}},
      {"RGB float", Layout::RgbF32, host_order<float>({0.5f, 2.0f, -1.0f, nan, 0.0f, 1.0f}),
       {128, 255, 0, 255, 0, 0, 255, 255}},
      {"RGBA float", Layout::RgbaF32, host_order<float>({1.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f}),
       {255, 0, 0, 64, 0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked before converting, since to_rgba8 gets a bare pointer and a texel count and cannot
    // tell that a table row has too few samples.
    ASSERT_EQ(c.samples.size(), 2 * image::bytes_per_pixel(c.layout));
    std::array<std::uint8_t, 8> rgba{};
    image::to_rgba8(c.layout, c.samples.data(), 2, rgba.data());
    EXPECT_EQ(rgba, c.rgba);
  }
}

TEST(ImagePreview, TooLargeAndBrokenImagesAreRefusedWithoutDecodingThem) {
  // FormatCorrupt is expected where the data is bad or missing, UnsupportedFormat where the image
  // is refused for its size. The first case claims 11585 * 11585 * 2 bytes, about 256 MiB, yet
  // must fail on its missing rows, so a large image that can be read row by row is not refused for
  // its total size. The BMP is intact but needs 135,000 bytes against a limit of 1000.
  const struct {
    const char* name;
    ByteVec bytes;
    std::uint64_t max_decode_bytes;
    ImageLoadError error;
  } cases[] = {
      {"11585 x 11585 whose data ends after three rows", testing::make_png_first_rows(11585, 11585, 0, 16, 3), 8u << 20,
       ImageLoadError::FormatCorrupt},
      {"rows of a million texels", testing::make_png_first_rows(1u << 20, 1, 2, 8, 1), 8u << 20,
       ImageLoadError::UnsupportedFormat},
      {"more texels than any decode takes", testing::make_png_first_rows(100000, 100000, 0, 8, 1), 8u << 20,
       ImageLoadError::UnsupportedFormat},
      {"a whole decode past its bound", testing::make_bmp(ByteVec(300 * 150 * 3, 40), 300, 150), 1000,
       ImageLoadError::UnsupportedFormat},
      {"not an image", testing::bytes("hello"), 8u << 20, ImageLoadError::FormatCorrupt},
      {"nothing", {}, 8u << 20, ImageLoadError::FormatCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit varies by case, so the same BMP that decodes under 8 MiB in the scaling test is
    // refused here.
    auto preview = decode_image_preview(c.bytes, 128, c.max_decode_bytes);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error(), c.error);
  }
}

}  // namespace
}  // namespace orvel
