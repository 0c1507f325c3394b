/*
 * Decodes TIFF data held in memory through libtiff, which reads it by callbacks over a MemoryFile.
 * Images whose samples match a known layout are read line by line at their own precision; the
 * others are converted by the library to 8-bit RGBA and then put into R, G, B, A byte order. On
 * both paths the size from the tags must pass admit before the pixel buffer is made.
 */
#include <tiffio.h>

#include <cstring>
#include <memory>

#include "dedadida/image_load.h"
#include "decoded_image.h"

namespace orvel::image {

namespace {

// The library keeps a pointer to this for as long as the TIFF is open, so it must outlive the
// handle; decode_tiff declares it first for that reason.
struct MemoryFile {
  Bytes bytes;
  toff_t pos = 0;
};

tsize_t read_proc(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  // A seek may have left pos beyond the end. Returning 0 here also keeps the subtraction below
  // from wrapping.
  if (size < 0 || f->pos >= f->bytes.size()) return 0;
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tsize_t>(n);
}
tsize_t write_proc(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->bytes.size();
  // toff_t is unsigned, so a negative offset wraps around and still lands right: 8 back from the
  // end of 100 bytes gives 92. The result is not checked here; read_proc deals with positions past
  // the end.
  f->pos = base + off;
  return f->pos;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Zero means the data cannot be mapped, so the library goes through read_proc.
int map_proc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmap_proc(thandle_t, tdata_t, toff_t) {}
// A nonzero result marks the message as handled, which keeps it from the library's global
// handlers.
int quiet_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// Contiguous 8/16-bit unsigned and 32-bit float grey, grey-alpha, RGB and RGBA in strips
// keep their precision; everything else goes through the library's RGBA8 path.
std::optional<Layout> direct_layout(TIFF* tif) {
  uint16_t bits = 0, spp = 0, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // Photometric has no default value, so a file without it is left to the RGBA path.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return std::nullopt;
  // Scan line reads work on strips, and separate planes would not give interleaved pixels.
  if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG) return std::nullopt;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK;
  const bool rgb = photometric == PHOTOMETRIC_RGB;
  // Palettes, inverted grey and other colour models need the library's conversion.
  if (!grey && !rgb) return std::nullopt;
  if (format == SAMPLEFORMAT_UINT && bits == 8) {
    if (grey && spp == 1) return Layout::Grey8;
    if (grey && spp == 2) return Layout::GreyAlpha8;
    if (rgb && spp == 3) return Layout::Rgb8;
    if (rgb && spp == 4) return Layout::Rgba8;
  }
  if (format == SAMPLEFORMAT_UINT && bits == 16) {
    if (grey && spp == 1) return Layout::Grey16;
    if (grey && spp == 2) return Layout::GreyAlpha16;
    if (rgb && spp == 3) return Layout::Rgb16;
    if (rgb && spp == 4) return Layout::Rgba16;
  }
  // Float samples are taken directly for RGB and RGBA; grey float ends in nullopt.
  if (format == SAMPLEFORMAT_IEEEFP && bits == 32 && rgb) {
    if (spp == 3) return Layout::RgbF32;
    if (spp == 4) return Layout::RgbaF32;
  }
  return std::nullopt;
}

}  // namespace

MaybeDecoded decode_tiff(Bytes bytes) {
  MemoryFile file{bytes};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return std::nullopt;
  // Limits each single allocation inside the library, so a tag that claims a huge size makes the
  // read fail.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxDecodedImageBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet_handler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_handler, nullptr);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("memory", "rm", &file, read_proc, write_proc, seek_proc,
                                                          close_proc, size_proc, map_proc, unmap_proc, options));
  // The options are needed just for the open call, so they are freed before its result is checked.
  TIFFOpenOptionsFree(options);
  if (!tif) return std::nullopt;
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h)) {
    return std::nullopt;
  }
  if (auto layout = direct_layout(tif.get())) {
    if (!admit(w, h, *layout)) return std::nullopt;
    Decoded out = make_decoded(*layout, w, h);
    const std::size_t stride = std::size_t{w} * bytes_per_pixel(*layout);
    // TIFFReadScanline writes a full scan line to its target, so the line must be exactly as long
    // as a row of the buffer.
    if (static_cast<std::size_t>(TIFFScanlineSize64(tif.get())) != stride) return std::nullopt;
    for (uint32_t y = 0; y < h; ++y) {
      // Lines are read in rising order, which compressed strips need as they decode in sequence.
      // One failed line drops the image.
      if (TIFFReadScanline(tif.get(), out.data.data() + y * stride, y, 0) < 0) return std::nullopt;
    }
    return out;
  }
  if (!admit(w, h, Layout::Rgba8)) return std::nullopt;
  Decoded out = make_decoded(Layout::Rgba8, w, h);
  // Asks for the top row first; the final 0 tells the library not to stop at the first read error.
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, reinterpret_cast<uint32_t*>(out.data.data()), ORIENTATION_TOPLEFT,
                                 0)) {
    return std::nullopt;
  }
  // The library packs each pixel as ABGR in a 32-bit word: R in the low byte.
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    // The word is copied out before its four bytes are overwritten in place. Taking the channels
    // by value gives R, G, B, A in memory on hosts of either byte order.
    uint32_t v;
    std::memcpy(&v, out.data.data() + 4 * i, 4);
    std::uint8_t px[4] = {static_cast<std::uint8_t>(TIFFGetR(v)), static_cast<std::uint8_t>(TIFFGetG(v)),
                          static_cast<std::uint8_t>(TIFFGetB(v)), static_cast<std::uint8_t>(TIFFGetA(v))};
    std::memcpy(out.data.data() + 4 * i, px, 4);
  }
  return out;
}

}  // namespace orvel::image
