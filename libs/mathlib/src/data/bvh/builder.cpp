#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "data/bvh/geom.h"
#include "mathlib/bvh.h"

namespace orvel {

namespace {

using bvh_detail::axis_of;
using bvh_detail::Box;
using bvh_detail::kInf;
using bvh_detail::TriangleSource;

constexpr int kBins = 16;
// Primitive preparation goes to the pool above 2 x 16384 triangles' worth of indices.
constexpr size_t kParallelPrepareChunk = 16384;

struct CentroidRecord {
  Vec3 centroid;
  uint32_t triangle;
};

struct Range {
  uint32_t start, end, node;
};

struct Task {
  Range range;
  uint32_t first_child;  // valid when split
  bool split;
};

struct TaskResult {
  BvhNode node;
  uint32_t split_at = 0;  // 0: the task ended as a leaf
};

BvhNode empty_node() { return BvhNode{Box{}.min, Box{}.max, 0, 0}; }

// Truncation toward zero clamped to 0..15; NaN counts as 0 (saturating conversion).
int bin_index(float value, float cmin, float scale) {
  float f = scale * (value - cmin);
  if (!(f > 0.0f)) return 0;
  if (f >= static_cast<float>(kBins - 1)) return kBins - 1;
  return static_cast<int>(f);
}

// Large ranges gather their boxes and bins over fixed chunks on the pool. Box unions and counts
// do not depend on the order they are merged in, and the chunks are fixed by the range alone, so
// the result is the same for any thread count.
constexpr uint32_t kChunk = 16384;

template <class T, class Gather, class Merge>
T gather_chunks(uint32_t start, uint32_t end, Gather gather, Merge merge) {
  const uint32_t n = end - start;
  if (n <= 4 * kChunk) return gather(start, end);
  const uint32_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<T> partial(chunks);
  tbb::parallel_for(uint32_t{0}, chunks, [&](uint32_t c) {
    const uint32_t s = start + c * kChunk;
    partial[c] = gather(s, std::min(end, s + kChunk));
  });
  T total = std::move(partial[0]);
  for (uint32_t c = 1; c < chunks; ++c) merge(total, partial[c]);
  return total;
}

// Orders centroid coordinates with NaN after everything, so selection stays well defined.
float sort_key(float v) { return std::isnan(v) ? kInf : v; }

class Builder {
 public:
  Builder(TriangleSource source, BvhBuildOptions options, size_t triangles)
      : source_(source), options_(options), records_(triangles), boxes_(triangles) {}

  BvhArrays run() {
    BvhArrays out;
    const size_t triangles = records_.size();
    prepare();
    if (triangles == 0) return out;
    out.leaf_entries.assign(triangles, 0);
    leaf_entries_ = out.leaf_entries.data();

    Box root;
    for (const Box& b : boxes_) root.grow(b);
    out.nodes.push_back(BvhNode{root.min, root.max, 0, 0});

    std::vector<Range> level{{0, static_cast<uint32_t>(triangles), 0}};
    std::vector<Task> tasks;
    std::vector<TaskResult> results;
    while (!level.empty()) {
      tasks.clear();
      for (const Range& r : level) {
        if (r.end - r.start > options_.max_leaf_size) {
          uint32_t child = static_cast<uint32_t>(out.nodes.size());
          out.nodes.push_back(empty_node());
          out.nodes.push_back(empty_node());
          tasks.push_back({r, child, true});
        } else {
          tasks.push_back({r, 0, false});
        }
      }
      results.assign(tasks.size(), TaskResult{});
      tbb::parallel_for(tbb::blocked_range<size_t>(0, tasks.size(), 1),
                        [&](const tbb::blocked_range<size_t>& block) {
                          for (size_t i = block.begin(); i != block.end(); ++i)
                            results[i] = run_task(tasks[i]);
                        });
      level.clear();
      for (size_t i = 0; i < tasks.size(); ++i) {
        const Task& task = tasks[i];
        out.nodes[task.range.node] = results[i].node;
        if (results[i].split_at != 0) {
          uint32_t mid = task.range.start + results[i].split_at;
          level.push_back({task.range.start, mid, task.first_child});
          level.push_back({mid, task.range.end, task.first_child + 1});
        }
      }
    }
    return out;
  }

