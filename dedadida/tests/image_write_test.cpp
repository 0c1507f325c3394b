/*
 * Writes small computed images to a temporary directory in PNG, JPEG, TIFF and EXR and checks what
 * arrives on disk. One route reads a file back through the project's own loader. The other looks
 * at raw bytes or opens the file with libjpeg, libtiff or OpenEXR, so that an error the writer and
 * loader agree on can still be seen. Further tests cover refused input, replacement of an existing
 * file, and the two pieces of process-wide OpenEXR state that a read or write must leave as it
 * was: the global thread pool and the size limits.
 */
#include "dedadida/image_write.h"

#include <ImfChannelList.h>
#include <ImfTiledInputFile.h>
#include <ImfHeader.h>
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <limits>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "image_fixtures.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::ByteVec;
using testing::TestDir;

// Pixels are appended row by row, so pixel (x, y) sits at index y * w + x. Red rises and alpha
// falls with x, green follows y and blue stays at 0.25, so swapped channels or axes give different
// values. All components lie in 0..1: at w = 70 the last red is 69/70, and alpha starts at 1.
LoadedImage gradient(std::uint32_t w, std::uint32_t h) {
  LoadedImage image{"img", {}, w, h};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      image.pixels.push_back({x / float(w), y / float(h), 0.25f, 1.0f - x / float(w)});
    }
  }
  return image;
}

// Halves round up rather than being cut off: 0.5 * 255 = 127.5 gives 128, and 0.5 * 65535 =
// 32767.5 gives 32768. Values outside 0..1 go to the nearest end. NaN needs its own rule because
// it compares false with both bounds, and converting it to an integer is undefined; here it must
// become 0.
TEST(ImageWrite, Quantization) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float v;
    std::uint8_t u8;
    std::uint16_t u16;
  } cases[] = {{0.5f, 128, 32768}, {1.5f, 255, 65535}, {-0.2f, 0, 0}, {nan, 0, 0}, {1.0f, 255, 65535}, {0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(quantize_u8(c.v), c.u8) << c.v;
    EXPECT_EQ(quantize_u16(c.v), c.u16) << c.v;
  }
  EXPECT_EQ(image_format_extension(ImageFormat::Png), "png");
  EXPECT_EQ(image_format_extension(ImageFormat::Jpg), "jpg");
  EXPECT_EQ(image_format_extension(ImageFormat::Tiff), "tiff");
  EXPECT_EQ(image_format_extension(ImageFormat::Exr), "exr");
}

TEST(ImageWrite, RoundTripsThroughTheLoader) {
  TestDir dir;
  // 70 columns are more than one 64-pixel EXR tile, so the EXR case also has to place pixels in a
  // second, partly filled tile.
  LoadedImage image = gradient(70, 3);
  image.pixels[0] = {2.5f, -1.0f, 0.5f, 0.75f};  // out of range: kept by float formats only
  // The tolerance follows from what a format stores. Rounding to the nearest of 255 steps errs by
  // at most 0.5/255, and 0.51 leaves a little room for float arithmetic. High-depth TIFF and EXR
  // hold the floats themselves, so their tolerance is 0 and the values must match exactly.
  const struct {
    ImageFormat format;
    bool high_depth;
    float tol;
    bool keeps_range;
    bool keeps_alpha;
  } cases[] = {
      {ImageFormat::Png, false, 0.51f / 255, false, true},  {ImageFormat::Png, true, 0.51f / 65535, false, true},
      {ImageFormat::Tiff, false, 0.51f / 255, false, true}, {ImageFormat::Tiff, true, 0, true, true},
      {ImageFormat::Exr, false, 0, true, true},            {ImageFormat::Jpg, false, 0.2f, false, false},  // ringing beside the clamped pixel
  };
  for (const auto& c : cases) {
    // The name has no extension and is shared by the six cases, so the loader can't learn the
    // format from the path, and every write after the first has to replace a file of another kind
    // or depth.
    auto file = PersistentFile::file_system(dir / "out");
    ASSERT_TRUE(write_image_file(image, file, c.format, c.high_depth).ok());
    auto back = load_image_file(file, false);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back->width, 70u);
    ASSERT_EQ(back->height, 3u);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      Vec4 want = image.pixels[i];
      // Integer formats can't hold values outside 0..1, so pixel 0 with red 2.5 and green -1 is
      // expected back as 1 and 0.
      if (!c.keeps_range) {
        want = {std::clamp(want.x, 0.f, 1.f), std::clamp(want.y, 0.f, 1.f), std::clamp(want.z, 0.f, 1.f),
                std::clamp(want.w, 0.f, 1.f)};
      }
      // JPEG has no alpha channel, and the loader is expected to fill in an opaque 1.
      if (!c.keeps_alpha) want.w = 1;
      const Vec4& got = back->pixels[i];
      ASSERT_NEAR(got.x, want.x, c.tol) << int(c.format) << " " << i;
      ASSERT_NEAR(got.y, want.y, c.tol) << int(c.format) << " " << i;
      ASSERT_NEAR(got.z, want.z, c.tol) << int(c.format) << " " << i;
      ASSERT_NEAR(got.w, want.w, c.tol) << int(c.format) << " " << i;
    }
  }
}

