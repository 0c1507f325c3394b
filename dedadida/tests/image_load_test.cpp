/*
 * Tests the image decoders on small files whose pixels are known. One table of fixtures, built by
 * the fixture library, by the project's own writer or by hand, feeds both the test of correct
 * decoding and the test of damaged input. Other tests pin down sample layouts, alpha
 * premultiplication, rejected input, size limits judged from the header, footprint estimates and
 * recognition by content. Many cases decode the same bytes twice, once to RGBA floats and once to
 * a texture that keeps its samples as decoded, and require both to agree. The size tests also rely
 * on scoped allowance objects that affect the decodes made during their lifetime.
 */
#include "dedadida/image_load.h"

#include <gtest/gtest.h>
#include <qoi.h>
#include <squish.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "dedadida/image_write.h"
#include "../src/image/decoded_image.h"
#include "image_fixtures.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::ByteVec;
using testing::bytes;
using namespace std::string_view_literals;

Vec4 px(float r, float g, float b, float a) { return {r, g, b, a}; }

// Compares channel by channel. A tolerance of 0 demands equality, which the lossless cases rely
// on; what names the case in a failure.
void expect_near(const Vec4& got, const Vec4& want, float tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
  EXPECT_NEAR(got.w, want.w, tol) << what;
}

// Encodes through the project's own writer and returns the file's bytes, so a case built this way
// tests writer and reader together. The file name has no extension, leaving the format argument
// alone to say what is written. A failed write is reported here without stopping the test. pixels
// must hold w * h entries.
ByteVec encode_with_writer(const std::vector<Vec4>& pixels, std::uint32_t w, std::uint32_t h, ImageFormat format,
                           bool high_depth) {
  testing::TestDir dir;
  auto file = PersistentFile::file_system(dir / "fixture");
  LoadedImage image{"", pixels, w, h};
  EXPECT_TRUE(write_image_file(image, file, format, high_depth).ok());
  return file.read().to_vector();
}

