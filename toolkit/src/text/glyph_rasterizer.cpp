#include "toolkit/glyph_rasterizer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/fatal.h"

namespace orvel {
namespace {

constexpr double kFlatness = 0.025;  // largest distance of a flattened curve from the curve, px
constexpr int kMaxCurveSegments = 256;

// i / n for the usual segment counts, the same divisions done once, so that a curve's
// points need no division each. Row n holds 1 / n, 2 / n, ..., n / n.
constexpr int kTabledSegments = 16;
struct CurveSteps {
  double t[kTabledSegments * (kTabledSegments + 1) / 2] = {};
  constexpr CurveSteps() {
    for (int n = 1; n <= kTabledSegments; ++n) {
      for (int i = 1; i <= n; ++i) t[n * (n - 1) / 2 + i - 1] = double(i) / n;
    }
  }
};
constexpr CurveSteps curve_steps;

// i / n for 1 <= i <= n, from the table when it holds row n.
struct StepOf {
  const double* row;
  int n;
  explicit StepOf(int segments)
      : row(segments <= kTabledSegments ? curve_steps.t + segments * (segments - 1) / 2 : nullptr),
        n(segments) {}
  double operator()(int i) const { return row ? row[i - 1] : double(i) / n; }
};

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

// The same bytes without a pow per pixel. The formula rises with v, so each byte has a
// smallest v reaching it. The table is indexed by v's exponent and top 7 mantissa bits:
// such a bucket holds at most one of those steps (checked when the table is built), so a
// pixel's byte is its bucket's lowest byte plus one compare. Below 2^-13 every byte is 0.
// It works on the bit patterns of |v|, which order like the values; 1.0 and everything
// above it (infinity and NaN too) fall in the last bucket, whose byte is 255.
struct GammaTable {
  static constexpr int kShift = 16;                      // 23 mantissa bits - 7
  static constexpr std::uint32_t kOne = 0x3F800000u;     // 1.0
  static constexpr std::uint32_t kFirst = 114u << 7;     // bucket of 2^-13
  static constexpr std::uint32_t kBuckets = (kOne >> kShift) - kFirst + 1;
  std::uint8_t low[kBuckets];    // the byte at the bucket's lowest v
  std::uint32_t step[kBuckets];  // bits of the smallest v of the next byte; none: above all
  GammaTable() {
    float first[257];  // first[b]: the smallest v whose byte is at least b
    first[0] = 0.0f;
    for (int b = 1; b < 256; ++b) {
      std::uint32_t lo = 0, hi = kOne;  // 1 gives 255
      while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (gamma_formula(std::bit_cast<float>(mid)) >= b) hi = mid; else lo = mid + 1;
      }
      first[b] = std::bit_cast<float>(lo);
    }
    first[256] = 2.0f;  // above every v
    int b = 0;
    for (std::uint32_t k = 0; k < kBuckets; ++k) {
      const float v_lo = std::bit_cast<float>((kFirst + k) << kShift);
      const float v_hi = std::bit_cast<float>(std::min(((kFirst + k + 1) << kShift) - 1, kOne));
      while (first[b + 1] <= v_lo) ++b;
      low[k] = static_cast<std::uint8_t>(b);
      step[k] = b < 255 ? std::bit_cast<std::uint32_t>(first[b + 1]) : 0xFFFFFFFFu;
      if (b < 255 && first[b + 2] <= v_hi) fatal("gamma table bucket holds two byte steps");
    }
  }
  // The byte of a running sum a: its bits with the sign cleared.
  std::uint8_t byte_of_bits(std::uint32_t bits) const {
    const std::int32_t k = static_cast<std::int32_t>(std::min(bits >> kShift, kOne >> kShift)) -
                           static_cast<std::int32_t>(kFirst);
    const std::uint32_t i = static_cast<std::uint32_t>(std::max(k, 0));
    return static_cast<std::uint8_t>(low[i] + (bits >= step[i]));
  }
};

const GammaTable& gamma_table() {
  static const GammaTable table;
  return table;
}

// The buffer being drawn into, held in registers while an outline is drawn.
struct Target {
  float* cells;
  std::uint32_t width, height;
};

// Adds one edge. For each row strip it crosses, the part inside the strip has signed height
// s; pixel i of the strip gets s × (average over the part of the share of [i, i + 1] right
// of the edge), and every pixel further right gets s. The cells hold the differences of
// those values from left to right, so the running sum restores them.
inline void add_edge(Target t, double xp, double yp, double xq, double yq) {
  if (yp == yq || t.width == 0 || t.height == 0) return;
  if (std::isnan(xp) || std::isnan(yp) || std::isnan(xq) || std::isnan(yq)) return;
  // From the upper end (smaller y) to the lower; selected rather than branched on, as
  // outlines go up and down about equally often.
  const bool up = yp > yq;
  const double dir = up ? -1.0 : 1.0;
  const double x0 = up ? xq : xp, x1 = up ? xp : xq;
  const double y0 = std::min(yp, yq), y1 = std::max(yp, yq);
  const double h = t.height;
  if (y1 <= 0.0 || y0 >= h) return;
  const double dxdy = (x1 - x0) / (y1 - y0);
  const double w = t.width;
  const int last_column = static_cast<int>(t.width) - 1;
  // Truncation is the floor here: both values are above 0 (or at 0 for the first).
  const int row_first = static_cast<int>(std::max(y0, 0.0));
  const double y_end = std::min(y1, h);
  const int row_end = static_cast<int>(y_end);
  const int row_last = row_end - (static_cast<double>(row_end) == y_end);  // ceil(y_end) - 1
  float* row = t.cells + std::size_t(row_first) * t.width;

  if (x0 == x1) {
    // Vertical: every strip covers the same single pixel, only its height changes.
    const double x = std::clamp(x0, 0.0, w);
    const int i = std::min(static_cast<int>(x), last_column);
    const double u = i + 1.0;
    const double share = u <= x ? 0.0 : u - 0.5 * (x + x);
    for (int r = row_first; r <= row_last; ++r, row += t.width) {
      const double ya = std::max(y0, double(r));
      const double yb = std::min(y1, double(r) + 1.0);
      const double s = dir * (yb - ya);
      const double cov = s * share;
      row[i] += static_cast<float>(cov);
      row[i + 1] += static_cast<float>(s - cov);
    }
    return;
  }

  // Strips are consecutive, so a strip's upper crossing is the previous strip's lower one.
  double xa = std::clamp(x0 + (std::max(y0, double(row_first)) - y0) * dxdy, 0.0, w);
  for (int r = row_first; r <= row_last; ++r, row += t.width) {
    const double ya = std::max(y0, double(r));
    const double yb = std::min(y1, double(r) + 1.0);
    const double s = dir * (yb - ya);
    const double xb = std::clamp(x0 + (yb - y0) * dxdy, 0.0, w);
    const double lo = std::min(xa, xb), hi = std::max(xa, xb);
    xa = xb;
    // G(u), the average of max(0, u - x) over the part's x in [lo, hi], is 0 at the first
    // pixel's left side (it lies at or left of lo), u - (lo + hi) / 2 from hi on, and
    // (u - lo)² / (2 × span) in between. The last pixel's right side lies at or right of hi
    // (or at lo, when both are pinned to the right edge, where the formula gives 0 too).
    const int i0 = std::min(static_cast<int>(lo), last_column);
    const int i1 = std::min(static_cast<int>(hi), last_column);
    const double mid = 0.5 * (lo + hi);
    const double span2 = 2.0 * (hi - lo);
    double prev = 0.0;
    double g_left = 0.0;  // G at the pixel's left side: the previous pixel's right
    for (int i = i0; i < i1; ++i) {
      const double u = i + 1.0;
      const double g_right = u >= hi ? u - mid : (u - lo) * (u - lo) / span2;
      const double cov = s * (g_right - g_left);
      row[i] += static_cast<float>(cov - prev);
      prev = cov;
      g_left = g_right;
    }
    const double cov = s * ((i1 + 1.0 - mid) - g_left);
    row[i1] += static_cast<float>(cov - prev);
    // Index width is the next row's first cell (or the trailing cell): the row's deltas
    // sum to zero for closed contours, so the spill cancels there.
    row[i1 + 1] += static_cast<float>(s - cov);
  }
}

// Collects the edges of an outline, so that drawing them runs apart from the flattening.
struct EdgeList {
  std::vector<double>* store;
  double* end;
  double* cap;
  [[gnu::always_inline]] void operator()(double x0, double y0, double x1, double y1) {
    if (y0 == y1) return;  // adds nothing
    if (end == cap) [[unlikely]] grow();
    end[0] = x0;
    end[1] = y0;
    end[2] = x1;
    end[3] = y1;
    end += 4;
  }
  [[gnu::noinline]] void grow() {
    const std::size_t used = end - store->data();
    store->resize(std::max<std::size_t>(256, store->size() * 2));
    end = store->data() + used;
    cap = store->data() + store->size();
  }
};

// Adds each edge at once.
struct Direct {
  Target t;
  void operator()(double x0, double y0, double x1, double y1) const { add_edge(t, x0, y0, x1, y1); }
};

// The pen: the current point and the open contour's start, kept in registers while drawing.
template <class Sink>
struct Pen {
  Sink& edge;
  double start_x, start_y, cur_x, cur_y;
  bool open;

