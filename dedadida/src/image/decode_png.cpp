/*
 * Decodes PNG data held in memory through libpng, either into one whole Decoded buffer that keeps
 * 8 or 16 bits a sample, or row by row into a RowSink as RGBA bytes. Both entry points create the
 * libpng structs, hand them to a helper that owns the setjmp, and destroy them once it returns, on
 * success and on error alike. The helpers read the header, request the sample conversions, update
 * the info and then derive the row layout; that order matters because the layout describes the
 * converted rows.
 */
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "base/huge_pages.h"
#include "decoded_image.h"

namespace orvel::image {

namespace {

// pos stays at or below bytes.size(), because read_fn checks the length before it advances; the
// subtraction there relies on this.
struct Reader {
  Bytes bytes;
  std::size_t pos = 0;
};

void read_fn(png_structp png, png_bytep out, png_size_t len) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // Comparing with what is left avoids the overflow that pos + len could have. png_error does not
  // return, so the copy is not reached on short data.
  if (len > r->bytes.size() - r->pos) png_error(png, "truncated");
  std::memcpy(out, r->bytes.data() + r->pos, len);
  r->pos += len;
}

// libpng requires that an error handler not return; the jump lands in the setjmp of run or
// stream_run, whichever is active.
void error_fn(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warning_fn(png_structp, png_const_charp) {}

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int color = 0;
  int interlace = 0;
};

// Hooks the reader up and reads the header. Called below a setjmp: libpng errors jump back there.
Header read_header(png_structp png, png_infop info, Reader* reader) {
  png_set_read_fn(png, reader, read_fn);
  // Raises libpng's default limit of a million pixels a side, so the decision about size falls to
  // admit in run and to the sink's start in stream_run.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  // Caps the memory a single chunk may claim at 64 MiB.
  png_set_chunk_malloc_max(png, 64u << 20);
  png_read_info(png, info);
  Header header;
  png_get_IHDR(png, info, &header.width, &header.height, &header.depth, &header.color, &header.interlace, nullptr,
               nullptr);
  return header;
}

// Palette to RGB, low-bit grey to 8 bits, tRNS to alpha; 16-bit samples in host order.
void ask_for_plain_samples(png_structp png, png_infop info, const Header& header) {
  if (header.color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (header.color == PNG_COLOR_TYPE_GRAY && header.depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  // PNG stores 16-bit samples high byte first; the swap puts the low byte first.
  if (header.depth == 16) png_set_swap(png);
}

// The layout of the rows libpng hands out after png_read_update_info; false for any other.
bool row_layout(png_structp png, png_infop info, Layout* layout) {
  // Channels and depth are packed into one number, so four channels of 16 bits give 416.
  switch (png_get_channels(png, info) * 100 + png_get_bit_depth(png, info)) {
    case 108: *layout = Layout::Grey8; return true;
    case 208: *layout = Layout::GreyAlpha8; return true;
    case 308: *layout = Layout::Rgb8; return true;
    case 408: *layout = Layout::Rgba8; return true;
    case 116: *layout = Layout::Grey16; return true;
    case 216: *layout = Layout::GreyAlpha16; return true;
    case 316: *layout = Layout::Rgb16; return true;
    case 416: *layout = Layout::Rgba16; return true;
    default: return false;
  }
}

// Kept free of C++ objects with destructors between setjmp and longjmp.
bool run(png_structp png, png_infop info, Reader* reader, Decoded* out, std::vector<std::uint8_t>* row, bool* admitted) {
  // An error in a libpng call below comes back here a second time with a nonzero value. The
  // vectors belong to decode_png, so the jump skips no destructor of theirs.
  if (setjmp(png_jmpbuf(png))) return false;
  const Header header = read_header(png, info, reader);
  ask_for_plain_samples(png, info, header);
  // Has to come before png_read_update_info, so that libpng expands each pass to full-width rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  Layout layout;
  if (!row_layout(png, info, &layout)) return false;
  const png_uint_32 w = header.width, h = header.height;
  if (!admit(w, h, layout)) return false;
  *admitted = true;
  out->layout = layout;
  out->width = w;
  out->height = h;
  const std::size_t stride = std::size_t{w} * bytes_per_pixel(layout);
  // png_read_row writes rowbytes bytes to its target, so a larger value than stride would run past
  // the row.
  if (png_get_rowbytes(png, info) != stride) return false;
  // Called again for its result: 1 for a plain image, 7 for an interlaced one.
  const int passes = png_set_interlace_handling(png);
  if (passes == 1) {
    // Each row is appended as it is read: the pixels are written once, never zeroed first.
    reserve_fresh(out->data, stride * h);
    row->resize(stride);
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, row->data(), nullptr);
      out->data.insert(out->data.end(), row->begin(), row->end());
    }
    return true;
  }
  // Later passes of an interlaced image fill in rows the earlier ones began.
  out->data.resize(stride * h);
  // Each pass goes over all rows in the same buffer, and libpng leaves the pixels set by earlier
  // passes in place.
  for (int pass = passes; pass > 0; --pass) {
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, out->data.data() + y * stride, nullptr);
  }
  return true;
}

