#include "core/state/tool/brush_pass.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <variant>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/model/canvas_storage.h"
#include "core/state/tool/pending_paint.h"

namespace orvel {

using model::Color;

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

using model::Vec3f;

Color texel_color(const model::Rgba8Texel& t) {
  constexpr float k = 1.0f / 255.0f;
  return {t.r * k, t.g * k, t.b * k, t.a * k};
}
Color texel_color(const model::Rgba32FTexel& t) { return {t.r, t.g, t.b, t.a}; }
Color texel_color(std::uint8_t v) {
  const float f = v * (1.0f / 255.0f);
  return {f, f, f, 1.0f};
}
Color texel_color(float v) { return {v, v, v, 1.0f}; }

// unit_to_byte on the four channels at once, with its operations lane by lane.
[[gnu::always_inline]] inline model::Rgba8Texel unit_to_bytes(const Color& v) {
  using blend_detail::F4;
  using blend_detail::I4;
  using blend_detail::splat;
  const F4 f = {v.r, v.g, v.b, v.a};
  const F4 c = f > 1.0f ? splat<F4>(1.0f) : (f >= 0.0f ? f : splat<F4>(0.0f));
  const F4 x = c * 255.0f;
  const I4 i = __builtin_convertvector(x, I4);
  // A true comparison is -1.
  const I4 b = i - ((x - __builtin_convertvector(i, F4)) >= 0.5f);
  return {static_cast<std::uint8_t>(b[0]), static_cast<std::uint8_t>(b[1]), static_cast<std::uint8_t>(b[2]),
          static_cast<std::uint8_t>(b[3])};
}

template <class T>
constexpr bool kByteFormat = std::is_same_v<T, model::Rgba8Texel> || std::is_same_v<T, std::uint8_t>;

// The source colour of target k before flow and strength.
Color source_colour(const BrushPass& pass, const DabKernel& kernel, std::size_t k, const SurfacePoint& point,
                    const Vec3f& normal) {
  switch (pass.kernel.paint_color_source.value) {
    case PaintColorSource::ActiveColor:
      return k < kernel.colours.size() ? kernel.colours[k] : Color{};
    case PaintColorSource::Image: {
      const BrushImage& image = pass.colour_image(k);
      const Vec3f l = dab_local_point(kernel, point.position);
      const auto texel = dab_image_texel(image, l[0], l[1]);
      return texel ? image.sample_rgba((*texel)[0], (*texel)[1]) : Color{};
    }
    case PaintColorSource::Triplanar:
      return sample_triplanar(pass.colour_image(k), point.position, normal, pass.kernel.triplanar_scale.value,
                              pass.kernel.triplanar_fade.value);
    case PaintColorSource::Stencil: {
      const BrushImage& image = pass.colour_image(k);
      const auto texel = stencil_texel(image, pass.influence_env, kernel.mirror, point.position);
      return texel ? image.sample_rgba((*texel)[0], (*texel)[1]) : Color{};
    }
  }
  return {};
}

// The layer step on a canvas of one format: read, blend, and write when the colour changes.
// M is the blend mode, or kEraseTexels; the texel loop fixes it once per dab.
template <int M, class T>
[[gnu::always_inline]] inline void layer_step(model::CanvasData<T>& data, const Color& source, float strength, float flow, bool alpha_lock,
                bool dither, std::uint32_t seed, std::uint32_t x, std::uint32_t y) {
  if (x >= data.width || y >= data.height) return;
  const auto at = model::canvas_texel_location<T>(data.width, x, y);
  T& texel = data.pages[at.page].data()[at.offset];
  const Color old = texel_color(texel);
  const auto next = paint_texel_color_as<M>(old, source, strength, flow, alpha_lock);
  if (!next) return;
  if (kByteFormat<T> && dither) {
    write_texel_dithered(data, x, y, *next, seed);
  } else if constexpr (std::is_same_v<T, model::Rgba8Texel>) {
    // write_texel's rule, without finding the texel again.
    texel = unit_to_bytes(*next);
  } else {
    write_texel(data, x, y, *next);
  }
}

// A texel the dab reaches, with its strength.
struct StrongTexel {
  float w0, w1;
  std::uint32_t x, y;
  float strength;

