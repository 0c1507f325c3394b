/*
 * Decodes JPEG through libjpeg in three ways: a whole image, rows streamed at reduced scale to a
 * sink, and a memory estimate from the header. Each public function owns the decompressor and
 * error state, installs the jumping error handler, calls a helper that sets the jump target, and
 * destroys the decompressor however the helper ended. The helpers share `read_header`, which picks
 * the colour form of the rows. Objects with destructors stay in the public functions, out of reach
 * of the jump.
 */
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>
#include <csetjmp>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "base/huge_pages.h"
#include "decoded_image.h"

namespace orvel::image {

namespace {

// `base` must remain the first member: libjpeg keeps a pointer to it, and `error_exit` casts that
// pointer back to the whole struct.
struct ErrorMgr {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires that this handler does not return, so it leaves through the jump target set by
// the running helper.
void error_exit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorMgr*>(cinfo->err)->jump, 1); }
void output_message(j_common_ptr) {}

// Errors jump back to the setjmp in `err`; messages are dropped.
void quiet_jumping_errors(jpeg_decompress_struct* cinfo, ErrorMgr* err) {
  cinfo->err = jpeg_std_error(&err->base);
  err->base.error_exit = error_exit;
  err->base.output_message = output_message;
}

enum class Samples { Rgb, Grey, Cmyk };

// Reads the header and asks for rows as stored when grey or CMYK (YCCK comes out as CMYK),
// RGB otherwise. Runs below the caller's setjmp.
bool read_header(jpeg_decompress_struct* cinfo, Bytes bytes, Samples* samples) {
  // Creation can already fail and jump. The callers zero `cinfo` first, so destroying it
  // afterwards is valid even then.
  jpeg_create_decompress(cinfo);
  // libjpeg reads from the caller's memory without copying it, so `bytes` must outlive the
  // decoding.
  jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
  const J_COLOR_SPACE stored = cinfo->jpeg_color_space;
  *samples = stored == JCS_CMYK || stored == JCS_YCCK ? Samples::Cmyk
             : stored == JCS_GRAYSCALE                ? Samples::Grey
                                                      : Samples::Rgb;
  cinfo->out_color_space = *samples == Samples::Cmyk ? JCS_CMYK : *samples == Samples::Grey ? JCS_GRAYSCALE : JCS_RGB;
  return true;
}

// Adobe writes CMYK inverted: each stored value is 255 - ink. `channels` 3 writes RGB, 4 opaque RGBA.
void inverted_cmyk_to_rgb(const std::uint8_t* cmyk, std::uint32_t width, std::uint8_t* out, int channels) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t* s = cmyk + 4 * x;
    std::uint8_t* d = out + std::size_t{x} * channels;
    const unsigned k = s[3];
    // Stored values are already 255 - ink, so colour times black gives RGB directly: 255 with k =
    // 128 gives (32640 + 127) / 255 = 128.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * k + 127) / 255);
    if (channels == 4) d[3] = 255;
  }
}

// No C++ objects with destructors live across the setjmp.
bool run(jpeg_decompress_struct* cinfo, ErrorMgr* err, Bytes bytes, Decoded* out) {
  // Returns 0 when set and a non-zero value after an error jump. The target is valid just while
  // this function runs, so all libjpeg calls that may fail are made below it.
  if (setjmp(err->jump)) return false;
  Samples samples;
  if (!read_header(cinfo, bytes, &samples)) return false;
  const bool cmyk = samples == Samples::Cmyk;
  Layout layout = samples == Samples::Grey ? Layout::Grey8 : Layout::Rgb8;
  // Checked from the header before decompression starts and allocates its buffers. CMYK is
  // admitted at four bytes per pixel, though the output has three.
  if (!admit(cinfo->image_width, cinfo->image_height, cmyk ? Layout::Rgba8 : layout)) return false;
  jpeg_start_decompress(cinfo);
  const std::uint32_t w = cinfo->output_width, h = cinfo->output_height;
  if (!admit(w, h, cmyk ? Layout::Rgba8 : layout)) return false;
  const std::size_t in_stride = std::size_t{w} * cinfo->output_components;
  const std::size_t out_stride = std::size_t{w} * bytes_per_pixel(layout);
  const std::size_t total = out_stride * h;
  out->layout = layout;
  out->width = w;
  out->height = h;
  // Each row is appended as it is decoded: the pixels are written once, never zeroed first.
  reserve_fresh(out->data, total);
  // Pool memory: freed by jpeg_destroy_decompress even after an error jump.
  JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(in_stride), 1);
  // CMYK rows arrive with four bytes per pixel and leave with three, so they are converted in a
  // row of their own before being appended.
  JSAMPARRAY rgb_row = cmyk ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                          static_cast<JDIMENSION>(out_stride), 1)
                            : nullptr;
  while (cinfo->output_scanline < h) {
    if (jpeg_read_scanlines(cinfo, row, 1) != 1) break;
    const std::uint8_t* decoded = row[0];
    if (cmyk) {
      inverted_cmyk_to_rgb(row[0], w, rgb_row[0], 3);
      decoded = rgb_row[0];
    }
    out->data.insert(out->data.end(), decoded, decoded + out_stride);
  }
  // Rows that never came are black.
  out->data.resize(total);
  jpeg_finish_decompress(cinfo);
  return true;
}