 private:
  void prepare_triangle(size_t t) {
    Vec3 p0 = source_.vertex(3 * t), p1 = source_.vertex(3 * t + 1), p2 = source_.vertex(3 * t + 2);
    records_[t] = {
        {(p0.x + p1.x + p2.x) / 3.0f, (p0.y + p1.y + p2.y) / 3.0f, (p0.z + p1.z + p2.z) / 3.0f},
        static_cast<uint32_t>(t)};
    Box box;
    box.grow(p0);
    box.grow(p1);
    box.grow(p2);
    boxes_[t] = box;
  }

  void prepare() {
    const size_t triangles = records_.size();
    if (triangles * 3 / kParallelPrepareChunk > 2) {
      tbb::parallel_for(tbb::blocked_range<size_t>(0, triangles),
                        [&](const tbb::blocked_range<size_t>& block) {
                          for (size_t t = block.begin(); t != block.end(); ++t) prepare_triangle(t);
                        });
    } else {
      for (size_t t = 0; t < triangles; ++t) prepare_triangle(t);
    }
  }

  Box range_box(Range r) const {
    return gather_chunks<Box>(
        r.start, r.end,
        [&](uint32_t s, uint32_t e) {
          Box box;
          for (uint32_t i = s; i < e; ++i) box.grow(boxes_[records_[i].triangle]);
          return box;
        },
        [](Box& a, const Box& b) { a.grow(b); });
  }

  Box centroid_bounds(Range r) const {
    return gather_chunks<Box>(
        r.start, r.end,
        [&](uint32_t s, uint32_t e) {
          Box box;
          for (uint32_t i = s; i < e; ++i) box.grow(records_[i].centroid);
          return box;
        },
        [](Box& a, const Box& b) { a.grow(b); });
  }

  TaskResult leaf(Range r, const Box& box) {
    for (uint32_t i = r.start; i < r.end; ++i) leaf_entries_[i] = 3 * records_[i].triangle;
    return {BvhNode{box.min, box.max, r.start, r.end - r.start}, 0};
  }

  TaskResult inner(const Box& box, uint32_t first_child, uint32_t split_at) {
    return {BvhNode{box.min, box.max, first_child, 0}, split_at};
  }

  TaskResult run_task(const Task& task) {
    const Range r = task.range;
    const Box box = range_box(r);
    if (!task.split) return leaf(r, box);
    uint32_t m = options_.midpoint_only ? midpoint_split(r) : sah_split(r, box);
    if (m == 0) return leaf(r, box);
    return inner(box, task.first_child, m);
  }

  // In-place partition: records for which `left` holds keep the front. Returns the count there.
  template <class Left>
  uint32_t partition(Range r, Left left) {
    CentroidRecord* rec = records_.data() + r.start;
    uint32_t i = 0, j = r.end - r.start;
    while (i < j) {
      if (left(rec[i])) {
        ++i;
      } else {
        std::swap(rec[i], rec[j - 1]);
        --j;
      }
    }
    return i;
  }

  // Returns the split position within the range, or 0 when the range stays a leaf.
  uint32_t midpoint_split(Range r) {
    const uint32_t n = r.end - r.start;
    if (n < 2) return 0;
    const Box bounds = centroid_bounds(r);
    const Vec3 e = bounds.max - bounds.min;
    int axis = (e.x >= e.y && e.x >= e.z) ? 0 : (e.y >= e.z ? 1 : 2);
    const float extent = axis_of(e, axis);
    if (!(extent > 0.0f)) return 0;
    const float mid = (axis_of(bounds.min, axis) + axis_of(bounds.max, axis)) * 0.5f;
    uint32_t m =
        partition(r, [&](const CentroidRecord& c) { return axis_of(c.centroid, axis) < mid; });
    return (m == 0 || m == n) ? 0 : m;
  }

