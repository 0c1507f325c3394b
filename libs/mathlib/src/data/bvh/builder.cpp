#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/huge_pages.h"
#include "data/bvh/geom.h"
#include "mathlib/bvh.h"

// The tree is the one a build one level at a time makes (node numbering, spare slots, leaf
// order), but it is built range by range: a large range splits (binning and partitioning on the
// pool) and hands both sides on as tasks; a range small enough to stay in cache is built as a
// whole subtree on one thread. A last breadth-first pass gives the nodes the numbers of the
// level-by-level build.

namespace orvel {

namespace {

using bvh_detail::axis_of;
using bvh_detail::Box;
using bvh_detail::kInf;
using bvh_detail::TriangleSource;

constexpr int kBins = 16;
// Primitive preparation goes to the pool above 2 x 16384 triangles' worth of indices.
constexpr size_t kParallelPrepareChunk = 16384;
// Ranges up to this many triangles are built as one subtree on one thread.
constexpr uint32_t kSubtreeSize = 8192;
// Large ranges gather their bins over fixed chunks on the pool. Box unions and counts do not
// depend on the order they are merged in, and the chunks are fixed by the range alone.
constexpr uint32_t kChunk = 16384;
constexpr uint32_t kNone = ~uint32_t{0};

// Four-lane boxes: x, y, z and an unused lane. min/max keep std::min/std::max's answer for
// NaN operands (the first operand wins unless the second is strictly smaller/larger).
#if defined(__SSE2__)
struct V4 {
  __m128 v;
  static V4 of(Vec3 p) { return {_mm_set_ps(0.0f, p.z, p.y, p.x)}; }
  static V4 load(const float* f) { return {_mm_load_ps(f)}; }
  // The first three lanes of f; the fourth reads as zero.
  static V4 load3(const float* f) {
    return {_mm_and_ps(_mm_load_ps(f), _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)))};
  }
  void store(float* f) const { _mm_store_ps(f, v); }
  static V4 splat(float f) { return {_mm_set1_ps(f)}; }
  Vec3 xyz() const {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return {f[0], f[1], f[2]};
  }
};
inline V4 vmin(V4 a, V4 b) { return {_mm_min_ps(b.v, a.v)}; }  // b < a ? b : a
inline V4 vmax(V4 a, V4 b) { return {_mm_max_ps(b.v, a.v)}; }  // b > a ? b : a
inline V4 vsub(V4 a, V4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline V4 vmul(V4 a, V4 b) { return {_mm_mul_ps(a.v, b.v)}; }
// The first three lanes; the fourth reads as zero.
inline V4 vmask3(V4 a) { return {_mm_and_ps(a.v, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)))}; }
// Lane bits of a >= b and of a < b (false for NaN).
inline int vge_mask(V4 a, V4 b) { return _mm_movemask_ps(_mm_cmpge_ps(a.v, b.v)); }
inline int vlt_mask(V4 a, V4 b) { return _mm_movemask_ps(_mm_cmplt_ps(a.v, b.v)); }
// Box area 2 (dx dy + dy dz + dz dx), summed in that order.
inline float varea(V4 lo, V4 hi) {
  const __m128 d = _mm_sub_ps(hi.v, lo.v);
  const __m128 p = _mm_mul_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 2, 1)));
  __m128 s = _mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
  s = _mm_add_ss(s, _mm_movehl_ps(p, p));
  return 2.0f * _mm_cvtss_f32(s);
}
// Truncated bins of the three lanes, clamped to 0..15; NaN and values <= 0 give 0.
inline std::array<int, 4> vbins(V4 f) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(f.v, _mm_setzero_ps()), _mm_set1_ps(kBins - 1));
  const __m128i b = _mm_cvttps_epi32(clamped);
  return {_mm_cvtsi128_si32(b), _mm_cvtsi128_si32(_mm_shuffle_epi32(b, 0x55)),
          _mm_cvtsi128_si32(_mm_shuffle_epi32(b, 0xAA)), 0};
}
#else
struct V4 {
  float v[4];
  static V4 of(Vec3 p) { return {{p.x, p.y, p.z, 0.0f}}; }
  static V4 load(const float* f) { return {{f[0], f[1], f[2], f[3]}}; }
  static V4 load3(const float* f) { return {{f[0], f[1], f[2], 0.0f}}; }
  void store(float* f) const { std::copy(v, v + 4, f); }
  static V4 splat(float f) { return {{f, f, f, f}}; }
  Vec3 xyz() const { return {v[0], v[1], v[2]}; }
};
inline V4 vmin(V4 a, V4 b) {
  V4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = std::min(a.v[i], b.v[i]);
  return r;
}
inline V4 vmax(V4 a, V4 b) {
  V4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = std::max(a.v[i], b.v[i]);
  return r;
}
inline V4 vsub(V4 a, V4 b) {
  V4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] - b.v[i];
  return r;
}
inline V4 vmul(V4 a, V4 b) {
  V4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] * b.v[i];
  return r;
}
inline V4 vmask3(V4 a) { return {{a.v[0], a.v[1], a.v[2], 0.0f}}; }
inline int vge_mask(V4 a, V4 b) {
  int m = 0;
  for (int i = 0; i < 4; ++i) m |= (a.v[i] >= b.v[i]) << i;
  return m;
}
inline int vlt_mask(V4 a, V4 b) {
  int m = 0;
  for (int i = 0; i < 4; ++i) m |= (a.v[i] < b.v[i]) << i;
  return m;
}
inline float varea(V4 lo, V4 hi) { return Box{lo.xyz(), hi.xyz()}.area(); }
inline std::array<int, 4> vbins(V4 f) {
  std::array<int, 4> out;
  for (int i = 0; i < 4; ++i) {
    const float x = f.v[i];
    out[i] = !(x > 0.0f) ? 0 : x >= float(kBins - 1) ? kBins - 1 : static_cast<int>(x);
  }
  return out;
}
#endif