void append_le32(ByteVec& v, std::uint32_t x) {
  for (int s = 0; s < 32; s += 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}
// Repeats the helper in image_fixtures.cpp, which sits in an unnamed namespace there and cannot be
// reached from here.
void append_be32(ByteVec& v, std::uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}

// Builds the 128 bytes that precede the pixels of a DDS file: the 4-byte magic and 31
// little-endian words, which is the 124 stored in the first of them. Callers give either a FourCC
// for compressed blocks or a bit count with red, green, blue and alpha masks, and append the pixel
// data themselves.
ByteVec dds_header(std::uint32_t w, std::uint32_t h, std::uint32_t pf_flags, std::uint32_t fourcc, std::uint32_t bits,
                   std::array<std::uint32_t, 4> masks) {
  ByteVec v = bytes("DDS ");
  append_le32(v, 124);
  append_le32(v, 0x1007);
  // DDS stores height before width.
  append_le32(v, h);
  append_le32(v, w);
  for (int i = 0; i < 14; ++i) append_le32(v, 0);  // pitch, depth, mips, reserved
  // Size of the pixel format block that starts with this word: itself, flags, FourCC, bit count
  // and four masks, 8 words or 32 bytes.
  append_le32(v, 32);
  append_le32(v, pf_flags);
  append_le32(v, fourcc);
  append_le32(v, bits);
  for (auto m : masks) append_le32(v, m);
  for (int i = 0; i < 5; ++i) append_le32(v, 0);  // caps
  return v;
}

// An ICO with two images of different size and encoding. The pixels expected by the test are the
// PNG's, so picking the first entry or the DIB fails the case.
ByteVec ico_with_png_and_dib() {
  // Entry 0: a 1 x 1 32-bit DIB; entry 1: a 2 x 1 PNG (the larger, so it is taken).
  ByteVec png = testing::make_png(6, 8, 2, 1, {10, 20, 30, 255, 40, 50, 60, 128});
  ByteVec dib;
  append_le32(dib, 40);
  append_le32(dib, 1);
  // An icon's DIB height counts the colour rows and the AND mask rows together, so one pixel row
  // is stored as 2.
  append_le32(dib, 2);  // doubled height
  dib.insert(dib.end(), {1, 0, 32, 0});
  for (int i = 0; i < 6; ++i) append_le32(dib, 0);
  dib.insert(dib.end(), {0, 0, 255, 255});  // BGRA
  append_le32(dib, 0);                      // AND mask row
  ByteVec v = {0, 0, 1, 0, 2, 0};
  // Image data starts after the 6-byte directory header and two 16-byte entries, at offset 38. The
  // DIB takes 40 + 4 + 4 = 48 bytes, which puts the PNG at offset 86; the offsets must change if
  // an entry is added.
  const std::uint32_t first = 6 + 32;
  v.insert(v.end(), {1, 1, 0, 0, 1, 0, 32, 0});
  append_le32(v, static_cast<std::uint32_t>(dib.size()));
  append_le32(v, first);
  v.insert(v.end(), {2, 1, 0, 0, 1, 0, 32, 0});
  append_le32(v, static_cast<std::uint32_t>(png.size()));
  append_le32(v, first + static_cast<std::uint32_t>(dib.size()));
  v.insert(v.end(), dib.begin(), dib.end());
  v.insert(v.end(), png.begin(), png.end());
  return v;
}

// One fixture with the pixels it must decode to. make is a function so that each test encodes the
// file afresh; want lists w * h straight-alpha pixels in row order, and tol is the error allowed
// per channel.
struct FormatCase {
  std::string name;
  std::function<ByteVec()> make;
  std::uint32_t w, h;
  std::vector<Vec4> want;
  float tol;
};

// The shared table behind the decoding and damage tests, so a format added here gets both.
// Lossless formats with exactly representable values use a tolerance of 0; JPEG needs room for its
// rounding, and fractions such as 128 / 255 get 1e-6.
std::vector<FormatCase> format_cases() {
  const std::vector<Vec4> two = {px(1, 0, 0, 1), px(0, 0, 1, 1)};
  // Values above 1 and below 0 show that float formats are not clamped. Being zero or powers of
  // two in size, they are exact even in half floats, which allows a tolerance of 0. The Radiance
  // case uses 0.25 instead of -0.25 because its shared-exponent pixels have no sign.
  const std::vector<Vec4> bright = {px(4, 0.5f, 0, 1), px(-0.25f, 16, 2, 0.5f)};
  std::vector<FormatCase> cases = {
      {"png", [] { return testing::make_png(2, 8, 2, 1, {255, 0, 0, 0, 0, 255}); }, 2, 1, two, 0},
      {"jpeg",
       [=] {
         // A red row above a blue one. If chroma were halved vertically, both rows would share one
         // chroma sample and red would come out near 0.6, far outside the 0.08 tolerance.
         return encode_with_writer({px(1, 0, 0, 1), px(1, 0, 0, 1), px(0, 0, 1, 1), px(0, 0, 1, 1)}, 2, 2,
                                   ImageFormat::Jpg, false);
       },
       2, 2, {px(1, 0, 0, 1), px(1, 0, 0, 1), px(0, 0, 1, 1), px(0, 0, 1, 1)}, 0.08f},
      {"jpeg grey", [] { return testing::make_jpeg(1, 8, 8, ByteVec(64, 255)); }, 8, 8,
       std::vector<Vec4>(64, px(1, 1, 1, 1)), 0.01f},
      {"jpeg progressive", [] { return testing::make_jpeg(3, 8, 8, ByteVec(192, 255), 100, true); }, 8, 8,
       std::vector<Vec4>(64, px(1, 1, 1, 1)), 0.01f},
      {"jpeg cmyk", [] {
         ByteVec cmyk;
         for (int i = 0; i < 64; ++i) cmyk.insert(cmyk.end(), {255, 0, 0, 255});  // inverted: no cyan ink, full magenta and yellow
         return testing::make_jpeg(4, 8, 8, cmyk);
       },
       8, 8, std::vector<Vec4>(64, px(1, 0, 0, 1)), 0.02f},
      {"gif", [] { return testing::make_gif_two_colours(); }, 2, 1, two, 0},
      {"webp", [] { return testing::make_webp_lossless({255, 0, 0, 255, 0, 0, 255, 128}, 2, 1); }, 2, 1,
       {px(1, 0, 0, 1), px(0, 0, 1, 128 / 255.0f)}, 1e-6f},
      {"webp animated, first frame", [] { return testing::make_webp_animated_red_then_green(); }, 2, 2,
       std::vector<Vec4>(4, px(1, 0, 0, 1)), 0},
      {"tiff 8-bit", [=] { return encode_with_writer(two, 2, 1, ImageFormat::Tiff, false); }, 2, 1, two, 0},
      {"tiff float", [=] { return encode_with_writer(bright, 2, 1, ImageFormat::Tiff, true); }, 2, 1, bright, 0},
      {"openexr", [=] { return encode_with_writer(bright, 2, 1, ImageFormat::Exr, false); }, 2, 1, bright, 0},
      {"radiance hdr", [] { return testing::make_hdr({4, 0.5f, 0, 0.25f, 16, 2}, 2, 1); }, 2, 1,
       {px(4, 0.5f, 0, 1), px(0.25f, 16, 2, 1)}, 0},
      {"bmp", [] { return testing::make_bmp({255, 0, 0, 0, 0, 255}, 2, 1); }, 2, 1, two, 0},
      {"ico", [] { return ico_with_png_and_dib(); }, 2, 1,
       {px(10 / 255.f, 20 / 255.f, 30 / 255.f, 1), px(40 / 255.f, 50 / 255.f, 60 / 255.f, 128 / 255.f)}, 1e-6f},
      {"dds uncompressed",
       [] {
         // The masks apply to a little-endian word: bytes 0, 0, 255, 255 read as 0xFFFF0000, which
         // is red 255 and alpha 255. The second pixel reads as 0x000000FF, blue with alpha 0, so
         // the alpha mask is tested as well.
         ByteVec v = dds_header(2, 1, 0x41, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
         v.insert(v.end(), {0, 0, 255, 255, 255, 0, 0, 0});  // BGRA
         return v;
       },
       2, 1, {px(1, 0, 0, 1), px(0, 0, 1, 0)}, 0},
      {"dds dxt1",
       [] {
         ByteVec rgba(4 * 4 * 4);
         // Opaque red in all 16 texels; full red survives DXT1's 5-6-5 endpoints without loss, so
         // the case can demand exact values.
         for (int i = 0; i < 16; ++i) rgba[4 * i] = 255, rgba[4 * i + 3] = 255;
         // DXT1 packs a 4 x 4 block into 8 bytes.
         ByteVec blocks(8);
         squish::CompressImage(rgba.data(), 4, 4, blocks.data(), squish::kDxt1);
         ByteVec v = dds_header(4, 4, 0x4, 0x31545844, 0, {0, 0, 0, 0});  // "DXT1"
         v.insert(v.end(), blocks.begin(), blocks.end());
         return v;
       },
       4, 4, std::vector<Vec4>(16, px(1, 0, 0, 1)), 0},
      {"qoi",
       [] {
         ByteVec rgba = {255, 0, 0, 255, 0, 0, 255, 255};
         qoi_desc desc{2, 1, 4, QOI_SRGB};
         int len = 0;
         void* data = qoi_encode(rgba.data(), &desc, &len);
         ByteVec v(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + len);
         // qoi_encode returns a malloc'd buffer that the caller must free, here after copying it.
         std::free(data);
         return v;
       },
       2, 1, two, 0},
      {"pbm ascii", [] { return bytes("P1\n# c\n2 1\n01"); }, 2, 1, {px(1, 1, 1, 1), px(0, 0, 0, 1)}, 0},
      {"pgm ascii", [] { return bytes("P2 2 1 4\n4 1"); }, 2, 1, {px(1, 1, 1, 1), px(.25f, .25f, .25f, 1)}, 0.002f},
      {"ppm ascii", [] { return bytes("P3 2 1 255\n255 0 0 0 0 255"); }, 2, 1, two, 0},
      {"pbm binary", [] { return bytes("P4 2 1\n\x40"); }, 2, 1, {px(1, 1, 1, 1), px(0, 0, 0, 1)}, 0},
      {"pgm 16-bit", [] { return bytes(std::string("P5 2 1 65535\n\xFF\xFF\x00\x00", 17)); }, 2, 1,
       {px(1, 1, 1, 1), px(0, 0, 0, 1)}, 0},
      {"ppm binary", [] { return bytes(std::string("P6 2 1 255\n\xFF\x00\x00\x00\x00\xFF", 17)); }, 2, 1, two, 0},
      {"pam rgba",
       [] {
         // The explicit length of 69 is 65 bytes of header and 4 of pixel data; it must be updated
         // with the text. The pixel's alpha 0x80 is expected back as 128 / 255.
         return bytes(std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\xFF\x00\x00\x80",
                                  69));
       },
       1, 1, {px(1, 0, 0, 128 / 255.f)}, 1e-6f},
      {"farbfeld",
       [] {
         ByteVec v = bytes("farbfeld");
         append_be32(v, 1);
         append_be32(v, 1);
         // farbfeld samples are big-endian 16-bit RGBA, so 0x80, 0x00 is 32768, expected as 32768
         // / 65535.
         v.insert(v.end(), {0xFF, 0xFF, 0, 0, 0x80, 0x00, 0xFF, 0xFF});
         return v;
       },
       1, 1, {px(1, 0, 32768 / 65535.f, 1)}, 1e-6f},
  };
  return cases;
}

TEST(ImageLoad, EveryFormatDecodesAFixture) {
  for (const auto& c : format_cases()) {
    ByteVec data = c.make();
    auto image = decode_image_rgba_f32(data, "fixture", false);
    // Fatal checks guard what follows: the result must exist before it is read, and the pixel
    // counts must match before the loop indexes both vectors.
    ASSERT_TRUE(image.ok()) << c.name;
    EXPECT_EQ(image->name, "fixture");
    ASSERT_EQ(image->width, c.w) << c.name;
    ASSERT_EQ(image->height, c.h) << c.name;
    ASSERT_EQ(image->pixels.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < c.want.size(); ++i) expect_near(image->pixels[i], c.want[i], c.tol, c.name);
    // Kept as decoded, every format reads back the same floats.
    auto kept = decode_texture_image(data, "fixture");
    ASSERT_TRUE(kept.ok()) << c.name;
    ASSERT_EQ(kept->texel_count(), c.want.size()) << c.name;
    // Exact equality, even for the lossy formats: both decodes start from the same samples, so
    // converting late must give the same floats as converting at once.
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(kept->texel(i), image->pixels[i]) << c.name << " " << i;
  }
}

// Truncated and bit-flipped variants of every fixture decode or fail cleanly.
TEST(ImageLoad, DamagedFilesFailCleanly) {
  // A fixed nonzero seed for a xorshift generator, so each run damages the files in the same way
  // and a failure can be repeated. Zero would make the generator return zero for ever.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  for (const auto& c : format_cases()) {
    const ByteVec good = c.make();
    for (int variant = 0; variant < 300; ++variant) {
      ByteVec bad = good;
      // The first 40 variants cut the file at even steps, from empty at variant 0 to 39/40 of its
      // length. The other 260 keep the length and flip one to four random bits; two flips may hit
      // the same bit and cancel, which is harmless because success is an accepted outcome.
      if (variant < 40) {
        bad.resize(good.size() * variant / 40);
      } else {
        for (int flips = 1 + static_cast<int>(next() % 4); flips > 0; --flips) {
          bad[next() % bad.size()] ^= static_cast<std::uint8_t>(1u << (next() % 8));
        }
      }
      // Premultiplied output is requested so that this step also runs over whatever a damaged file
      // decodes to.
      auto image = decode_image_rgba_f32(bad, "", true);
      if (image.ok()) {
        // A damaged file may still decode, perhaps to other dimensions, but the pixel vector must
        // match the size it reports. Widening to size_t first keeps the product from wrapping at
        // 32 bits.
        ASSERT_EQ(image->pixels.size(), std::size_t{image->width} * image->height) << c.name;
      } else {
        ASSERT_EQ(image.error(), ImageLoadError::FormatCorrupt) << c.name;
      }
    }
  }
}

