#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/glyph_outline.h"

namespace orvel {

// Exact-area anti-aliasing rasteriser. Lines add signed area deltas into a width × height
// float buffer; a running sum over the buffer in row-major order then gives each pixel's
// coverage (non-zero winding, |sum| clamped to 1). Curves are flattened to within 1/40 px.
// Geometry outside the buffer is clipped vertically and pinned to the left and right edges.
class GlyphRasterizer {
 public:
  // Clears the buffer to width × height zero deltas (reusing its storage).
  void reset(std::uint32_t width, std::uint32_t height);

  void move_to(double x, double y);
  void line_to(double x, double y);
  void quad_to(double cx, double cy, double x, double y);
  void cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void close();  // adds the closing edge of the current contour, if it is open

  // Draws an outline with each point (x, y) mapped to (x × sx + dx, y × sy + dy).
  void draw(const GlyphOutline& outline, double sx, double sy, double dx, double dy);

  // The accumulated deltas (width × height, plus one trailing cell for the last row's
  // right edge). Coverage of pixel i is the sum of deltas[0..i].
  std::span<const float> deltas() const { return {cells_.data(), std::size_t(width_) * height_}; }

  // Coverage per pixel in [0, 1] (running sum, absolute value, clamped).
  void coverage(std::vector<float>& out) const;

  // Writes the atlas bytes: where the running sum a is non-zero and not NaN,
  // min(255, trunc(255 × min(|a|, 1)^(1/1.43))); other bytes are left untouched.
  // `dst` points at the top-left pixel, rows `stride` bytes apart.
  void write_gamma_bytes(std::uint8_t* dst, std::size_t stride) const;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  template <class F>
  void drive(F&& f);

  std::vector<float> cells_;
  std::vector<double> edges_;  // draw's edges, x0, y0, x1, y1 each, before they are added
  std::uint32_t width_ = 0, height_ = 0;
  double start_x_ = 0, start_y_ = 0, cur_x_ = 0, cur_y_ = 0;
  bool open_ = false;
};

// The gamma byte of one running-sum value (the exponent is 1/1.43 as a float).
std::uint8_t coverage_byte(float accumulated);

}  // namespace orvel
