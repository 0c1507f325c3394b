// The record painter: a dab's texels painted straight from their records, a run of one row
// at a time. Internal to the brush pass; each falloff shape's painter is compiled in a unit of
// its own (record_painter_<shape>.cpp), as one unit with all of them took minutes to build.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <variant>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/state/tool/brush_pass.h"
#include "state/tool/dab_texels.h"
#include "state/tool/texel_surface_map.h"

namespace orvel::record_painter_detail {

// Whether the eight-lane texel loop runs: the processor has AVX2 and FMA and it is not turned
// off.
bool wide_lanes();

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
  // Without `locking` the row locks are not taken: for a caller whose rows no other task writes.
  RecordPainter(const BrushPass& pass, const DabKernel& kernel, const DabSetup& setup, const TriangleFrame& frame,
                const RoundTip<S>& tip, bool locking = true)
      : kernel_(kernel),
        setup_(setup),
        frame_(frame),
        tip_(tip),
        rows_(pass.row_locks),
        locking_(locking),
        quick_(tip.quick_tip()) {}

  // Records r[0, n) in scan order, which lie within `list` (the memory a group may read its
  // neighbours' records from), and what is known of their rows.
  void paint(const TexelRecord* r, std::size_t n, std::span<const TexelRecord> list,
             RecordRows rows = RecordRows::Any) {
    for_each_four_wide_target([&]<int M>(auto& data, const DabTarget& t) { paint_on<M>(data, t, r, n, list, rows); });
  }

  // The triangle's own texels, which lie on the layer (stays_on_layer(uv)), a row span at a
  // time: its scan rows on a w x h layer within the ellipse's rows, each clipped to the
  // ellipse's columns unless `whole` (the triangle lies inside the dab). No record is read:
  // each texel's offset from the dab centre is worked out from its column, as the texel-to-
  // surface map is affine on the triangle.
  void paint_rows(const DabTexelEllipse& e, const model::Vec2f (&uv)[3], std::int32_t w, std::int32_t h, bool whole) {
    for_each_four_wide_target([&]<int M>(auto& data, const DabTarget& t) { rows_on<M>(data, t, e, uv, w, h, whole); });
  }

  // Texels [xs, xe) of row y, which lie on the layer, their offsets from the dab centre worked
  // out from e's map: a row of several triangles that share one plane and texel mapping.
  void paint_span(const DabTexelEllipse& e, std::uint32_t y, std::uint64_t xs, std::uint64_t xe) {
    for_each_four_wide_target([&]<int M>(auto& data, const DabTarget& t) { span_on<M>(data, t, e, y, xs, xe); });
  }

  // Texels [xs, xe) of row y, which lie in `tile` of a TexelSurfaceMap: those of the triangles
  // whose bit is set in `kept`, each at its own surface position. Triangle numbers from `none`
  // on (the texels of no triangle) read that bit, which is never set.
  void paint_mapped(const TexelSurfaceMap::Tile& tile, const std::uint32_t* kept, std::uint32_t none, std::uint32_t y,
                    std::uint64_t xs, std::uint64_t xe) {
    for_each_four_wide_target(
        [&]<int M>(auto& data, const DabTarget& t) { mapped_on<M>(data, t, tile, kept, none, y, xs, xe); });
  }

 private:
  static constexpr std::int64_t kClipRowAbove = 32;

  // f.template operator()<M>(data, t) for each target t of a four-channel format, with its
  // canvas data and M the dab's texel rule.
  template <class F>
  void for_each_four_wide_target(F&& f) {
    for (const DabTarget& t : setup_.targets) {
      std::visit(
          [&](auto& data) {
            using T = typename std::decay_t<decltype(data)>::texel_type;
            if constexpr (kFourWide<T>) {
              with_texel_rule(setup_.paint, [&]<int M>() { f.template operator()<M>(data, t); });
            }
          },
          t.canvas->value);
    }
  }

  template <int M, class T>
  void span_on(model::CanvasData<T>& data, const DabTarget& t, const DabTexelEllipse& e, std::uint32_t y,
               std::uint64_t xs, std::uint64_t xe) {
#if defined(ORVEL_BLEND_AVX)
    if (wide_lanes()) {
      span_wide<M>(data, t, e, y, xs, xe);
      return;
    }
#endif
    span_lanes<M, F4>(data, t, e, y, xs, xe);
  }

  template <int M, class T>
  void rows_on(model::CanvasData<T>& data, const DabTarget& t, const DabTexelEllipse& e, const model::Vec2f (&uv)[3],
               std::int32_t w, std::int32_t h, bool whole) {
#if defined(ORVEL_BLEND_AVX)
    const bool wide = wide_lanes();
#endif
    scan_triangle_rows(uv, w, h, e.first_row, e.last_row + 1, [&](std::int64_t y, std::int64_t first, std::int64_t last) {
      // A short row is painted whole: its texels outside the dab cost less than the clip.
      if (!whole && last - first > kClipRowAbove) {
        const TexelColumns columns = e.columns(y);
        first = std::max(first, columns.first);
        last = std::min(last, columns.end);
      }
      if (first >= last) return;
      const auto row = static_cast<std::uint32_t>(y);
      const auto xs = static_cast<std::uint64_t>(first), xe = static_cast<std::uint64_t>(last);
      // The same columns two rows on, asked for now: a triangle's row is short, too short for
      // the processor to see the stride before the row is done.
      if (std::uint64_t{row} + 2 < data.height && xe <= data.width) {
        const auto ahead = model::canvas_texel_location<T>(data.width, xs, std::uint64_t{row} + 2);
        if (ahead.page < data.pages.size()) {
          const auto* p = reinterpret_cast<const char*>(data.pages[ahead.page].data() + ahead.offset);
          const std::uint64_t bytes = std::min<std::uint64_t>(xe - xs, model::kTexelsPerPage<T> - ahead.offset) * sizeof(T);
          for (std::uint64_t b = 0; b < bytes; b += 64) __builtin_prefetch(p + b, 1);
        }
      }
#if defined(ORVEL_BLEND_AVX)
      if (wide) {
        span_wide<M>(data, t, e, row, xs, xe);
        return;
      }
#endif
      span_lanes<M, F4>(data, t, e, row, xs, xe);
    });
  }

#if defined(ORVEL_BLEND_AVX)
  template <int M, class T>
  __attribute__((target("avx2,fma"))) void span_wide(model::CanvasData<T>& data, const DabTarget& t,
                                                     const DabTexelEllipse& e, std::uint32_t y, std::uint64_t xs,
                                                     std::uint64_t xe) {
    span_lanes<M, blend_detail::F8>(data, t, e, y, xs, xe);
  }
#endif