struct VBox {
  V4 min = V4::splat(kInf);
  V4 max = V4::splat(-kInf);
  void grow(const VBox& o) {
    min = vmin(min, o.min);
    max = vmax(max, o.max);
  }
  void grow(V4 p) {
    min = vmin(min, p);
    max = vmax(max, p);
  }
  Box box() const { return Box{min.xyz(), max.xyz()}; }
  float area() const { return varea(min, max); }
};

// One triangle during the build: its box, its centroid and its number, in 48 bytes. Plain
// storage (no initialisers), so the array is not written before the preparation fills it.
struct alignas(16) Prim {
  float lo[4];  // box minimum; the fourth lane is +inf (see Bins)
  float hi[4];  // box maximum; the fourth lane is zero
  float c[3];   // centroid
  uint32_t triangle;
};
static_assert(sizeof(Prim) == 48);

// A prim held in registers while the partition moves it; `c` keeps the triangle number's bits
// in its fourth lane.
struct Held {
  V4 lo, hi, c;
  static Held load(const Prim& p) { return {V4::load(p.lo), V4::load(p.hi), V4::load(p.c)}; }
  void store(Prim& p) const {
    lo.store(p.lo);
    hi.store(p.hi);
    c.store(p.c);
  }
  V4 centroid() const { return vmask3(c); }
};

// A range of prims with the union of their boxes and the bounds of their centroids.
struct Work {
  uint32_t start = 0, end = 0;
  VBox box;
  VBox centroids;
};
using Children = std::array<Work, 2>;

// Provisional node: final numbers are given breadth-first at the end. Plain storage.
struct TempNode {
  float lo[3], hi[3];
  uint32_t start;
  uint32_t size;
  uint32_t child;  // first of two provisional children, kNone for a leaf
};

// Sixteen bins per axis. A bin's count rides in the fourth lane of its box minimum: prims carry
// +inf there, so the minimum keeps the count, and one integer add counts the prim.
struct Bins {
  // Plain storage, so that each bin is written once when the set is made.
  struct Bin {
    V4 min, max;
  };
  Bin box[3][kBins];

  Bins() {
    const Bin empty{with_count(V4::splat(kInf), 0), V4::splat(-kInf)};
    for (auto& axis : box)
      for (Bin& b : axis) b = empty;
  }

#if defined(__SSE2__)
  static uint32_t count_of(const Bin& b) {
    return static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_shuffle_epi32(_mm_castps_si128(b.min.v), 0xFF)));
  }
  static V4 with_count(V4 v, uint32_t c) {
    const __m128 keep = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return {_mm_or_ps(_mm_and_ps(v.v, keep),
                      _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(c), 0, 0, 0)))};
  }
#else
  static uint32_t count_of(const Bin& b) {
    uint32_t c;
    std::memcpy(&c, &b.min.v[3], sizeof c);
    return c;
  }
  static V4 with_count(V4 v, uint32_t c) {
    std::memcpy(&v.v[3], &c, sizeof c);
    return v;
  }
#endif

#if defined(__SSE2__)
  static void update(Bin& b, __m128 lo, __m128 hi) {
    b.min.v = _mm_castsi128_ps(
        _mm_add_epi32(_mm_castps_si128(_mm_min_ps(lo, b.min.v)), _mm_set_epi32(1, 0, 0, 0)));
    b.max.v = _mm_max_ps(hi, b.max.v);
  }
  void add(const Prim& p, V4 cmin, V4 scale) {
    const __m128 lo = _mm_load_ps(p.lo), hi = _mm_load_ps(p.hi);
    const __m128 f = _mm_mul_ps(scale.v, _mm_sub_ps(V4::load3(p.c).v, cmin.v));
    const __m128 clamped =
        _mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_set1_ps(float(kBins - 1)));
    // Byte offsets of the three bins within `box`.
    const __m128i off =
        _mm_add_epi32(_mm_slli_epi32(_mm_cvttps_epi32(clamped), 5),
                      _mm_set_epi32(0, 2 * kBins * sizeof(Bin), kBins * sizeof(Bin), 0));
    // Unsigned, so that the offsets widen without a sign extension.
    auto at = [base = reinterpret_cast<char*>(box)](__m128i o) -> Bin& {
      return *reinterpret_cast<Bin*>(base + static_cast<uint32_t>(_mm_cvtsi128_si32(o)));
    };
    update(at(off), lo, hi);
    update(at(_mm_shuffle_epi32(off, 0x55)), lo, hi);
    update(at(_mm_shuffle_epi32(off, 0xAA)), lo, hi);
  }
#else
  void add(const Prim& p, V4 cmin, V4 scale) {
    const V4 lo = V4::load(p.lo), hi = V4::load(p.hi);
    const std::array<int, 4> b = vbins(vmul(scale, vsub(V4::load3(p.c), cmin)));
    for (int axis = 0; axis < 3; ++axis) {
      Bin& bin = box[axis][b[axis]];
      bin.min = with_count(vmin(bin.min, lo), count_of(bin) + 1);
      bin.max = vmax(bin.max, hi);
    }
  }