  TexelRecord record() const { return {w0, w1, x, y}; }
};

// The texel formats layer_step4 takes.
template <class T>
constexpr bool kFourWide = std::is_same_v<T, model::Rgba8Texel> || std::is_same_v<T, model::Rgba32FTexel>;

// Four texel colours, one texel per lane: channel c of texel l is v[c][l].
using blend_detail::F4;
using blend_detail::I4;
using TexelLanes = std::array<F4, 4>;

// Texels of four lanes as channels of four lanes, and back (the swap is its own inverse).
[[gnu::always_inline]] inline TexelLanes swap_lanes(const TexelLanes& a) {
  const F4 t0 = __builtin_shufflevector(a[0], a[1], 0, 4, 1, 5), t1 = __builtin_shufflevector(a[0], a[1], 2, 6, 3, 7);
  const F4 t2 = __builtin_shufflevector(a[2], a[3], 0, 4, 1, 5), t3 = __builtin_shufflevector(a[2], a[3], 2, 6, 3, 7);
  return {__builtin_shufflevector(t0, t2, 0, 1, 4, 5), __builtin_shufflevector(t0, t2, 2, 3, 6, 7),
          __builtin_shufflevector(t1, t3, 0, 1, 4, 5), __builtin_shufflevector(t1, t3, 2, 3, 6, 7)};
}

// Lane helpers for four (SSE) or eight (AVX2) texels at a time.
typedef std::uint32_t U4 __attribute__((vector_size(16)));
typedef std::uint32_t U8 __attribute__((vector_size(32)));
template <class V>
using IntOf = decltype(V{} < V{});
template <class V>
using UintOf = std::conditional_t<sizeof(V) == 32, U8, U4>;
template <class V>
constexpr std::uint32_t kLanes = sizeof(V) / sizeof(float);
template <class V>
using ColourLanes = std::array<V, 4>;

template <class U>
[[gnu::always_inline]] inline U lane_index() {
  U u{};
#pragma GCC unroll 8
  for (std::uint32_t l = 0; l < sizeof(U) / 4; ++l) u[l] = l;
  return u;
}
template <class I>
[[gnu::always_inline]] inline bool any_lane(const I& m) {
  std::uint64_t w[sizeof(I) / 8];
  std::memcpy(w, &m, sizeof m);
  std::uint64_t any = 0;
#pragma GCC unroll 4
  for (std::uint64_t v : w) any |= v;
  return any != 0;
}

// paint_texel_color_as<M> without alpha lock on four or eight texels, lane by lane: the new
// colours and, per lane, whether the colour changed (-1) or not (0).
template <int M, class V>
[[gnu::always_inline]] inline ColourLanes<V> texel_colors(const ColourLanes<V>& d, const Color& source, V strength,
                                                          float flow, IntOf<V>& changed) {
  using blend_detail::splat;
  ColourLanes<V> n;
  if constexpr (M == kEraseTexels) {
    const V k = strength * flow;
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) n[c] = d[c] - d[c] * k;
  } else {
    const V k = flow * strength;
    const ColourLanes<V> s = {source.r * k, source.g * k, source.b * k, source.a * k};
    if constexpr (M == kBlendMix || M == kBlendInterpolate) {
      const V keep = 1.0f - s[3];
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) n[c] = s[c] + d[c] * keep;
      n[3] = n[3] < 0.0f ? splat<V>(0.0f) : (n[3] > 1.0f ? splat<V>(1.0f) : n[3]);
    } else {
      const blend_detail::Separable<static_cast<std::uint8_t>(M), V> b(d[3], s[3]);
      n = {b.channel_of(d[0], s[0]), b.channel_of(d[1], s[1]), b.channel_of(d[2], s[2]), b.alpha()};
    }
  }
  changed = (n[0] != d[0]) | (n[1] != d[1]) | (n[2] != d[2]) | (n[3] != d[3]);
  return n;
}

// dither_threshold for texels x, x + 1, ... of row y, lane by lane.
template <class V>
[[gnu::always_inline]] inline V dither_thresholds(std::uint32_t seed, std::uint32_t x, std::uint32_t y) {
  using U = UintOf<V>;
  const U h = seed + (x + lane_index<U>()) * 2654435769u + y * 2246822507u;
  // pcg_hash, lane by lane.
  const U state = h * 747796405u + 2891336453u;
  const U word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  const U hashed = (word >> 22u) ^ word;
  return (__builtin_convertvector(IntOf<V>(hashed >> 9u), V) + 0.5f) * 0x1p-23f;
}