  // Texels [xs, xe) of row y, their squared distances from the dab centre worked out from the
  // row's (DabTexelEllipse::row_distance).
  template <int M, class V, class T>
  [[gnu::always_inline]] void span_lanes(model::CanvasData<T>& data, const DabTarget& t, const DabTexelEllipse& e,
                                         std::uint32_t y, std::uint64_t xs, std::uint64_t xe) {
    using blend_detail::splat;
    using I = IntOf<V>;
    constexpr std::uint32_t L = kLanes<V>;
    const DabTexelEllipse::RowDistance row = e.row_distance(y);
    const double step = e.column_length();
    const I lane = __builtin_convertvector(lane_index<UintOf<V>>(), I);
    // Per lane, the world distance along the row from its nearest point to the texel centre of
    // column xs + lane, then of xs + lane + m.
    const V along = splat<V>(static_cast<float>(step * (static_cast<double>(xs) + 0.5 - row.centre))) +
                    __builtin_convertvector(lane, V) * static_cast<float>(step);
    const V per_column = splat<V>(static_cast<float>(step)), rest = splat<V>(static_cast<float>(row.rest));
    const typename RoundTip<S>::QuickTip quick = quick_;
    const MixLevels mix = mix_levels(t.source, kernel_.flow);
    std::uint64_t held = UINT64_MAX;
    for (std::uint64_t g = xs & ~std::uint64_t{L - 1}; g < xe; g += L) {
      // The group's first column from xs: negative where the group begins before it.
      const V m = splat<V>(static_cast<float>(static_cast<std::int64_t>(g) - static_cast<std::int64_t>(xs)));
      const V here = mul_add(m, per_column, along);
      const V s = tip_.quick_strengths_of_squared(mul_add(here, here, rest), quick);
      I in_run = lane == lane;
      if (g < xs || g + L > xe) {
        const auto first = static_cast<std::int32_t>(g < xs ? xs - g : 0);
        const auto end = static_cast<std::int32_t>(std::min<std::uint64_t>(xe - g, L));
        in_run = (lane >= first) & (lane < end);
      }
      write_group<M, V>(data, t, mix, s, in_run, g, y, held);
    }
  }

  template <int M, class T>
  void mapped_on(model::CanvasData<T>& data, const DabTarget& t, const TexelSurfaceMap::Tile& tile,
                 const std::uint32_t* kept, std::uint32_t none, std::uint32_t y, std::uint64_t xs, std::uint64_t xe) {
#if defined(ORVEL_BLEND_AVX)
    if (wide_lanes()) {
      mapped_wide<M>(data, t, tile, kept, none, y, xs, xe);
      return;
    }
#endif
    mapped_lanes<M, F4>(data, t, tile, kept, none, y, xs, xe);
  }

#if defined(ORVEL_BLEND_AVX)
  template <int M, class T>
  __attribute__((target("avx2,fma"))) void mapped_wide(model::CanvasData<T>& data, const DabTarget& t,
                                                       const TexelSurfaceMap::Tile& tile, const std::uint32_t* kept,
                                                       std::uint32_t none, std::uint32_t y, std::uint64_t xs,
                                                       std::uint64_t xe) {
    mapped_lanes<M, blend_detail::F8>(data, t, tile, kept, none, y, xs, xe);
  }
#endif

  template <int M, class V, class T>
  [[gnu::always_inline]] void mapped_lanes(model::CanvasData<T>& data, const DabTarget& t,
                                           const TexelSurfaceMap::Tile& tile, const std::uint32_t* kept,
                                           std::uint32_t none, std::uint32_t y, std::uint64_t xs, std::uint64_t xe) {
    using blend_detail::splat;
    using I = IntOf<V>;
    using U = UintOf<V>;
    constexpr std::uint32_t L = kLanes<V>;
    constexpr std::uint32_t kColumn = TexelSurfaceMap::kTile - 1;
    const I lane = __builtin_convertvector(lane_index<U>(), I);
    const V cx = splat<V>(kernel_.centre[0]), cy = splat<V>(kernel_.centre[1]), cz = splat<V>(kernel_.centre[2]);
    const U last = splat_uint<U>(none), low = splat_uint<U>(31);
    const typename RoundTip<S>::QuickTip quick = quick_;
    const MixLevels mix = mix_levels(t.source, kernel_.flow);
    const std::size_t row = std::size_t{y & kColumn} * TexelSurfaceMap::kTile;
    std::uint64_t held = UINT64_MAX;
    for (std::uint64_t g = xs & ~std::uint64_t{L - 1}; g < xe; g += L) {
      const std::size_t k = row + (g & kColumn);
      U id;
      std::memcpy(&id, tile.triangle + k, sizeof id);
      id = id < last ? id : last;
      // Each lane's word of `kept`, then its bit.
      U words;
#if defined(ORVEL_BLEND_AVX)
      if constexpr (L == 8) {
        using S8 = int __attribute__((vector_size(32)));
        words = reinterpret_cast<U>(__builtin_ia32_gathersiv8si(S8{}, reinterpret_cast<const int*>(kept),
                                                                reinterpret_cast<S8>(id >> 5), S8{} == S8{}, 4));
      } else
#endif
      {
#pragma GCC unroll 8
        for (std::uint32_t l = 0; l < L; ++l) words[l] = kept[id[l] >> 5];
      }
      I in_run = ((words >> (id & low)) & 1u) != 0;
      if (g < xs || g + L > xe) {
        const auto first = static_cast<std::int32_t>(g < xs ? xs - g : 0);
        const auto end = static_cast<std::int32_t>(std::min<std::uint64_t>(xe - g, L));
        in_run &= (lane >= first) & (lane < end);
      }
      if (!any_lane(in_run)) continue;
      V px, py, pz;
      std::memcpy(&px, tile.x + k, sizeof px);
      std::memcpy(&py, tile.y + k, sizeof py);
      std::memcpy(&pz, tile.z + k, sizeof pz);
      const V dx = px - cx, dy = py - cy, dz = pz - cz;
      const V s = tip_.quick_strengths_of_squared(mul_add(dz, dz, mul_add(dy, dy, dx * dx)), quick);
      write_group<M, V>(data, t, mix, s, in_run, g, y, held);
    }
  }