TEST(ImageWrite, PngHeader) {
  TestDir dir;
  for (bool high : {false, true}) {
    auto file = PersistentFile::file_system(dir / "a.png");
    ASSERT_TRUE(write_image_file(gradient(5, 4), file, ImageFormat::Png, high).ok());
    ByteVec b = file.read().to_vector();
    // A PNG starts with an 8-byte signature, then the IHDR chunk: 4 bytes of length, 4 of type, 13
    // of data and 4 of checksum, 33 in total. That puts the type at 12..15, width and height at
    // 16..23, the bit depth at 24 and the colour type at 25. The size check must be fatal, since
    // the lines below index into the buffer.
    ASSERT_GE(b.size(), 33u);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
    EXPECT_EQ(b[24], high ? 16 : 8);  // bit depth
    EXPECT_EQ(b[25], 6);              // colour type RGBA
  }
}

TEST(ImageWrite, JpegHeader) {
  TestDir dir;
  LoadedImage image = gradient(9, 9);
  for (auto& p : image.pixels) p.w = 0;  // alpha is dropped, colours stay
  auto a = PersistentFile::file_system(dir / "a.jpg");
  auto b = PersistentFile::file_system(dir / "b.jpg");
  ASSERT_TRUE(write_image_file(image, a, ImageFormat::Jpg, false).ok());
  // JPEG samples are 8 bits here whatever the flag says, so asking for high depth must give the
  // same bytes.
  ASSERT_TRUE(write_image_file(image, b, ImageFormat::Jpg, true).ok());
  ByteVec bytes = a.read().to_vector();
  EXPECT_EQ(bytes, b.read().to_vector());

  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before jpeg_create_decompress, which reports its own
  // failures through it. The standard one ends the process on a fatal error, so a badly broken
  // file stops the test program.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  // libjpeg reads from this buffer without copying it, so bytes must stay alive and unchanged
  // until the decompressor is destroyed.
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
  EXPECT_TRUE(cinfo.saw_JFIF_marker);
  EXPECT_EQ(cinfo.JFIF_major_version, 1);
  EXPECT_EQ(cinfo.JFIF_minor_version, 2);
  EXPECT_FALSE(cinfo.progressive_mode);
  EXPECT_FALSE(cinfo.arith_code);
  EXPECT_EQ(cinfo.num_components, 3);
  // Sampling factors of 1 by 1 for the three components mean that colour is stored at full
  // resolution, not halved as many encoders do.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(cinfo.comp_info[c].h_samp_factor, 1);
    EXPECT_EQ(cinfo.comp_info[c].v_samp_factor, 1);
  }
  // Annex K tables at quality 90: max(1, (q * 20 + 50) / 100), in natural order.
  ASSERT_NE(cinfo.quant_tbl_ptrs[0], nullptr);
  ASSERT_NE(cinfo.quant_tbl_ptrs[1], nullptr);
  // Worked through with integer division: 16 gives 370 / 100 = 3, 99 gives 2030 / 100 = 20 and 17
  // gives 390 / 100 = 3. Index 63 is the highest frequency.
  EXPECT_EQ(cinfo.quant_tbl_ptrs[0]->quantval[0], (16 * 20 + 50) / 100);  // luminance DC
  EXPECT_EQ(cinfo.quant_tbl_ptrs[0]->quantval[63], (99 * 20 + 50) / 100);
  EXPECT_EQ(cinfo.quant_tbl_ptrs[1]->quantval[0], (17 * 20 + 50) / 100);  // chrominance DC
  jpeg_start_decompress(&cinfo);
  std::vector<std::uint8_t> row(9 * 3);
  JSAMPROW r = row.data();
  jpeg_read_scanlines(&cinfo, &r, 1);
  // This is the blue sample of the last pixel in the row, x = 8. 0.25 * 255 = 63.75 rounds to 64,
  // and the margin of 6 allows for lossy coding. A writer that multiplied colours by alpha would
  // give a value near 0.
  EXPECT_NEAR(row[3 * 8 + 2], 64, 6);  // blue 0.25 survives alpha 0
  // One of nine rows has been read. jpeg_finish_decompress would raise an error with rows
  // outstanding, so decoding is aborted instead.
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // Baseline frame marker SOF0.
  bool sof0 = false;
  // Inside compressed scan data an 0xFF byte is followed by 0x00 or a restart marker, so the pair
  // FF C0 does not turn up there by chance.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sof0 |= bytes[i] == 0xFF && bytes[i + 1] == 0xC0;
  EXPECT_TRUE(sof0);
}

