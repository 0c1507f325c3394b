#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/huge_pages.h"
#include "data/bvh/geom.h"
#include "mathlib/bvh.h"

// The tree is the one the level-by-level description fixes (node numbering, spare slots, leaf
// order), but it is built subtree by subtree: the big ranges near the root one level at a time,
// then every range small enough to stay in cache as a whole subtree on its own. A last
// breadth-first pass gives the nodes the numbers of the level-by-level build.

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
// Truncated bins of the three lanes, clamped to 0..15; NaN and values <= 0 give 0.
inline std::array<int, 4> vbins(V4 f) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(f.v, _mm_setzero_ps()), _mm_set1_ps(kBins - 1));
  alignas(16) int out[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_cvttps_epi32(clamped));
  return {out[0], out[1], out[2], out[3]};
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
};

// One triangle during the build: its box, its centroid and its number, in 48 bytes. Plain
// storage (no initialisers), so the array is not written before the preparation fills it.
struct alignas(16) Prim {
  float lo[4];  // box minimum; the fourth lane is zero
  float hi[4];  // box maximum; the fourth lane is zero
  float c[3];   // centroid
  uint32_t triangle;

  VBox box() const { return {V4::load(lo), V4::load(hi)}; }
  V4 centroid() const { return V4::load3(c); }
};
static_assert(sizeof(Prim) == 48);

// Truncation toward zero clamped to 0..15; NaN counts as 0 (saturating conversion).
int bin_index(float value, float cmin, float scale) {
  float f = scale * (value - cmin);
  if (!(f > 0.0f)) return 0;
  if (f >= static_cast<float>(kBins - 1)) return kBins - 1;
  return static_cast<int>(f);
}

// A range of prims with the union of their boxes and the bounds of their centroids.
struct Work {
  uint32_t start = 0, end = 0;
  VBox box;
  VBox centroids;
  uint32_t node = 0;  // its node in the provisional tree
};

// Provisional node: final numbers are given breadth-first at the end. Plain storage.
struct TempNode {
  float lo[3], hi[3];
  uint32_t start;
  uint32_t size;
  uint32_t child;  // first of two provisional children, kNone for a leaf
};

struct Bin {
  uint32_t count = 0;
  VBox box;
};
using Bins = std::array<std::array<Bin, kBins>, 3>;

class Builder {
 public:
  Builder(TriangleSource source, BvhBuildOptions options, size_t triangles)
      : source_(source),
        options_(options),
        triangles_(triangles),
        prims_(std::make_unique_for_overwrite<Prim[]>(triangles)) {
    advise_huge_pages(prims_.get(), triangles * sizeof(Prim));
  }

  BvhArrays run() {
    BvhArrays out;
    if (triangles_ == 0) return out;
    Work root = prepare();
    out.leaf_entries.reserve(triangles_);
    advise_huge_pages(out.leaf_entries.data(), triangles_ * sizeof(uint32_t));
    out.leaf_entries.resize(triangles_);
    leaf_entries_ = out.leaf_entries.data();
    // Every split makes two provisional nodes and there are at most n - 1 splits; each subtree
    // below also gets a block of twice its size. Untouched storage costs no memory.
    temp_ = std::make_unique_for_overwrite<TempNode[]>(4 * triangles_ + 1);
    advise_huge_pages(temp_.get(), (4 * triangles_ + 1) * sizeof(TempNode));
    temp_used_ = 1;
    root.node = 0;

    // Near the root: one level at a time, the ranges of a level in parallel.
    std::vector<Work> level{root}, next, subtrees;
    while (!level.empty()) {
      std::vector<std::array<Work, 2>> children(level.size());
      std::vector<uint8_t> split(level.size(), 0);
      for (const Work& w : level) record_node(w);
      tbb::parallel_for(tbb::blocked_range<size_t>(0, level.size(), 1),
                        [&](const tbb::blocked_range<size_t>& block) {
                          for (size_t i = block.begin(); i != block.end(); ++i)
                            split[i] = run_task(level[i], children[i]);
                        });
      next.clear();
      for (size_t i = 0; i < level.size(); ++i) {
        if (!split[i]) continue;
        temp_[level[i].node].child = static_cast<uint32_t>(temp_used_);
        for (Work& c : children[i]) {
          c.node = static_cast<uint32_t>(temp_used_++);
          (c.end - c.start > kSubtreeSize ? next : subtrees).push_back(c);
        }
      }
      level.swap(next);
    }

    // The rest: whole subtrees, each with its own block of provisional nodes.
    std::vector<uint32_t> base(subtrees.size());
    for (size_t i = 0; i < subtrees.size(); ++i) {
      base[i] = static_cast<uint32_t>(temp_used_);
      temp_used_ += 2 * (subtrees[i].end - subtrees[i].start);
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, subtrees.size(), 1),
                      [&](const tbb::blocked_range<size_t>& block) {
                        for (size_t i = block.begin(); i != block.end(); ++i)
                          build_subtree(subtrees[i], base[i]);
                      });