#endif
  // Union of the boxes of bins first .. end - 1 of an axis. The counts are masked off, so that
  // no area sees them as (denormal) coordinates.
  VBox side(int axis, int first, int end) const {
    VBox b;
    for (int k = first; k < end; ++k) b.grow(VBox{vmask3(box[axis][k].min), box[axis][k].max});
    return b;
  }
  void merge(const Bins& o) {
    for (int axis = 0; axis < 3; ++axis)
      for (int k = 0; k < kBins; ++k) {
        Bin& b = box[axis][k];
        const Bin& from = o.box[axis][k];
        b.min = with_count(vmin(b.min, from.min), count_of(b) + count_of(from));
        b.max = vmax(b.max, from.max);
      }
  }
};
static_assert(sizeof(Bins::Bin) == 32);

struct Split {
  float cost = kInf;
  int axis = -1;
  int bin = 0;
};

// The cheapest split over the active axes: the earlier axis and, within an axis, the higher bin
// win among equal costs.
#if defined(__SSE2__)
// The sweeps grow one box per axis, laid out as the bins hold them; areas, counts and costs
// have the three axes side by side in the lanes of one register.
Split best_split(const Bins& bins, const bool active[3]) {
  __m128i count[kBins];
  for (int k = 0; k < kBins; ++k) {
    const __m128 t = _mm_unpackhi_ps(bins.box[0][k].min.v, bins.box[1][k].min.v);
    count[k] = _mm_castps_si128(_mm_shuffle_ps(t, bins.box[2][k].min.v, _MM_SHUFFLE(3, 3, 3, 2)));
  }
  struct Acc {
    // The fourth lane of a minimum starts at zero and stays there (no count is below it), so
    // the areas never subtract a count.
    __m128 lo0 = _mm_set_ps(0.0f, kInf, kInf, kInf), lo1 = lo0, lo2 = lo0;
    __m128 hi0 = _mm_set1_ps(-kInf), hi1 = hi0, hi2 = hi0;
    __m128i count = _mm_setzero_si128();
    // The running box first, so that each bin is read straight from memory. No bin holds a
    // NaN, so the order of the operands does not change the result.
    void grow(const Bins& bins, int k, __m128i n) {
      lo0 = _mm_min_ps(lo0, bins.box[0][k].min.v);
      lo1 = _mm_min_ps(lo1, bins.box[1][k].min.v);
      lo2 = _mm_min_ps(lo2, bins.box[2][k].min.v);
      hi0 = _mm_max_ps(hi0, bins.box[0][k].max.v);
      hi1 = _mm_max_ps(hi1, bins.box[1][k].max.v);
      hi2 = _mm_max_ps(hi2, bins.box[2][k].max.v);
      count = _mm_add_epi32(count, n);
    }
    // Surface area times prim count.
    __m128 cost() const {
      const __m128 d0 = _mm_sub_ps(hi0, lo0), d1 = _mm_sub_ps(hi1, lo1), d2 = _mm_sub_ps(hi2, lo2);
      const __m128 t0 = _mm_unpacklo_ps(d0, d1), t1 = _mm_unpackhi_ps(d0, d1);
      const __m128 dx = _mm_shuffle_ps(t0, d2, _MM_SHUFFLE(0, 0, 1, 0));
      const __m128 dy = _mm_shuffle_ps(t0, d2, _MM_SHUFFLE(1, 1, 3, 2));
      const __m128 dz = _mm_shuffle_ps(t1, d2, _MM_SHUFFLE(2, 2, 1, 0));
      const __m128 s =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dy), _mm_mul_ps(dy, dz)), _mm_mul_ps(dz, dx));
      return _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), s), _mm_cvtepi32_ps(count));
    }
  };
  __m128 left_cost[kBins - 1];  // of a split after bin k
  Acc left;
  for (int k = 0; k < kBins - 1; ++k) {
    left.grow(bins, k, count[k]);
    left_cost[k] = left.cost();
  }
  // An empty side has an infinite area (its box is +inf .. -inf) and no prims, so its cost is
  // NaN, which is never below the best.
  Acc right;
  __m128 best_cost = _mm_set1_ps(kInf);
  __m128i best_bin = _mm_setzero_si128();
  __m128i bin = _mm_set1_epi32(kBins - 2);
  for (int k = kBins - 2; k >= 0; --k) {
    right.grow(bins, k + 1, count[k + 1]);
    const __m128 cost = _mm_add_ps(right.cost(), left_cost[k]);
    const __m128i better = _mm_castps_si128(_mm_cmplt_ps(cost, best_cost));
    best_cost = _mm_min_ps(cost, best_cost);  // cost where better, else best_cost
    best_bin = _mm_or_si128(_mm_and_si128(better, bin), _mm_andnot_si128(better, best_bin));
    bin = _mm_sub_epi32(bin, _mm_set1_epi32(1));
  }
  alignas(16) float cost[4];
  alignas(16) int32_t split_bin[4];
  _mm_store_ps(cost, best_cost);
  _mm_store_si128(reinterpret_cast<__m128i*>(split_bin), best_bin);
  Split best;
  for (int axis = 0; axis < 3; ++axis)
    if (active[axis] && cost[axis] < best.cost) best = {cost[axis], axis, split_bin[axis]};
  return best;
}
#else
// Empty bins add nothing to either side, so they are skipped.
Split best_split(const Bins& bins, const bool active[3]) {
  Split best;
  for (int axis = 0; axis < 3; ++axis) {
    if (!active[axis]) continue;
    const Bins::Bin* box = bins.box[axis];
    uint32_t count[kBins];
    for (int k = 0; k < kBins; ++k) count[k] = Bins::count_of(box[k]);
    float left_area[kBins - 1];
    uint32_t left_count[kBins - 1];
    VBox acc;
    uint32_t n = 0;
    float a = 0.0f;
    for (int k = 0; k < kBins - 1; ++k) {
      if (count[k] != 0) {
        n += count[k];
        acc.grow(VBox{box[k].min, box[k].max});
        a = acc.area();
      }
      left_count[k] = n;
      left_area[k] = a;
    }
    VBox right;
    uint32_t right_count = 0;
    float right_area = 0.0f;
    for (int k = kBins - 2; k >= 0; --k) {
      if (count[k + 1] != 0) {
        right_count += count[k + 1];
        right.grow(VBox{box[k + 1].min, box[k + 1].max});
        right_area = right.area();
      }
      if (right_count == 0 || left_count[k] == 0) continue;
      const float cost = right_area * static_cast<float>(right_count) +
                         left_area[k] * static_cast<float>(left_count[k]);
      if (cost < best.cost) best = {cost, axis, k};
    }
  }
  return best;
}