bool stream_run(png_structp png, png_infop info, Reader* reader, RowSink* sink, std::vector<std::uint8_t>* scratch,
                bool* interlaced) {
  if (setjmp(png_jmpbuf(png))) return false;
  const Header header = read_header(png, info, reader);
  // Later passes would need rows that have already gone to the sink. The flag lets the caller tell
  // this case from a failure, since both return false.
  if (header.interlace != PNG_INTERLACE_NONE) {
    *interlaced = true;
    return false;
  }
  ask_for_plain_samples(png, info, header);
  png_read_update_info(png, info);
  Layout layout;
  if (!row_layout(png, info, &layout)) return false;
  const png_uint_32 w = header.width, h = header.height;
  if (w == 0 || h == 0) return false;
  const std::size_t stride = std::size_t{w} * bytes_per_pixel(layout);
  if (png_get_rowbytes(png, info) != stride) return false;
  if (!sink->start(w, h)) return false;
  // One buffer holds the raw row and the RGBA row after it: 100 pixels of Rgb16 take 600 + 400
  // bytes. The pointers are taken after the resize, which may move the storage.
  scratch->resize(stride + std::size_t{w} * 4);
  std::uint8_t* raw = scratch->data();
  std::uint8_t* rgba = raw + stride;
  for (png_uint_32 y = 0; y < h; ++y) {
    png_read_row(png, raw, nullptr);
    to_rgba8(layout, raw, w, rgba);
    // The same memory is overwritten for the next row, so a sink must copy what it wants to keep.
    sink->row(rgba);
  }
  return true;
}

}  // namespace

// An interlaced image is reported before the sink's start is called, but on Failed the sink may
// already have received some rows.
Streamed stream_png(Bytes bytes, RowSink& sink, std::vector<std::uint8_t>& scratch) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, error_fn, warning_fn);
  if (png == nullptr) return Streamed::Failed;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Streamed::Failed;
  }
  Reader reader{bytes};
  bool interlaced = false;
  const bool ok = stream_run(png, info, &reader, &sink, &scratch, &interlaced);
  png_destroy_read_struct(&png, &info, nullptr);
  if (interlaced) return Streamed::Unsupported;
  return ok ? Streamed::Done : Streamed::Failed;
}

MaybeDecoded decode_png(Bytes bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, error_fn, warning_fn);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  Reader reader{bytes};
  // These live outside run so that they are destroyed normally after a libpng error; a partly
  // filled image is then dropped.
  Decoded out;
  std::vector<std::uint8_t> row;
  bool admitted = false;
  bool ok = run(png, info, &reader, &out, &row, &admitted);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace orvel::image