TEST(ImageWrite, TiffTags) {
  TestDir dir;
  for (bool high : {false, true}) {
    auto path = dir / (high ? "f.tiff" : "i.tiff");
    ASSERT_TRUE(write_image_file(gradient(600, 3), PersistentFile::file_system(path), ImageFormat::Tiff, high).ok());
    TIFF* tif = TIFFOpen(path.c_str(), "rc");  // no strip chopping: see the stored strips
    ASSERT_NE(tif, nullptr);
    EXPECT_FALSE(TIFFIsBigEndian(tif));
    // TIFFGetField leaves its target alone when a tag is absent, so these zeros turn a missing tag
    // into a failed comparison. It takes variable arguments, which the compiler can't check: the
    // types must be the ones libtiff expects, 16 bits for most of these tags, 32 for rows per
    // strip and float for the resolution.
    uint16_t compression = 0, photometric = 0, spp = 0, bps = 0, format = 0, unit = 0;
    uint32_t rows = 0;
    float xres = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format);
    // A row of 600 RGBA pixels takes 2400 bytes at 8 bits and 9600 at 32 bits. A million bytes
    // then gives 417 or 105 rows per strip, both above the image height, so 3 is expected at
    // either depth.
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    EXPECT_EQ(compression, COMPRESSION_NONE);
    EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(spp, 4);
    EXPECT_EQ(bps, high ? 32 : 8);
    EXPECT_EQ(format, high ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    // ceil(1,000,000 / bytes per row), capped by the image's height.
    EXPECT_EQ(rows, std::min<uint32_t>(3, (1000000 + 600 * 4 * (bps / 8) - 1) / (600 * 4 * (bps / 8))));
    EXPECT_EQ(xres, 1.0f);
    EXPECT_EQ(unit, RESUNIT_NONE);
    TIFFClose(tif);
  }
}

TEST(ImageWrite, ExrHeader) {
  TestDir dir;
  auto path = dir / "a.exr";
  // 65 pixels is one more than a tile, the smallest width that needs a second column of tiles. The
  // depth flag is false, yet the channels below must still be FLOAT.
  ASSERT_TRUE(write_image_file(gradient(65, 1), PersistentFile::file_system(path), ImageFormat::Exr, false).ok());
  // Opening is a check in itself: the constructor throws if the file is stored in scan lines.
  Imf::TiledInputFile file(path.c_str());
  const Imf::Header& h = file.header();
  EXPECT_EQ(h.compression(), Imf::RLE_COMPRESSION);
  EXPECT_EQ(h.lineOrder(), Imf::RANDOM_Y);
  EXPECT_EQ(h.tileDescription().xSize, 64u);
  EXPECT_EQ(h.tileDescription().ySize, 64u);
  EXPECT_EQ(h.tileDescription().mode, Imf::ONE_LEVEL);
  EXPECT_EQ(file.numXTiles(), 2);
  EXPECT_EQ(file.numYTiles(), 1);
  std::string names;
  // OpenEXR keeps channels sorted by name, so the expected order is ABGR however the writer
  // inserted them.
  for (auto it = h.channels().begin(); it != h.channels().end(); ++it) {
    names += it.name();
    EXPECT_EQ(it.channel().type, Imf::FLOAT);
    EXPECT_EQ(it.channel().pLinear, std::string(it.name()) == "A") << it.name();
  }
  EXPECT_EQ(names, "ABGR");
  EXPECT_EQ(h.dataWindow(), h.displayWindow());
}