    number_breadth_first(out.nodes);
    return out;
  }

 private:
  Work prepare() {
    auto prepare_triangle = [&](size_t t) {
      const Vec3 p0 = source_.vertex(3 * t), p1 = source_.vertex(3 * t + 1),
                 p2 = source_.vertex(3 * t + 2);
      Prim& p = prims_[t];
      p.c[0] = (p0.x + p1.x + p2.x) / 3.0f;
      p.c[1] = (p0.y + p1.y + p2.y) / 3.0f;
      p.c[2] = (p0.z + p1.z + p2.z) / 3.0f;
      VBox box;
      box.grow(V4::of(p0));
      box.grow(V4::of(p1));
      box.grow(V4::of(p2));
      box.min.store(p.lo);
      box.max.store(p.hi);
      p.triangle = static_cast<uint32_t>(t);
    };
    auto bounds = [&](size_t s, size_t e) {
      Work w;
      for (size_t t = s; t < e; ++t) {
        w.box.grow(prims_[t].box());
        w.centroids.grow(prims_[t].centroid());
      }
      return w;
    };
    Work root;
    if (triangles_ * 3 / kParallelPrepareChunk > 2) {
      const size_t chunks = (triangles_ + kChunk - 1) / kChunk;
      std::vector<Work> partial(chunks);
      tbb::parallel_for(size_t{0}, chunks, [&](size_t c) {
        const size_t s = c * kChunk, e = std::min(triangles_, s + kChunk);
        for (size_t t = s; t < e; ++t) prepare_triangle(t);
        partial[c] = bounds(s, e);
      });
      for (const Work& w : partial) {
        root.box.grow(w.box);
        root.centroids.grow(w.centroids);
      }
    } else {
      for (size_t t = 0; t < triangles_; ++t) prepare_triangle(t);
      root = bounds(0, triangles_);
    }
    root.start = 0;
    root.end = static_cast<uint32_t>(triangles_);
    return root;
  }

  void record_node(const Work& w) {
    TempNode& n = temp_[w.node];
    const Box box = w.box.box();
    n.lo[0] = box.min.x, n.lo[1] = box.min.y, n.lo[2] = box.min.z;
    n.hi[0] = box.max.x, n.hi[1] = box.max.y, n.hi[2] = box.max.z;
    n.start = w.start;
    n.size = w.end - w.start;
    n.child = kNone;
  }

  // Splits a range into `children` (true), or makes it a leaf (false).
  bool run_task(const Work& w, std::array<Work, 2>& children) {
    const uint32_t n = w.end - w.start;
    if (n <= options_.max_leaf_size) {
      leaf(w);
      return false;
    }
    const uint32_t m = options_.midpoint_only ? midpoint_split(w, children) : sah_split(w, children);
    if (m == 0) {
      leaf(w);
      return false;
    }
    return true;
  }

  void build_subtree(const Work& top, uint32_t base) {
    uint32_t next_free = base;
    std::vector<Work> stack{top};
    std::array<Work, 2> children;
    while (!stack.empty()) {
      const Work w = stack.back();
      stack.pop_back();
      record_node(w);
      if (!run_task(w, children)) continue;
      temp_[w.node].child = next_free;
      children[0].node = next_free;
      children[1].node = next_free + 1;
      next_free += 2;
      stack.push_back(children[1]);
      stack.push_back(children[0]);
    }
  }

  void leaf(const Work& w) {
    for (uint32_t i = w.start; i < w.end; ++i) leaf_entries_[i] = 3 * prims_[i].triangle;
  }

  // In-place partition: prims for which `left` holds keep the front; the two sides' boxes and
  // centroid bounds are gathered on the way. Returns the count on the left.
  template <class Left>
  uint32_t partition(const Work& w, std::array<Work, 2>& children, Left left) {
    Prim* prim = prims_.get() + w.start;
    uint32_t i = 0, j = w.end - w.start;
    Work& l = children[0];
    Work& r = children[1];
    l = Work{};
    r = Work{};
    while (i < j) {
      if (left(prim[i])) {
        l.box.grow(prim[i].box());
        l.centroids.grow(prim[i].centroid());
        ++i;
      } else {
        std::swap(prim[i], prim[j - 1]);
        --j;
        r.box.grow(prim[j].box());
        r.centroids.grow(prim[j].centroid());
      }
    }
    set_ranges(w, children, i);
    return i;
  }

  void set_ranges(const Work& w, std::array<Work, 2>& children, uint32_t m) {
    children[0].start = w.start;
    children[0].end = w.start + m;
    children[1].start = w.start + m;
    children[1].end = w.end;
  }

  // Bounds of each side after a split made without partition().
  void gather_sides(std::array<Work, 2>& children) {
    for (Work& c : children) {
      c.box = VBox{};
      c.centroids = VBox{};
      for (uint32_t i = c.start; i < c.end; ++i) {
        c.box.grow(prims_[i].box());
        c.centroids.grow(prims_[i].centroid());
      }
    }
  }

  // Returns the split position within the range, or 0 when the range stays a leaf.
  uint32_t midpoint_split(const Work& w, std::array<Work, 2>& children) {
    const uint32_t n = w.end - w.start;
    if (n < 2) return 0;
    const Box bounds = w.centroids.box();
    const Vec3 e = bounds.max - bounds.min;
    int axis = (e.x >= e.y && e.x >= e.z) ? 0 : (e.y >= e.z ? 1 : 2);
    const float extent = axis_of(e, axis);
    if (!(extent > 0.0f)) return 0;
    const float mid = (axis_of(bounds.min, axis) + axis_of(bounds.max, axis)) * 0.5f;
    uint32_t m =
        partition(w, children, [&](const Prim& p) { return p.c[axis] < mid; });
    return (m == 0 || m == n) ? 0 : m;
  }

  Bins bin(const Work& w, V4 cmin, V4 scale, const bool active[3]) const {
    auto add = [&](Bins& set, const Prim& p) {
      const std::array<int, 4> b = vbins(vmul(scale, vsub(p.centroid(), cmin)));
      const VBox box = p.box();
      for (int axis = 0; axis < 3; ++axis) {
        if (!active[axis]) continue;
        Bin& bin = set[axis][b[axis]];
        ++bin.count;
        bin.box.grow(box);
      }
    };
    auto gather = [&](uint32_t s, uint32_t e) {
      Bins bins{};
      if (e - s < 256) {
        for (uint32_t i = s; i < e; ++i) add(bins, prims_[i]);
        return bins;
      }
      // Neighbouring prims tend to share a bin; two sets of bins, taken in turn, keep the
      // updates of one bin from waiting on each other.
      Bins other{};
      uint32_t i = s;
      for (; i + 1 < e; i += 2) {
        add(bins, prims_[i]);
        add(other, prims_[i + 1]);
      }
      if (i < e) add(bins, prims_[i]);
      merge(bins, other);
      return bins;
    };
    const uint32_t n = w.end - w.start;
    if (n <= 4 * kChunk) return gather(w.start, w.end);
    const uint32_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<Bins> partial(chunks);
    tbb::parallel_for(uint32_t{0}, chunks, [&](uint32_t c) {
      const uint32_t s = w.start + c * kChunk;
      partial[c] = gather(s, std::min(w.end, s + kChunk));
    });
    Bins total = partial[0];
    for (uint32_t c = 1; c < chunks; ++c) merge(total, partial[c]);
    return total;
  }

  static void merge(Bins& into, const Bins& from) {
    for (int axis = 0; axis < 3; ++axis)
      for (int k = 0; k < kBins; ++k) {
        into[axis][k].count += from[axis][k].count;
        into[axis][k].box.grow(from[axis][k].box);
      }
  }

  uint32_t sah_split(const Work& w, std::array<Work, 2>& children) {
    const uint32_t n = w.end - w.start;
    const float area = w.box.box().area();
    const Box bounds = w.centroids.box();
    const Vec3 e = bounds.max - bounds.min;

    bool active[3];
    float scales[3];
    for (int axis = 0; axis < 3; ++axis) {
      active[axis] = axis_of(e, axis) > 0.0f;
      scales[axis] = active[axis] ? static_cast<float>(kBins) / axis_of(e, axis) : 0.0f;
    }
    float best = kInf;
    int best_axis = -1, best_bin = 0;
    if (active[0] || active[1] || active[2]) {
      const Bins bins =
          bin(w, V4::of(bounds.min), V4::of({scales[0], scales[1], scales[2]}), active);
      for (int axis = 0; axis < 3; ++axis) {
        if (!active[axis]) continue;
        const auto& b = bins[axis];
        std::array<uint32_t, kBins - 1> left_count{};
        std::array<float, kBins - 1> left_area{};
        VBox acc;
        uint32_t count = 0;
        for (int k = 0; k < kBins - 1; ++k) {
          count += b[k].count;
          acc.grow(b[k].box);
          left_count[k] = count;
          left_area[k] = count == 0 ? 0.0f : acc.box().area();
        }
        VBox right;
        uint32_t right_count = 0;
        for (int k = kBins - 2; k >= 0; --k) {
          right_count += b[k + 1].count;
          right.grow(b[k + 1].box);
          if (right_count == 0 || left_count[k] == 0) continue;
          float cost = right.box().area() * static_cast<float>(right_count) +
                       left_area[k] * static_cast<float>(left_count[k]);
          if (cost < best) {
            best = cost;
            best_axis = axis;
            best_bin = k;
          }
        }
      }
    }

    if (best_axis < 0) return n > 4 * options_.max_leaf_size ? midpoint_split(w, children) : 0;
    if (n <= 2 * options_.max_leaf_size && area + best >= area * static_cast<float>(n)) return 0;

    const int axis = best_axis;
    const float cmin = axis_of(bounds.min, axis);
    const float scale = scales[axis];
    uint32_t m = partition(w, children, [&](const Prim& p) {
      return bin_index(p.c[axis], cmin, scale) <= best_bin;
    });
    if (m == 0 || m == n) {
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
  // reserves the next two slots whether or not it splits.
  void number_breadth_first(std::vector<BvhNode>& nodes) const {
    nodes.reserve(temp_used_ / 2 + 2);
    advise_huge_pages(nodes.data(), nodes.capacity() * sizeof(BvhNode));
    nodes.push_back({});
    std::vector<std::pair<uint32_t, uint32_t>> level{{0, 0}}, next;  // provisional, final
    const BvhNode spare{Box{}.min, Box{}.max, 0, 0};
    while (!level.empty()) {
      next.clear();
      for (auto [t, slot] : level) {
        const TempNode& n = temp_[t];
        const Vec3 lo{n.lo[0], n.lo[1], n.lo[2]}, hi{n.hi[0], n.hi[1], n.hi[2]};
        uint32_t first_child = 0;
        if (n.size > options_.max_leaf_size) {
          first_child = static_cast<uint32_t>(nodes.size());
          nodes.push_back(spare);
          nodes.push_back(spare);
        }
        if (n.child != kNone) {
          nodes[slot] = BvhNode{lo, hi, first_child, 0};
          next.push_back({n.child, first_child});
          next.push_back({n.child + 1, first_child + 1});
        } else {
          nodes[slot] = BvhNode{lo, hi, n.start, n.size};
        }
      }
      level.swap(next);
    }
  }

  TriangleSource source_;
  BvhBuildOptions options_;
  size_t triangles_;
  std::unique_ptr<Prim[]> prims_;
  std::unique_ptr<TempNode[]> temp_;
  size_t temp_used_ = 0;
  uint32_t* leaf_entries_ = nullptr;
};

}  // namespace

BvhArrays Bvh::build(std::span<const Vec3> positions, std::span<const uint32_t> indices,
                     BvhBuildOptions options) {
  Builder builder({positions, indices}, options, indices.size() / 3);
  return builder.run();
}

}  // namespace orvel