TEST(ImageLoad, LayoutConversionTable) {
  using L = TexelLayout;
  // A 1 x 1 PNG of the given type and depth, the float pixel expected from it and the layout a
  // texture must keep. Grey spreads over RGB and missing alpha becomes 1; samples divide by 255 or
  // 65535, as in 51 / 255 = 0.2.
  struct Case {
    int color_type, depth;
    ByteVec samples;
    Vec4 want;
    L kept;  // the layout a texture keeps
  };
  const Case cases[] = {
      {0, 8, {51}, px(.2f, .2f, .2f, 1), L::Grey8},
      {4, 8, {51, 102}, px(.2f, .2f, .2f, .4f), L::GreyAlpha8},
      {2, 8, {255, 128, 0}, px(1, 128 / 255.f, 0, 1), L::Rgb8},
      {6, 8, {255, 128, 0, 128}, px(1, 128 / 255.f, 0, 128 / 255.f), L::Rgba8},
      {0, 16, {0xFF, 0xFF}, px(1, 1, 1, 1), L::Grey16},
      {0, 16, {0, 0}, px(0, 0, 0, 1), L::Grey16},
      {4, 16, {0x80, 0x00, 0xFF, 0xFF}, px(32768 / 65535.f, 32768 / 65535.f, 32768 / 65535.f, 1), L::GreyAlpha16},
      {2, 16, {0xFF, 0xFF, 0, 0, 0x40, 0}, px(1, 0, 16384 / 65535.f, 1), L::Rgb16},
      {6, 16, {0, 0, 0xFF, 0xFF, 0, 0, 0x80, 0}, px(0, 1, 0, 32768 / 65535.f), L::Rgba16},
  };
  for (const auto& c : cases) {
    auto image = decode_image_rgba_f32(testing::make_png(c.color_type, c.depth, 1, 1, c.samples), "", false);
    ASSERT_TRUE(image.ok()) << c.color_type << "/" << c.depth;
    expect_near(image->pixels[0], c.want, 1e-6f, std::to_string(c.color_type) + "/" + std::to_string(c.depth));
    // The texture decoder keeps the samples as decoded, in the bytes they need, and reads back
    // the same floats exactly; its bytes are the nearest steps.
    auto texture = decode_texture_image(testing::make_png(c.color_type, c.depth, 1, 1, c.samples), "");
    ASSERT_TRUE(texture.ok());
    EXPECT_EQ(texture->layout, c.kept);
    // pixels would hold a float copy; a texture kept in its own layout must not have one, and the
    // stored bytes checked below are those of a single texel.
    EXPECT_TRUE(texture->pixels.empty());
    EXPECT_EQ(texture->is_8bit(), c.depth == 8);
    EXPECT_EQ(texture->stored_bytes(), texel_layout_bytes(c.kept));
    EXPECT_EQ(texture->texel_count(), 1u);
    EXPECT_EQ(texture->texel(0), image->pixels[0]);
    const auto b = texture->texel8(0);
    const float want[4] = {c.want.x, c.want.y, c.want.z, c.want.w};
    // 16-bit samples must round to the nearest 8-bit step: 32768 / 65535 * 255 is 127.502 and
    // gives 128, where dropping the low byte would also give 128, but 16384 gives 63.75 and so 64.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(b[k], std::lround(want[k] * 255)) << c.color_type << "/" << c.depth;
  }
}

