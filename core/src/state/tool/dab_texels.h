#pragma once

// What the texel loops of one dab share: the setup worked out once per dab, the triangle as
// the loops see it, runs of texels written with format and rule fixed, the rows and columns
// of a triangle the dab can reach, and the tip strengths. The record painter, which paints
// texel records straight from the raster cache, is made in record_painter.cpp.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/state/tool/brush_pass.h"
#include "state/tool/texel_write.h"

namespace orvel {

// One target as a dab paints it; the source colour is fixed for the dab unless it is sampled
// from an image at every texel.
struct DabTarget {
  model::CanvasStorage* canvas = nullptr;
  std::size_t index = 0;
  bool per_texel_source = false;
  Color source{};
  bool dither = false;
};

// What stays the same for every texel of one dab, worked out before the texel loop.
struct DabSetup {
  TexelPaint paint;
  std::uint32_t seed = 0;
  bool needs_normal = false;     // the influence terms or the colour source read the normal
  bool unit_influence = false;   // brush_influence is 1 at every point for this dab
  bool per_texel_source = false;  // some target samples its colour at every texel
  std::vector<DabTarget> targets;
};

DabSetup dab_setup(const BrushPass& pass, const DabKernel& kernel);

// One expanded triangle as the texel loop sees it.
struct TriangleFrame {
  Vec3 v[3];
  Vec2 b[3];
  std::uint32_t source = 0;

  TriangleFrame(const StrokeGeometry& g, std::uint32_t triangle) {
    const std::size_t c = 3 * std::size_t{triangle};
    for (std::size_t k = 0; k < 3; ++k) {
      v[k] = g.query_positions[c + k];
      b[k] = g.barycentrics[c + k];
    }
    source = g.triangle_map[triangle];
  }
  TriangleFrame(const Vec3 (&corners)[3], const Vec2 (&weights)[3], std::uint32_t source_triangle)
      : v{corners[0], corners[1], corners[2]}, b{weights[0], weights[1], weights[2]}, source(source_triangle) {}
  Vec3f position(const TexelRecord& r) const {
    const float w2 = 1.0f - r.w0 - r.w1;
    return {r.w0 * v[0].x + r.w1 * v[1].x + w2 * v[2].x, r.w0 * v[0].y + r.w1 * v[1].y + w2 * v[2].y,
            r.w0 * v[0].z + r.w1 * v[1].z + w2 * v[2].z};
  }
  SurfacePoint point(const TexelRecord& r, const Vec3f& position) const {
    const float w2 = 1.0f - r.w0 - r.w1;
    SurfacePoint p;
    p.position = position;
    p.b0 = r.w0 * b[0].x + r.w1 * b[1].x + w2 * b[2].x;
    p.b1 = r.w0 * b[0].y + r.w1 * b[1].y + w2 * b[2].y;
    p.triangle = source;
    p.x = r.x;
    p.y = r.y;
    return p;
  }
};


// The texels of one triangle under one dab, gathered in runs of fixed size so that the
// writes to each target run as one loop with the format and texel rule fixed. No allocation.
class TexelRun {
 public:
  static constexpr std::size_t kSize = 256;

  // `normals` gives the source normals of texels whose colour is sampled per texel.
  TexelRun(const BrushPass& pass, const DabKernel& kernel, const DabSetup& setup, const TriangleFrame& frame,
           const StrokeGeometry& normals)
      : pass_(pass), kernel_(kernel), setup_(setup), frame_(frame), normals_(normals), rows_(pass.row_locks) {}

  void add(const TexelRecord& r, float strength) {
    texels_[size_++] = {r.w0, r.w1, r.x, r.y, strength};
    if (size_ == kSize) flush();
  }

  void flush() {
    if (size_ == 0) return;
    const std::span<const StrongTexel> run(texels_.data(), size_);
    for (const DabTarget& t : setup_.targets) {
      std::visit([&](auto& data) { with_texel_rule(setup_.paint, [&]<int M>() { write<M>(data, t, run); }); },
                 t.canvas->value);
    }
    size_ = 0;
  }