// dither_byte, lane by lane: the same float operations, so the same bytes.
template <class V>
[[gnu::always_inline]] inline UintOf<V> dither_bytes(V value, V threshold) {
  using blend_detail::splat;
  using I = IntOf<V>;
  // NaN clamps to 0 here, which gives dither_byte's 0 through the steps below.
  const V above = value > 0.0f ? value : splat<V>(0.0f);
  const V c = above > 1.0f ? splat<V>(1.0f) : above;
  const V v = c * 255.0f;
  const I base = __builtin_convertvector(v, I);
  const V fl = __builtin_convertvector(base, V);
  const I nearest = base - ((v - fl) >= 0.5f);
  const I exact = c == __builtin_convertvector(nearest, V) * 0.003921569f;
  // At most 255: a base of 255 is v = 255 exactly, with nothing above the threshold.
  const I up = base - (v - fl > threshold);
  return UintOf<V>(exact ? nearest : up);
}

// The ByteColor step on the four or eight neighbouring texels at `texels` (column x of row y
// onwards), lane by lane; lanes outside `mask` (0) are left as they are.
template <int M, class V>
[[gnu::always_inline]] inline void write_bytes(model::Rgba8Texel* texels, const Color& source, V strength, float flow,
                                               IntOf<V> mask, bool dither, std::uint32_t seed, std::uint32_t x,
                                               std::uint32_t y) {
  using U = UintOf<V>;
  using I = IntOf<V>;
  U packed;
  std::memcpy(&packed, texels, sizeof packed);
  constexpr float k = 1.0f / 255.0f;  // texel_color's
  ColourLanes<V> d;
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) d[c] = __builtin_convertvector(I((packed >> (8 * c)) & 0xffu), V) * k;
  I changed;
  const ColourLanes<V> n = texel_colors<M>(d, source, strength, flow, changed);
  U next{};
  if (dither) {
    const V threshold = dither_thresholds<V>(seed, x, y);
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) next |= dither_bytes(n[c], threshold) << (8 * c);
  } else {
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
      // unit_to_byte, lane by lane.
      using blend_detail::splat;
      const V v = n[c] > 1.0f ? splat<V>(1.0f) : (n[c] >= 0.0f ? n[c] : splat<V>(0.0f));
      const V f = v * 255.0f;
      const I i = __builtin_convertvector(f, I);
      next |= U(i - ((f - __builtin_convertvector(i, V)) >= 0.5f)) << (8 * c);
    }
  }
  packed = (changed & mask) ? next : packed;
  std::memcpy(static_cast<void*>(texels), &packed, sizeof packed);
}

// paint_texel_color_as<M> without alpha lock on the four neighbouring texels at `texels` (one
// row, one page, from column x of row y), lane by lane; lanes outside `mask` (0) are left as
// they are. Bytes are written dithered with `seed` when `dither` is set, as
// write_texel_dithered writes them.
template <int M, class T>
[[gnu::always_inline]] inline void write4(T* texels, const Color& source, F4 strength, float flow, I4 mask,
                                          bool dither = false, std::uint32_t seed = 0, std::uint32_t x = 0,
                                          std::uint32_t y = 0) {
  if constexpr (std::is_same_v<T, model::Rgba8Texel>) {
    write_bytes<M>(texels, source, strength, flow, mask, dither, seed, x, y);
  } else {
    // One vector load per texel (a block copy of all four is slower).
    using UnalignedF4 = float __attribute__((vector_size(16), aligned(4), may_alias));
    auto at = [&](int l) { return *reinterpret_cast<const UnalignedF4*>(texels + l); };
    const TexelLanes old = {at(0), at(1), at(2), at(3)};
    I4 changed;
    const TexelLanes n = swap_lanes(texel_colors<M>(swap_lanes(old), source, strength, flow, changed));
    changed &= mask;
    for (int l = 0; l < 4; ++l)
      if (changed[l]) std::memcpy(static_cast<void*>(texels + l), &n[l], sizeof n[l]);
  }
}

// layer_step on four texels side by side in one row and one page, without alpha lock. False,
// doing nothing, when the texels are not laid out so.
template <int M, class T>
[[gnu::always_inline]] inline bool layer_step4(model::CanvasData<T>& data, const Color& source, float flow,
                                               const StrongTexel* s, bool dither, std::uint32_t seed) {
  const std::uint32_t x = s[0].x, y = s[0].y;
  if (s[1].y != y || s[2].y != y || s[3].y != y || s[1].x != x + 1 || s[2].x != x + 2 || s[3].x != x + 3) return false;
  // The four share the texel lock the caller holds.
  if ((x >> TexelRowLocks::kBlockShift) != ((x + 3) >> TexelRowLocks::kBlockShift)) return false;
  if (y >= data.height || std::uint64_t{x} + 3 >= data.width) return false;
  const auto at = model::canvas_texel_location<T>(data.width, x, y);
  if (at.offset + 3 >= model::kTexelsPerPage<T>) return false;
  const F4 strength = {s[0].strength, s[1].strength, s[2].strength, s[3].strength};
  write4<M>(data.pages[at.page].data() + at.offset, source, strength, flow, I4{-1, -1, -1, -1}, dither, seed, x, y);
  return true;
}

