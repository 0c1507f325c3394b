#include "core/state/tool/brush_pass.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <variant>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/state/tool/pending_paint.h"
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

namespace {

// Whether brush_influence gives exactly 1 everywhere for the dab's mirror copy.
bool influence_is_unit(const BrushPass& pass, std::uint32_t mirror) {
  const SurfaceInfluenceProvider& inf = pass.influence;
  const InfluenceEnvironment& env = pass.influence_env;
  if (inf.use_stencil.value && env.stencil) return false;
  if (inf.use_front_facing.value) return false;
  if (inf.use_initial_normal.value && mirror < inf.initial_normals.size() &&
      (inf.initial_normals[mirror].present & 1u))
    return false;
  return !(inf.use_triplanar.value && env.triplanar_mask);
}

DabSetup dab_setup(const BrushPass& pass, const DabKernel& kernel) {
  DabSetup d;
  d.paint = texel_paint(pass);
  d.seed = kernel.seed + kernel.mirror * 3266489909u;
  const bool erase = pass.kernel.surface_operation.value == SurfaceOperation::Erase;
  const PaintColorSource source = pass.kernel.paint_color_source.value;
  const SurfaceInfluenceProvider& inf = pass.influence;
  d.unit_influence = influence_is_unit(pass, kernel.mirror);
  d.needs_normal = inf.use_front_facing.value || inf.use_initial_normal.value ||
                   (inf.use_triplanar.value && pass.influence_env.triplanar_mask) ||
                   (!erase && source == PaintColorSource::Triplanar);
  for (std::size_t k = 0; k < pass.targets.size(); ++k) {
    if (!pass.targets[k].canvas) continue;
    DabTarget t;
    t.canvas = pass.targets[k].canvas;
    t.index = k;
    t.per_texel_source = !erase && source != PaintColorSource::ActiveColor;
    if (!erase && !t.per_texel_source) t.source = k < kernel.colours.size() ? kernel.colours[k] : Color{};
    t.dither = k < pass.dithering.size() && pass.dithering[k] != 0;
    d.per_texel_source = d.per_texel_source || t.per_texel_source;
    d.targets.push_back(t);
  }
  return d;
}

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
    return e;
  }

  std::int64_t first_row = 0, last_row = -1;  // inclusive

  // The columns of row y (before wrapping) that may lie within the dab.
  TexelColumns columns(std::int64_t y) const {
    if (y < first_row || y > last_row) return {0, 0};
    const double yc = static_cast<double>(y) + 0.5;
    double u[3];
    for (int k = 0; k < 3; ++k) u[k] = b_[k] * yc + q_[k];
    // |a X + u| <= r has (a.u)^2 - aa (u.u - r^2) = aa r^2 - |a x u|^2 >= 0; the cross product
    // form does not cancel.
    const double c[3] = {a_[1] * u[2] - a_[2] * u[1], a_[2] * u[0] - a_[0] * u[2], a_[0] * u[1] - a_[1] * u[0]};
    const double disc = rr_aa_ - dot3(c, c);
    if (!(disc >= 0.0)) return {0, 0};
    const double centre = -dot3(a_, u) / aa_, half = std::sqrt(disc) / aa_;
    const double lo = std::floor(centre - half - 0.5) - 1.0, hi = std::ceil(centre + half - 0.5) + 2.0;
    if (!(lo > -1e15 && hi < 1e15)) return {};
    return {static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)};
  }

 private:
  static double dot3(const double (&x)[3], const double (&y)[3]) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }

  // Surface position minus the dab centre at texel-space (X, Y) is a X + b Y + q.
  double a_[3]{}, b_[3]{}, q_[3]{};
  double aa_ = 0, rr_aa_ = 0;
};