  template <class U>
  [[gnu::always_inline]] static U splat_uint(std::uint32_t v) {
    U u{};
    return u + v;
  }

  template <int M, class T>
  void paint_on(model::CanvasData<T>& data, const DabTarget& t, const TexelRecord* r, std::size_t n,
                std::span<const TexelRecord> list, RecordRows rows) {
#if defined(ORVEL_BLEND_AVX)
    if (wide_lanes()) {
      paint_wide<M>(data, t, r, n, list, rows);
      return;
    }
#endif
    paint_lanes<M, F4>(data, t, r, n, list, rows);
  }

#if defined(ORVEL_BLEND_AVX)
  template <int M, class T>
  __attribute__((target("avx2,fma"))) void paint_wide(model::CanvasData<T>& data, const DabTarget& t,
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
    const I lane = __builtin_convertvector(lane_index<UintOf<V>>(), I);
    const TexelRecord* const lo = list.data();
    const TexelRecord* const hi = list.data() + list.size();
    const MixLevels mix = mix_levels(t.source, kernel_.flow);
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
      write_group<M, V>(data, t, mix, tip_.strengths_of(frame_, w0, w1), in_run, g, y, held);
    }
  }

  // The group of texels g, g + 1, ... of row y at strengths s, those of lanes in `in_run`;
  // `held` is the lock block held, kept up to date. `mix` is t's source at the dab's flow.
  template <int M, class V, class T>
  [[gnu::always_inline]] void write_group(model::CanvasData<T>& data, const DabTarget& t, const MixLevels& mix, V s,
                                          IntOf<V> in_run, std::uint64_t g, std::uint32_t y, std::uint64_t& held) {
    using I = IntOf<V>;
    constexpr std::uint32_t L = kLanes<V>;
    const float flow = kernel_.flow;
    // Neither a strength that is not above 0 nor a non-finite one reaches a texel.
    const I ok = in_run & (s > 0.0f) & (s <= 3.40282347e38f);
    if (!any_lane(ok)) return;
    const auto x = static_cast<std::uint32_t>(g);
    if (y < data.height && g + L <= data.width) {
      const auto at = model::canvas_texel_location<T>(data.width, x, y);
      if (at.offset + L <= model::kTexelsPerPage<T>) {
        if (locking_ && (g >> TexelRowLocks::kBlockShift) != held) {
          rows_.hold(x, y);
          held = g >> TexelRowLocks::kBlockShift;
        }
        T* texels = data.pages[at.page].data() + at.offset;
        if constexpr (std::is_same_v<T, model::Rgba8Texel> && (M == kBlendMix || M == kBlendInterpolate)) {
          mix_bytes(texels, mix, s, ok, t.dither, setup_.seed, x, y);
        } else if constexpr (std::is_same_v<T, model::Rgba8Texel>) {
          write_bytes<M>(texels, t.source, s, flow, ok, t.dither, setup_.seed, x, y);
        } else if constexpr (L == 4) {
          write4<M>(texels, t.source, s, flow, ok);
        } else {
          write4<M>(texels, t.source, F4{s[0], s[1], s[2], s[3]}, flow, I4{ok[0], ok[1], ok[2], ok[3]});
          write4<M>(texels + 4, t.source, F4{s[4], s[5], s[6], s[7]}, flow, I4{ok[4], ok[5], ok[6], ok[7]});
        }
        return;
      }
    }
    held = UINT64_MAX;
    for (std::uint32_t l = 0; l < L; ++l) {
      if (!ok[l]) continue;
      if (locking_) rows_.hold(x + l, y);
      layer_step<M>(data, t.source, s[l], flow, false, t.dither, setup_.seed, x + l, y);
    }
  }

  const DabKernel& kernel_;
  const DabSetup& setup_;
  const TriangleFrame& frame_;
  const RoundTip<S>& tip_;
  RowLockCursor rows_;
  bool locking_;
  typename RoundTip<S>::QuickTip quick_;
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

