/*
 * Builds encoded images in memory, either by running an encoder library over caller-supplied
 * samples or by laying out PNG bytes by hand. The libpng and stb encoders push their output in
 * pieces through callbacks that append to a ByteVec passed as an opaque pointer, while the WebP
 * and JPEG encoders allocate a buffer that is copied into a ByteVec and then released. The
 * hand-built PNGs exist because an encoder would not write a file that claims a size and then
 * stops short. Sample buffers are tightly packed, top row first, and their lengths are the
 * caller's responsibility.
 */
#include "image_fixtures.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>
#include <stb_image_write.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <cstring>
#include <stdexcept>

namespace orvel::testing {

namespace {

// libpng calls this repeatedly with small pieces of the file, so it has to append; the io pointer
// is the ByteVec given to png_set_write_fn.
void png_write(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<ByteVec*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}
// Does nothing but must be passed: given a null flush callback, libpng falls back to its stdio
// one, which would treat the ByteVec pointer as a FILE*.
void png_flush(png_structp) {}

void append_be32(ByteVec& v, std::uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}

void stb_sink(void* ctx, void* data, int size) {
  auto* out = static_cast<ByteVec*>(ctx);
  auto* p = static_cast<std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

ByteVec make_png(int color_type, int depth, std::uint32_t w, std::uint32_t h, const ByteVec& samples) {
  ByteVec out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng's default error handler jumps back here, so a failure in a later libpng call surfaces
  // as an exception rather than as a short file.
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png fixture");
  png_set_write_fn(png, &out, png_write, png_flush);
  png_set_IHDR(png, info, w, h, depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The row length is taken from the buffer, not from the colour type, so samples must hold
  // exactly h full rows and h must not be zero. Two RGB pixels in one row give 6 / 1 = 6 bytes.
  const std::size_t stride = samples.size() / h;
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, samples.data() + y * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

ByteVec make_flat_png(int color_type, std::uint32_t w, std::uint32_t h, const ByteVec& pixel) {
  ByteVec out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png fixture");
  png_set_write_fn(png, &out, png_write, png_flush);
  png_set_IHDR(png, info, w, h, 8, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // No filtering and the lowest compression level keep very large fixtures quick to write; the
  // repeated rows still compress well.
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  ByteVec row;
  for (std::uint32_t x = 0; x < w; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

ByteVec make_png_header_only(std::uint32_t w, std::uint32_t h, int color_type, int depth) {
  // The signature and the IHDR chunk are written by hand because libpng would insist on pixel data
  // before finishing the file.
  ByteVec out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ByteVec chunk = {'I', 'H', 'D', 'R'};
  append_be32(chunk, w);
  append_be32(chunk, h);
  chunk.insert(chunk.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(color_type), 0, 0, 0});
  // The length counts only the 13 data bytes (4 + 4 + 5), not the four type bytes that chunk
  // starts with, whereas the CRC below covers type and data together.
  append_be32(out, 13);
  out.insert(out.end(), chunk.begin(), chunk.end());
  append_be32(out, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<unsigned>(chunk.size()))));
  return out;
}

ByteVec make_png_first_rows(std::uint32_t w, std::uint32_t h, int color_type, int depth, std::uint32_t rows) {
  ByteVec out = make_png_header_only(w, h, color_type, depth);
  // Samples per pixel for the PNG colour type: RGB has 3, RGBA 4, grey-alpha 2, and other types
  // count as 1.
  const int channels = color_type == 2 ? 3 : color_type == 6 ? 4 : color_type == 4 ? 2 : 1;
  // Each row is one filter byte followed by its samples. Three rows of 11585 grey 16-bit pixels
  // take 3 * (1 + 23170) = 69513 bytes, computed in 64 bits so huge claimed widths do not wrap.
  std::uint64_t left = std::uint64_t{rows} * (1 + std::uint64_t{w} * channels * depth / 8);
  // A zlib stream of stored (uncompressed) blocks, never finished.
  ByteVec chunk = {'I', 'D', 'A', 'T', 0x78, 0x01};
  while (left > 0) {
    // A stored block's length field has 16 bits, so longer data is split: 69513 bytes become
    // blocks of 65535 and 3978.
    const auto n = static_cast<std::uint16_t>(std::min<std::uint64_t>(left, 65535));
    // The leading 0 marks a stored block that is not the last one; then come the length and its
    // bitwise complement, low byte first. For 3978 (0x0F8A) that is 8A 0F 75 F0, and inflate
    // rejects the block if the two disagree.
    chunk.insert(chunk.end(), {0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
    // Zeros serve both as the filter byte (no filter) and as black samples, so row boundaries need
    // not line up with block boundaries.
    chunk.insert(chunk.end(), n, 0);
    left -= n;
  }
  // As in the header chunk, the four type bytes are left out of the length but included in the
  // CRC, so the chunk itself is valid and only the stream inside it is incomplete.
  append_be32(out, static_cast<std::uint32_t>(chunk.size() - 4));
  out.insert(out.end(), chunk.begin(), chunk.end());
  append_be32(out, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<unsigned>(chunk.size()))));
  return out;
}

ByteVec make_gif_two_colours() {
  ByteVec out;
  int error = 0;
  auto writer = [](GifFileType* gif, const GifByteType* data, int len) {
    auto* v = static_cast<ByteVec*>(gif->UserData);
    v->insert(v->end(), data, data + len);
    // giflib takes a return value other than len as a failed write.
    return len;
  };
  GifFileType* gif = EGifOpen(&out, writer, &error);
  GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifPutScreenDesc(gif, 2, 1, 1, 0, map);
  // With no local colour map the image uses the global one from the screen descriptor, where index
  // 0 is red and index 1 is blue.
  EGifPutImageDesc(gif, 0, 0, 2, 1, false, nullptr);
  GifPixelType line[2] = {0, 1};
  EGifPutLine(gif, line, 2);
  // Closing writes the GIF trailer, so out is complete only after this call.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

ByteVec make_webp_lossless(const ByteVec& rgba, int w, int h) {
  std::uint8_t* data = nullptr;
  std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &data);
  ByteVec out(data, data + size);
  WebPFree(data);
  return out;
}

ByteVec make_webp_animated_red_then_green() {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(2, 2, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  // Green 0 gives a red frame and green 255 a green one, in that order.
  for (std::uint8_t g : {0, 255}) {
    ByteVec px;
    for (int i = 0; i < 4; ++i) px.insert(px.end(), {static_cast<std::uint8_t>(255 - g), g, 0, 255});
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.use_argb = 1;
    pic.width = 2;
    pic.height = 2;
    WebPPictureImportRGBA(&pic, px.data(), 8);
    WebPAnimEncoderAdd(enc, &pic, timestamp, &config);
    WebPPictureFree(&pic);
    timestamp += 100;
  }
  // A null frame marks the end of the animation: the frames start at 0 and 100 ms, and this call
  // at 200 ms gives the second one its duration.
  WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(enc, &data);
  ByteVec out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return out;
}

ByteVec make_jpeg(int components, std::uint32_t w, std::uint32_t h, const ByteVec& samples, int quality,
                  bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  // Must be set before jpeg_set_defaults, which picks the stored colour space from it. CMYK
  // samples are stored as passed, so the caller supplies them already inverted.
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the next
  // packed row of w * components bytes.
  while (cinfo.next_scanline < h) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * w * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // jpeg_mem_dest allocated the buffer with malloc and leaves it to the caller, so it outlives the
  // compressor and is freed here after the copy. Its final address and size are set by
  // jpeg_finish_compress.
  ByteVec out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

ByteVec make_pattern_jpeg(std::uint32_t side, std::uint32_t seed, bool progressive) {
  ByteVec rgb(std::size_t{side} * side * 3);
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      // Each channel varies differently with position, and the results wrap to a byte. For x = 8,
      // y = 4, seed = 1 the pixel is 48 >> 3 = 6, (4 ^ 8) >> 2 = 3 and 68 ^ 1 = 69.
      rgb[i++] = static_cast<std::uint8_t>((x + seed * 40) >> 3);
      rgb[i++] = static_cast<std::uint8_t>((y ^ (x * seed)) >> 2);
      rgb[i++] = static_cast<std::uint8_t>(((x * 7 + y * 3) ^ seed) & 0xFF);
    }
  }
  return make_jpeg(3, side, side, rgb, 85, progressive);
}

ByteVec make_hdr(const std::vector<float>& rgb, int w, int h) {
  ByteVec out;
  stbi_write_hdr_to_func(stb_sink, &out, w, h, 3, rgb.data());
  return out;
}

ByteVec make_bmp(const ByteVec& rgb, int w, int h) {
  ByteVec out;
  stbi_write_bmp_to_func(stb_sink, &out, w, h, 3, rgb.data());
  return out;
}

}  // namespace orvel::testing