 private:
  template <int M, class T>
  void write(model::CanvasData<T>& data, const DabTarget& t, std::span<const StrongTexel> run) {
    const float flow = kernel_.flow;
    const bool lock = setup_.paint.alpha_lock;
    if (!t.per_texel_source) {
      const bool four_wide = !lock;
      for (std::size_t i = 0; i < run.size();) {
        const StrongTexel& s = run[i];
        rows_.hold(s.x, s.y);
        if constexpr (kFourWide<T>) {
          if (four_wide && i + 4 <= run.size() && layer_step4<M>(data, t.source, flow, &s, t.dither, setup_.seed)) {
            i += 4;
            continue;
          }
        }
        layer_step<M>(data, t.source, s.strength, flow, lock, t.dither, setup_.seed, s.x, s.y);
        ++i;
      }
      return;
    }
    const StrokeGeometry& g = normals_;
    for (const StrongTexel& s : run) {
      const TexelRecord r = s.record();
      const SurfacePoint p = frame_.point(r, frame_.position(r));
      const Vec3f normal = setup_.needs_normal ? g.source_normal(frame_.source, p.b0, p.b1) : Vec3f{};
      const Color source = source_colour(pass_, kernel_, t.index, p, normal);
      rows_.hold(s.x, s.y);
      layer_step<M>(data, source, s.strength, flow, lock, t.dither, setup_.seed, s.x, s.y);
    }
  }

  const BrushPass& pass_;
  const DabKernel& kernel_;
  const DabSetup& setup_;
  const TriangleFrame& frame_;
  const StrokeGeometry& normals_;
  RowLockCursor rows_;
  std::array<StrongTexel, kSize> texels_;
  std::size_t size_ = 0;
};

// Where the triangle's plane, mapped affinely onto texel space, meets the dab's sphere: an
// ellipse in texel space. Per texel row it gives the columns outside which no texel of the
// triangle lies within the sphere, so none can have a positive tip. The radius is widened
// by two texels' worth of world distance, which keeps the spans conservative against the
// float arithmetic of the texel loop.
class DabTexelEllipse {
 public:
  // None when the texel-to-surface map is degenerate or not finite.
  static std::optional<DabTexelEllipse> of(const TriangleFrame& f, const model::Vec2f (&uv)[3], std::uint32_t w,
                                           std::uint32_t h, const DabKernel& kernel) {
    double px[3], py[3];
    for (int k = 0; k < 3; ++k) {
      px[k] = static_cast<double>(uv[k][0]) * w;
      py[k] = static_cast<double>(uv[k][1]) * h;
    }
    const double area = (py[1] - py[0]) * (px[2] - px[0]) - (px[1] - px[0]) * (py[2] - py[0]);
    if (!(std::fabs(area) > 1e-12)) return std::nullopt;
    const double inv = 1.0 / area;
    // Corner weights w0, w1 are affine in texel coordinates (X, Y).
    const double w0x = (py[2] - py[1]) * inv, w0y = -(px[2] - px[1]) * inv;
    const double w1x = (py[0] - py[2]) * inv, w1y = -(px[0] - px[2]) * inv;
    const double w00 = (-px[1] * (py[2] - py[1]) + py[1] * (px[2] - px[1])) * inv;
    const double w10 = (-px[2] * (py[0] - py[2]) + py[2] * (px[0] - px[2])) * inv;
    DabTexelEllipse e;
    const Vec3* v = f.v;
    const double e0[3] = {double{v[0].x} - v[2].x, double{v[0].y} - v[2].y, double{v[0].z} - v[2].z};
    const double e1[3] = {double{v[1].x} - v[2].x, double{v[1].y} - v[2].y, double{v[1].z} - v[2].z};
    const double o[3] = {v[2].x, v[2].y, v[2].z};
    for (int k = 0; k < 3; ++k) {
      e.a_[k] = e0[k] * w0x + e1[k] * w1x;
      e.b_[k] = e0[k] * w0y + e1[k] * w1y;
      e.q_[k] = o[k] + e0[k] * w00 + e1[k] * w10 - kernel.centre[static_cast<std::size_t>(k)];
    }
    e.aa_ = dot3(e.a_, e.a_);
    const double bb = dot3(e.b_, e.b_), ab = dot3(e.a_, e.b_);
    const double det = e.aa_ * bb - ab * ab;
    if (!(det > 1e-30 * (e.aa_ * bb)) || !std::isfinite(det)) return std::nullopt;
    const double r = kernel.radius * (1.0 + 1e-3) + 2.0 * (std::sqrt(e.aa_) + std::sqrt(bb));
    e.rr_aa_ = r * r * e.aa_;
    // Rows: the ellipse's centre row and half height, in texel-centre coordinates.
    const double cy = -(e.aa_ * dot3(e.b_, e.q_) - ab * dot3(e.a_, e.q_)) / det;
    const double hy = r * std::sqrt(e.aa_ / det);
    if (!std::isfinite(cy) || !std::isfinite(hy) || !std::isfinite(e.rr_aa_)) return std::nullopt;
    const double lo = std::floor(cy - hy - 0.5) - 1.0, hi = std::ceil(cy + hy - 0.5) + 1.0;
    if (lo < -1e15 || hi > 1e15) return std::nullopt;
    e.first_row = static_cast<std::int64_t>(lo);
    e.last_row = static_cast<std::int64_t>(hi);
    // Columns the same way.
    const double cx = -(bb * dot3(e.a_, e.q_) - ab * dot3(e.b_, e.q_)) / det;
    const double hx = r * std::sqrt(bb / det);
    const double left = std::floor(cx - hx - 0.5) - 1.0, right = std::ceil(cx + hx - 0.5) + 1.0;
    if (!(left > -1e15 && right < 1e15)) return std::nullopt;
    e.first_column = static_cast<std::int64_t>(left);
    e.last_column = static_cast<std::int64_t>(right);
    return e;
  }