// Whether a UV triangle lies on the layer, so that its cached list is in plain scan order
// (rows ascending, columns ascending in a row).
bool stays_on_layer(const model::Vec2f (&uv)[3]) {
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

// Visits the texels of expanded triangle `triangle`: its list in `lists` when that holds one,
// else a fresh scan in the same order; either way only the rows and columns that can lie
// under the dab.
template <class Visit>
void visit_triangle_texels(const BrushPass& pass, const CachedLists* lists, const DabKernel& kernel,
                           const TriangleFrame& frame, std::uint32_t triangle, Visit&& visit) {
  const std::uint32_t w = pass.cache->resolution[0];
  const std::uint32_t h = pass.cache->resolution[1];
  model::Vec2f uv[3];
  pass.geometry->uv_triangle(triangle, uv);
  const auto ellipse = DabTexelEllipse::of(frame, uv, w, h, kernel);
  if (lists && triangle < lists->size() && !(*lists)[triangle].empty()) {
    const std::vector<TexelRecord>& list = (*lists)[triangle];
    if (ellipse && stays_on_layer(uv)) {
      visit_records_in_ellipse(list, *ellipse, visit);
    } else {
      for (const TexelRecord& r : list) visit(r);
    }
    return;
  }
  if (w == 0 || h == 0) return;
  const auto width = static_cast<std::int32_t>(std::min<std::uint32_t>(w, INT32_MAX));
  const auto height = static_cast<std::int32_t>(std::min<std::uint32_t>(h, INT32_MAX));
  if (ellipse) {
    scan_triangle_texels(uv, width, height, visit, [&](std::int64_t y) { return ellipse->columns(y); });
  } else {
    scan_triangle_texels(uv, width, height, visit);
  }
}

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
    using blend_detail::splat;
    const V w2 = 1.0f - w0 - w1;
    const Vec3* v = f.v;
    const V dx = w0 * v[0].x + w1 * v[1].x + w2 * v[2].x - kernel.centre[0];
    const V dy = w0 * v[0].y + w1 * v[1].y + w2 * v[2].y - kernel.centre[1];
    const V dz = w0 * v[0].z + w1 * v[1].z + w2 * v[2].z - kernel.centre[2];
    const V d = blend_detail::vsqrt(dx * dx + dy * dy + dz * dz);
    const V q = d / kernel.radius;
    const V t = q < 0.0f ? splat<V>(0.0f) : (1.0f < q ? splat<V>(1.0f) : q);
    const V g = falloff_curve_as<S>(hardness, t);
    return d < kernel.radius ? g : splat<V>(0.0f);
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
bool paints_from_records(const BrushPass& pass, const DabSetup& setup) {
  if (!setup.unit_influence || setup.per_texel_source || setup.paint.alpha_lock || !is_round_tip(pass.falloff, pass.tip))
    return false;
  for (const DabTarget& t : setup.targets) {
    const bool fits = std::visit(
        [&](const auto& data) {
          using T = typename std::decay_t<decltype(data)>::texel_type;
          return kFourWide<T>;
        },
        t.canvas->value);
    if (!fits) return false;
  }
  return true;
}

std::atomic<bool> wide_lanes_allowed{true};

#if defined(ORVEL_BLEND_AVX)
// Whether the eight-lane texel loop runs: the processor has AVX2 and it is not turned off.
bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes && wide_lanes_allowed.load(std::memory_order_relaxed);
}
#endif

