/*
 * Builds a triangle hierarchy breadth first: build takes a centroid and a box per triangle, then
 * handles the ranges of one level, making each a leaf or splitting it and queueing both halves for
 * the next level. midpoint and sah reorder the shared records inside their range and return the
 * size of the left half, with 0 meaning no split. Since the result is compared exactly, the order
 * of swaps, the tie rules and the order of float operations count as much as the geometry.
 */
#pragma once

// The hierarchy built literally as described, one level at a time on one thread, with a pass over
// the range for every box: slow, but the oracle that the fast build must match node for node.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "mathlib/bvh.h"

namespace orvel::reference {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kBins = 16;

inline float axis_of(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Starts inverted, so growing it by one point gives just that point. The running bound is the
// first argument of std::min and std::max, so a NaN coordinate loses the comparison and is
// ignored; swapping the arguments would let it in.
struct Box {
  Vec3 min{kInf, kInf, kInf};
  Vec3 max{-kInf, -kInf, -kInf};
  void grow(Vec3 p) { grow(Box{p, p}); }
  void grow(const Box& b) {
    min = {std::min(min.x, b.min.x), std::min(min.y, b.min.y), std::min(min.z, b.min.z)};
    max = {std::max(max.x, b.max.x), std::max(max.y, b.max.y), std::max(max.z, b.max.z)};
  }
  float area() const {
    Vec3 d = max - min;
    return 2.0f * (d.x * d.y + d.y * d.z + d.z * d.x);
  }
};

// The negated test sends NaN to bin 0, and the upper limit comes before the cast, which is
// undefined for values outside the int range. With cmin 0 and scale 8, the value 0.5 falls in bin
// 4, while 2.0 gives 16 and is held at 15.
inline int bin_index(float value, float cmin, float scale) {
  float f = scale * (value - cmin);
  if (!(f > 0.0f)) return 0;
  if (f >= static_cast<float>(kBins - 1)) return kBins - 1;
  return static_cast<int>(f);
}

inline BvhArrays build(std::span<const Vec3> positions, std::span<const uint32_t> indices,
                       BvhBuildOptions options = {}) {
  struct Record {
    Vec3 centroid;
    uint32_t triangle;
  };
  struct Range {
    uint32_t start, end, node;
  };
  const size_t triangles = indices.size() / 3;
  std::vector<Record> records(triangles);
  std::vector<Box> boxes(triangles);
  for (size_t t = 0; t < triangles; ++t) {
    Vec3 p[3];
    for (int k = 0; k < 3; ++k) p[k] = positions[indices[3 * t + k]];
    records[t] = {{(p[0].x + p[1].x + p[2].x) / 3.0f, (p[0].y + p[1].y + p[2].y) / 3.0f,
                   (p[0].z + p[1].z + p[2].z) / 3.0f},
                  static_cast<uint32_t>(t)};
    for (int k = 0; k < 3; ++k) boxes[t].grow(p[k]);
  }
  BvhArrays out;
  if (triangles == 0) return out;
  out.leaf_entries.assign(triangles, 0);
  const BvhNode spare{Box{}.min, Box{}.max, 0, 0};
  auto range_box = [&](Range r) {
    Box b;
    for (uint32_t i = r.start; i < r.end; ++i) b.grow(boxes[records[i].triangle]);
    return b;
  };
  auto centroid_bounds = [&](Range r) {
    Box b;
    for (uint32_t i = r.start; i < r.end; ++i) b.grow(records[i].centroid);
    return b;
  };
  // Not stable: a record swapped in from the back is tested next. Keys 5, 1, 2 split at "below 3"
  // become 2, 1, 5, and the result is 2.
  auto partition = [&](Range r, auto left) {
    Record* rec = records.data() + r.start;
    uint32_t i = 0, j = r.end - r.start;
    while (i < j) {
      if (left(rec[i]))
        ++i;
      else
        std::swap(rec[i], rec[--j]);
    }
    return i;
  };
  auto midpoint = [&](Range r) -> uint32_t {
    const uint32_t n = r.end - r.start;
    if (n < 2) return 0;
    const Box b = centroid_bounds(r);
    const Vec3 e = b.max - b.min;
    const int axis = (e.x >= e.y && e.x >= e.z) ? 0 : (e.y >= e.z ? 1 : 2);
    if (!(axis_of(e, axis) > 0.0f)) return 0;
    const float mid = (axis_of(b.min, axis) + axis_of(b.max, axis)) * 0.5f;
    const uint32_t m = partition(r, [&](const Record& c) { return axis_of(c.centroid, axis) < mid; });
    // If everything lands on the right, the records have still been reordered, and that order
    // shows in leaf_entries.
    return (m == 0 || m == n) ? 0 : m;
  };
  auto sah = [&](Range r, float area) -> uint32_t {
    const uint32_t n = r.end - r.start;
    const Box b = centroid_bounds(r);
    const Vec3 e = b.max - b.min;
    float best = kInf;
    int best_axis = -1, best_bin = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const float extent = axis_of(e, axis);
      if (!(extent > 0.0f)) continue;
      const float cmin = axis_of(b.min, axis), scale = kBins / extent;
      std::array<uint32_t, kBins> count{};
      std::array<Box, kBins> bin_box{};
      for (uint32_t i = r.start; i < r.end; ++i) {
        const int k = bin_index(axis_of(records[i].centroid, axis), cmin, scale);
        ++count[k];
        bin_box[k].grow(boxes[records[i].triangle]);
      }
      // Going downwards with the strict comparison below, equal costs keep the higher bin and the
      // earlier axis. An infinite or NaN cost never wins.
      for (int k = kBins - 2; k >= 0; --k) {
        Box left, right;
        uint32_t nl = 0, nr = 0;
        for (int j = 0; j <= k; ++j) nl += count[j], left.grow(bin_box[j]);
        for (int j = k + 1; j < kBins; ++j) nr += count[j], right.grow(bin_box[j]);
        // An empty side has infinite area, and infinity times a count of 0 would make the cost
        // NaN.
        if (nl == 0 || nr == 0) continue;
        const float cost = right.area() * float(nr) + left.area() * float(nl);
        if (cost < best) best = cost, best_axis = axis, best_bin = k;
      }
    }
    if (best_axis < 0) return n > 4 * options.max_leaf_size ? midpoint(r) : 0;
    // With leaf size 8, n = 12 and area 2, a leaf costs 24: best 23 gives 25 and stays a leaf,
    // best 20 gives 22 and splits. Above 16 triangles a split that was found is taken whatever it
    // costs.
    if (n <= 2 * options.max_leaf_size && area + best >= area * float(n)) return 0;
    const int axis = best_axis;
    const float cmin = axis_of(b.min, axis), scale = kBins / axis_of(e, axis);
    uint32_t m = partition(r, [&](const Record& c) {
      return bin_index(axis_of(c.centroid, axis), cmin, scale) <= best_bin;
    });
    if (m == 0 || m == n) {
      m = n / 2;
      Record* rec = records.data() + r.start;
      std::nth_element(rec, rec + m, rec + n, [axis](const Record& x, const Record& y) {
        // NaN is ordered as infinity, because nth_element needs a strict weak ordering and NaN
        // would break it.
        auto key = [](float v) { return std::isnan(v) ? kInf : v; };
        return key(axis_of(x.centroid, axis)) < key(axis_of(y.centroid, axis));
      });
    }
    return m;
  };

  out.nodes.push_back(spare);
  std::vector<Range> level{{0, uint32_t(triangles), 0}}, next;
  while (!level.empty()) {
    next.clear();
    for (Range r : level) {
      const uint32_t n = r.end - r.start;
      const Box box = range_box(r);
      uint32_t child = 0, m = 0;
      if (n > options.max_leaf_size) {
        // Both slots are taken before the split is tried, so a range that turns out to be a leaf
        // leaves them spare and still shifts the numbers of later nodes.
        child = uint32_t(out.nodes.size());
        out.nodes.push_back(spare);
        out.nodes.push_back(spare);
        m = options.midpoint_only ? midpoint(r) : sah(r, box.area());
      }
      if (m == 0) {
        // An entry is the position of the triangle's first index, not the triangle number.
        for (uint32_t i = r.start; i < r.end; ++i) out.leaf_entries[i] = 3 * records[i].triangle;
        out.nodes[r.node] = {box.min, box.max, r.start, n};
      } else {
        out.nodes[r.node] = {box.min, box.max, child, 0};
        next.push_back({r.start, r.start + m, child});
        next.push_back({r.start + m, r.end, child + 1});
      }
    }
    level.swap(next);
  }
  return out;
}

}  // namespace orvel::reference