#endif

// Uninitialised build-time array. From 2 MiB on it is aligned to 2 MiB and rounded up to a
// multiple of it, so that huge pages back all of it: a fresh 4 KiB page costs far more on its
// first write than its share of a huge one.
template <class T>
class BuildArray {
 public:
  static constexpr size_t kHuge = size_t{2} << 20;
  BuildArray() = default;
  explicit BuildArray(size_t count) {
    static_assert(std::is_trivially_default_constructible_v<T>);
    bytes_ = count * sizeof(T);
    if (bytes_ >= kHuge) {
      bytes_ = (bytes_ + kHuge - 1) / kHuge * kHuge;
      data_ = static_cast<T*>(::operator new(bytes_, std::align_val_t{kHuge}));
      advise_huge_pages(data_, bytes_);
    } else {
      data_ = static_cast<T*>(::operator new(bytes_, std::align_val_t{alignof(T)}));
    }
  }
  BuildArray(const BuildArray&) = delete;
  BuildArray& operator=(BuildArray&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(bytes_, o.bytes_);
    return *this;
  }
  ~BuildArray() {
    if (data_ != nullptr)
      ::operator delete(data_, std::align_val_t{bytes_ >= kHuge ? kHuge : alignof(T)});
  }
  T* get() const { return data_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  size_t bytes_ = 0;
};

// Per-thread storage for building small subtrees, reused from one subtree to the next. A
// subtree never waits on the pool (its ranges are too small for pooled binning or partitioning),
// so no other subtree can start on the same thread while it uses the storage.
static_assert(kSubtreeSize <= 4 * kChunk);
struct SubtreeScratch {
  std::vector<TempNode> nodes;
  std::vector<std::pair<Work, uint32_t>> stack;  // range, its local node
  std::vector<uint32_t> order;                   // local nodes breadth-first
};

class Builder {
 public:
  Builder(TriangleSource source, BvhBuildOptions options, size_t triangles)
      : source_(source), options_(options), triangles_(triangles), prims_(triangles) {}

  BvhArrays run() {
    BvhArrays out;
    if (triangles_ == 0) return out;
    Work root = prepare();
    out.leaf_entries.reserve(triangles_);
    advise_huge_pages(out.leaf_entries.data(), triangles_ * sizeof(uint32_t));
    out.leaf_entries.resize(triangles_);
    leaf_entries_ = out.leaf_entries.data();
    // Every split adds two provisional nodes and there are at most n - 1 splits. They are
    // handed out densely, so only the slots in use are ever touched.
    temp_ = BuildArray<TempNode>(2 * triangles_);
    temp_used_ = 1;
    build_range(root, 0);
    number_breadth_first(out.nodes);
    return out;
  }

 private:
  Work prepare() {
    Work root;
    if (triangles_ * 3 / kParallelPrepareChunk > 2) {
      const size_t chunks = (triangles_ + kChunk - 1) / kChunk;
      std::vector<Work> partial(chunks);
      tbb::parallel_for(size_t{0}, chunks, [&](size_t c) {
        const size_t s = c * kChunk;
        partial[c] = prepare_range(s, std::min(triangles_, s + kChunk));
      });
      for (const Work& w : partial) {
        root.box.grow(w.box);
        root.centroids.grow(w.centroids);
      }
    } else {
      root = prepare_range(0, triangles_);
    }
    root.start = 0;
    root.end = static_cast<uint32_t>(triangles_);
    return root;
  }

  // Fills the prims of triangles s .. e - 1 and returns their bounds.
  Work prepare_range(size_t s, size_t e) {
    Work w;
    for (size_t t = s; t < e; ++t) {
      const Vec3 p0 = source_.vertex(3 * t), p1 = source_.vertex(3 * t + 1),
                 p2 = source_.vertex(3 * t + 2);
      Prim& p = prims_[t];
      const Vec3 c{(p0.x + p1.x + p2.x) / 3.0f, (p0.y + p1.y + p2.y) / 3.0f,
                   (p0.z + p1.z + p2.z) / 3.0f};
      p.c[0] = c.x;
      p.c[1] = c.y;
      p.c[2] = c.z;
      VBox box;
      box.grow(V4::of(p0));
      box.grow(V4::of(p1));
      box.grow(V4::of(p2));
      box.min.store(p.lo);
      box.max.store(p.hi);
      p.lo[3] = kInf;
      p.triangle = static_cast<uint32_t>(t);
      w.box.grow(box);
      w.centroids.grow(V4::of(c));
    }
    return w;
  }

