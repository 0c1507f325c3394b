#pragma once

// Small images made in the tests with the same libraries that read them.

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::testing {

using ByteVec = std::vector<std::uint8_t>;

// PNG of the given colour type (0 grey, 4 grey-alpha, 2 RGB, 6 RGBA) and depth (8 or 16);
// 16-bit samples are given big-endian, as stored.
ByteVec make_png(int color_type, int depth, std::uint32_t w, std::uint32_t h, const ByteVec& samples);

// An 8-bit PNG of one colour (`pixel` holds one pixel's samples), written a row at a time so
// that a large one costs no more than a row.
ByteVec make_flat_png(int color_type, std::uint32_t w, std::uint32_t h, const ByteVec& pixel);

// Only the signature and an IHDR chunk claiming the size: no pixel data.
ByteVec make_png_header_only(std::uint32_t w, std::uint32_t h, int color_type, int depth);

// The header and the start of the pixel data: `rows` rows of zeros, then the data ends.
ByteVec make_png_first_rows(std::uint32_t w, std::uint32_t h, int color_type, int depth, std::uint32_t rows);

ByteVec make_gif_two_colours();                 // 2 x 1: red, blue
ByteVec make_webp_lossless(const ByteVec& rgba, int w, int h);
ByteVec make_webp_animated_red_then_green();    // 2 x 2, two frames
// A JPEG of 1 (grey), 3 (RGB) or 4 (CMYK, stored inverted as Adobe writes it) components,
// baseline or progressive.
ByteVec make_jpeg(int components, std::uint32_t w, std::uint32_t h, const ByteVec& samples, int quality = 100,
                  bool progressive = false);
// A side x side RGB JPEG of a busy pattern that `seed` varies, as texture maps are.
ByteVec make_pattern_jpeg(std::uint32_t side, std::uint32_t seed, bool progressive = false);
ByteVec make_hdr(const std::vector<float>& rgb, int w, int h);
ByteVec make_bmp(const ByteVec& rgb, int w, int h);

inline ByteVec bytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace orvel::testing
