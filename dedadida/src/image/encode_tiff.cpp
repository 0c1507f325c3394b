/*
 * Writes RGBA pixels, either 8-bit or float, as a TIFF file in memory through libtiff. libtiff
 * does its input and output through the callbacks here, which treat GrowingFile as a seekable
 * file. encode_tiff opens the handle, sets the tags, writes the scanlines and then the directory,
 * and stops at the first step that fails. Errors are collected in an ErrorText tied to this one
 * handle, so both it and the GrowingFile must outlive the handle.
 */
#include <tiffio.h>

#include <cstring>
#include <memory>

#include "encoders.h"

namespace orvel::image {

namespace {

struct GrowingFile {
  std::vector<std::uint8_t> bytes;
  // May lie past the end of bytes after a seek; a write there grows the vector, and the gap is
  // filled with zeros.
  std::uint64_t pos = 0;
};

tsize_t read_proc(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<GrowingFile*>(h);
  // Nothing to read at or past the end; this check also keeps the subtraction below from wrapping.
  if (size < 0 || f->pos >= f->bytes.size()) return 0;
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tsize_t>(n);
}
tsize_t write_proc(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<GrowingFile*>(h);
  if (size < 0) return -1;
  // Grows only for the part beyond the end: with 10 bytes and pos 8, a write of 4 resizes to 12
  // and overwrites the last 2. Rewriting earlier bytes leaves the size alone.
  if (f->pos + size > f->bytes.size()) f->bytes.resize(f->pos + size);
  std::memcpy(f->bytes.data() + f->pos, buf, static_cast<std::size_t>(size));
  f->pos += static_cast<std::uint64_t>(size);
  return size;
}
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<GrowingFile*>(h);
  toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->bytes.size();
  f->pos = base + off;
  return f->pos;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<GrowingFile*>(h)->bytes.size(); }
// Returning 0 tells libtiff that mapping is not available, so it reads through read_proc.
int map_proc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmap_proc(thandle_t, tdata_t, toff_t) {}

struct ErrorText {
  std::string text;
};
int error_handler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  auto* e = static_cast<ErrorText*>(user);
  // Keeps the first error only. Returning 1 stops libtiff from also passing the message to its
  // global handler.
  if (e->text.empty()) e->text = std::string(module ? module : "TIFF") + ": " + buf;
  return 1;
}
int quiet_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

// Little-endian, uncompressed RGBA in strips of about a million bytes, resolution 1/1
// without unit; the alpha is marked unassociated.
Encoded encode_tiff(std::span<const std::uint8_t> rgba8, std::span<const Vec4> rgbaf, std::uint32_t width,
                    std::uint32_t height) {
  const bool is_float = !rgbaf.empty();
  GrowingFile file;
  ErrorText error;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return std::string("TIFF encoder could not start");
  TIFFOpenOptionsSetErrorHandlerExtR(options, error_handler, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_handler, nullptr);
  TIFF* tif = TIFFClientOpenExt("memory", "wl", &file, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                map_proc, unmap_proc, options);
  // The handle has its own copy of the handlers, so the options can go at once, whether or not the
  // open worked.
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) return "TIFF encoding failed: " + error.text;
  const std::uint32_t bits = is_float ? 32 : 8;
  const std::uint64_t row_bytes = std::uint64_t{width} * 4 * (bits / 8);
  // Rounded up: 1000 RGBA8 pixels make rows of 4000 bytes and 250 rows a strip, as floats 16000
  // bytes and 63 rows. A row over a million bytes gives 1. The width must not be 0, since
  // row_bytes divides here.
  const std::uint64_t rows_per_strip = (1000000 + row_bytes - 1) / row_bytes;
  const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4) && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) &&
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, is_float ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(std::min<std::uint64_t>(rows_per_strip, height))) &&
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, 1.0) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1.0) &&
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
  const auto* base = is_float ? reinterpret_cast<const std::uint8_t*>(rgbaf.data()) : rgba8.data();
  for (std::uint32_t y = 0; ok && y < height; ++y) {
    ok = TIFFWriteScanline(tif, const_cast<std::uint8_t*>(base + y * row_bytes), y, 0) >= 0;
  }
  ok = ok && TIFFWriteDirectory(tif);
  // Closing can still flush through write_proc, so the bytes are moved out only afterwards.
  TIFFClose(tif);
  if (!ok) return "TIFF encoding failed: " + error.text;
  return std::move(file.bytes);
}

}  // namespace orvel::image
