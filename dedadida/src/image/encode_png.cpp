/*
 * Encodes RGBA samples of 8 or 16 bits as a PNG file in memory through libpng. encode_png creates
 * the libpng structs and a Sink, which serves both as the write target and as the error record.
 * run sets the header and writes row by row while write_fn appends to the sink; an error jumps
 * back into run, which returns false. The structs are destroyed on both paths before the result is
 * returned.
 */
#include <png.h>
#include <zlib.h>

#include <csetjmp>

#include "encoders.h"

namespace orvel::image {

namespace {

struct Sink {
  std::vector<std::uint8_t> bytes;
  char message[256] = {};
};

void write_fn(png_structp png, png_bytep data, png_size_t len) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + len);
}
void flush_fn(png_structp) {}
void error_fn(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  snprintf(sink->message, sizeof sink->message, "%s", msg);
  // libpng does not allow an error handler to return. The message is stored first, cut to 255
  // characters if longer.
  png_longjmp(png, 1);
}
void warning_fn(png_structp, png_const_charp) {}

// No C++ objects with destructors live across the setjmp.
bool run(png_structp png, png_infop info, Sink* sink, const std::uint8_t* samples, std::uint32_t w,
         std::uint32_t h, bool sixteen) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, sink, write_fn, flush_fn);
  png_set_IHDR(png, info, w, h, sixteen ? 16 : 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  if (sixteen) png_set_swap(png);  // our samples are host order; PNG stores big-endian
  // Bytes per row: a width of 100 gives 400 at 8 bits and 800 at 16. Widening first keeps the
  // product from wrapping in 32 bits.
  const std::size_t stride = std::size_t{w} * (sixteen ? 8 : 4);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, samples + y * stride);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Encoded encode_png(std::span<const std::uint8_t> samples, std::uint32_t width, std::uint32_t height, bool sixteen) {
  Sink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, error_fn, warning_fn);
  if (png == nullptr) return std::string("PNG encoder could not start");
  png_infop info = png_create_info_struct(png);
  bool ok = info != nullptr && run(png, info, &sink, samples.data(), width, height, sixteen);
  png_destroy_write_struct(&png, &info);
  if (!ok) return std::string("PNG encoding failed: ") + sink.message;
  return std::move(sink.bytes);
}

}  // namespace orvel::image
