#pragma once

// What a brush pass writes to a texel: the layer step on one texel, the same step on four or
// eight neighbouring texels lane by lane (dithered bytes included), the texel rule of a pass
// and the source colour of a target. All of it runs per texel, so it lives in a header for
// the texel loops to inline.

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/model/canvas_storage.h"
#include "core/model/texel_color.h"
#include "core/state/tool/brush_pass.h"

namespace orvel {

using model::Color;
using model::Vec3f;

using model::texel_color;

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
inline Color source_colour(const BrushPass& pass, const DabKernel& kernel, std::size_t k, const SurfacePoint& point,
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

// a b + c lane by lane: fused, one rounding, on eight lanes (the eight-lane loops run where
// the processor has FMA; the build does not contract a b + c itself), two roundings otherwise.
template <class V>
[[gnu::always_inline]] inline V mul_add(V a, V b, V c) {
#if defined(ORVEL_BLEND_AVX)
  if constexpr (sizeof(V) == 32) return __builtin_ia32_vfmaddps256(a, b, c);
#endif
  return a * b + c;
}

template <class U>
[[gnu::always_inline]] inline U lane_index() {
  U u{};
#pragma GCC unroll 8
  for (std::uint32_t l = 0; l < sizeof(U) / 4; ++l) u[l] = l;
  return u;
}
template <class I>
[[gnu::always_inline]] inline bool any_lane(const I& m) {
#if defined(ORVEL_BLEND_AVX)
  if constexpr (sizeof(I) == 32) return __builtin_ia32_movmskps256(reinterpret_cast<blend_detail::F8>(m)) != 0;
#endif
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

// The top 23 bits of dither_threshold's hash for texels x, x + 1, ... of row y, lane by lane.
template <class V>
[[gnu::always_inline]] inline V dither_hash_bits(std::uint32_t seed, std::uint32_t x, std::uint32_t y) {
  using U = UintOf<V>;
  // pcg_hash's state is affine in the column (mod 2^32): the row's part is one scalar, the
  // lanes' a constant.
  constexpr std::uint32_t kPerColumn = 2654435769u * 747796405u;
  const std::uint32_t first = (seed + x * 2654435769u + y * 2246822507u) * 747796405u + 2891336453u;
  const U state = first + lane_index<U>() * kPerColumn;
  const U word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  const U hashed = (word >> 22u) ^ word;
  return __builtin_convertvector(IntOf<V>(hashed >> 9u), V);
}

// dither_threshold for texels x, x + 1, ... of row y, lane by lane.
template <class V>
[[gnu::always_inline]] inline V dither_thresholds(std::uint32_t seed, std::uint32_t x, std::uint32_t y) {
  return (dither_hash_bits<V>(seed, x, y) + 0.5f) * 0x1p-23f;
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

// What mix_bytes needs of a target's source colour at one flow: its channels in levels.
struct MixLevels {
  float level[4];  // 255 x source channel
  float alpha;     // source alpha
  float flow;
};
inline MixLevels mix_levels(const Color& source, float flow) {
  return {{255.0f * source.r, 255.0f * source.g, 255.0f * source.b, 255.0f * source.a}, source.a, flow};
}

// write_bytes under the Mix and Interpolate rules, worked in levels (0 to 255) rather than
// through unit floats: every channel within one level of write_bytes's. A texel that would
// not change is written back as it was. Dithered, a level within 1/4096 of a whole one is
// kept, as write_bytes keeps one that is whole.
template <class V>
[[gnu::always_inline]] inline void mix_bytes(model::Rgba8Texel* texels, const MixLevels& m, V strength,
                                             IntOf<V> mask, bool dither, std::uint32_t seed, std::uint32_t x,
                                             std::uint32_t y) {
  using blend_detail::splat;
  using U = UintOf<V>;
  using I = IntOf<V>;
  U packed;
  std::memcpy(&packed, texels, sizeof packed);
  const V k = strength * m.flow;
  const V keep = mul_add(k, splat<V>(-m.alpha), splat<V>(1.0f));
  // Added before truncating: a level from 0.5 up rounds up; dithered, the part of a level
  // above the threshold does.
  V up = splat<V>(0.5f);
  if (dither) {
    constexpr float kKept = 0x1p-12f;
    // 1 - dither_thresholds, the same float: the product is exact, the sum rounded once.
    const V u = mul_add(dither_hash_bits<V>(seed, x, y), splat<V>(-0x1p-23f), splat<V>(1.0f - 0x1p-24f));
    up = u < kKept ? splat<V>(kKept) : (u > 1.0f - kKept ? splat<V>(1.0f - kKept) : u);
  }
  I level[4];
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    const V old = __builtin_convertvector(I((packed >> (8 * c)) & 0xffu), V);
    // Truncated, then clamped to [0, 255]; NaN comes out of the conversion as a negative.
    const V v = mul_add(old, keep, mul_add(splat<V>(m.level[c]), k, up));
    level[c] = __builtin_convertvector(v > 256.0f ? splat<V>(256.0f) : v, I);
  }
  U next;
#if defined(ORVEL_BLEND_AVX)
  if constexpr (kLanes<V> == 8) {
    // Saturating packs clamp to [0, 255]; each 128-bit half then holds r0-3 g0-3 b0-3 a0-3.
    typedef short S16 __attribute__((vector_size(32)));
    typedef char C32 __attribute__((vector_size(32)));
    const S16 rg = __builtin_ia32_packssdw256(level[0], level[1]), ba = __builtin_ia32_packssdw256(level[2], level[3]);
    const C32 b = __builtin_ia32_packuswb256(rg, ba);
    next = U(__builtin_shufflevector(b, b, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 16, 20, 24, 28, 17,
                                     21, 25, 29, 18, 22, 26, 30, 19, 23, 27, 31));
  } else
#endif
  {
    next = U{};
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
      const I l = level[c] < 0 ? I{} : level[c];
      next |= U(l > 255 ? I{} + 255 : l) << (8 * c);
    }
  }
  packed = mask ? next : packed;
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

inline TexelPaint texel_paint(const BrushPass& pass) {
  return {pass.kernel.surface_operation.value, static_cast<std::uint8_t>(pass.kernel.blend_mode.value),
          pass.environment && pass.environment->alpha_lock};
}

}  // namespace orvel