// The corner weights of four or eight records, lane by lane.
template <class V>
[[gnu::always_inline]] inline void load_weights(const TexelRecord* r, V& w0, V& w1) {
  if constexpr (kLanes<V> == 4) {
    using UnalignedF4 = float __attribute__((vector_size(16), aligned(4), may_alias));
    auto at = [&](int k) { return *reinterpret_cast<const UnalignedF4*>(&r[k]); };
    const TexelLanes lanes = swap_lanes({at(0), at(1), at(2), at(3)});
    w0 = lanes[0];
    w1 = lanes[1];
  } else {
    // Two records per vector: w0 w1 x y w0 w1 x y.
    using Unaligned = float __attribute__((vector_size(32), aligned(4), may_alias));
    const V v0 = *reinterpret_cast<const Unaligned*>(&r[0]), v1 = *reinterpret_cast<const Unaligned*>(&r[2]);
    const V v2 = *reinterpret_cast<const Unaligned*>(&r[4]), v3 = *reinterpret_cast<const Unaligned*>(&r[6]);
    const V lo = __builtin_shufflevector(v0, v1, 0, 4, 8, 12, 1, 5, 9, 13);
    const V hi = __builtin_shufflevector(v2, v3, 0, 4, 8, 12, 1, 5, 9, 13);
    w0 = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 8, 9, 10, 11);
    w1 = __builtin_shufflevector(lo, hi, 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// What a painter knows of the rows of the records it is given.
enum class RecordRows {
  Any,        // rows come as blocks of records, in any order
  Ascending,  // rows ascend (a list in plain scan order)
  One,        // all records lie in one row
};

// The end of the block of records of r[i]'s row, looked at one by one.
inline std::size_t row_end(const TexelRecord* r, std::size_t i, std::size_t n) {
  const std::uint32_t y = r[i].y;
  std::size_t j = i + 1;
  while (j < n && r[j].y == y) ++j;
  return j;
}

// The same where rows ascend: found by doubling steps, then bisection, so that a long row
// costs a few reads rather than one per record.
inline std::size_t row_end_ascending(const TexelRecord* r, std::size_t i, std::size_t n) {
  const std::uint32_t y = r[i].y;
  std::size_t lo = i + 1, step = 1;  // r[lo - 1] lies in the row
  while (lo < n && r[lo].y == y) {
    const std::size_t probe = std::min(n, lo + step);
    if (probe == n || r[probe].y != y) {
      n = probe;
      break;
    }
    lo = probe + 1;
    step *= 2;
  }
  return static_cast<std::size_t>(
      std::partition_point(r + lo, r + n, [&](const TexelRecord& t) { return t.y == y; }) - r);
}

// Paints texel records of one triangle straight from where they lie, a run of neighbouring
// texels of one row at a time: per group of four or eight neighbours (x = 4k or 8k onwards),
// the strengths, then the target's texels, the group's texels outside the run left as they
// are. A group lies in one lock block, so the lock held covers it. Same float operations,
// lane by lane, as the texel-by-texel step, so the canvases are the same.
template <FalloffShape S>
class RecordPainter {
 public:
  RecordPainter(const BrushPass& pass, const DabKernel& kernel, const DabSetup& setup, const TriangleFrame& frame,
                const RoundTip<S>& tip)
      : kernel_(kernel), setup_(setup), frame_(frame), tip_(tip), rows_(pass.row_locks) {}

  // Records r[0, n) in scan order, which lie within `list` (the memory a group may read its
  // neighbours' records from), and what is known of their rows.
  void paint(const TexelRecord* r, std::size_t n, std::span<const TexelRecord> list, RecordRows rows = RecordRows::Any) {
    for (const DabTarget& t : setup_.targets) {
      std::visit(
          [&](auto& data) {
            using T = typename std::decay_t<decltype(data)>::texel_type;
            if constexpr (kFourWide<T>) {
              with_texel_rule(setup_.paint, [&]<int M>() { paint_on<M>(data, t, r, n, list, rows); });
            }
          },
          t.canvas->value);
    }
  }

 private:
  template <int M, class T>
  void paint_on(model::CanvasData<T>& data, const DabTarget& t, const TexelRecord* r, std::size_t n,
                std::span<const TexelRecord> list, RecordRows rows) {
#if defined(ORVEL_BLEND_AVX)
    if (has_avx2()) {
      paint_wide<M>(data, t, r, n, list, rows);
      return;
    }
#endif
    paint_lanes<M, F4>(data, t, r, n, list, rows);
  }

#if defined(ORVEL_BLEND_AVX)
  template <int M, class T>
  __attribute__((target("avx2"))) void paint_wide(model::CanvasData<T>& data, const DabTarget& t,
                                                  const TexelRecord* r, std::size_t n,
                                                  std::span<const TexelRecord> list, RecordRows rows) {
    paint_lanes<M, blend_detail::F8>(data, t, r, n, list, rows);
  }
#endif

  // Splits the records into runs of neighbouring texels of one row.
  template <int M, class V, class T>
  [[gnu::always_inline]] void paint_lanes(model::CanvasData<T>& data, const DabTarget& t, const TexelRecord* r,
                                          std::size_t n, std::span<const TexelRecord> list, RecordRows rows) {
    for (std::size_t i = 0; i < n;) {
      const std::uint32_t y = r[i].y;
      const std::size_t j = rows == RecordRows::One ? n : rows == RecordRows::Ascending ? row_end_ascending(r, i, n)
                                                                                         : row_end(r, i, n);
      // A scan row's columns ascend one by one, and wrap only past the last column: when the
      // ends are j - i - 1 apart, so is every record from the one before.
      if (std::uint64_t{r[j - 1].x} == std::uint64_t{r[i].x} + (j - i - 1)) {
        run_lanes<M, V>(data, t, r + i, j - i, list);
      } else {
        for (std::size_t k = i; k < j;) {
          std::size_t e = k + 1;
          while (e < j && r[e].x == r[e - 1].x + 1) ++e;
          run_lanes<M, V>(data, t, r + k, e - k, list);
          k = e;
        }
      }
      i = j;
    }
  }

  // Records of texels x, x + 1, ... of one row.
  template <int M, class V, class T>
  [[gnu::always_inline]] void run_lanes(model::CanvasData<T>& data, const DabTarget& t, const TexelRecord* r,
                                        std::size_t n, std::span<const TexelRecord> list) {
    using I = IntOf<V>;
    constexpr std::uint32_t L = kLanes<V>;
    const std::uint32_t y = r[0].y, xs = r[0].x;
    const std::uint64_t xe = std::uint64_t{xs} + n;
    const float flow = kernel_.flow;
    const I lane = __builtin_convertvector(lane_index<UintOf<V>>(), I);
    const TexelRecord* const lo = list.data();
    const TexelRecord* const hi = list.data() + list.size();
    // The row is fixed, so the lock changes only with the block of columns.
    std::uint64_t held = UINT64_MAX;
    for (std::uint64_t g = xs & ~std::uint64_t{L - 1}; g < xe; g += L) {
      V w0, w1;
      I in_run = lane == lane;
      // The group's records: lane l is record r + (g - xs) + l, read from the list even where
      // it lies outside the run (that lane is left out), copied where the list ends.
      const TexelRecord* from = r - (xs - g);
      if (g < xs || g + L > xe) {
        const auto first = static_cast<std::int32_t>(g < xs ? xs - g : 0);
        const auto end = static_cast<std::int32_t>(std::min<std::uint64_t>(xe - g, L));
        in_run = (lane >= first) & (lane < end);
        if (r - lo < first || hi - r < static_cast<std::ptrdiff_t>(end - first) + (L - end)) {
          TexelRecord part[L]{};
          for (std::int32_t l = first; l < end; ++l) part[l] = from[l];
          load_weights(part, w0, w1);
        } else {
          load_weights(from, w0, w1);
        }
      } else {
        load_weights(from, w0, w1);
      }
      const V s = tip_.strengths_of(frame_, w0, w1);
      // Neither a strength that is not above 0 nor a non-finite one reaches a texel.
      const I ok = in_run & (s > 0.0f) & (s <= 3.40282347e38f);
      if (!any_lane(ok)) continue;
      const auto x = static_cast<std::uint32_t>(g);
      if (y < data.height && g + L <= data.width) {
        const auto at = model::canvas_texel_location<T>(data.width, x, y);
        if (at.offset + L <= model::kTexelsPerPage<T>) {
          if ((g >> TexelRowLocks::kBlockShift) != held) {
            rows_.hold(x, y);
            held = g >> TexelRowLocks::kBlockShift;
          }
          T* texels = data.pages[at.page].data() + at.offset;
          if constexpr (std::is_same_v<T, model::Rgba8Texel>) {
            write_bytes<M>(texels, t.source, s, flow, ok, t.dither, setup_.seed, x, y);
          } else if constexpr (L == 4) {
            write4<M>(texels, t.source, s, flow, ok);
          } else {
            write4<M>(texels, t.source, F4{s[0], s[1], s[2], s[3]}, flow, I4{ok[0], ok[1], ok[2], ok[3]});
            write4<M>(texels + 4, t.source, F4{s[4], s[5], s[6], s[7]}, flow, I4{ok[4], ok[5], ok[6], ok[7]});
          }
          continue;
        }
      }
      held = UINT64_MAX;
      for (std::uint32_t l = 0; l < L; ++l) {
        if (!ok[l]) continue;
        rows_.hold(x + l, y);
        layer_step<M>(data, t.source, s[l], flow, false, t.dither, setup_.seed, x + l, y);
      }
    }
  }

  const DabKernel& kernel_;
  const DabSetup& setup_;
  const TriangleFrame& frame_;
  const RoundTip<S>& tip_;
  RowLockCursor rows_;
};

// Gathers records visited one at a time for RecordPainter.
template <class Painter>
class RecordGatherer {
 public:
  explicit RecordGatherer(Painter& painter) : painter_(painter) {}
  ~RecordGatherer() { flush(); }

  void add(const TexelRecord& r) {
    records_[n_++] = r;
    if (n_ == kSize) flush();
  }
  void flush() {
    if (n_ > 0) painter_.paint(records_.data(), n_, std::span(records_.data(), n_));
    n_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 256;
  Painter& painter_;
  std::array<TexelRecord, kSize> records_;
  std::size_t n_ = 0;
};

// Paints one triangle's texels under the dab. `tip` is the tip falloff (AnyTip or RoundTip);
// the caller fixes its kind for the dab.
template <class Tip>
void paint_triangle_with(const BrushPass& pass, const CachedLists* lists, const DabKernel& kernel,
                         const DabSetup& setup, std::uint32_t triangle, const Tip& tip) {
  const StrokeGeometry& g = *pass.geometry;
  if (triangle >= g.triangle_count()) return;
  const TriangleFrame frame(g, triangle);
  TexelRun run(pass, kernel, setup, frame, g);
  if (setup.unit_influence) {
    // Records are gathered so that the tip can work out several at once (StrongTexel, unlike
    // TexelRecord, leaves the buffer uninitialised).
    std::array<StrongTexel, TexelRun::kSize> batch;
    std::size_t n = 0;
    auto settle = [&] {
      tip.strengths(frame, std::span(batch.data(), n));
      for (std::size_t i = 0; i < n; ++i)
        if (batch[i].strength > 0.0f && std::isfinite(batch[i].strength)) run.add(batch[i].record(), batch[i].strength);
      n = 0;
    };
    visit_triangle_texels(pass, lists, kernel, frame, triangle, [&](const TexelRecord& r) {
      batch[n++] = {r.w0, r.w1, r.x, r.y, 0.0f};
      if (n == batch.size()) settle();
    });
    settle();
  } else {
    visit_triangle_texels(pass, lists, kernel, frame, triangle, [&](const TexelRecord& r) {
      const Vec3f position = frame.position(r);
      const float t = tip(position);
      if (!(t > 0.0f)) return;
      const SurfacePoint p = frame.point(r, position);
      const Vec3f normal = setup.needs_normal ? g.source_normal(frame.source, p.b0, p.b1) : Vec3f{};
      const float s = brush_influence(pass.influence, pass.influence_env, kernel.mirror, p.position, normal) * t;
      if (s > 0.0f && std::isfinite(s)) run.add(r, s);
    });
  }
  run.flush();
}

// Whether every corner of the triangle lies well inside the dab's sphere: then so does every
// texel of it, and clipping its rows to the dab would gain nothing.
bool inside_dab(const TriangleFrame& f, const DabKernel& kernel) {
  const float r = kernel.radius * 0.999f;
  for (const Vec3& v : f.v) {
    const float dx = v.x - kernel.centre[0], dy = v.y - kernel.centre[1], dz = v.z - kernel.centre[2];
    if (!(dx * dx + dy * dy + dz * dz < r * r)) return false;
  }
  return true;
}

// Paints one triangle under a dab that paints from records (paints_from_records).
template <FalloffShape S>
void paint_triangle_records(const BrushPass& pass, const CachedLists* lists, const DabKernel& kernel,
                            const DabSetup& setup, std::uint32_t triangle, const RoundTip<S>& tip) {
  // Short lists are painted whole: working out the strength of a texel outside the dab costs
  // less than clipping each row to it.
  constexpr std::size_t kClipAbove = 64;
  const StrokeGeometry& g = *pass.geometry;
  if (triangle >= g.triangle_count()) return;
  const TriangleFrame frame(g, triangle);
  RecordPainter<S> painter(pass, kernel, setup, frame, tip);
  const std::uint32_t w = pass.cache->resolution[0];
  const std::uint32_t h = pass.cache->resolution[1];
  model::Vec2f uv[3];
  g.uv_triangle(triangle, uv);
  if (lists && triangle < lists->size() && !(*lists)[triangle].empty()) {
    const std::span<const TexelRecord> list = (*lists)[triangle];
    const bool clip = list.size() > kClipAbove && stays_on_layer(uv) && !inside_dab(frame, kernel);
    const auto ellipse = clip ? DabTexelEllipse::of(frame, uv, w, h, kernel) : std::nullopt;
    if (!ellipse) {
      painter.paint(list.data(), list.size(), list, stays_on_layer(uv) ? RecordRows::Ascending : RecordRows::Any);
      return;
    }
    visit_record_rows_in_ellipse(list, *ellipse,
                                 [&](const TexelRecord* r, std::size_t n) { painter.paint(r, n, list, RecordRows::One); });
    return;
  }
  if (w == 0 || h == 0) return;
  const auto width = static_cast<std::int32_t>(std::min<std::uint32_t>(w, INT32_MAX));
  const auto height = static_cast<std::int32_t>(std::min<std::uint32_t>(h, INT32_MAX));
  RecordGatherer<RecordPainter<S>> gather(painter);
  auto visit = [&](const TexelRecord& r) { gather.add(r); };
  if (const auto ellipse = DabTexelEllipse::of(frame, uv, w, h, kernel)) {
    scan_triangle_texels(uv, width, height, visit, [&](std::int64_t y) { return ellipse->columns(y); });
  } else {
    scan_triangle_texels(uv, width, height, visit);
  }
}

// Runs paint(lists, triangle) for each triangle on pool tasks, with the raster cache's lists
// (none when the cache is off) under one read lock per chunk of triangles.
template <class Paint>
void for_each_triangle_on_pool(const BrushPass& pass, std::span<const std::uint32_t> triangles, Paint&& paint) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, triangles.size()), [&](const auto& range) {
    if (!pass.cache->enabled) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) paint(nullptr, triangles[i]);
      return;
    }
    auto lists = pass.cache->lists.read();
    if (!lists) return;  // poisoned: the triangles are skipped
    for (std::size_t i = range.begin(); i != range.end(); ++i) paint(&**lists, triangles[i]);
  });
}