#if defined(ORVEL_BLEND_AVX)
// rasterize_triangle_rows eight rows at a time, with the same float operations lane by lane,
// so the same spans. For layers no side of which exceeds kWideRowsUpTo texels, so that rows
// and columns fit the lanes' 32-bit integers and floats.
template <class Row>
__attribute__((target("avx2"))) void rasterize_triangle_rows_wide(std::int64_t row_begin, std::int64_t row_end,
                                                                  const raster_detail::Edge& e1,
                                                                  const raster_detail::Edge& e2, Row& row) {
  using blend_detail::F8;
  using blend_detail::I8;
  auto at = [](const raster_detail::Edge& e, F8 yc) -> F8 {
    if (std::fabs(e.yb - e.ya) < raster_detail::kEpsilon) return blend_detail::splat<F8>(e.xa);
    return e.xa + (yc - e.ya) * (e.xb - e.xa) / (e.yb - e.ya);
  };
  const I8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
  const auto end = static_cast<std::int32_t>(row_end);
  for (std::int64_t y = row_begin; y < row_end; y += 8) {
    const I8 ys = lane + static_cast<std::int32_t>(y);
    const F8 yc = __builtin_convertvector(ys, F8) + 0.5f;
    const F8 x1 = at(e1, yc), x2 = at(e2, yc);
    const I8 finite = (blend_detail::vabs(x1) <= 3.40282347e38f) & (blend_detail::vabs(x2) <= 3.40282347e38f);
    // Both finite where it counts, so the smaller and larger are fmin's and fmax's.
    const F8 lo = x1 < x2 ? x1 : x2, hi = x1 < x2 ? x2 : x1;
    constexpr int kUp = 0x0A;  // towards +infinity, no exception: ceil
    const I8 first = __builtin_convertvector(__builtin_ia32_roundps256(lo - 0.5f, kUp), I8);
    const I8 last = __builtin_convertvector(__builtin_ia32_roundps256(hi - 0.5f, kUp), I8);
    const I8 ok = finite & (first < last) & (ys < end);
    if (!any_lane(ok)) continue;
    for (int l = 0; l < 8; ++l)
      if (ok[l]) row(y + l, std::int64_t{first[l]}, std::int64_t{last[l]});
  }
}
#endif

inline constexpr std::int64_t kWideRowsUpTo = std::int64_t{1} << 24;

// scan_triangle_rows, eight rows at a time where the processor allows.
template <class Row>
void scan_triangle_rows_fast(const model::Vec2f (&uv)[3], std::int32_t width, std::int32_t height,
                             std::int64_t row_begin, std::int64_t row_end, Row&& row) {
#if defined(ORVEL_BLEND_AVX)
  if (width <= kWideRowsUpTo && height <= kWideRowsUpTo && wide_lanes()) {
    for_each_triangle_half(uv, width, height,
                           [&](std::int64_t begin, std::int64_t end, const raster_detail::Edge& e1,
                               const raster_detail::Edge& e2, const raster_detail::ScanTriangle&) {
                             rasterize_triangle_rows_wide(std::max(begin, row_begin), std::min(end, row_end), e1, e2,
                                                          row);
                           });
    return;
  }
#endif
  scan_triangle_rows(uv, width, height, row_begin, row_end, row);
}

// Whether every corner of the triangle lies well inside the dab's sphere: then so does every
// texel of it, and clipping its rows to the dab would gain nothing.
inline bool inside_dab(const TriangleFrame& f, const DabKernel& kernel) {
  const float r = kernel.radius * 0.999f;
  for (const Vec3& v : f.v) {
    const float dx = v.x - kernel.centre[0], dy = v.y - kernel.centre[1], dz = v.z - kernel.centre[2];
    if (!(dx * dx + dy * dy + dz * dz < r * r)) return false;
  }
  return true;
}

}  // namespace orvel::record_painter_detail