  [[gnu::always_inline]] void line(double x, double y) {
    edge(cur_x, cur_y, x, y);
    cur_x = x;
    cur_y = y;
  }
  void close() {
    if (!open) return;
    if (cur_x != start_x || cur_y != start_y) edge(cur_x, cur_y, start_x, start_y);
    cur_x = start_x;
    cur_y = start_y;
    open = false;
  }
  void move(double x, double y) {
    close();
    start_x = cur_x = x;
    start_y = cur_y = y;
    open = true;
  }
  void quad(double cx, double cy, double x, double y) {
    const double x0 = cur_x, y0 = cur_y;
    const double ddx = x0 - 2 * cx + x, ddy = y0 - 2 * cy + y;
    const int n = curve_segments(ddx * ddx + ddy * ddy, 0.25);
    const StepOf step(n);
    for (int i = 1; i <= n; ++i) {
      const double t = step(i), u = 1.0 - t;
      line(u * u * x0 + 2 * u * t * cx + t * t * x, u * u * y0 + 2 * u * t * cy + t * t * y);
    }
  }
  void cubic(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    const double x0 = cur_x, y0 = cur_y;
    const double ax = x0 - 2 * c1x + c2x, ay = y0 - 2 * c1y + c2y;
    const double bx = c1x - 2 * c2x + x, by = c1y - 2 * c2y + y;
    const int n = curve_segments(std::max(ax * ax + ay * ay, bx * bx + by * by), 0.75);
    const StepOf step(n);
    for (int i = 1; i <= n; ++i) {
      const double t = step(i), u = 1.0 - t;
      const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      line(a * x0 + b * c1x + c * c2x + d * x, a * y0 + b * c1y + c * c2y + d * y);
    }
  }
};

}  // namespace