  std::int64_t first_row = 0, last_row = -1;        // inclusive
  std::int64_t first_column = 0, last_column = -1;  // inclusive

  // Whether `o` maps texels to surface offsets within `tolerance` (world units) of this map
  // everywhere on a w x h layer: the two triangles lie in one plane with one texel mapping.
  bool same_map(const DabTexelEllipse& o, double w, double h, double tolerance) const {
    for (int k = 0; k < 3; ++k) {
      const double apart = std::fabs(a_[k] - o.a_[k]) * w + std::fabs(b_[k] - o.b_[k]) * h + std::fabs(q_[k] - o.q_[k]);
      if (!(apart <= tolerance)) return false;
    }
    return true;
  }

  // The squared distance from the dab centre along row y, the map being affine on the
  // triangle: at texel-centre column X (x + 0.5) it is (step (X - centre))^2 + rest, a sum of
  // two squares, which does not cancel as the offset's three components would.
  struct RowDistance {
    double centre, rest;
  };
  RowDistance row_distance(std::int64_t y) const {
    double u[3], c[3];
    row_terms(y, u, c);
    return {-dot3(a_, u) / aa_, dot3(c, c) / aa_};
  }
  // The world distance from one texel column to the next.
  double column_length() const { return std::sqrt(aa_); }
  // The surface position minus the dab centre at texel-space point (X, Y).
  void offset_at(double x, double y, double (&d)[3]) const {
    for (int k = 0; k < 3; ++k) d[k] = a_[k] * x + b_[k] * y + q_[k];
  }

  // The columns of row y (before wrapping) that may lie within the dab.
  TexelColumns columns(std::int64_t y) const {
    if (y < first_row || y > last_row) return {0, 0};
    double u[3], c[3];
    row_terms(y, u, c);
    // |a X + u| <= r has (a.u)^2 - aa (u.u - r^2) = aa r^2 - |a x u|^2 >= 0; the cross product
    // form does not cancel.
    const double disc = rr_aa_ - dot3(c, c);
    if (!(disc >= 0.0)) return {0, 0};
    const double centre = -dot3(a_, u) / aa_, half = std::sqrt(disc) / aa_;
    const double lo = std::floor(centre - half - 0.5) - 1.0, hi = std::ceil(centre + half - 0.5) + 2.0;
    if (!(lo > -1e15 && hi < 1e15)) return {};
    return {static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)};
  }

 private:
  static double dot3(const double (&x)[3], const double (&y)[3]) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }
  // Row y's offset at column 0, u = b (y + 0.5) + q, and a x u.
  void row_terms(std::int64_t y, double (&u)[3], double (&c)[3]) const {
    const double yc = static_cast<double>(y) + 0.5;
    for (int k = 0; k < 3; ++k) u[k] = b_[k] * yc + q_[k];
    c[0] = a_[1] * u[2] - a_[2] * u[1];
    c[1] = a_[2] * u[0] - a_[0] * u[2];
    c[2] = a_[0] * u[1] - a_[1] * u[0];
  }

  // Surface position minus the dab centre at texel-space (X, Y) is a X + b Y + q.
  double a_[3]{}, b_[3]{}, q_[3]{};
  double aa_ = 0, rr_aa_ = 0;
};

// Whether a UV triangle lies on the layer, so that its cached list is in plain scan order
// (rows ascending, columns ascending in a row).
inline bool stays_on_layer(const model::Vec2f (&uv)[3]) {
  for (const auto& c : uv)
    if (!(c[0] >= 0.0f && c[0] <= 1.0f && c[1] >= 0.0f && c[1] <= 1.0f)) return false;
  return true;
}