// Runs f.template operator()<M>() with M the blend mode of `paint`, or kEraseTexels.
template <class F>
void with_texel_rule(const TexelPaint& paint, F&& f) {
  if (paint.operation == SurfaceOperation::Erase) {
    f.template operator()<kEraseTexels>();
    return;
  }
  blend_detail::dispatch(paint.blend_mode, [&]<std::uint8_t B>() { f.template operator()<int{B}>(); });
}

TexelPaint texel_paint(const BrushPass& pass) {
  return {pass.kernel.surface_operation.value, static_cast<std::uint8_t>(pass.kernel.blend_mode.value),
          pass.environment && pass.environment->alpha_lock};
}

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

std::vector<std::uint32_t> StrokeGeometry::triangles_near(const Vec3f& centre, float radius) const {
  if (bvh_nodes.empty()) return {};
  return Bvh::query_sphere(bvh_nodes.span(), bvh_leaf_entries.span(), query_positions.span(), query_indices.span(),
                           Vec3{centre[0], centre[1], centre[2]}, radius);
}

void StrokeGeometry::uv_triangle(std::uint32_t t, model::Vec2f (&uv)[3]) const {
  for (int k = 0; k < 3; ++k) {
    const Vec2& c = query_uvs[3 * std::size_t{t} + k];
    uv[k] = {c.x, c.y};
  }
}

Vec3f StrokeGeometry::source_normal(std::uint32_t t, float b0, float b1) const {
  // One normal per triangle corner, not per vertex.
  const std::size_t corner = 3 * std::size_t{t};
  if (corner + 2 >= source_indices.size() || corner + 2 >= source_normals.size()) return {};
  const float w[3] = {b0, b1, 1.0f - b0 - b1};
  Vec3 n{};
  for (std::size_t k = 0; k < 3; ++k) {
    const Vec3f& c = source_normals[corner + k];
    n += Vec3{c[0], c[1], c[2]} * w[k];
  }
  n = normalize_or_zero(n);
  return {n.x, n.y, n.z};
}

std::shared_ptr<const StrokeGeometry> StrokeGeometry::of(const model::MeshSurface& surface,
                                                         const model::SurfaceRuntime* runtime) {
  auto g = std::make_shared<StrokeGeometry>();
  if (runtime) {
    const model::ExpandedGeometry& e = runtime->expanded;
    g->query_positions = e.query_positions;
    g->query_uvs = e.query_uvs;
    g->query_indices = e.query_indices;
    g->bvh_nodes = e.bvh_nodes;
    g->bvh_leaf_entries = e.bvh_leaf_entries;
    g->triangle_map = e.triangle_map;
    g->barycentrics = e.barycentrics;
    // A triangle without its whole table row cannot be painted: keep the consistent prefix.
    const std::size_t n = std::min({g->query_positions.size() / 3, g->query_uvs.size() / 3,
                                    g->query_indices.size() / 3, g->triangle_map.size(),
                                    g->barycentrics.size() / 3});
    if (n != g->query_indices.size() / 3) {
      std::vector<std::uint32_t> indices(g->query_indices.begin(), g->query_indices.begin() + 3 * n);
      g->query_indices = model::SharedArray<std::uint32_t>(std::move(indices));
    }
  }
  g->source_positions = surface.source_mesh.positions;
  g->source_normals = surface.source_mesh.normals;
  g->source_indices = surface.source_mesh.indices;
  return g;
}