  uint32_t sah_split(Range r, const Box& box) {
    const uint32_t n = r.end - r.start;
    const float area = box.area();
    const Box bounds = centroid_bounds(r);
    const Vec3 e = bounds.max - bounds.min;

    float best = kInf;
    int best_axis = -1, best_bin = 0;
    struct Bin {
      uint32_t count = 0;
      Box box;
    };
    for (int axis = 0; axis < 3; ++axis) {
      const float extent = axis_of(e, axis);
      if (!(extent > 0.0f)) continue;
      const float cmin = axis_of(bounds.min, axis);
      const float scale = static_cast<float>(kBins) / extent;
      using Bins = std::array<Bin, kBins>;
      const Bins bins = gather_chunks<Bins>(
          r.start, r.end,
          [&](uint32_t s, uint32_t e) {
            Bins part{};
            for (uint32_t i = s; i < e; ++i) {
              Bin& bin = part[bin_index(axis_of(records_[i].centroid, axis), cmin, scale)];
              ++bin.count;
              bin.box.grow(boxes_[records_[i].triangle]);
            }
            return part;
          },
          [](Bins& a, const Bins& b) {
            for (int k = 0; k < kBins; ++k) {
              a[k].count += b[k].count;
              a[k].box.grow(b[k].box);
            }
          });
      std::array<uint32_t, kBins - 1> left_count{};
      std::array<float, kBins - 1> left_area{};
      Box acc;
      uint32_t count = 0;
      for (int k = 0; k < kBins - 1; ++k) {
        count += bins[k].count;
        acc.grow(bins[k].box);
        left_count[k] = count;
        left_area[k] = count == 0 ? 0.0f : acc.area();
      }
      Box right;
      uint32_t right_count = 0;
      for (int k = kBins - 2; k >= 0; --k) {
        right_count += bins[k + 1].count;
        right.grow(bins[k + 1].box);
        if (right_count == 0 || left_count[k] == 0) continue;
        float cost = right.area() * static_cast<float>(right_count) +
                     left_area[k] * static_cast<float>(left_count[k]);
        if (cost < best) {
          best = cost;
          best_axis = axis;
          best_bin = k;
        }
      }
    }

    if (best_axis < 0) return n > 4 * options_.max_leaf_size ? midpoint_split(r) : 0;
    if (n <= 2 * options_.max_leaf_size && area + best >= area * static_cast<float>(n)) return 0;

    const int axis = best_axis;
    const float cmin = axis_of(bounds.min, axis);
    const float scale = static_cast<float>(kBins) / axis_of(e, axis);
    uint32_t m = partition(r, [&](const CentroidRecord& c) {
      return bin_index(axis_of(c.centroid, axis), cmin, scale) <= best_bin;
    });
    if (m == 0 || m == n) {
      m = n / 2;
      CentroidRecord* rec = records_.data() + r.start;
      std::nth_element(
          rec, rec + m, rec + n, [axis](const CentroidRecord& a, const CentroidRecord& b) {
            return sort_key(axis_of(a.centroid, axis)) < sort_key(axis_of(b.centroid, axis));
          });
    }
    return m;
  }

  TriangleSource source_;
  BvhBuildOptions options_;
  std::vector<CentroidRecord> records_;
  std::vector<Box> boxes_;
  uint32_t* leaf_entries_ = nullptr;
};

}  // namespace

BvhArrays Bvh::build(std::span<const Vec3> positions, std::span<const uint32_t> indices,
                     BvhBuildOptions options) {
  Builder builder({positions, indices}, options, indices.size() / 3);
  return builder.run();
}

}  // namespace orvel