TEST(ImageLoad, Premultiplication) {
  // Alpha 128 / 255 is 0.502. Premultiplying leaves alpha alone and scales the rest: red 1 becomes
  // 0.502 and green 0.502 becomes 0.252.
  ByteVec png = testing::make_png(6, 8, 1, 1, {255, 128, 0, 128});
  auto straight = decode_image_rgba_f32(png, "", false);
  auto premul = decode_image_rgba_f32(png, "", true);
  ASSERT_TRUE(straight.ok() && premul.ok());
  expect_near(straight->pixels[0], px(1, 0.502f, 0, 0.502f), 1e-3f, "straight");
  expect_near(premul->pixels[0], px(0.502f, 0.252f, 0, 0.502f), 1e-3f, "premultiplied");
  EXPECT_FALSE(straight->premultiplied);
  EXPECT_TRUE(premul->premultiplied);

  // Float images are scaled by alpha too; without alpha (1) they keep values above 1.
  auto hdr = decode_image_rgba_f32(testing::make_hdr({4, 0.5f, 0}, 1, 1), "", true);
  ASSERT_TRUE(hdr.ok());
  expect_near(hdr->pixels[0], px(4, 0.5f, 0, 1), 0, "hdr");
}

TEST(ImageLoad, RejectionsAreFormatCorrupt) {
  // A complete 1 x 1 uncompressed 24-bit TGA, 18 bytes of header and one BGR pixel, so it is
  // refused as a format and not because it is damaged.
  ByteVec tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 0, 0, 255};
  // The start of an AVIF file: a 32-byte ftyp box with the brand avif, padded with zeros to 64
  // bytes so that the input is not refused merely for being short.
  ByteVec avif = {0, 0, 0, 0x20};
  ByteVec avif_tail = bytes("ftypavif");
  avif.insert(avif.end(), avif_tail.begin(), avif_tail.end());
  avif.resize(64);
  ByteVec truncated_png = testing::make_png(2, 8, 2, 1, {255, 0, 0, 0, 0, 255});
  // IEND takes the last 12 bytes and the IDAT checksum 4 more, so cutting 20 also removes the last
  // 4 bytes of the compressed stream.
  truncated_png.resize(truncated_png.size() - 20);
  ByteVec farbfeld_short = bytes("farbfeld");
  append_be32(farbfeld_short, 100);
  append_be32(farbfeld_short, 100);
  // Inputs containing zero bytes use sv literals, because a string_view made from a plain char
  // pointer would end at the first zero. The cases cover unsupported formats, headers without
  // enough data and valid signatures followed by nonsense, all of which must report the same
  // error.
  const std::pair<const char*, ByteVec> cases[] = {
      {"empty", {}},
      {"tga", tga},
      {"avif", avif},
      {"truncated png", truncated_png},
      {"farbfeld without pixels", farbfeld_short},
      {"pnm bad maxval", bytes("P2 1 1 0\n0")},
      {"pnm short ascii", bytes("P3 2 2 255\n1 2 3")},
      {"ico without entries", {0, 0, 1, 0, 0, 0}},
      {"dds truncated", dds_header(64, 64, 0x4, 0x31545844, 0, {0, 0, 0, 0})},
      {"garbage jpeg", bytes("\xFF\xD8\xFF garbage")},
      {"garbage tiff", bytes("II*\0garbage"sv)},
      {"garbage exr", bytes("\x76\x2F\x31\x01 garbage")},
      {"garbage webp", bytes("RIFF\x10\0\0\0WEBPVP8 garbage"sv)},
      {"garbage gif", bytes("GIF89a\x01")},
      {"garbage hdr", bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 10 +X 10\n")},
  };
  for (const auto& [name, data] : cases) {
    auto image = decode_image_rgba_f32(data, "x", false);
    ASSERT_FALSE(image.ok()) << name;
    EXPECT_EQ(image.error(), ImageLoadError::FormatCorrupt) << name;
  }
}