// Runs f.template operator()<S>() with S the falloff shape.
template <class F>
void with_falloff_shape(FalloffShape shape, F&& f) {
  switch (shape) {
    case FalloffShape::Constant: f.template operator()<FalloffShape::Constant>(); break;
    case FalloffShape::Smooth: f.template operator()<FalloffShape::Smooth>(); break;
    case FalloffShape::SquareRoot: f.template operator()<FalloffShape::SquareRoot>(); break;
    case FalloffShape::Sphere: f.template operator()<FalloffShape::Sphere>(); break;
    case FalloffShape::Power: f.template operator()<FalloffShape::Power>(); break;
    default: f.template operator()<FalloffShape::SharpPower>(); break;
  }
}

// The dab over the given triangles, each on a pool task.
void paint_dab_triangles(const BrushPass& pass, const DabKernel& kernel, std::span<const std::uint32_t> triangles) {
  // Neither a non-finite flow nor a dab without targets reaches a texel.
  if (!std::isfinite(kernel.flow)) return;
  const DabSetup setup = dab_setup(pass, kernel);
  if (setup.targets.empty()) return;
  auto each = [&](const auto& tip) {
    for_each_triangle_on_pool(pass, triangles, [&](const CachedLists* lists, std::uint32_t t) {
      paint_triangle_with(pass, lists, kernel, setup, t, tip);
    });
  };
  if (is_round_tip(pass.falloff, pass.tip)) {
    const float hardness = pass.falloff.hardness.value;
    if (paints_from_records(pass, setup)) {
      with_falloff_shape(pass.falloff.shape.value, [&]<FalloffShape S>() {
        const RoundTip<S> tip{kernel, hardness};
        for_each_triangle_on_pool(pass, triangles, [&](const CachedLists* lists, std::uint32_t t) {
          paint_triangle_records(pass, lists, kernel, setup, t, tip);
        });
      });
      return;
    }
    with_falloff_shape(pass.falloff.shape.value, [&]<FalloffShape S>() { each(RoundTip<S>{kernel, hardness}); });
    return;
  }
  each(AnyTip{pass, kernel});
}

}  // namespace

