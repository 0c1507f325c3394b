#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mathlib/vec.h"

namespace orvel {

// One node of a bounding-volume hierarchy. An inner node (count 0) has its children at offset
// and offset + 1; a leaf owns the leaf entries offset .. offset + count. Spare slots carry an
// empty box (min +inf, max -inf, offset 0, count 0) and no inner node points to them.
struct BvhNode {
  Vec3 min;
  Vec3 max;
  uint32_t offset = 0;
  uint32_t count = 0;
  bool operator==(const BvhNode&) const = default;
};
static_assert(sizeof(BvhNode) == 32);

struct BvhBuildOptions {
  uint32_t max_leaf_size = 8;
  bool midpoint_only = false;
};

// The two arrays of a built hierarchy: nodes (node 0 is the root; none for no triangles) and one
// leaf entry per triangle, 3 x its triangle number. Callers share them as they like; the
// hierarchy never changes after the build.
struct BvhArrays {
  std::vector<BvhNode> nodes;
  std::vector<uint32_t> leaf_entries;
};

struct BvhRayHit {
  Vec3 point;         // origin + t * direction
  uint32_t triangle;  // triangle number
};

// Axis-aligned hierarchy over the triangles of an indexed triangle list (triangle t uses indices
// 3t, 3t+1, 3t+2). The hierarchy does not own positions or indices: queries take the same arrays
// the build saw. An index outside `positions` reads as the origin, so neither the build nor a
// query reads out of bounds on a broken list.
struct Bvh {
  // Binned surface-area build (16 bins) on the TBB thread pool; nodes are numbered as a build one
  // level at a time numbers them. The result is identical for any number of threads. A trailing
  // partial triangle of `indices` is ignored.
  static BvhArrays build(std::span<const Vec3> positions, std::span<const uint32_t> indices,
                         BvhBuildOptions options = {});

  // Triangle numbers of every triangle whose closest point to `centre` lies within `radius`
  // (distance squared <= radius squared), in traversal order, each once. Thread-safe (read only).
  static std::vector<uint32_t> query_sphere(std::span<const BvhNode> nodes,
                                            std::span<const uint32_t> leaf_entries,
                                            std::span<const Vec3> positions,
                                            std::span<const uint32_t> indices, Vec3 centre,
                                            float radius);

  // Nearest hit in front of the origin (0 < t) by the watertight ray/triangle test; both windings
  // count. `direction` need not be normalised. Thread-safe (read only).
  static std::optional<BvhRayHit> raycast_nearest(std::span<const BvhNode> nodes,
                                                  std::span<const uint32_t> leaf_entries,
                                                  std::span<const Vec3> positions,
                                                  std::span<const uint32_t> indices, Vec3 origin,
                                                  Vec3 direction);
};

namespace bvh {

// The single-triangle tests the queries use, for callers that test triangles themselves.
// Closest point of triangle (a, b, c) to p.
Vec3 closest_point_on_triangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c);

// Precomputed per-ray constants of the watertight test.
struct WatertightRay {
  Vec3 origin;
  Vec3 direction;
  int kx = 0, ky = 1, kz = 2;
  float sx = 0, sy = 0, sz = 0;
  explicit WatertightRay(Vec3 origin, Vec3 direction);
  // Distance t along the ray to triangle (a, b, c) in units of `direction`, or nullopt on a
  // miss. t may be zero or negative; callers decide which t they accept.
  std::optional<float> intersect(Vec3 a, Vec3 b, Vec3 c) const;
};

}  // namespace bvh

}  // namespace orvel