// The path commands run on a pen copied from the members, and store it back after.
template <class F>
void GlyphRasterizer::drive(F&& f) {
  Direct direct{{cells_.data(), width_, height_}};
  Pen<Direct> pen{direct, start_x_, start_y_, cur_x_, cur_y_, open_};
  f(pen);
  start_x_ = pen.start_x;
  start_y_ = pen.start_y;
  cur_x_ = pen.cur_x;
  cur_y_ = pen.cur_y;
  open_ = pen.open;
}

std::uint8_t coverage_byte(float accumulated) {
  if (accumulated == 0.0f || std::isnan(accumulated)) return 0;
  return gamma_table().byte_of_bits(std::bit_cast<std::uint32_t>(accumulated) & 0x7FFFFFFFu);
}

void GlyphRasterizer::reset(std::uint32_t width, std::uint32_t height) {
  width_ = width;
  height_ = height;
  cells_.assign(std::size_t(width) * height + 1, 0.0f);
  open_ = false;
}

void GlyphRasterizer::move_to(double x, double y) {
  drive([&](auto& pen) { pen.move(x, y); });
}
void GlyphRasterizer::line_to(double x, double y) {
  drive([&](auto& pen) { pen.line(x, y); });
}
void GlyphRasterizer::quad_to(double cx, double cy, double x, double y) {
  drive([&](auto& pen) { pen.quad(cx, cy, x, y); });
}
void GlyphRasterizer::cubic_to(double c1x, double c1y, double c2x, double c2y, double x,
                               double y) {
  drive([&](auto& pen) { pen.cubic(c1x, c1y, c2x, c2y, x, y); });
}
void GlyphRasterizer::close() {
  drive([](auto& pen) { pen.close(); });
}

void GlyphRasterizer::draw(const GlyphOutline& outline, double sx, double sy, double dx,
                           double dy) {
  EdgeList list{&edges_, edges_.data(), edges_.data() + edges_.size()};
  Pen<EdgeList> pen{list, start_x_, start_y_, cur_x_, cur_y_, open_};
  const GlyphOutline::Point* p = outline.points.data();
  auto X = [&](std::size_t i) { return p[i].x * sx + dx; };
  auto Y = [&](std::size_t i) { return p[i].y * sy + dy; };
  for (GlyphOutline::Verb verb : outline.verbs) {
    switch (verb) {
      case GlyphOutline::Verb::MoveTo:
        pen.move(X(0), Y(0));
        p += 1;
        break;
      case GlyphOutline::Verb::LineTo:
        pen.line(X(0), Y(0));
        p += 1;
        break;
      case GlyphOutline::Verb::QuadTo:
        pen.quad(X(0), Y(0), X(1), Y(1));
        p += 2;
        break;
      case GlyphOutline::Verb::CubicTo:
        pen.cubic(X(0), Y(0), X(1), Y(1), X(2), Y(2));
        p += 3;
        break;
      case GlyphOutline::Verb::Close:
        pen.close();
        break;
    }
  }
  pen.close();
  start_x_ = pen.start_x;
  start_y_ = pen.start_y;
  cur_x_ = pen.cur_x;
  cur_y_ = pen.cur_y;
  open_ = pen.open;
  const Target t{cells_.data(), width_, height_};
  for (const double* e = edges_.data(); e != list.end; e += 4) add_edge(t, e[0], e[1], e[2], e[3]);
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
  const float* c = cells_.data();
  const std::uint32_t width = width_, height = height_;
  float a = 0.0f;
  for (std::uint32_t y = 0; y < height; ++y, dst += stride) {
    for (std::uint32_t x = 0; x < width; ++x) {
      a += *c++;
      // Without branches on the coverage, which is zero or not, partial or full, in no
      // order a branch predictor could learn. Untouched (zero or NaN) pixels keep their byte.
      const std::uint8_t b = gamma.byte_of_bits(std::bit_cast<std::uint32_t>(a) & 0x7FFFFFFFu);
      const std::uint8_t keep = static_cast<std::uint8_t>(-static_cast<int>((a == 0.0f) | (a != a)));
      dst[x] = static_cast<std::uint8_t>((dst[x] & keep) | (b & ~keep));
    }
  }
}

}  // namespace orvel