  static void record_node(TempNode& n, const Work& w) {
    const Box box = w.box.box();
    n.lo[0] = box.min.x, n.lo[1] = box.min.y, n.lo[2] = box.min.z;
    n.hi[0] = box.max.x, n.hi[1] = box.max.y, n.hi[2] = box.max.z;
    n.start = w.start;
    n.size = w.end - w.start;
    n.child = kNone;
  }

  // Large ranges: split here, then both sides as tasks of their own.
  void build_range(const Work& w, uint32_t node) {
    if (w.end - w.start <= kSubtreeSize) {
      build_subtree(w, node);
      return;
    }
    record_node(temp_[node], w);
    Children children;
    if (!run_task(w, children)) return;
    const uint32_t first = temp_used_.fetch_add(2, std::memory_order_relaxed);
    temp_[node].child = first;
    tbb::parallel_invoke([&] { build_range(children[0], first); },
                         [&] { build_range(children[1], first + 1); });
  }

  // Small ranges: the whole subtree on this thread, its nodes gathered locally and then
  // copied to one dense block.
  void build_subtree(const Work& top, uint32_t node) {
    // Kept by each thread from build to build: its size is bounded by the subtree size, and
    // fresh memory is slow to touch.
    static thread_local SubtreeScratch s;
    s.nodes.clear();
    s.stack.clear();
    s.nodes.emplace_back();
    s.stack.push_back({top, 0});
    Children children;
    while (!s.stack.empty()) {
      const auto [w, local] = s.stack.back();
      s.stack.pop_back();
      record_node(s.nodes[local], w);
      if (!run_task(w, children)) continue;
      const auto first = static_cast<uint32_t>(s.nodes.size());
      s.nodes[local].child = first;
      s.nodes.emplace_back();
      s.nodes.emplace_back();
      s.stack.push_back({children[1], first + 1});
      s.stack.push_back({children[0], first});
    }
    // Stored breadth-first, so that the final numbering reads each level of the subtree as one
    // run. Siblings stay side by side.
    s.order.assign(1, 0);
    for (size_t i = 0; i < s.order.size(); ++i) {
      const uint32_t child = s.nodes[s.order[i]].child;
      if (child != kNone) {
        s.order.push_back(child);
        s.order.push_back(child + 1);
      }
    }
    const auto extra = static_cast<uint32_t>(s.nodes.size() - 1);
    const uint32_t base = extra == 0 ? 0 : temp_used_.fetch_add(extra, std::memory_order_relaxed);
    // Children of the i-th node met breadth-first follow as a pair; count where each pair lands.
    uint32_t next_pair = base;
    for (uint32_t i = 0; i <= extra; ++i) {
      const TempNode& from = s.nodes[s.order[i]];
      TempNode& to = i == 0 ? temp_[node] : temp_[base + i - 1];
      to = from;
      if (from.child != kNone) {
        to.child = next_pair;
        next_pair += 2;
      }
    }
  }

  // Splits a range into `children` (true), or makes it a leaf (false).
  bool run_task(const Work& w, Children& children) {
    const uint32_t n = w.end - w.start;
    if (n <= options_.max_leaf_size) {
      leaf(w);
      return false;
    }
    const uint32_t m =
        options_.midpoint_only ? midpoint_split(w, children) : sah_split(w, children);
    if (m == 0) {
      spare_pairs_.fetch_add(1, std::memory_order_relaxed);
      leaf(w);
      return false;
    }
    return true;
  }

  void leaf(const Work& w) {
    for (uint32_t i = w.start; i < w.end; ++i) leaf_entries_[i] = 3 * prims_[i].triangle;
  }

  // In-place partition: prims for which `right` is false keep the front, in the order of the
  // classic loop (a prim bound right swaps with the last unseen one, which is looked at next).
  // The prim under inspection stays in registers; the two sides' centroid bounds, and their
  // boxes when `kBoxes` (a binned split takes them from its bins), are gathered on the way.
  template <bool kBoxes, class Right>
  uint32_t partition(const Work& w, Children& children, Right right) {
    if (w.end - w.start > 4 * kChunk && pool_threads_ > 1)
      return parallel_partition(w, children, right);
    // [first, i) is bound left, [j, end) right; the prims between are not yet looked at.
    Prim* const first = prims_.get() + w.start;
    Prim *i = first, *j = prims_.get() + w.end;
    VBox lbox, lcen, rbox, rcen;
    if (i != j) {
      for (;;) {
        // A run of left prims stays where it is.
        V4 c;
        for (; i != j; ++i) {
          c = V4::load3(i->c);
          if (right(c)) break;
          if constexpr (kBoxes) lbox.grow(VBox{V4::load(i->lo), V4::load(i->hi)});
          lcen.grow(c);
        }
        if (i == j) break;
        // A right prim goes to the back; the prim it displaces is looked at next, until a left
        // one takes the place.
        Held cur = Held::load(*i);
        if constexpr (kBoxes) rbox.grow(VBox{cur.lo, cur.hi});
        rcen.grow(c);
        for (;;) {
          if (--j == i) {
            cur.store(*i);
            break;
          }
          const Held next = Held::load(*j);
          cur.store(*j);
          const V4 nc = next.centroid();
          if (!right(nc)) {
            if constexpr (kBoxes) lbox.grow(VBox{next.lo, next.hi});
            lcen.grow(nc);
            next.store(*i);
            ++i;
            break;
          }
          if constexpr (kBoxes) rbox.grow(VBox{next.lo, next.hi});
          rcen.grow(nc);
          cur = next;
        }
        if (i == j) break;
      }
    }
    const auto m = static_cast<uint32_t>(i - first);
    set_ranges(w, children, m);
    children[0].box = lbox;
    children[0].centroids = lcen;
    children[1].box = rbox;
    children[1].centroids = rcen;
    return m;
  }

