#include "toolkit/glyph_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel {
namespace {

constexpr double kFlatness = 0.025;  // largest distance of a flattened curve from the curve, px
constexpr int kMaxCurveSegments = 256;

// Segments for a curve whose second difference has squared length `dd2`.
int curve_segments(double dd2, double factor) {
  const double n = std::ceil(std::sqrt(std::sqrt(dd2) * factor / kFlatness));
  if (!(n >= 1.0)) return 1;
  return static_cast<int>(std::min<double>(n, kMaxCurveSegments));
}

// min(255, trunc(255 × v^(1/1.43))) for v in [0, 1], computed.
std::uint8_t gamma_formula(float v) {
  const float scaled = 255.0f * std::pow(v, 0.6993007f);
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(scaled)));
}

// The same bytes without a pow per pixel: the formula rises with v, so each byte has a
// smallest v reaching it. A guess from v's 1/1024 step is at most `max_steps` bytes short.
struct GammaTable {
  float first[257];            // first[b]: the smallest v whose byte is at least b; first[256] = 2
  std::uint8_t guess[1025];    // the byte of k / 1024
  int max_steps = 0;
  GammaTable() {
    first[0] = 0.0f;
    for (int b = 1; b < 256; ++b) {
      std::uint32_t lo = 0, hi = 0x3F800000u;  // bit patterns of 0 and 1; 1 gives 255
      while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        float v;
        std::memcpy(&v, &mid, sizeof v);
        if (gamma_formula(v) >= b) hi = mid; else lo = mid + 1;
      }
      std::memcpy(&first[b], &lo, sizeof lo);
    }
    first[256] = 2.0f;  // above every v, so no byte steps past 255
    for (int k = 0; k <= 1024; ++k) guess[k] = gamma_formula(static_cast<float>(k) / 1024.0f);
    // How far `byte` steps at most: from the guess of k / 1024 up to v just below (k + 1) / 1024.
    for (int k = 0; k < 1024; ++k) {
      const float next = static_cast<float>(k + 1) / 1024.0f;
      int b = guess[k];
      while (first[b + 1] < next) ++b;
      max_steps = std::max(max_steps, b - guess[k]);
    }
  }
  std::uint8_t byte(float v) const {  // v in [0, 1]
    std::uint8_t b = guess[static_cast<int>(v * 1024.0f)];
    while (v >= first[b + 1]) ++b;
    return b;
  }
};

const GammaTable& gamma_table() {
  static const GammaTable table;
  return table;
}

}  // namespace

std::uint8_t coverage_byte(float accumulated) {
  if (accumulated == 0.0f || std::isnan(accumulated)) return 0;
  return gamma_table().byte(std::min(std::fabs(accumulated), 1.0f));
}

void GlyphRasterizer::reset(std::uint32_t width, std::uint32_t height) {
  width_ = width;
  height_ = height;
  cells_.assign(std::size_t(width) * height + 1, 0.0f);
  open_ = false;
}

void GlyphRasterizer::move_to(double x, double y) {
  close();
  start_x_ = cur_x_ = x;
  start_y_ = cur_y_ = y;
  open_ = true;
}

void GlyphRasterizer::line_to(double x, double y) {
  edge(cur_x_, cur_y_, x, y);
  cur_x_ = x;
  cur_y_ = y;
}

void GlyphRasterizer::quad_to(double cx, double cy, double x, double y) {
  const double x0 = cur_x_, y0 = cur_y_;
  const double ddx = x0 - 2 * cx + x, ddy = y0 - 2 * cy + y;
  const int n = curve_segments(ddx * ddx + ddy * ddy, 0.25);
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1.0 - t;
    line_to(u * u * x0 + 2 * u * t * cx + t * t * x, u * u * y0 + 2 * u * t * cy + t * t * y);
  }
}

void GlyphRasterizer::cubic_to(double c1x, double c1y, double c2x, double c2y, double x,
                               double y) {
  const double x0 = cur_x_, y0 = cur_y_;
  const double ax = x0 - 2 * c1x + c2x, ay = y0 - 2 * c1y + c2y;
  const double bx = c1x - 2 * c2x + x, by = c1y - 2 * c2y + y;
  const int n = curve_segments(std::max(ax * ax + ay * ay, bx * bx + by * by), 0.75);
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1.0 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    line_to(a * x0 + b * c1x + c * c2x + d * x, a * y0 + b * c1y + c * c2y + d * y);
  }
}

void GlyphRasterizer::close() {
  if (!open_) return;
  if (cur_x_ != start_x_ || cur_y_ != start_y_) edge(cur_x_, cur_y_, start_x_, start_y_);
  cur_x_ = start_x_;
  cur_y_ = start_y_;
  open_ = false;
}

void GlyphRasterizer::draw(const GlyphOutline& outline, double sx, double sy, double dx,
                           double dy) {
  std::size_t p = 0;
  auto X = [&](std::size_t i) { return outline.points[i].x * sx + dx; };
  auto Y = [&](std::size_t i) { return outline.points[i].y * sy + dy; };
  for (GlyphOutline::Verb verb : outline.verbs) {
    switch (verb) {
      case GlyphOutline::Verb::MoveTo:
        move_to(X(p), Y(p));
        p += 1;
        break;
      case GlyphOutline::Verb::LineTo:
        line_to(X(p), Y(p));
        p += 1;
        break;
      case GlyphOutline::Verb::QuadTo:
        quad_to(X(p), Y(p), X(p + 1), Y(p + 1));
        p += 2;
        break;
      case GlyphOutline::Verb::CubicTo:
        cubic_to(X(p), Y(p), X(p + 1), Y(p + 1), X(p + 2), Y(p + 2));
        p += 3;
        break;
      case GlyphOutline::Verb::Close:
        close();
        break;
    }
  }
  close();
}

