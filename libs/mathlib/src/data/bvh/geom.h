/*
 * Small building blocks for working with bounding volumes: boxes that grow around points or other
 * boxes, bounds-checked reading of triangle corners, and a stack of pending node numbers. Growing
 * relies on an empty box being inverted. The stack keeps its contents in one of two stores and
 * moves from the first to the second once, without going back.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "mathlib/bvh.h"

namespace orvel::bvh_detail {

inline constexpr float kInf = std::numeric_limits<float>::infinity();

inline Vec3 min3(Vec3 a, Vec3 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
inline Vec3 max3(Vec3 a, Vec3 b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}
inline float axis_of(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

struct Box {
  // Inverted infinities let the first grow take over its point unchanged: growing by (1, 2, 3)
  // sets both corners to it. area() of a box that was never grown is infinite, not zero.
  Vec3 min{kInf, kInf, kInf};
  Vec3 max{-kInf, -kInf, -kInf};

  void grow(const Box& o) {
    min = min3(min, o.min);
    max = max3(max, o.max);
  }
  void grow(Vec3 p) {
    min = min3(min, p);
    max = max3(max, p);
  }
  float area() const {
    Vec3 d = max - min;
    return 2.0f * (d.x * d.y + d.y * d.z + d.z * d.x);
  }
};

// Reads positions through the index list; a broken index reads as the origin.
struct TriangleSource {
  std::span<const Vec3> positions;
  std::span<const uint32_t> indices;

  Vec3 vertex(size_t corner) const {
    if (corner >= indices.size()) return {};
    uint32_t v = indices[corner];
    return v < positions.size() ? positions[v] : Vec3{};
  }
};

// Up to 64 node indices inline, then heap storage that doubles.
class NodeStack {
 public:
  bool empty() const { return size_ == 0; }
  void push(uint32_t node) {
    if (!on_heap_) {
      if (size_ < inline_.size()) {
        inline_[size_++] = node;
        return;
      }
      heap_.reserve(inline_.size() * 2);
      heap_.assign(inline_.begin(), inline_.end());
      on_heap_ = true;
    }
    heap_.push_back(node);
    // size_ must keep counting in heap mode too, because empty() looks at nothing else.
    ++size_;
  }
  uint32_t pop() {
    // The stack must not be empty here: size_ is unsigned and would wrap.
    --size_;
    if (!on_heap_) return inline_[size_];
    uint32_t node = heap_.back();
    heap_.pop_back();
    return node;
  }

 private:
  std::array<uint32_t, 64> inline_{};
  std::vector<uint32_t> heap_;
  size_t size_ = 0;
  bool on_heap_ = false;
};

}  // namespace orvel::bvh_detail
