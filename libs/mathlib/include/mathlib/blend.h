#pragma once
// Layer blend arithmetic on premultiplied linear colours. The mode is one byte: 0 .. 12 are the
// document's blend modes in index order (Mix, Interpolate, Multiply, Screen, Overlay, Darken,
// Lighten, ColorDodge, ColorBurn, HardLight, SoftLight, Difference, Exclusion); 13 .. 16 blend by
// the source value. Callers pass no value above 16.
//
// The kernels are written as selects rather than branches, and the span form dispatches on the
// mode once per span and blends four texels at a time, channel by channel, so the loop is
// branch-free and each alpha's reciprocal is taken once per texel.

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "mathlib/color.h"

// GCC only: clang rejects 256-bit arguments to helpers not built for AVX even when inlined.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define ORVEL_BLEND_AVX 1
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace orvel {

inline constexpr std::uint8_t kBlendMix = 0;
inline constexpr std::uint8_t kBlendInterpolate = 1;
inline constexpr std::uint8_t kBlendMultiply = 2;
inline constexpr std::uint8_t kBlendScreen = 3;
inline constexpr std::uint8_t kBlendOverlay = 4;
inline constexpr std::uint8_t kBlendDarken = 5;
inline constexpr std::uint8_t kBlendLighten = 6;
inline constexpr std::uint8_t kBlendColorDodge = 7;
inline constexpr std::uint8_t kBlendColorBurn = 8;
inline constexpr std::uint8_t kBlendHardLight = 9;
inline constexpr std::uint8_t kBlendSoftLight = 10;
inline constexpr std::uint8_t kBlendDifference = 11;
inline constexpr std::uint8_t kBlendExclusion = 12;
inline constexpr std::uint8_t kBlendModeLast = 16;

// A texel or colour of four f32 channels r, g, b, a, in this order (premultiplied).
template <class T>
concept RgbaFloat4 = requires(T t) {
  { t.r } -> std::convertible_to<float>;
  { t.g } -> std::convertible_to<float>;
  { t.b } -> std::convertible_to<float>;
  { t.a } -> std::convertible_to<float>;
} && sizeof(T) == 4 * sizeof(float) && std::is_trivially_copyable_v<T>;

namespace blend_detail {

// The kernels below are always inlined, so their 256-bit forms only ever live inside functions
// built for AVX and no out-of-line copy with another calling convention exists. GCC still notes
// the calling convention where the templates are instantiated, which is the end of the including
// file, outside this push and pop: the units that run the span kernels turn the note off with
// orvel_runs_lane_kernels() in their CMakeLists.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// One texel as four lanes (r, g, b, a): every mode computes all of its branches and selects, so
// a texel costs the same whatever its values and the compiler emits packed instructions.
typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));

template <class V>
[[gnu::always_inline]] inline V splat(float x) {
  if constexpr (std::is_same_v<V, float>) {
    return x;
  } else {
    return V{} + x;
  }
}

template <class V>
[[gnu::always_inline]] inline V vsqrt(const V& x) {
  if constexpr (std::is_same_v<V, float>) {
    return std::sqrt(x);
#if defined(ORVEL_BLEND_AVX)
  } else if constexpr (std::is_same_v<V, F8>) {
    // The builtin, not the intrinsic: the helpers are not built for AVX themselves, and the
    // builtin is only expanded once inlined into code that is.
    return __builtin_ia32_sqrtps256(x);
#endif
  } else {
#if defined(__SSE__)
    return __builtin_ia32_sqrtps(x);
#else
    V r;
    for (int k = 0; k < 4; ++k) r[k] = std::sqrt(x[k]);
    return r;
#endif
  }
}

template <class V>
[[gnu::always_inline]] inline V vabs(const V& x) {
  if constexpr (std::is_same_v<V, float>) {
    return std::fabs(x);
  } else {
    using I = std::conditional_t<sizeof(V) == sizeof(I8), I8, I4>;
    return reinterpret_cast<V>(reinterpret_cast<I>(x) & 0x7FFFFFFF);
  }
}

// The smaller of x and 1, where a NaN x gives 1.
template <class V>
[[gnu::always_inline]] inline V min1(const V& x) {
  return x < 1.0f ? x : splat<V>(1.0f);
}