namespace orvel {

// Paints one triangle under a dab that paints from records (paints_from_records).
template <FalloffShape S>
void paint_triangle_records(const BrushPass& pass, const CachedLists* lists, const DabKernel& kernel,
                            const DabSetup& setup, std::uint32_t triangle, const RoundTip<S>& tip) {
  using namespace record_painter_detail;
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
  if (w > 0 && h > 0 && stays_on_layer(uv)) {
    // The scan's own rows, from the texel coordinates: the records would add 16 bytes a texel.
    if (const auto ellipse = DabTexelEllipse::of(frame, uv, w, h, kernel)) {
      painter.paint_rows(*ellipse, uv, static_cast<std::int32_t>(std::min<std::uint32_t>(w, INT32_MAX)),
                         static_cast<std::int32_t>(std::min<std::uint32_t>(h, INT32_MAX)), inside_dab(frame, kernel));
      return;
    }
  }
  if (lists && triangle < lists->size() && !(*lists)[triangle].empty()) {
    const std::span<const TexelRecord> list = (*lists)[triangle];
    const bool clip = list.size() > kClipAbove && stays_on_layer(uv) && !inside_dab(frame, kernel);
    const auto ellipse = clip ? DabTexelEllipse::of(frame, uv, w, h, kernel) : std::nullopt;
    if (!ellipse) {
      painter.paint(list.data(), list.size(), list, stays_on_layer(uv) ? RecordRows::Ascending : RecordRows::Any);
      return;
    }
    visit_record_rows_in_ellipse(list, *ellipse, [&](const TexelRecord* r, std::size_t n) {
      painter.paint(r, n, list, RecordRows::One);
    });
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

// Paints the dab over those of `triangles` that share one plane and one texel mapping with
// others (the pieces of one subdivided triangle, or a flat grid): their scan rows are joined
// into the rows of one coverage bitmap per plane, which are painted whole, so that the texel
// loop runs over long rows rather than each small triangle's. A large dab's planes are built
// and painted in bands of rows, one band per pool task; a small dab's on the calling thread.
// Every texel is painted as often as before: a plane whose triangles' rows overlap is left
// out. Returns the triangles left to paint one by one (held in `scratch`).
template <FalloffShape S>
std::span<const std::uint32_t> paint_dab_planes(const BrushPass& pass, const DabKernel& kernel, const DabSetup& setup,
                                                std::span<const std::uint32_t> triangles, const RoundTip<S>& tip,
                                                DabPlaneScratch& scratch) {
  using namespace record_painter_detail;
  // Bands of the row locks' height, so that no two tasks share a lock block.
  constexpr std::uint32_t kBand = TexelRowLocks::kRowShift;
  // The bitmaps are built in taller bands: each band sets up each of its triangles once.
  constexpr std::uint32_t kBuildBand = kBand + 2;
  // Fewer texels under the bitmaps are painted on the calling thread: handing them to the pool
  // would cost more than it saves.
  constexpr std::int64_t kPoolFrom = std::int64_t{1} << 15;
  const StrokeGeometry& g = *pass.geometry;
  const std::uint32_t w = pass.cache->resolution[0], h = pass.cache->resolution[1];
  std::vector<DabPlane>& planes = scratch.planes;
  std::vector<std::int32_t>& plane_of = scratch.plane_of;
  std::vector<std::array<std::int64_t, 2>>& rows_of = scratch.rows;
  std::vector<std::uint32_t>& alone = scratch.alone;
  planes.clear();
  alone.clear();
  plane_of.assign(triangles.size(), -1);
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX || !(kernel.radius > 0.0f)) {
    alone.assign(triangles.begin(), triangles.end());
    return alone;
  }
  rows_of.resize(std::max(rows_of.size(), triangles.size()));  // set below wherever it is read
  std::vector<std::array<std::int64_t, 2>>& columns_of = scratch.columns;
  columns_of.resize(std::max(columns_of.size(), triangles.size()));
  // Offsets from two maps this close change a strength by far less than a level.
  const double tolerance = 1e-5 * kernel.radius;
  std::size_t last = 0;
  const std::size_t count = g.triangle_count();
  auto map_of = [&](std::uint32_t t, const model::Vec2f (&uv)[3]) {
    // The map needs the corners alone.
    const std::size_t c = 3 * std::size_t{t};
    const Vec3 corners[3] = {g.query_positions[c], g.query_positions[c + 1], g.query_positions[c + 2]};
    const Vec2 none[3]{};
    return DabTexelEllipse::of(TriangleFrame(corners, none, 0), uv, w, h, kernel);
  };
  // The rows and columns listed triangle i's scan may reach, a texel beyond its corners.
  auto box_of = [&](std::size_t i, const model::Vec2f (&uv)[3]) {
    std::int64_t x0 = INT64_MAX, x1 = INT64_MIN, y0 = INT64_MAX, y1 = INT64_MIN;
    for (const auto& c : uv) {
      x0 = std::min<std::int64_t>(x0, static_cast<std::int64_t>(std::floor(c[0] * static_cast<float>(w))) - 1);
      x1 = std::max<std::int64_t>(x1, static_cast<std::int64_t>(std::ceil(c[0] * static_cast<float>(w))) + 1);
      y0 = std::min<std::int64_t>(y0, static_cast<std::int64_t>(std::floor(c[1] * static_cast<float>(h))) - 1);
      y1 = std::max<std::int64_t>(y1, static_cast<std::int64_t>(std::ceil(c[1] * static_cast<float>(h))) + 1);
    }
    columns_of[i] = {x0, x1};
    rows_of[i] = {y0, y1};
  };
  // The first few triangles are grouped on the calling thread: when they find no plane to join
  // (a curved mesh, whose triangles each have their own, or a pair's), the rest are not grouped
  // at all, as their maps would cost more than the joined rows could save. Then many
  // triangles' maps and boxes are worked out on the pool: that is most of the grouping, and it
  // wakes the pool's threads for the bands that follow. What is left on the calling thread
  // compares maps.
  constexpr std::size_t kProbe = 2 * DabPlane::kMost;
  std::vector<std::optional<DabTexelEllipse>>& maps = scratch.maps;
  bool maps_ahead = false;
  auto work_out_ahead = [&] {
    if (triangles.size() < DabPlane::kMapsAheadFrom) return;
    maps_ahead = true;
    maps.resize(std::max(maps.size(), triangles.size()));
    tbb::parallel_for(tbb::blocked_range<std::size_t>(kProbe, triangles.size(), 64),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i < r.end(); ++i) {
                          maps[i].reset();
                          const std::uint32_t t = triangles[i];
                          if (t >= count) continue;
                          model::Vec2f uv[3];
                          g.uv_triangle(t, uv);
                          if (!stays_on_layer(uv)) continue;
                          maps[i] = map_of(t, uv);
                          if (maps[i]) box_of(i, uv);
                        }
                      });
  };
  std::optional<DabTexelEllipse> own;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    if (i == kProbe) {
      if (planes.size() == DabPlane::kMost &&
          std::ranges::all_of(planes, [](const DabPlane& plane) { return plane.triangles < DabPlane::kJoinFrom; }))
        break;
      work_out_ahead();
    }
    const DabTexelEllipse* e = nullptr;
    if (maps_ahead) {
      if (!maps[i]) continue;
      e = &*maps[i];
    } else {
      // The listed triangles lie anywhere in the geometry's arrays: their corners are asked
      // for a few triangles ahead.
      if (constexpr std::size_t kAhead = 8; i + kAhead < triangles.size() && triangles[i + kAhead] < count) {
        const std::size_t c = 3 * std::size_t{triangles[i + kAhead]};
        __builtin_prefetch(&g.query_positions[c]);
        __builtin_prefetch(&g.query_positions[c + 2]);
        __builtin_prefetch(&g.query_uvs[c]);
        __builtin_prefetch(&g.query_uvs[c + 2]);
      }
      const std::uint32_t t = triangles[i];
      if (t >= count) continue;
      model::Vec2f uv[3];
      g.uv_triangle(t, uv);
      if (!stays_on_layer(uv)) continue;
      own = map_of(t, uv);
      if (!own) continue;
      box_of(i, uv);
      e = &*own;
    }
    std::size_t p = planes.size();
    if (last < planes.size() && planes[last].map.same_map(*e, w, h, tolerance)) {
      p = last;
    } else {
      for (std::size_t k = 0; k < planes.size(); ++k)
        if (planes[k].map.same_map(*e, w, h, tolerance)) {
          p = k;
          break;
        }
    }
    if (p == planes.size()) {
      if (planes.size() == DabPlane::kMost) continue;
      planes.push_back({*e, triangles[i]});
    }
    last = p;
    DabPlane& plane = planes[p];
    plane_of[i] = static_cast<std::int32_t>(p);
    ++plane.triangles;
    plane.x0 = std::min(plane.x0, columns_of[i][0]);
    plane.x1 = std::max(plane.x1, columns_of[i][1]);
    plane.y0 = std::min(plane.y0, rows_of[i][0]);
    plane.y1 = std::max(plane.y1, rows_of[i][1]);
  }
  // Each joined plane's bitmap: its rows and columns within the dab's and the layer's, and
  // its bands of rows.
  std::size_t words = 0, bands = 0, build_bands = 0;
  std::int64_t texels = 0;
  for (DabPlane& plane : planes) {
    plane.y0 = std::max<std::int64_t>({plane.y0, plane.map.first_row, 0});
    plane.y1 = std::min<std::int64_t>({plane.y1, plane.map.last_row, std::int64_t{h} - 1});
    plane.x0 = std::max<std::int64_t>({plane.x0, plane.map.first_column, 0});
    plane.x1 = std::min<std::int64_t>({plane.x1, plane.map.last_column + 1, std::int64_t{w}});  // exclusive
    plane.row_words = plane.x1 > plane.x0 ? static_cast<std::size_t>((plane.x1 - plane.x0 + 63) / 64) : 0;
    const std::size_t rows = plane.y1 >= plane.y0 ? static_cast<std::size_t>(plane.y1 - plane.y0 + 1) : 0;
    plane.joined = plane.triangles >= DabPlane::kJoinFrom && plane.row_words * rows <= DabPlane::kMostWords - words;
    plane.bits = words;
    plane.first_band = bands;
    plane.first_build_band = build_bands;
    if (!plane.joined) continue;
    words += plane.row_words * rows;
    if (plane.row_words == 0 || rows == 0) continue;
    plane.bands = static_cast<std::size_t>((plane.y1 >> kBand) - (plane.y0 >> kBand) + 1);
    bands += plane.bands;
    plane.build_bands = static_cast<std::size_t>((plane.y1 >> kBuildBand) - (plane.y0 >> kBuildBand) + 1);
    build_bands += plane.build_bands;
    texels += static_cast<std::int64_t>(rows) * (plane.x1 - plane.x0);
  }
  // The listed triangles' places by the bands their rows may reach: each band's task scans
  // only its own rows of them.
  std::vector<std::uint32_t>& band_start = scratch.band_start;
  std::vector<std::uint32_t>& banded = scratch.banded;
  band_start.assign(build_bands + 1, 0);
  auto each_band_of = [&](std::size_t i, auto&& f) {
    const std::int32_t p = plane_of[i];
    if (p < 0) return;
    const DabPlane& plane = planes[static_cast<std::size_t>(p)];
    const std::int64_t lo = std::max(rows_of[i][0], plane.y0), hi = std::min(rows_of[i][1], plane.y1);
    if (plane.bands == 0 || lo > hi) return;
    for (std::int64_t b = lo >> kBuildBand; b <= hi >> kBuildBand; ++b)
      f(plane.first_build_band + static_cast<std::size_t>(b - (plane.y0 >> kBuildBand)));
  };
  for (std::size_t i = 0; i < triangles.size(); ++i) each_band_of(i, [&](std::size_t b) { ++band_start[b]; });
  for (std::size_t b = 1; b < build_bands; ++b) band_start[b] += band_start[b - 1];
  if (build_bands > 0) band_start[build_bands] = band_start[build_bands - 1];
  banded.resize(std::max<std::size_t>(banded.size(), band_start[build_bands]));
  for (std::size_t i = 0; i < triangles.size(); ++i)
    each_band_of(i, [&](std::size_t b) { banded[--band_start[b]] = static_cast<std::uint32_t>(i); });
  scratch.bits.resize(std::max(scratch.bits.size(), words));
  scratch.band_overlap.resize(std::max(scratch.band_overlap.size(), build_bands));

  const bool pooled = texels >= kPoolFrom;
  auto run = [&](std::size_t begin, std::size_t end, auto&& body) {
    if (begin == end) return;
    if (!pooled) {
      body(begin, end);
      return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end),
                      [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
  };
  auto plane_of_band = [&](std::size_t b) -> const DabPlane& {
    std::size_t p = 0;
    while (b >= planes[p].first_build_band + planes[p].build_bands) ++p;
    return planes[p];
  };
  // A band's rows of the bitmap: the rasteriser's own row spans of the band's triangles, or-ed
  // in.
  run(0, build_bands, [&](std::size_t begin, std::size_t end) {
    for (std::size_t b = begin; b < end; ++b) {
      const DabPlane& plane = plane_of_band(b);
      const std::int64_t band = (plane.y0 >> kBuildBand) + static_cast<std::int64_t>(b - plane.first_build_band);
      const std::int64_t r0 = std::max(plane.y0, band << kBuildBand);
      const std::int64_t r1 = std::min(plane.y1 + 1, (band + 1) << kBuildBand);
      std::uint64_t* bits = scratch.bits.data() + plane.bits;
      std::fill(bits + static_cast<std::size_t>(r0 - plane.y0) * plane.row_words,
                bits + static_cast<std::size_t>(r1 - plane.y0) * plane.row_words, std::uint64_t{0});
      bool overlap = false;
      auto or_in = [&](std::int64_t y, std::int64_t first, std::int64_t end) {
        first = std::max(first, plane.x0) - plane.x0;
        end = std::min(end, plane.x1) - plane.x0;
        std::uint64_t* row = bits + static_cast<std::size_t>(y - plane.y0) * plane.row_words;
        while (first < end) {
          const std::int64_t n = std::min<std::int64_t>(end - first, 64 - (first & 63));
          const std::uint64_t m = (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1) << (first & 63);
          std::uint64_t& word = row[first >> 6];
          overlap = overlap || (word & m) != 0;
          word |= m;
          first += n;
        }
      };
      for (std::uint32_t k = band_start[b]; k < band_start[b + 1]; ++k) {
        model::Vec2f uv[3];
        g.uv_triangle(triangles[banded[k]], uv);
        scan_triangle_rows_fast(uv, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), r0, r1, or_in);
      }
      scratch.band_overlap[b] = overlap;
    }
  });
  for (DabPlane& plane : planes)
    for (std::size_t b = plane.first_build_band; b < plane.first_build_band + plane.build_bands; ++b)
      plane.overlap = plane.overlap || scratch.band_overlap[b] != 0;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const std::int32_t p = plane_of[i];
    if (p < 0 || !planes[static_cast<std::size_t>(p)].joined || planes[static_cast<std::size_t>(p)].overlap)
      alone.push_back(triangles[i]);
  }
  // Planes one after another, as two may share texels; within one, bands on their own tasks.
  for (const DabPlane& plane : planes) {
    if (plane.overlap || plane.bands == 0) continue;
    const TriangleFrame frame(g, plane.first);
    const std::uint64_t* bits = scratch.bits.data() + plane.bits;
    run(plane.first_band, plane.first_band + plane.bands, [&](std::size_t begin, std::size_t end) {
      // The band's rows are this task's alone while the plane is painted: no locks.
      RecordPainter<S> painter(pass, kernel, setup, frame, tip, false);
      const std::int64_t band0 = plane.y0 >> kBand;
      const std::int64_t first_row = std::max(plane.y0, (band0 + static_cast<std::int64_t>(begin - plane.first_band)) << kBand);
      const std::int64_t end_row = std::min(plane.y1 + 1, (band0 + static_cast<std::int64_t>(end - plane.first_band)) << kBand);
      for (std::int64_t y = first_row; y < end_row; ++y) {
        const TexelColumns columns = plane.map.columns(y);
        const std::int64_t from = std::max(columns.first, plane.x0) - plane.x0;
        const std::int64_t to = std::min(columns.end, plane.x1) - plane.x0;
        const std::uint64_t* row = bits + static_cast<std::size_t>(y - plane.y0) * plane.row_words;
        // Runs of set bits in [from, to).
        std::int64_t x = from;
        while (x < to) {
          std::int64_t k = x >> 6;
          std::uint64_t word = row[k] & (~std::uint64_t{0} << (x & 63));
          while (word == 0 && (k + 1) * 64 < to) word = row[++k];
          if (word == 0) break;
          const std::int64_t start = k * 64 + std::countr_zero(word);
          if (start >= to) break;
          word = ~row[k] & (~std::uint64_t{0} << (start & 63));
          while (word == 0 && (k + 1) * 64 < to) word = ~row[++k];
          const std::int64_t stop = word == 0 ? to : std::min(to, k * 64 + std::countr_zero(word));
          painter.paint_span(plane.map, static_cast<std::uint32_t>(y), static_cast<std::uint64_t>(start + plane.x0),
                             static_cast<std::uint64_t>(stop + plane.x0));
          x = stop;
        }
      }
    });
  }
  return alone;
}