TEST(ImageWrite, RefusalsWriteNothing) {
  TestDir dir;
  LoadedImage empty{"", {}, 0, 0};
  // 99 pixels for a 10 by 10 image: the writer must compare the count with the dimensions before
  // it reads the pixels.
  LoadedImage short_by_one = gradient(10, 10);
  short_by_one.pixels.pop_back();
  for (ImageFormat f : {ImageFormat::Png, ImageFormat::Jpg, ImageFormat::Tiff, ImageFormat::Exr}) {
    for (const LoadedImage* image : {&empty, &short_by_one}) {
      auto r = write_image_file(*image, PersistentFile::file_system(dir / "x"), f, false);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, IoError::Kind::InvalidInput);
      if (f == ImageFormat::Exr) {
        EXPECT_EQ(r.error().message, "EXR image dimensions do not match its pixels");
      }
    }
    // The image is valid here, so the refusal can come from the destination alone.
    auto r = write_image_file(gradient(2, 2), PersistentFile::embedded("x"), f, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, IoError::Kind::Other);
    EXPECT_EQ(r.error().message, "Cannot write to non-filesystem PersistentFile");
  }
  // libjpeg accepts at most 65500 pixels a side. The pixel count matches the dimensions, so the
  // width is what gets refused.
  LoadedImage wide{"", std::vector<Vec4>(65501), 65501, 1};
  EXPECT_FALSE(write_image_file(wide, PersistentFile::file_system(dir / "x"), ImageFormat::Jpg, false).ok());
  // Counts the entries left in the directory; the empty braces make an end iterator. Zero means
  // that no refused write left a file, not even an empty or temporary one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST(ImageWrite, ReplacesAnExistingFileWhole) {
  TestDir dir;
  auto path = dir.write("a.png", std::string(100000, 'x'));
  ASSERT_TRUE(write_image_file(gradient(2, 2), PersistentFile::file_system(path), ImageFormat::Png, false).ok());
  ByteVec b = PersistentFile::file_system(path).read().to_vector();
  // Writing over the old contents without cutting the file would leave it at 100000 bytes, with a
  // tail of x after the image.
  EXPECT_LT(b.size(), 1000u);
  EXPECT_EQ(b[1], 'P');
  EXPECT_TRUE(load_image_file(PersistentFile::file_system(path), false).ok());
}

}  // namespace
}  // namespace orvel

#include <ImfThreading.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace orvel {
namespace {

// Linux lists one directory per live thread under /proc/self/task, the caller included, so this
// also sees threads that OpenEXR starts itself.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(ImageWrite, ExrWritesCompressOnAPoolMadeForTheWrite) {
  TestDir dir;
  // Taken before the watcher starts, so the watcher has to be added when the peak is compared.
  const std::size_t before = thread_count();
  std::atomic<bool> done{false};
  std::atomic<std::size_t> most{0};
  std::thread watcher([&] {
    while (!done) {
      // The load, comparison and store are not one atomic step. That is enough here because the
      // watcher alone writes most, and the test reads it after join.
      most = std::max(most.load(), thread_count());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // The outcome is kept and asserted after join. A fatal assertion at this point would return with
  // the thread still joinable, and its destructor would then terminate the process.
  const bool ok =
      write_image_file(gradient(256, 256), PersistentFile::file_system(dir / "big.exr"), ImageFormat::Exr, false)
          .ok();
  done = true;
  watcher.join();
  ASSERT_TRUE(ok);
  // With a single hardware thread no extra workers are required. Otherwise the peak must pass
  // before + 1, which means at least one thread besides the watcher was seen.
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(most.load(), before + 1);  // the watcher is one
  }
  EXPECT_EQ(Imf::globalThreadCount(), 0);  // dropped again
}

TEST(ImageWrite, ExrDecodeCapsDoNotOutliveTheDecode) {
  // Reading caps absurd header claims; a later write of a wide image must not meet them.
  TestDir dir;
  ASSERT_TRUE(write_image_file(gradient(3, 2), PersistentFile::file_system(dir / "small.exr"), ImageFormat::Exr, false)
                  .ok());
  // The decode has to come between the two writes, since it is what puts the limits in place. The
  // next write is 131073 pixels wide, one more than 2 to the power 17, and fails if those limits
  // are still set.
  ASSERT_TRUE(load_image_file(PersistentFile::file_system(dir / "small.exr"), false).ok());
  EXPECT_TRUE(write_image_file(gradient((1 << 17) + 1, 1), PersistentFile::file_system(dir / "wide.exr"),
                               ImageFormat::Exr, false)
                  .ok());
}

}  // namespace
}  // namespace orvel