template <std::uint8_t M, class V>
[[gnu::always_inline]] inline V channel(const V& cb, const V& cs) {
  const V one = splat<V>(1.0f), zero = splat<V>(0.0f);
  if constexpr (M == kBlendMultiply) {
    return cb * cs;
  } else if constexpr (M == kBlendScreen) {
    return cb + cs - cb * cs;
  } else if constexpr (M == kBlendOverlay) {
    V lo = 2.0f * cb * cs;
    V hi = 1.0f - 2.0f * (1.0f - cb) * (1.0f - cs);
    return cb <= 0.5f ? lo : hi;
  } else if constexpr (M == kBlendDarken) {
    V m = cs < cb ? cs : cb;
    return cb != cb ? cs : m;
  } else if constexpr (M == kBlendLighten) {
    V m = cs > cb ? cs : cb;
    return cb != cb ? cs : m;
  } else if constexpr (M == kBlendColorDodge) {
    V q = min1(cb / (1.0f - cs));
    return cb <= 0.0f ? zero : (cs >= 1.0f ? one : q);
  } else if constexpr (M == kBlendColorBurn) {
    V q = 1.0f - min1((1.0f - cb) / cs);
    return cb >= 1.0f ? one : (cs <= 0.0f ? zero : q);
  } else if constexpr (M == kBlendHardLight) {
    V lo = 2.0f * cb * cs;
    V hi = 1.0f - 2.0f * (1.0f - cb) * (1.0f - cs);
    return cs <= 0.5f ? lo : hi;
  } else if constexpr (M == kBlendSoftLight) {
    V lo = cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb);
    V d = cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : vsqrt(cb);
    V hi = cb + (2.0f * cs - 1.0f) * (d - cb);
    return cs <= 0.5f ? lo : hi;
  } else if constexpr (M == kBlendDifference) {
    return vabs(cb - cs);
  } else if constexpr (M == kBlendExclusion) {
    return cb + cs - 2.0f * cb * cs;
  } else {
    return cs;
  }
}

// Source-over for Mix and Interpolate, on one texel's four lanes.
inline F4 over(F4 d, F4 s) {
  F4 out = s + d * (1.0f - splat<F4>(s[3]));
  float a = out[3];
  out[3] = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
  return out;
}

// 1 / a where a > 0, else 0 (a NaN included). Alphas below the smallest normal take its
// reciprocal so that the quotient stays finite; their weight in the result is below it too.
template <class V>
[[gnu::always_inline]] inline V reciprocal(const V& a) {
  const V floor = splat<V>(1.17549435e-38f);
  V r = 1.0f / (a > floor ? a : floor);
  return a > 0.0f ? r : splat<V>(0.0f);
}

// The separable formula on texels laid out channel by channel: V holds one channel of one texel
// (float) or of several texels (vector), so the scalar and span forms compute the same bits.
// Each alpha's reciprocal is taken once and shared by the three colour channels.
template <std::uint8_t M, class V>
struct Separable {
  V da, sa, rda, rsa, wd, ws, wb, ao;
  decltype(V{} <= 0.0f) dead;

  [[gnu::always_inline]] Separable(const V& d_a, const V& s_a) : da(d_a), sa(s_a) {
    ao = sa + da * (1.0f - sa);
    rda = reciprocal(da), rsa = reciprocal(sa);
    wd = da * (1.0f - sa), ws = sa * (1.0f - da), wb = sa * da;
    dead = ao <= 0.0f;
  }
  [[gnu::always_inline]] V channel_of(const V& d, const V& s) const {
    const V zero = splat<V>(0.0f);
    // Zero alphas give zero channels, whatever the channel holds.
    const V cb = da > 0.0f ? d * rda : zero, cs = sa > 0.0f ? s * rsa : zero;
    const V o = wd * cb + ws * cs + wb * channel<M>(cb, cs);
    return dead ? zero : o;
  }
  [[gnu::always_inline]] V alpha() const { return dead ? splat<V>(0.0f) : ao; }
};

template <std::uint8_t M>
inline Rgba colors(Rgba d, Rgba s) {
  if constexpr (M == kBlendMix || M == kBlendInterpolate) {
    F4 r = over(F4{d.r, d.g, d.b, d.a}, F4{s.r, s.g, s.b, s.a});
    return {r[0], r[1], r[2], r[3]};
  } else {
    const Separable<M, float> k(d.a, s.a);
    return {k.channel_of(d.r, s.r), k.channel_of(d.g, s.g), k.channel_of(d.b, s.b), k.alpha()};
  }
}