  // The order of partition() for a large range, reached on the pool. With L prims bound left,
  // the loop swaps the k-th right prim before L with the k-th left prim from the end; after that,
  // the part from L on falls into runs, each starting at L or at a place a left prim had, and
  // every run turns by one (its first prim goes last, the others move down by one).
  template <class Right>
  uint32_t parallel_partition(const Work& w, Children& children, Right right) {
    static_assert(kChunk % 64 == 0);
    const uint32_t n = w.end - w.start;
    Prim* prim = prims_.get() + w.start;
    const uint32_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<uint64_t> bits((n + 63) / 64);  // set: bound right
    struct Sides {
      VBox lbox, lcen, rbox, rcen;
      uint32_t left = 0;
    };
    std::vector<Sides> sides(chunks);
    tbb::parallel_for(uint32_t{0}, chunks, [&](uint32_t c) {
      const uint32_t s = c * kChunk, e = std::min(n, s + kChunk);
      Sides side;
      for (uint32_t i = s; i < e; i += 64) {
        uint64_t word = 0;
        for (uint32_t k = i; k < std::min(e, i + 64); ++k) {
          const V4 cen = V4::load3(prim[k].c);
          const VBox box{V4::load(prim[k].lo), V4::load(prim[k].hi)};
          if (right(cen)) {
            word |= uint64_t{1} << (k - i);
            side.rbox.grow(box);
            side.rcen.grow(cen);
          } else {
            ++side.left;
            side.lbox.grow(box);
            side.lcen.grow(cen);
          }
        }
        bits[i / 64] = word;
      }
      sides[c] = side;
    });
    uint32_t m = 0;
    Work& l = children[0];
    Work& r = children[1];
    l = Work{};
    r = Work{};
    for (const Sides& side : sides) {
      m += side.left;
      l.box.grow(side.lbox);
      l.centroids.grow(side.lcen);
      r.box.grow(side.rbox);
      r.centroids.grow(side.rcen);
    }
    set_ranges(w, children, m);

    auto is_right = [&](uint32_t i) { return (bits[i >> 6] >> (i & 63)) & 1; };
    // Set bits of `want` (right prims, or left ones when false) in [from, to).
    auto count = [&](uint32_t from, uint32_t to, bool want) {
      uint32_t total = 0;
      for (uint32_t i = from; i < to;) {
        const uint32_t word_end = std::min(to, (i & ~63u) + 64);
        uint64_t word = want ? bits[i >> 6] : ~bits[i >> 6];
        word >>= (i & 63);
        if (word_end - i < 64) word &= (uint64_t{1} << (word_end - i)) - 1;
        total += static_cast<uint32_t>(__builtin_popcountll(word));
        i = word_end;
      }
      return total;
    };
    // First right prim at or after i; last left prim at or before i.
    auto next_right = [&](uint32_t i) {
      uint64_t word = bits[i >> 6] & (~uint64_t{0} << (i & 63));
      while (word == 0) word = bits[(i = (i & ~63u) + 64) >> 6];
      return (i & ~63u) + static_cast<uint32_t>(__builtin_ctzll(word));
    };
    auto prev_left = [&](uint32_t i) {
      uint64_t word = ~bits[i >> 6] & (~uint64_t{0} >> (63 - (i & 63)));
      while (word == 0) {
        i = (i & ~63u) - 1;
        word = ~bits[i >> 6];
      }
      return (i & ~63u) + 63 - static_cast<uint32_t>(__builtin_clzll(word));
    };

    // Per chunk: right prims before m, left prims from m on, and the last of those.
    std::vector<uint32_t> front(chunks), back(chunks), last_left(chunks, kNone);
    for (uint32_t c = 0; c < chunks; ++c) {
      const uint32_t s = c * kChunk, e = std::min(n, s + kChunk);
      if (s < m) front[c] = count(s, std::min(e, m), true);
      const uint32_t bs = std::max(s, m);
      if (bs < e) {
        back[c] = count(bs, e, false);
        if (back[c] != 0) last_left[c] = prev_left(e - 1);
      }
    }
    // Swap pairs, a chunk of the front at a time.
    std::vector<uint32_t> first_rank(chunks);
    for (uint32_t c = 0, rank = 0; c < chunks; ++c) first_rank[c] = rank, rank += front[c];
    tbb::parallel_for(uint32_t{0}, chunks, [&](uint32_t c) {
      if (front[c] == 0) return;
      // The first_rank[c]-th left prim from the end.
      uint32_t skip = first_rank[c], d = chunks - 1;
      while (skip >= back[d]) skip -= back[d--];
      uint32_t q = prev_left(std::min(n, (d + 1) * kChunk) - 1);
      for (; skip > 0; --skip) q = prev_left(q - 1);
      uint32_t p = next_right(c * kChunk);
      for (uint32_t k = 0;;) {
        const Held a = Held::load(prim[p]), b = Held::load(prim[q]);
        a.store(prim[q]);
        b.store(prim[p]);
        if (++k == front[c]) break;
        p = next_right(p + 1);
        q = prev_left(q - 1);
      }
    });
    // Turn the runs of the back part. Each chunk keeps the prim just past its end and the first
    // prim of the run it starts in, both read before any chunk writes.
    std::vector<Prim> keep(2 * chunks);
    for (uint32_t c = 0, run = m; c < chunks; ++c) {
      const uint32_t s = c * kChunk, e = std::min(n, s + kChunk), bs = std::max(s, m);
      if (bs >= e) continue;
      if (!is_right(bs)) run = bs;
      keep[2 * c] = prim[run];
      if (e < n) keep[2 * c + 1] = prim[e];
      if (last_left[c] != kNone) run = last_left[c];
    }
    tbb::parallel_for(uint32_t{0}, chunks, [&](uint32_t c) {
      const uint32_t s = c * kChunk, e = std::min(n, s + kChunk), bs = std::max(s, m);
      if (bs >= e) return;
      Held first = Held::load(keep[2 * c]);
      for (uint32_t i = bs; i < e; ++i) {
        const uint32_t next = i + 1;
        if (next == n) {
          first.store(prim[i]);
          break;
        }
        const Held after = Held::load(next == e ? keep[2 * c + 1] : prim[next]);
        if (is_right(next)) {
          after.store(prim[i]);
        } else {
          first.store(prim[i]);
          first = after;
        }
      }
    });
    return m;
  }