TEST(ImageLoad, SizeLimitIsCheckedFromTheHeader) {
  // 20000 x 20000 RGBA16 would be 3.2 GB; the header alone must refuse it.
  struct Case {
    const char* name;
    ByteVec data;
  };
  // 2^20 x 2^20 pixels of 8 bytes come to 2^43 bytes, a product that would wrap to 0 in 32-bit
  // arithmetic and look small.
  ByteVec farbfeld = bytes("farbfeld");
  append_be32(farbfeld, 1u << 20);
  append_be32(farbfeld, 1u << 20);
  const Case cases[] = {
      {"png rgba16", testing::make_png_header_only(20000, 20000, 6, 16)},
      {"png grey8 over the pixel cap", testing::make_png_header_only(40000, 40000, 0, 8)},
      {"farbfeld", farbfeld},
      {"pnm", bytes("P6 100000 100000 255\n")},
      {"hdr", bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 60000 +X 60000\n")},
      {"qoi", [] {
         ByteVec v = bytes("qoif");
         append_be32(v, 50000);
         append_be32(v, 50000);
         // Channel count and colour space complete the 14-byte QOI header; at 4 bytes a pixel it
         // claims 10,000,000,000 bytes.
         v.insert(v.end(), {4, 0});
         return v;
       }()},
  };
  // Only refusal is checked, not which error it reports.
  for (const auto& c : cases) EXPECT_FALSE(decode_image_rgba_f32(c.data, "", false).ok()) << c.name;
  // Just inside the limit in its own layout: kept as decoded it is admitted, but as floats it
  // would need 8 GiB. Each refusal is recorded with its figures.
  EXPECT_TRUE(image::admit(23170, 23170, image::Layout::Grey8));
  {
    // The allowance is never passed on: it governs the admit calls made while it is in scope, so
    // it has to be a named object in its own block. Bytes are unlimited here, leaving the pixel
    // count to refuse the 23170 x 23170 image that was admitted just before.
    const image::DecodeAllowance floats(UINT64_MAX, kMaxDecodedPixels);
    EXPECT_FALSE(image::admit(23170, 23170, image::Layout::Grey8));
    EXPECT_EQ(floats.last().refused_by, image::ImageSize::Bound::Pixels);
    EXPECT_FALSE(image::admit(20000, 20000, image::Layout::Rgba16));
    // Refused by the bound on a single image, which holds even when the allowance sets no limit on
    // bytes.
    EXPECT_EQ(floats.last().refused_by, image::ImageSize::Bound::Image);
    // Starting with an unsigned 64-bit factor matters: the product is 3,200,000,000, more than a
    // 32-bit int can hold.
    EXPECT_EQ(floats.last().bytes, 20000ull * 20000 * 8);
  }

  // An allowance admits what the decoded layout needs, no float copy on top, and says what it
  // turned away.
  const ByteVec png = testing::make_png(6, 8, 100, 100, ByteVec(100 * 100 * 4, 7));
  {
    // Exactly the 40,000 bytes the RGBA8 pixels need. Converting to floats on the way would take
    // 160,000 more and be refused.
    const image::DecodeAllowance allowance(100 * 100 * 4);
    EXPECT_TRUE(decode_texture_image(png, "").ok());
    EXPECT_FALSE(allowance.refused());
  }
  {
    // One byte less must be refused, and the record must give the 40,000 bytes asked for, not the
    // 39,999 allowed.
    const image::DecodeAllowance allowance(100 * 100 * 4 - 1);
    EXPECT_FALSE(decode_texture_image(png, "").ok());
    EXPECT_TRUE(allowance.refused());
    EXPECT_EQ(allowance.last().bytes, 100u * 100 * 4);
  }
}

// What a decode holds is told from the header: the pixels as kept, and a progressive JPEG's
// coefficients besides.
TEST(ImageLoad, DecodeFootprintsAreToldFromTheHeader) {
  using F = image::DecodeFootprint;
  // A side of 64 is a multiple of the 16-pixel unit that half-resolution chroma implies, so the
  // planes need no padding and the expected figure is simply (4096 + 2 * 1024) * 2 = 12288 bytes.
  const ByteVec progressive = testing::make_pattern_jpeg(64, 1, true);
  // want holds the pixel bytes and then the coefficient bytes; nullopt means that no footprint can
  // be told. That covers a BMP, empty input, and a JPEG cut at 40 bytes, before the frame header
  // that carries its dimensions.
  const struct {
    const char* name;
    ByteVec bytes;
    std::optional<F> want;
  } cases[] = {
      // Chroma at half resolution each way: two bytes a coefficient of the three planes.
      {"progressive jpeg", progressive, F{64 * 64 * 3, (64 * 64 + 2 * 32 * 32) * 2}},
      {"baseline jpeg", testing::make_pattern_jpeg(64, 1), F{64 * 64 * 3, 0}},
      {"grey jpeg", testing::make_jpeg(1, 8, 8, ByteVec(64, 255)), F{64, 0}},
      {"jpeg cut inside its header", ByteVec(progressive.begin(), progressive.begin() + 40), std::nullopt},
      {"rgb png", testing::make_png(2, 8, 3, 1, ByteVec(9, 7)), F{3 * 3, 0}},
      {"16-bit grey png", testing::make_png(0, 16, 2, 2, ByteVec(8, 7)), F{2 * 2 * 2, 0}},
      {"bmp", testing::make_bmp({255, 0, 0, 0, 0, 255}, 2, 1), std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image::decode_footprint(c.bytes), c.want) << c.name;
}

TEST(ImageLoad, FilesAreRecognisedByContentNotName) {
  testing::TestDir dir;
  // Each file carries the other format's extension, so choosing a decoder by name would fail both
  // loads.
  ByteVec png = testing::make_png(2, 8, 1, 1, {0, 255, 0});
  dir.write("photo.jpg", std::string(png.begin(), png.end()));
  ByteVec jpg = encode_with_writer({px(0, 1, 0, 1)}, 1, 1, ImageFormat::Jpg, false);
  dir.write("texture.png", std::string(jpg.begin(), jpg.end()));
  dir.write("empty.png", "");

  auto a = load_image_file(PersistentFile::file_system(dir / "photo.jpg"), false);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->name, "photo.jpg");
  auto b = load_texture_image_file(PersistentFile::file_system(dir / "texture.png"));
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->name, "texture.png");
  EXPECT_TRUE(b->pixels.empty());  // kept as decoded
  // A JPEG is lossy, so full green is checked loosely.
  EXPECT_NEAR(b->texel(0).y, 1, 0.05);

  // A missing file, an empty one, a directory and an embedded name must each end in an ordinary
  // error, the same one as for corrupt data.
  for (const auto& file : {PersistentFile::file_system(dir / "missing.png"), PersistentFile::file_system(dir / "empty.png"),
                           PersistentFile::file_system(dir.path()), PersistentFile::embedded("x.png")}) {
    auto r = load_image_file(file, true);
    ASSERT_FALSE(r.ok()) << file.path();
    EXPECT_EQ(r.error(), ImageLoadError::FormatCorrupt);
  }
}

}  // namespace
}  // namespace orvel