// Paints the dab over those of `triangles` the stroke's TexelSurfaceMap holds, a row of
// texels at a time across their edges, each texel's distance taken from its own surface
// position: on a curved mesh of many small triangles the rows are the dab's, not a span per
// triangle. The map's tiles are made for the listed triangles the first time a dab reaches
// them. Every texel is painted as often as before: a triangle that shares a texel with another
// (or is listed twice, or lies off the layer, or finds the map full) is left out. Returns the
// triangles left to paint one by one (held in `left`, or `triangles` itself when the map is
// not used: a disabled cache, few triangles, or another dab holding it).
template <FalloffShape S>
std::span<const std::uint32_t> paint_dab_texel_map(const BrushPass& pass, const DabKernel& kernel,
                                                   const DabSetup& setup, std::span<const std::uint32_t> triangles,
                                                   const RoundTip<S>& tip, std::vector<std::uint32_t>& left) {
  using namespace record_painter_detail;
  // Fewer triangles paint their rows whole already.
  constexpr std::size_t kMapFrom = 3;
  // A triangle whose texel box is larger has its rows clipped to the dab's reach.
  constexpr std::int64_t kClipFrom = 256;
  // Fewer texels are painted on the calling thread.
  constexpr std::int64_t kPoolFrom = std::int64_t{1} << 15;
  constexpr std::uint32_t kShift = TexelSurfaceMap::kTileShift, kTile = TexelSurfaceMap::kTile;
  RasterCache& cache = *pass.cache;
  const StrokeGeometry& g = *pass.geometry;
  const std::uint32_t w = cache.resolution[0], h = cache.resolution[1];
  const std::size_t count = g.triangle_count();
  if (!cache.enabled || triangles.size() < kMapFrom || w == 0 || h == 0 || w > kWideRowsUpTo || h > kWideRowsUpTo ||
      count >= TexelSurfaceMap::kShared || !(kernel.radius > 0.0f))
    return triangles;
  std::unique_lock hold(cache.surface_map_lock, std::try_to_lock);
  if (!hold.owns_lock()) return triangles;
  if (!cache.surface_map || cache.surface_map->triangles.size() != count)
    cache.surface_map = std::make_shared<TexelSurfaceMap>(w, h, count);
  TexelSurfaceMap& map = *cache.surface_map;
  for (std::uint32_t t : triangles)
    if (t < count) map.map(g, t);
  // The triangles painted through the map, a bit each; the rest, and a second listing, left.
  left.clear();
  std::vector<std::uint32_t>& kept = map.kept;
  std::vector<TexelSurfaceMap::Slot>& slots = map.slots;
  slots.clear();
  auto slot_at = [&](std::uint32_t tx, std::uint32_t ty) -> TexelSurfaceMap::Slot& {
    std::int32_t& s = map.slot_of[std::size_t{ty} * map.tiles_x + tx];
    if (s < 0) {
      s = static_cast<std::int32_t>(slots.size());
      TexelSurfaceMap::Slot& made = slots.emplace_back();
      made.tx = tx;
      made.ty = ty;
      std::fill(std::begin(made.lo), std::end(made.lo), static_cast<std::uint8_t>(kTile - 1));
      std::fill(std::begin(made.hi), std::end(made.hi), std::uint8_t{0});
    }
    return slots[static_cast<std::size_t>(s)];
  };
  // Rows [r0, r1] and columns [c0, c1) may hold the dab's texels.
  auto reach = [&](std::int64_t r0, std::int64_t r1, std::int64_t c0, std::int64_t c1) {
    r0 = std::max<std::int64_t>(r0, 0);
    r1 = std::min<std::int64_t>(r1, std::int64_t{h} - 1);
    c0 = std::max<std::int64_t>(c0, 0);
    c1 = std::min<std::int64_t>(c1, w);
    if (r0 > r1 || c0 >= c1) return;
    for (std::int64_t ty = r0 >> kShift; ty <= r1 >> kShift; ++ty) {
      const std::int64_t top = ty << kShift;
      const auto from = static_cast<std::uint32_t>(std::max(r0, top) - top);
      const auto to = static_cast<std::uint32_t>(std::min(r1, top + kTile - 1) - top);
      for (std::int64_t tx = c0 >> kShift; tx <= (c1 - 1) >> kShift; ++tx) {
        TexelSurfaceMap::Slot& slot = slot_at(static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty));
        const std::int64_t base = tx << kShift;
        const auto lo = static_cast<std::uint8_t>(std::max(c0, base) - base);
        // hi is the last column, inclusive, so that 64 fits a byte.
        const auto hi = static_cast<std::uint8_t>(std::min(c1, base + kTile) - 1 - base);
        for (std::uint32_t r = from; r <= to; ++r) {
          slot.lo[r] = std::min(slot.lo[r], lo);
          slot.hi[r] = std::max(slot.hi[r], hi);
        }
      }
    }
  };
  std::size_t mapped = 0;
  for (std::uint32_t t : triangles) {
    if (t >= count) continue;
    std::uint32_t& word = kept[t >> 5];
    const std::uint32_t bit = std::uint32_t{1} << (t & 31);
    if (map.triangles[t] != TexelSurfaceMap::Triangle::Mapped || (word & bit) != 0) {
      left.push_back(t);
      continue;
    }
    word |= bit;
    ++mapped;
    model::Vec2f uv[3];
    g.uv_triangle(t, uv);
    float x0 = uv[0][0], x1 = x0, y0 = uv[0][1], y1 = y0;
    for (const auto& c : uv) {
      x0 = std::min(x0, c[0]);
      x1 = std::max(x1, c[0]);
      y0 = std::min(y0, c[1]);
      y1 = std::max(y1, c[1]);
    }
    // The scan's rows and columns lie within a texel of the corners' box.
    std::int64_t c0 = static_cast<std::int64_t>(std::floor(x0 * static_cast<float>(w))) - 1;
    std::int64_t c1 = static_cast<std::int64_t>(std::ceil(x1 * static_cast<float>(w))) + 1;
    std::int64_t r0 = static_cast<std::int64_t>(std::floor(y0 * static_cast<float>(h))) - 1;
    std::int64_t r1 = static_cast<std::int64_t>(std::ceil(y1 * static_cast<float>(h))) + 1;
    // A large triangle's box is cut to the box of the dab's ellipse on it; the texels between
    // that and the disc cost their strengths alone, less than each row's clip would.
    if ((c1 - c0) * (r1 - r0) >= kClipFrom) {
      if (const auto e = DabTexelEllipse::of(TriangleFrame(g, t), uv, w, h, kernel)) {
        r0 = std::max(r0, e->first_row);
        r1 = std::min(r1, e->last_row);
        c0 = std::max(c0, e->first_column);
        c1 = std::min(c1, e->last_column + 1);
      }
    }
    reach(r0, r1, c0, c1);
  }
  if (mapped > 0) {
    std::int64_t texels = 0;
    for (const TexelSurfaceMap::Slot& slot : slots)
      for (std::uint32_t r = 0; r < kTile; ++r) texels += slot.hi[r] >= slot.lo[r] ? slot.hi[r] - slot.lo[r] + 1 : 0;
    const TriangleFrame frame(g, triangles[0] < count ? triangles[0] : 0);
    // A tile is a whole number of lock blocks, so no two tasks share one: no locks.
    auto paint = [&](std::size_t begin, std::size_t end) {
      RecordPainter<S> painter(pass, kernel, setup, frame, tip, false);
      for (std::size_t i = begin; i < end; ++i) {
        const TexelSurfaceMap::Slot& slot = slots[i];
        const TexelSurfaceMap::Tile* tile = map.tile(slot.tx, slot.ty);
        if (!tile) continue;
        const std::uint64_t x = std::uint64_t{slot.tx} << kShift;
        for (std::uint32_t r = 0; r < kTile; ++r) {
          if (slot.hi[r] < slot.lo[r]) continue;
          painter.paint_mapped(*tile, kept.data(), static_cast<std::uint32_t>(count), (slot.ty << kShift) + r,
                               x + slot.lo[r], x + slot.hi[r] + 1);
        }
      }
    };
    if (texels >= kPoolFrom) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, slots.size()),
                        [&](const tbb::blocked_range<std::size_t>& r) { paint(r.begin(), r.end()); });
    } else {
      paint(0, slots.size());
    }
  }
  for (const TexelSurfaceMap::Slot& slot : slots) map.slot_of[std::size_t{slot.ty} * map.tiles_x + slot.tx] = -1;
  for (std::uint32_t t : triangles)
    if (t < count) kept[t >> 5] = 0;
  return left;
}

}  // namespace orvel