// The records of a list in plain scan order that lie in the ellipse's column spans, a row's
// records at a time: visit(first, count).
template <class Visit>
void visit_record_rows_in_ellipse(std::span<const TexelRecord> list, const DabTexelEllipse& ellipse, Visit&& visit) {
  // A short list is walked: its records come in order from memory, where bisection would wait
  // on each probe.
  const bool walk = list.size() <= 4096;
  auto row_start = [&](auto from, std::int64_t y) {
    auto before = [&](const TexelRecord& r) { return std::int64_t{r.y} < y; };
    return walk ? std::find_if_not(from, list.end(), before) : std::partition_point(from, list.end(), before);
  };
  auto it = row_start(list.begin(), ellipse.first_row);
  while (it != list.end() && std::int64_t{it->y} <= ellipse.last_row) {
    const std::int64_t y = it->y;
    const auto end = row_start(it, y + 1);
    const TexelColumns columns = ellipse.columns(y);
    const auto from = std::partition_point(it, end, [&](const TexelRecord& r) { return std::int64_t{r.x} < columns.first; });
    const auto to = std::partition_point(from, end, [&](const TexelRecord& r) { return std::int64_t{r.x} < columns.end; });
    if (from != to) visit(&*from, static_cast<std::size_t>(to - from));
    it = end;
  }
}

// The same records one at a time.
template <class Visit>
void visit_records_in_ellipse(std::span<const TexelRecord> list, const DabTexelEllipse& ellipse, Visit&& visit) {
  visit_record_rows_in_ellipse(list, ellipse, [&](const TexelRecord* r, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) visit(r[i]);
  });
}

// The raster cache's lists as one pool task reads them: none when the cache is disabled (it
// then holds none), so that tasks do not share the lock's counter for nothing.
using CachedLists = std::vector<std::vector<TexelRecord>>;

// The tip falloff of any brush, one texel at a time.
struct AnyTip {
  const BrushPass& pass;
  const DabKernel& kernel;

  float operator()(const Vec3f& p) const { return brush_tip_falloff(pass.falloff, pass.tip, kernel, p); }
  void strengths(const TriangleFrame& f, std::span<StrongTexel> texels) const {
    for (StrongTexel& t : texels) t.strength = (*this)(f.position(t.record()));
  }
};

// The plain round tip of shape S (see is_round_tip). Its texels are worked out four at a time
// with the same float operations, lane by lane, as TriangleFrame::position and
// round_tip_falloff, so the strengths are exactly theirs.
template <FalloffShape S>
struct RoundTip {
  const DabKernel& kernel;
  float hardness = 0;

  float operator()(const Vec3f& p) const { return round_tip_falloff(S, hardness, kernel, p); }
  // Four or eight texels of corner weights w0, w1.
  template <class V>
  [[gnu::always_inline]] V strengths_of(const TriangleFrame& f, V w0, V w1) const {
    const V w2 = 1.0f - w0 - w1;
    const Vec3* v = f.v;
    const V dx = w0 * v[0].x + w1 * v[1].x + w2 * v[2].x - kernel.centre[0];
    const V dy = w0 * v[0].y + w1 * v[1].y + w2 * v[2].y - kernel.centre[1];
    const V dz = w0 * v[0].z + w1 * v[1].z + w2 * v[2].z - kernel.centre[2];
    return strengths_at(dx, dy, dz);
  }
  // Four or eight texels at offsets (dx, dy, dz) from the dab centre.
  template <class V>
  [[gnu::always_inline]] V strengths_at(V dx, V dy, V dz) const {
    using blend_detail::splat;
    const V d = blend_detail::vsqrt(dx * dx + dy * dy + dz * dz);
    const V q = d / kernel.radius;
    const V t = q < 0.0f ? splat<V>(0.0f) : (1.0f < q ? splat<V>(1.0f) : q);
    const V g = falloff_curve_as<S>(hardness, t);
    return d < kernel.radius ? g : splat<V>(0.0f);
  }
  // strengths_at from the squared distance d2, its two divisions gone: the curve is taken
  // straight at 1 - s = (1 - t) / (1 - hardness) = inv_soft - d slope (QuickTip). Each
  // strength is a few rounding steps from strengths_at's, which moves a texel by one level at
  // most; the texels reached are the same.
  struct QuickTip {
    float radius, inv_soft, slope;
  };
  QuickTip quick_tip() const {
    const float inv_soft = hardness < 1.0f ? 1.0f / (1.0f - hardness) : INFINITY;
    return {kernel.radius, inv_soft, (1.0f / kernel.radius) * inv_soft};
  }
  template <class V>
  [[gnu::always_inline]] V quick_strengths_of_squared(V d2, const QuickTip& q) const {
    using blend_detail::splat;
    const V d = blend_detail::vsqrt(d2);
    // A hard tip's infinity minus infinity is NaN, taken as 1 like the rest of its disc.
    const V u = mul_add(d, splat<V>(-q.slope), splat<V>(q.inv_soft));
    const V x = u < 1.0f ? (u > 0.0f ? u : splat<V>(0.0f)) : splat<V>(1.0f);
    return d < q.radius ? falloff_shape_as<S>(x) : splat<V>(0.0f);
  }
  void strengths(const TriangleFrame& f, std::span<StrongTexel> texels) const {
    const std::size_t n = texels.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      StrongTexel* r = &texels[i];
      const F4 s = strengths_of(f, F4{r[0].w0, r[1].w0, r[2].w0, r[3].w0}, F4{r[0].w1, r[1].w1, r[2].w1, r[3].w1});
      for (int l = 0; l < 4; ++l) r[l].strength = s[l];
    }
    for (; i < n; ++i) texels[i].strength = (*this)(f.position(texels[i].record()));
  }
};