InfluencePainter::InfluencePainter(const BrushPass& pass, const DabKernel& kernel, const StrokeGeometry& normals)
    : pass_(pass), kernel_(kernel), normals_(normals), setup_(std::make_unique<DabSetup>(dab_setup(pass, kernel))) {}

InfluencePainter::~InfluencePainter() = default;

void InfluencePainter::paint_triangle(const Vec3 (&v)[3], const Vec2 (&b)[3], std::uint32_t source,
                                      const model::Vec2f (&uv)[3], model::UVec2 resolution) const {
  // Neither a non-finite flow nor a pass without targets reaches a texel.
  if (!std::isfinite(kernel_.flow) || setup_->targets.empty()) return;
  const auto width = static_cast<std::int32_t>(std::min<std::uint32_t>(resolution[0], INT32_MAX));
  const auto height = static_cast<std::int32_t>(std::min<std::uint32_t>(resolution[1], INT32_MAX));
  if (width < 1 || height < 1) return;
  const TriangleFrame frame(v, b, source);
  TexelRun run(pass_, kernel_, *setup_, frame, normals_);
  if (setup_->unit_influence) {
    scan_triangle_texels(uv, width, height, [&](const TexelRecord& r) { run.add(r, 1.0f); });
  } else {
    scan_triangle_texels(uv, width, height, [&](const TexelRecord& r) {
      const SurfacePoint p = frame.point(r, frame.position(r));
      const Vec3f normal = setup_->needs_normal ? normals_.source_normal(source, p.b0, p.b1) : Vec3f{};
      const float s = brush_influence(pass_.influence, pass_.influence_env, kernel_.mirror, p.position, normal);
      if (s > 0.0f && std::isfinite(s)) run.add(r, s);
    });
  }
  run.flush();
}