template <class T>
inline F4 load(const T& t) {
  F4 v;
  std::memcpy(&v, &t, sizeof v);
  return v;
}

template <class T>
inline void store(T& t, F4 v) {
  std::memcpy(static_cast<void*>(&t), &v, sizeof v);
}

#if defined(ORVEL_BLEND_AVX)
// Eight texels at a time where the processor has AVX. Texels are loaded in pairs and transposed
// within each 128-bit half, so a vector holds one channel of texels 0 2 4 6 | 1 3 5 7; the same
// transpose puts them back. Returns how many texels it blended.
inline void transpose8(__m256& a, __m256& b, __m256& c, __m256& e) __attribute__((target("avx"), always_inline));
inline void transpose8(__m256& a, __m256& b, __m256& c, __m256& e) {
  const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpackhi_ps(a, b);
  const __m256 t2 = _mm256_unpacklo_ps(c, e), t3 = _mm256_unpackhi_ps(c, e);
  a = _mm256_shuffle_ps(t0, t2, 0x44), b = _mm256_shuffle_ps(t0, t2, 0xEE);
  c = _mm256_shuffle_ps(t1, t3, 0x44), e = _mm256_shuffle_ps(t1, t3, 0xEE);
}

template <std::uint8_t M, class T>
[[gnu::always_inline]] inline __attribute__((target("avx"))) std::size_t run8(const T* d, const T* s, T* o,
                                                                               std::size_t n) {
  const float* df = reinterpret_cast<const float*>(d);
  const float* sf = reinterpret_cast<const float*>(s);
  float* of = reinterpret_cast<float*>(o);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::size_t f = i * 4;
    __m256 d0 = _mm256_loadu_ps(df + f), d1 = _mm256_loadu_ps(df + f + 8);
    __m256 d2 = _mm256_loadu_ps(df + f + 16), d3 = _mm256_loadu_ps(df + f + 24);
    __m256 s0 = _mm256_loadu_ps(sf + f), s1 = _mm256_loadu_ps(sf + f + 8);
    __m256 s2 = _mm256_loadu_ps(sf + f + 16), s3 = _mm256_loadu_ps(sf + f + 24);
    transpose8(d0, d1, d2, d3);
    transpose8(s0, s1, s2, s3);
    const Separable<M, F8> k(d3, s3);
    __m256 r = k.channel_of(d0, s0), g = k.channel_of(d1, s1), b = k.channel_of(d2, s2), a = k.alpha();
    transpose8(r, g, b, a);
    _mm256_storeu_ps(of + f, r), _mm256_storeu_ps(of + f + 8, g);
    _mm256_storeu_ps(of + f + 16, b), _mm256_storeu_ps(of + f + 24, a);
  }
  return i;
}

template <std::uint8_t M, class T>
__attribute__((target("avx"))) std::size_t run_avx(const T* d, const T* s, T* o, std::size_t n) {
  return run8<M, T>(d, s, o, n);
}

// The same loop with AVX-512's 32 vector registers and mask selects: the heavier modes spill
// with 16. The language mode keeps products and sums uncontracted, so the bits do not change.
template <std::uint8_t M, class T>
__attribute__((target("avx2,avx512f,avx512vl"), optimize("fp-contract=off"))) std::size_t run_avx512(const T* d, const T* s, T* o, std::size_t n) {
  return run8<M, T>(d, s, o, n);
}
#endif