// Adds one edge. For each row strip it crosses, the part inside the strip has signed height
// s; pixel i of the strip gets s × (average over the part of the share of [i, i + 1] right
// of the edge), and every pixel further right gets s. The cells hold the differences of
// those values from left to right, so the running sum restores them.
void GlyphRasterizer::edge(double x0, double y0, double x1, double y1) {
  if (y0 == y1 || width_ == 0 || height_ == 0) return;
  if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return;
  double dir = 1.0;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1.0;
  }
  const double h = height_;
  if (y1 <= 0.0 || y0 >= h) return;
  const double dxdy = (x1 - x0) / (y1 - y0);
  const double w = width_;
  const int last_column = static_cast<int>(width_) - 1;
  // Truncation is the floor here: both values are at least 0.
  const int row_first = static_cast<int>(std::max(y0, 0.0));
  const int row_last = static_cast<int>(std::min(std::ceil(std::min(y1, h)), h)) - 1;
  float* const cells = cells_.data();

  if (x0 == x1) {
    // Vertical: every strip covers the same single pixel, only its height changes.
    const double x = std::clamp(x0, 0.0, w);
    const int i = std::min(static_cast<int>(x), last_column);
    const double u = i + 1.0;
    const double share = u <= x ? 0.0 : u - 0.5 * (x + x);
    for (int r = row_first; r <= row_last; ++r) {
      const double ya = std::max(y0, double(r));
      const double yb = std::min(y1, double(r) + 1.0);
      if (yb <= ya) continue;
      const double s = dir * (yb - ya);
      const double cov = s * share;
      float* row = cells + std::size_t(r) * width_;
      row[i] += static_cast<float>(cov);
      row[i + 1] += static_cast<float>(s - cov);
    }
    return;
  }

  // A strip's lower crossing is the next strip's upper one (the same expression at the same
  // y): it is carried over rather than computed twice.
  double carried = 0.0;
  int carried_row = -1;
  for (int r = row_first; r <= row_last; ++r) {
    const double ya = std::max(y0, double(r));
    const double yb = std::min(y1, double(r) + 1.0);
    if (yb <= ya) continue;
    const double s = dir * (yb - ya);
    const double xa = carried_row == r ? carried : std::clamp(x0 + (ya - y0) * dxdy, 0.0, w);
    const double xb = std::clamp(x0 + (yb - y0) * dxdy, 0.0, w);
    carried = xb;
    carried_row = r + 1;
    const double lo = std::min(xa, xb), hi = std::max(xa, xb), span = hi - lo;
    // Average of max(0, u - x) over the edge part's x in [lo, hi].
    auto G = [&](double u) {
      if (u <= lo) return 0.0;
      if (u >= hi) return u - 0.5 * (lo + hi);
      return (u - lo) * (u - lo) / (2.0 * span);
    };
    float* row = cells + std::size_t(r) * width_;
    const int i0 = std::min(static_cast<int>(lo), last_column);
    const int i1 = std::min(static_cast<int>(hi), last_column);
    if (i0 == i1) {
      // Within one pixel: G is 0 at its left side.
      const double cov = s * G(i0 + 1.0);
      row[i0] += static_cast<float>(cov);
      row[i0 + 1] += static_cast<float>(s - cov);
      continue;
    }
    double prev = 0.0;
    double g_left = G(double(i0));  // G at the pixel's left side: the previous pixel's right
    for (int i = i0; i <= i1; ++i) {
      const double g_right = G(i + 1.0);
      const double cov = s * (g_right - g_left);
      row[i] += static_cast<float>(cov - prev);
      prev = cov;
      g_left = g_right;
    }
    // Index width_ is the next row's first cell (or the trailing cell): the row's deltas
    // sum to zero for closed contours, so the spill cancels there.
    row[i1 + 1] += static_cast<float>(s - prev);
  }
}

void GlyphRasterizer::coverage(std::vector<float>& out) const {
  const std::size_t n = std::size_t(width_) * height_;
  out.resize(n);
  float a = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    a += cells_[i];
    out[i] = std::isnan(a) ? 0.0f : std::min(std::fabs(a), 1.0f);
  }
}

void GlyphRasterizer::write_gamma_bytes(std::uint8_t* dst, std::size_t stride) const {
  const GammaTable& gamma = gamma_table();
  const int steps = gamma.max_steps;
  float a = 0.0f;
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < height_; ++y) {
    std::uint8_t* row = dst + y * stride;
    for (std::uint32_t x = 0; x < width_; ++x, ++i) {
      a += cells_[i];
      // Without branches on the coverage: an untouched pixel keeps its byte.
      const bool keep = a == 0.0f || std::isnan(a);
      const float v = keep ? 0.0f : std::min(std::fabs(a), 1.0f);
      int b = gamma.guess[static_cast<int>(v * 1024.0f)];
      for (int k = 0; k < steps; ++k) b += v >= gamma.first[b + 1];
      row[x] = keep ? row[x] : static_cast<std::uint8_t>(b);
    }
  }
}

}  // namespace orvel