  static void set_ranges(const Work& w, Children& children, uint32_t m) {
    children[0].start = w.start;
    children[0].end = w.start + m;
    children[1].start = w.start + m;
    children[1].end = w.end;
  }

  // Bounds of each side after a split made without partition().
  void gather_sides(Children& children) {
    for (Work& c : children) {
      c.box = VBox{};
      c.centroids = VBox{};
      for (uint32_t i = c.start; i < c.end; ++i) {
        c.box.grow(VBox{V4::load(prims_[i].lo), V4::load(prims_[i].hi)});
        c.centroids.grow(V4::load3(prims_[i].c));
      }
    }
  }

  // Returns the split position within the range, or 0 when the range stays a leaf.
  uint32_t midpoint_split(const Work& w, Children& children) {
    const uint32_t n = w.end - w.start;
    if (n < 2) return 0;
    const Box bounds = w.centroids.box();
    const Vec3 e = bounds.max - bounds.min;
    int axis = (e.x >= e.y && e.x >= e.z) ? 0 : (e.y >= e.z ? 1 : 2);
    const float extent = axis_of(e, axis);
    if (!(extent > 0.0f)) return 0;
    const V4 mid = V4::splat((axis_of(bounds.min, axis) + axis_of(bounds.max, axis)) * 0.5f);
    const int bit = 1 << axis;
    const uint32_t m =
        partition<true>(w, children, [mid, bit](V4 c) { return (vlt_mask(c, mid) & bit) == 0; });
    return (m == 0 || m == n) ? 0 : m;
  }

  // Fills `bins` (fresh) with the prims of the range.
  void bin(const Work& w, V4 cmin, V4 scale, Bins& bins) const {
    auto gather = [&](uint32_t s, uint32_t e, Bins& into) {
      const Prim* p = prims_.get() + s;
      const Prim* const end = prims_.get() + e;
      if (e - s < 64) {
        for (; p != end; ++p) into.add(*p, cmin, scale);
        return;
      }
      if (e - s < 256) {
        Bins b1;
        for (; end - p >= 2; p += 2) {
          into.add(p[0], cmin, scale);
          b1.add(p[1], cmin, scale);
        }
        if (p != end) into.add(*p, cmin, scale);
        into.merge(b1);
        return;
      }
      // Neighbouring prims tend to share a bin; four sets of bins, taken in turn, keep the
      // updates of one bin from waiting on each other.
      Bins b1, b2, b3;
      for (; end - p >= 4; p += 4) {
        into.add(p[0], cmin, scale);
        b1.add(p[1], cmin, scale);
        b2.add(p[2], cmin, scale);
        b3.add(p[3], cmin, scale);
      }
      for (; p != end; ++p) into.add(*p, cmin, scale);
      into.merge(b1);
      into.merge(b2);
      into.merge(b3);
    };
    const uint32_t n = w.end - w.start;
    if (n <= 4 * kChunk) {
      gather(w.start, w.end, bins);
      return;
    }
    const uint32_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<Bins> partial(chunks);
    tbb::parallel_for(uint32_t{0}, chunks, [&](uint32_t c) {
      const uint32_t s = w.start + c * kChunk;
      gather(s, std::min(w.end, s + kChunk), partial[c]);
    });
    for (const Bins& p : partial) bins.merge(p);
  }