// o may equal d (in place): each group of four is read whole before it is written.
template <std::uint8_t M, class T>
inline void run(const T* d, const T* s, T* o, std::size_t n) {
  std::size_t i = 0;
  if constexpr (M == kBlendMix || M == kBlendInterpolate) {
    for (; i < n; ++i) store(o[i], over(load(d[i]), load(s[i])));
  } else {
#if defined(ORVEL_BLEND_AVX)
    if (__builtin_cpu_supports("avx512vl"))
      i = run_avx512<M, T>(d, s, o, n);
    else if (__builtin_cpu_supports("avx"))
      i = run_avx<M, T>(d, s, o, n);
#endif
#if defined(__SSE__)
    // Four texels at a time, transposed so that each vector holds one channel of four texels.
    for (; i + 4 <= n; i += 4) {
      __m128 d0 = load(d[i]), d1 = load(d[i + 1]), d2 = load(d[i + 2]), d3 = load(d[i + 3]);
      __m128 s0 = load(s[i]), s1 = load(s[i + 1]), s2 = load(s[i + 2]), s3 = load(s[i + 3]);
      _MM_TRANSPOSE4_PS(d0, d1, d2, d3);
      _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
      const Separable<M, F4> k(d3, s3);
      __m128 r = k.channel_of(d0, s0), g = k.channel_of(d1, s1), b = k.channel_of(d2, s2), a = k.alpha();
      _MM_TRANSPOSE4_PS(r, g, b, a);
      store(o[i], r), store(o[i + 1], g), store(o[i + 2], b), store(o[i + 3], a);
    }
#endif
    for (; i < n; ++i) {
      const Separable<M, float> k(d[i].a, s[i].a);
      const F4 v{k.channel_of(d[i].r, s[i].r), k.channel_of(d[i].g, s[i].g), k.channel_of(d[i].b, s[i].b),
                 k.alpha()};
      store(o[i], v);
    }
  }
}

template <std::uint8_t M, class T>
void span(std::span<const T> dst, std::span<const T> src, std::span<T> out) {
  run<M, T>(dst.data(), src.data(), out.data(), out.size());
}

template <std::uint8_t M, class T>
void span_in_place(std::span<T> dst, std::span<const T> src) {
  run<M, T>(dst.data(), src.data(), dst.data(), dst.size());
}

template <class F>
inline void dispatch(std::uint8_t mode, F&& f) {
  switch (mode) {
    case kBlendMix: f.template operator()<kBlendMix>(); break;
    case kBlendInterpolate: f.template operator()<kBlendInterpolate>(); break;
    case kBlendMultiply: f.template operator()<kBlendMultiply>(); break;
    case kBlendScreen: f.template operator()<kBlendScreen>(); break;
    case kBlendOverlay: f.template operator()<kBlendOverlay>(); break;
    case kBlendDarken: f.template operator()<kBlendDarken>(); break;
    case kBlendLighten: f.template operator()<kBlendLighten>(); break;
    case kBlendColorDodge: f.template operator()<kBlendColorDodge>(); break;
    case kBlendColorBurn: f.template operator()<kBlendColorBurn>(); break;
    case kBlendHardLight: f.template operator()<kBlendHardLight>(); break;
    case kBlendSoftLight: f.template operator()<kBlendSoftLight>(); break;
    case kBlendDifference: f.template operator()<kBlendDifference>(); break;
    case kBlendExclusion: f.template operator()<kBlendExclusion>(); break;
    default: f.template operator()<kBlendModeLast>(); break;  // 13 .. 16: the source value
  }
}

}  // namespace blend_detail

// B(cb, cs): the blend of a backdrop channel cb and a source channel cs, both not premultiplied.
inline float blend_channel(std::uint8_t mode, float cb, float cs) {
  float out = 0.0f;
  blend_detail::dispatch(mode, [&]<std::uint8_t M>() { out = blend_detail::channel<M>(cb, cs); });
  return out;
}

// The source composited over the destination: premultiplied source-over for Mix and Interpolate
// (alpha clamped to [0, 1]); the general separable compositing formula for every other mode
// (alpha not clamped; (0, 0, 0, 0) when it is 0 or less).
inline Rgba blend_colors(const Rgba& dst, const Rgba& src, std::uint8_t mode) {
  Rgba out;
  blend_detail::dispatch(mode, [&]<std::uint8_t M>() { out = blend_detail::colors<M>(dst, src); });
  return out;
}

// out[i] = blend_colors(dst[i], src[i], mode). The three spans have the same length; out must not
// overlap the inputs (use the in-place form for that).
template <RgbaFloat4 T>
void blend_span(std::span<const T> dst, std::span<const T> src, std::span<T> out, std::uint8_t mode) {
  blend_detail::dispatch(mode, [&]<std::uint8_t M>() { blend_detail::span<M, T>(dst, src, out); });
}

// dst[i] = blend_colors(dst[i], src[i], mode); the spans have the same length.
template <RgbaFloat4 T>
void blend_span_in_place(std::span<T> dst, std::span<const T> src, std::uint8_t mode) {
  blend_detail::dispatch(mode, [&]<std::uint8_t M>() { blend_detail::span_in_place<M, T>(dst, src); });
}

}  // namespace orvel

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
