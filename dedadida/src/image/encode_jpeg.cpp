/*
 * Turns packed RGB bytes into a complete JPEG file in memory through libjpeg. encode_jpeg owns the
 * compressor, the error state and the output buffer, and run makes the compression calls under a
 * setjmp. A libjpeg error formats its message into ErrorMgr and jumps back into run, which returns
 * false. encode_jpeg then cleans up on both paths and returns either the bytes or the message.
 */
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "encoders.h"

namespace orvel::image {

namespace {

struct ErrorMgr {
  // Must stay the first member: error_exit casts libjpeg's pointer to it back to the whole
  // ErrorMgr.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  err->base.format_message(cinfo, err->message);
  // libjpeg requires that this handler does not return; the jump makes setjmp in run return 1.
  std::longjmp(err->jump, 1);
}
void output_message(j_common_ptr) {}

// Baseline JFIF 1.02, quality 90 on the standard tables, no chroma subsampling,
// standard Huffman tables. No C++ objects with destructors live across the setjmp.
bool run(jpeg_compress_struct* cinfo, ErrorMgr* err, const std::uint8_t* rgb, std::uint32_t w, std::uint32_t h,
         unsigned char** out, unsigned long* out_size) {
  if (setjmp(err->jump)) return false;
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, out, out_size);
  cinfo->image_width = w;
  cinfo->image_height = h;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, 90, TRUE);
  // jpeg_set_defaults picks subsampled chroma for RGB input, so the factors are overridden after
  // it.
  for (int c = 0; c < cinfo->num_components; ++c) {
    cinfo->comp_info[c].h_samp_factor = 1;
    cinfo->comp_info[c].v_samp_factor = 1;
  }
  cinfo->optimize_coding = FALSE;
  cinfo->write_JFIF_header = TRUE;
  cinfo->JFIF_major_version = 1;
  cinfo->JFIF_minor_version = 2;
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < h) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t{cinfo->next_scanline} * w * 3);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

Encoded encode_jpeg(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height) {
  jpeg_compress_struct cinfo{};
  ErrorMgr err{};
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = error_exit;
  err.base.output_message = output_message;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool ok = run(&cinfo, &err, rgb.data(), width, height, &buffer, &size);
  jpeg_destroy_compress(&cinfo);
  Encoded result;
  if (ok && buffer != nullptr) result = std::vector<std::uint8_t>(buffer, buffer + size);
  else result = std::string("JPEG encoding failed: ") + err.message;
  // jpeg_mem_dest allocates with malloc, hence free, which does nothing on null.
  std::free(buffer);
  return result;
}

}  // namespace orvel::image