std::vector<std::uint32_t> triangle_display_tiles(const DisplayTileTarget& target, const StrokeGeometry& geometry,
                                                  std::span<const std::uint32_t> triangles) {
  std::vector<std::uint32_t> out;
  if (target.mode != model::TextureSetDisplayMode::GpuForward || !target.dirty) return out;
  for (std::uint32_t t : triangles) {
    if (t >= geometry.triangle_count()) continue;
    model::Vec2f uv[3];
    geometry.uv_triangle(t, uv);
    for (std::int64_t tile : display_tiles_of_triangle(uv, target.size[0], target.size[1], model::kDisplayTileSide))
      if (tile >= 0 && tile <= std::int64_t{UINT32_MAX}) out.push_back(static_cast<std::uint32_t>(tile));
  }
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void mark_display_tiles_dirty(const DisplayTileTarget& target, std::span<const std::uint32_t> tiles) {
  if (target.mode != model::TextureSetDisplayMode::GpuForward || !target.dirty || tiles.empty()) return;
  auto bits = target.dirty->write();
  if (!bits) return;
  for (std::uint32_t tile : tiles)
    if (tile < (*bits)->size()) (*bits)->set(tile);
}

void mark_triangle_display_tiles_dirty(const DisplayTileTarget& target, const StrokeGeometry& geometry,
                                       std::span<const std::uint32_t> triangles) {
  if (target.mode != model::TextureSetDisplayMode::GpuForward || !target.dirty || triangles.empty()) return;
  mark_display_tiles_dirty(target, triangle_display_tiles(target, geometry, triangles));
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

float dab_strength(const BrushPass& pass, const DabKernel& kernel, const SurfacePoint& point, const Vec3f& normal) {
  // The tip is the cheaper test and zero outside the dab, so it goes first.
  const float tip = brush_tip_falloff(pass.falloff, pass.tip, kernel, point.position);
  if (!(tip > 0.0f)) return 0.0f;
  return brush_influence(pass.influence, pass.influence_env, kernel.mirror, point.position, normal) * tip;
}

void paint_canvas_texel(const BrushPass& pass, const DabKernel& kernel, std::size_t target,
                        model::CanvasStorage& canvas, const SurfacePoint& point, const Vec3f& normal,
                        float strength) {
  // Neither a non-finite strength nor a non-finite flow may reach a texel.
  if (!std::isfinite(strength) || !(strength > 0.0f) || !std::isfinite(kernel.flow)) return;
  const bool erase = pass.kernel.surface_operation.value == SurfaceOperation::Erase;
  const Color source = erase ? Color{} : source_colour(pass, kernel, target, point, normal);
  const bool dither = target < pass.dithering.size() && pass.dithering[target] != 0;
  const std::uint32_t seed = kernel.seed + kernel.mirror * 3266489909u;
  const TexelPaint paint = texel_paint(pass);
  std::visit(
      [&](auto& data) {
        with_texel_rule(paint, [&]<int M>() {
          layer_step<M>(data, source, strength, kernel.flow, paint.alpha_lock, dither, seed, point.x, point.y);
        });
      },
      canvas.value);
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

void paint_preview_pixel(const BrushPass& pass, const DabKernel& kernel, ToolBlitView& view, std::int32_t column,
                         std::int32_t row, const SourceTriangleFilter& accepts) {
  const StrokeGeometry& g = *pass.geometry;
  const ToolBlitPixel* pixel = tool_blit_pixel_at(view, column, row, g.source_triangle_count());
  if (!pixel) return;
  if (accepts && !accepts(pixel->triangle)) return;
  SurfacePoint p;
  p.b0 = pixel->barycentric[0];
  p.b1 = pixel->barycentric[1];
  p.position = pixel->position;
  p.triangle = pixel->triangle;
  p.x = static_cast<std::uint32_t>(column);
  p.y = static_cast<std::uint32_t>(row);
  const Vec3f normal = g.source_normal(p.triangle, p.b0, p.b1);
  const float s = dab_strength(pass, kernel, p, normal);
  if (!(s > 0.0f)) return;
  for (std::size_t k = 0; k < pass.targets.size(); ++k) {
    const std::uint64_t d = pass.targets[k].domain_index;
    if (d < view.canvases.size()) paint_canvas_texel(pass, kernel, k, view.canvases[d], p, normal, s);
  }
}

void for_each_clipped_pixel(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::int64_t width,
                            std::int64_t height, const std::function<void(std::int32_t, std::int32_t)>& visit) {
  const std::int64_t c0 = std::max<std::int64_t>(x, 0);
  const std::int64_t c1 = std::min<std::int64_t>(width, x + w);
  const std::int64_t r0 = std::max<std::int64_t>(y, 0);
  const std::int64_t r1 = std::min<std::int64_t>(height, y + h);
  if (c0 >= c1 || r0 >= r1) return;
  auto column = [&](std::int64_t c) {
    for (std::int64_t r = r0; r < r1; ++r) visit(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r));
  };
  if (w * h > 2048) {
    tbb::parallel_for(c0, c1, column);
  } else {
    for (std::int64_t c = c0; c < c1; ++c) column(c);
  }
}

}  // namespace orvel