// Whether a dab's texels need nothing but their corner weights and the texels themselves: the
// round tip, unit influence, one source colour per target, no alpha lock, and only the
// four-channel formats. RecordPainter then paints them straight from the records.
bool paints_from_records(const BrushPass& pass, const DabSetup& setup);

// Triangles of one dab that share a plane and a texel mapping (DabTexelEllipse::same_map):
// the map of the first, the bounds of their texels under the dab, where their coverage bitmap
// lies in DabPlaneScratch::bits and where their bands of rows begin among the dab's.
struct DabPlane {
  static constexpr std::size_t kMost = 8;        // planes looked for per dab
  static constexpr std::size_t kJoinFrom = 3;    // fewer triangles are painted one by one
  static constexpr std::size_t kMostWords = std::size_t{1} << 21;  // 16 MiB of bitmaps a dab
  static constexpr std::size_t kMapsAheadFrom = 256;  // listed triangles whose maps go to the pool

  DabTexelEllipse map;
  std::uint32_t first = 0;
  std::size_t triangles = 0;
  std::int64_t x0 = INT64_MAX, x1 = INT64_MIN, y0 = INT64_MAX, y1 = INT64_MIN;
  std::size_t row_words = 0, bits = 0;
  std::size_t first_band = 0, bands = 0;
  std::size_t first_build_band = 0, build_bands = 0;  // the same in the taller bands the bitmap is built in
  bool joined = false, overlap = false;
};

// What paint_dab_planes keeps between dabs, so that it allocates only while it grows.
struct DabPlaneScratch {
  std::vector<DabPlane> planes;
  std::vector<std::int32_t> plane_of;              // per listed triangle: its plane, or -1
  std::vector<std::optional<DabTexelEllipse>> maps;  // per listed triangle: its map, when worked out ahead
  std::vector<std::array<std::int64_t, 2>> rows;   // per listed triangle: the rows its scan may reach
  std::vector<std::array<std::int64_t, 2>> columns;  // per listed triangle: the columns its scan may reach
  std::vector<std::uint32_t> band_start;           // per band: where its triangles begin in `banded`
  std::vector<std::uint32_t> banded;               // the listed triangles' places, band by band
  std::vector<std::uint8_t> band_overlap;          // per band: two triangles' rows overlap in it
  std::vector<std::uint32_t> alone;
  std::vector<std::uint64_t> bits;
  std::vector<std::uint32_t> unmapped;  // of the planes' lone triangles, those the texel map leaves
};

template <FalloffShape S>
std::span<const std::uint32_t> paint_dab_planes(const BrushPass& pass, const DabKernel& kernel, const DabSetup& setup,
                                                std::span<const std::uint32_t> triangles, const RoundTip<S>& tip,
                                                DabPlaneScratch& scratch);

template <FalloffShape S>
std::span<const std::uint32_t> paint_dab_texel_map(const BrushPass& pass, const DabKernel& kernel,
                                                   const DabSetup& setup, std::span<const std::uint32_t> triangles,
                                                   const RoundTip<S>& tip, std::vector<std::uint32_t>& left);

// Paints one triangle under a dab that paints from records (paints_from_records).
template <FalloffShape S>
void paint_triangle_records(const BrushPass& pass, const CachedLists* lists, const DabKernel& kernel,
                            const DabSetup& setup, std::uint32_t triangle, const RoundTip<S>& tip);

}  // namespace orvel