// Hands RGBA rows to the sink one at a time, so no full image is held here. On failure the sink
// may already have received some rows.
bool stream_run(jpeg_decompress_struct* cinfo, ErrorMgr* err, Bytes bytes, std::uint32_t min_side, RowSink* sink,
                std::vector<std::uint8_t>* scratch) {
  if (setjmp(err->jump)) return false;
  Samples samples;
  if (!read_header(cinfo, bytes, &samples)) return false;
  cinfo->scale_num = 1;
  // Tries the smallest scale first and stops when the longer side reaches `min_side`. For 4000 x
  // 3000 and 600, 1/8 gives 500, too small, and 1/4 gives 1000, which is used. If no scale is
  // enough, the loop ends at full size.
  for (unsigned denominator : {8u, 4u, 2u, 1u}) {
    cinfo->scale_denom = denominator;
    jpeg_calc_output_dimensions(cinfo);
    if (std::max(cinfo->output_width, cinfo->output_height) >= min_side) break;
  }
  jpeg_start_decompress(cinfo);
  const std::uint32_t w = cinfo->output_width, h = cinfo->output_height;
  if (w == 0 || h == 0 || !sink->start(w, h)) return false;
  const std::size_t in_stride = std::size_t{w} * cinfo->output_components;
  // One buffer holds the raw row followed by the RGBA row: 300 + 400 bytes for an RGB row of 100
  // pixels. It is sized before the two pointers are taken, as resizing would invalidate them.
  scratch->resize(in_stride + std::size_t{w} * 4);
  std::uint8_t* raw = scratch->data();
  std::uint8_t* rgba = raw + in_stride;
  while (cinfo->output_scanline < h) {
    JSAMPROW rows[1] = {raw};
    if (jpeg_read_scanlines(cinfo, rows, 1) != 1) return false;
    if (samples == Samples::Cmyk) {
      inverted_cmyk_to_rgb(raw, w, rgba, 4);
    } else {
      to_rgba8(samples == Samples::Grey ? Layout::Grey8 : Layout::Rgb8, raw, w, rgba);
    }
    sink->row(rgba);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

// Reads no further than the header, so the estimate costs no pixel decoding.
bool read_footprint(jpeg_decompress_struct* cinfo, ErrorMgr* err, Bytes bytes, DecodeFootprint* out) {
  if (setjmp(err->jump)) return false;
  Samples samples;
  if (!read_header(cinfo, bytes, &samples)) return false;
  const std::uint64_t texels = std::uint64_t{cinfo->image_width} * cinfo->image_height;
  out->pixels = texels * (samples == Samples::Grey ? 1 : 3);
  // A progressive file refines its coefficients over several scans, so libjpeg keeps them all in
  // memory. A 64 x 64 grey image has 8 * 8 blocks of 64 two-byte coefficients, 8192 bytes.
  if (cinfo->progressive_mode) {
    for (int c = 0; c < cinfo->num_components; ++c) {
      const jpeg_component_info& comp = cinfo->comp_info[c];
      out->working += std::uint64_t{comp.width_in_blocks} * comp.height_in_blocks * DCTSIZE2 * sizeof(JCOEF);
    }
  }
  return true;
}

}  // namespace

// `out` lives here, outside the function that sets the jump target, and is dropped unless the
// helper succeeded.
std::optional<DecodeFootprint> jpeg_footprint(Bytes bytes) {
  jpeg_decompress_struct cinfo{};
  ErrorMgr err{};
  quiet_jumping_errors(&cinfo, &err);
  DecodeFootprint out;
  const bool ok = read_footprint(&cinfo, &err, bytes, &out);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) return std::nullopt;
  return out;
}

// `scratch` belongs to the caller, so its allocation can be reused for the next image.
Streamed stream_jpeg(Bytes bytes, std::uint32_t min_side, RowSink& sink, std::vector<std::uint8_t>& scratch) {
  jpeg_decompress_struct cinfo{};
  ErrorMgr err{};
  quiet_jumping_errors(&cinfo, &err);
  const bool ok = stream_run(&cinfo, &err, bytes, min_side, &sink, &scratch);
  jpeg_destroy_decompress(&cinfo);
  return ok ? Streamed::Done : Streamed::Failed;
}

// Gives none for a file that cannot be decoded, but throws `std::bad_alloc` when memory ran out,
// whether in the pixel buffer or inside libjpeg.
MaybeDecoded decode_jpeg(Bytes bytes) {
  jpeg_decompress_struct cinfo{};
  ErrorMgr err{};
  quiet_jumping_errors(&cinfo, &err);
  Decoded out;
  bool ok = false;
  bool out_of_memory = false;
  try {
    ok = run(&cinfo, &err, bytes, &out);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;  // the decoder's memory goes back first
  }
  jpeg_destroy_decompress(&cinfo);
  // The decoder's own allocations failing is memory running out, as for our pixels, not a
  // broken file.
  if (out_of_memory || (!ok && err.base.msg_code == JERR_OUT_OF_MEMORY)) throw std::bad_alloc();
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace orvel::image