  uint32_t sah_split(const Work& w, Children& children) {
    const uint32_t n = w.end - w.start;
    const float area = w.box.area();
    const Box bounds = w.centroids.box();
    const Vec3 e = bounds.max - bounds.min;

    bool active[3];
    float scales[3];
    for (int axis = 0; axis < 3; ++axis) {
      active[axis] = axis_of(e, axis) > 0.0f;
      scales[axis] = active[axis] ? static_cast<float>(kBins) / axis_of(e, axis) : 0.0f;
    }
    const V4 cmin = V4::of(bounds.min);
    const V4 scale = V4::of({scales[0], scales[1], scales[2]});
    Bins bins;
    Split best;
    if (active[0] || active[1] || active[2]) {
      bin(w, cmin, scale, bins);
      best = best_split(bins, active);
    }

    if (best.axis < 0) return n > 4 * options_.max_leaf_size ? midpoint_split(w, children) : 0;
    if (n <= 2 * options_.max_leaf_size && area + best.cost >= area * static_cast<float>(n))
      return 0;

    // Bin at most `best.bin` <=> the scaled offset is not at least best.bin + 1 (NaN stays left).
    const int bit = 1 << best.axis;
    const V4 limit = V4::splat(static_cast<float>(best.bin + 1));
    uint32_t m = partition<false>(w, children, [scale, cmin, limit, bit](V4 c) {
      return (vge_mask(vmul(scale, vsub(c, cmin)), limit) & bit) != 0;
    });
    // The bins of the split axis hold exactly the prims of each side.
    children[0].box = bins.side(best.axis, 0, best.bin + 1);
    children[1].box = bins.side(best.axis, best.bin + 1, kBins);
    if (m == 0 || m == n) {
      const int axis = best.axis;
      m = n / 2;
      Prim* prim = prims_.get() + w.start;
      std::nth_element(prim, prim + m, prim + n, [axis](const Prim& a, const Prim& b) {
        return sort_key(a.c[axis]) < sort_key(b.c[axis]);
      });
      set_ranges(w, children, m);
      gather_sides(children);
    }
    return m;
  }

  // Orders centroid coordinates with NaN after everything, so selection stays well defined.
  static float sort_key(float v) { return std::isnan(v) ? kInf : v; }

  // Node numbers of the level-by-level build: per level, in order, a range above the leaf size
  // reserves the next two slots whether or not it splits. Wide levels are numbered on the pool,
  // a block of nodes at a time, after counting what the blocks before each one reserve.
  void number_breadth_first(std::vector<BvhNode>& nodes) const {
    const size_t total = size_t{temp_used_.load()} + 2 * size_t{spare_pairs_.load()};
    nodes.reserve(total);
    advise_huge_pages(nodes.data(), total * sizeof(BvhNode));
    nodes.resize(total);
    BvhNode* out = nodes.data();
    const BvhNode spare{Box{}.min, Box{}.max, 0, 0};
    const uint32_t max_leaf = options_.max_leaf_size;
    struct Entry {
      uint32_t temp, slot;  // provisional node, final number
    };
    struct Counts {
      uint32_t reserving = 0, splitting = 0;
    };
    constexpr size_t kBlock = 4096;
    std::vector<Entry> level{{0, 0}}, next;
    std::vector<Counts> before;
    size_t next_base = 1;
    while (!level.empty()) {
      const size_t blocks = (level.size() + kBlock - 1) / kBlock;
      before.assign(blocks, Counts{});
      auto each_block = [&](auto&& body) {
        if (blocks == 1) {
          body(size_t{0});
        } else {
          tbb::parallel_for(size_t{0}, blocks, body);
        }
      };
      each_block([&](size_t b) {
        Counts c;
        for (size_t i = b * kBlock; i < std::min(level.size(), (b + 1) * kBlock); ++i) {
          const TempNode& n = temp_[level[i].temp];
          c.reserving += n.size > max_leaf;
          c.splitting += n.child != kNone;
        }
        before[b] = c;
      });
      Counts sum;
      for (Counts& c : before) {
        const Counts here = c;
        c = sum;
        sum.reserving += here.reserving;
        sum.splitting += here.splitting;
      }
      next.resize(2 * size_t{sum.splitting});
      each_block([&](size_t b) {
        Counts c = before[b];
        for (size_t i = b * kBlock; i < std::min(level.size(), (b + 1) * kBlock); ++i) {
          const auto [t, slot] = level[i];
          const TempNode& n = temp_[t];
          const Vec3 lo{n.lo[0], n.lo[1], n.lo[2]}, hi{n.hi[0], n.hi[1], n.hi[2]};
          if (n.size <= max_leaf) {
            out[slot] = BvhNode{lo, hi, n.start, n.size};
            continue;
          }
          const auto first = static_cast<uint32_t>(next_base + 2 * size_t{c.reserving++});
          if (n.child != kNone) {
            out[slot] = BvhNode{lo, hi, first, 0};
            next[2 * size_t{c.splitting}] = {n.child, first};
            next[2 * size_t{c.splitting} + 1] = {n.child + 1, first + 1};
            ++c.splitting;
          } else {
            out[slot] = BvhNode{lo, hi, n.start, n.size};
            out[first] = spare;
            out[first + 1] = spare;
          }
        }
      });
      next_base += 2 * size_t{sum.reserving};
      level.swap(next);
    }
  }

  TriangleSource source_;
  BvhBuildOptions options_;
  size_t triangles_;
  BuildArray<Prim> prims_;
  BuildArray<TempNode> temp_;
  std::atomic<uint32_t> temp_used_{0};
  std::atomic<uint32_t> spare_pairs_{0};  // split tasks that ended as leaves
  // Threads the pool may use here; the pooled partition pays off only with more than one.
  const size_t pool_threads_ =
      std::min(static_cast<size_t>(tbb::this_task_arena::max_concurrency()),
               tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
  uint32_t* leaf_entries_ = nullptr;
};

}  // namespace

BvhArrays Bvh::build(std::span<const Vec3> positions, std::span<const uint32_t> indices,
                     BvhBuildOptions options) {
  Builder builder({positions, indices}, options, indices.size() / 3);
  return builder.run();
}

}  // namespace orvel