void allow_wide_texel_lanes(bool allowed) { wide_lanes_allowed.store(allowed, std::memory_order_relaxed); }

PendingPaint& pending_layer_paint() {
  static PendingPaint pending;
  return pending;
}

const BrushImage& BrushPass::colour_image(std::size_t k) const {
  static const PlaceholderBrushImage placeholder;
  return k < colour_images.size() && colour_images[k] ? *colour_images[k] : placeholder;
}

void paint_triangle_texels(const BrushPass& pass, const DabKernel& kernel, std::uint32_t triangle) {
  paint_dab_triangles(pass, kernel, std::span(&triangle, 1));
}

void process_raster_cache_job(const PaintStrokeJob& job, const BrushPass& pass, const DisplayTileTarget& tiles) {
  if (pass.targets.empty() || !pass.geometry || !pass.cache) return;
  const StrokeGeometry& g = *pass.geometry;
  RasterCache& cache = *pass.cache;
  if (auto lists = cache.lists.write(); lists && cache.enabled) {
    auto& entries = **lists;
    if (entries.size() < g.triangle_count()) entries.resize(g.triangle_count());
    std::vector<std::uint32_t> missing;
    for (std::uint32_t t : job.triangles)
      if (t < entries.size() && entries[t].empty()) missing.push_back(t);
    // A triangle listed twice must not be scanned by two tasks into one entry.
    std::ranges::sort(missing);
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    const std::uint32_t w = cache.resolution[0], h = cache.resolution[1];
    tbb::parallel_for(std::size_t{0}, missing.size(), [&](std::size_t i) {
      model::Vec2f uv[3];
      g.uv_triangle(missing[i], uv);
      entries[missing[i]] = rasterize_triangle_to_texels(uv, static_cast<std::int32_t>(std::min<std::uint32_t>(w, INT32_MAX)),
                                                         static_cast<std::int32_t>(std::min<std::uint32_t>(h, INT32_MAX)));
    });
  }
  mark_triangle_display_tiles_dirty(tiles, g, job.triangles);
  const auto kernel = prepare_dab_kernel(job.dab.shape());
  if (!kernel) return;
  paint_dab_triangles(pass, *kernel, job.triangles);
}

}  // namespace orvel
