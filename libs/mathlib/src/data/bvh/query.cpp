/*
 * Answers sphere and nearest-hit ray queries against triangles grouped in a flat node array. Both
 * queries share one stack-driven walk and differ in the box test that prunes nodes and in what
 * they do with a leaf entry. An entry is the position of a triangle's first corner in the index
 * list, so entry 6 reads corners 6, 7 and 8 and is reported as triangle 2. The ray query tightens
 * its box test with each better hit, while the sphere query's limit stays fixed.
 */
#include <cmath>

#include "data/bvh/geom.h"
#include "mathlib/bvh.h"

namespace orvel {

namespace {

using bvh_detail::kInf;
using bvh_detail::NodeStack;
using bvh_detail::TriangleSource;

float component(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

float box_distance_squared(const BvhNode& node, Vec3 p) {
  // A point inside the box clamps to itself and gives 0. For a box from 0 to 1 on each axis, p =
  // (3, 0.5, 1) clamps to (1, 0.5, 1) and gives 4. std::clamp needs min <= max on each axis.
  Vec3 q{std::clamp(p.x, node.min.x, node.max.x), std::clamp(p.y, node.min.y, node.max.y),
         std::clamp(p.z, node.min.z, node.max.z)};
  return (q - p).length_squared();
}

bool is_leaf(const BvhNode& node) { return node.count != 0; }

// Depth first from the root through the nodes `enter` accepts, handing every leaf entry of
// an accepted leaf to `visit`. Indices past the arrays are skipped.
template <class Enter, class Visit>
void traverse(std::span<const BvhNode> nodes, std::span<const uint32_t> leaf_entries, Enter enter, Visit visit) {
  if (nodes.empty()) return;
  NodeStack stack;
  stack.push(0);
  while (!stack.empty()) {
    const uint32_t index = stack.pop();
    if (index >= nodes.size()) continue;
    const BvhNode& node = nodes[index];
    if (!enter(node)) continue;
    if (!is_leaf(node)) {
      // The two children sit side by side, so one offset names both; the second is pushed last and
      // therefore walked first.
      stack.push(node.offset);
      stack.push(node.offset + 1);
      continue;
    }
    for (size_t i = node.offset; i < size_t{node.offset} + node.count && i < leaf_entries.size(); ++i)
      visit(leaf_entries[i]);
  }
}

}  // namespace

namespace bvh {

// Finds the part of the triangle nearest to p from six dot products, testing corners and edges
// before the interior. For a = (0, 0, 0), b = (4, 0, 0), c = (0, 4, 0) and p = (1, -2, 0), d1 is
// 4, d3 is -12 and vc is -128, so edge ab is chosen with parameter 4 / 16 and the result is (1, 0,
// 0).
Vec3 closest_point_on_triangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
  const Vec3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Vec3 bp = p - b;
  const float d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    const float den = d1 - d3;
    return a + ab * (den != 0 ? d1 / den : 0.0f);
  }
  const Vec3 cp = p - c;
  const float d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    const float den = d2 - d6;
    return a + ac * (den != 0 ? d2 / den : 0.0f);
  }
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    const float den = (d4 - d3) + (d5 - d6);
    return b + (c - b) * (den != 0 ? (d4 - d3) / den : 0.0f);
  }
  // This sum equals the squared length of ab x ac and so scales with the fourth power of the size:
  // tiny triangles can underflow to 0 and huge ones overflow. Both cases go to the edge search
  // below instead of dividing.
  const float sum = va + vb + vc;
  if (sum > 0 && std::isfinite(sum)) {
    const float v = vb / sum, w = vc / sum;
    return a + ab * v + ac * w;
  }
  // A flat (zero-area) triangle: the nearest point of its three edges.
  auto on_segment = [&](Vec3 s, Vec3 e) {
    const Vec3 d = e - s;
    const float len = d.length_squared();
    float t = len > 0 ? (p - s).dot(d) / len : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return s + d * t;
  };
  Vec3 best = on_segment(a, b);
  for (Vec3 q : {on_segment(b, c), on_segment(c, a)})
    if ((q - p).length_squared() < (best - p).length_squared()) best = q;
  return best;
}

WatertightRay::WatertightRay(Vec3 o, Vec3 d) : origin(o), direction(d) {
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  // kz becomes the axis with the largest direction component, so the shears below stay within -1
  // to 1. The direction must not be zero, or they become NaN.
  if (ax > ay && ax > az)
    kz = 0;
  else if (ay <= az)
    kz = 2;
  else
    kz = 1;
  kx = (kz + 1) % 3;
  ky = (kx + 1) % 3;
  // Swapping the other two axes when the ray runs backwards along kz preserves the winding of the
  // projected triangle.
  if (component(d, kz) < 0) std::swap(kx, ky);
  sx = component(d, kx) / component(d, kz);
  sy = component(d, ky) / component(d, kz);
  sz = 1.0f / component(d, kz);
}

// Shears the triangle so that the ray runs along kz, then tests the origin against the three
// projected edges. Mixed signs mean a miss; either winding counts as a hit, and a zero is accepted
// so that a ray through a shared edge does not slip between neighbours. The result is in multiples
// of the direction's length and may be negative, which the caller has to filter.
std::optional<float> WatertightRay::intersect(Vec3 a, Vec3 b, Vec3 c) const {
  const Vec3 A = a - origin, B = b - origin, C = c - origin;
  const float az = component(A, kz), bz = component(B, kz), cz = component(C, kz);
  const float Ax = component(A, kx) - sx * az, Ay = component(A, ky) - sy * az;
  const float Bx = component(B, kx) - sx * bz, By = component(B, ky) - sy * bz;
  const float Cx = component(C, kx) - sx * cz, Cy = component(C, ky) - sy * cz;
  const float U = Cx * By - Cy * Bx;
  const float V = Ax * Cy - Ay * Cx;
  const float W = Bx * Ay - By * Ax;
  if ((U < 0 || V < 0 || W < 0) && (U > 0 || V > 0 || W > 0)) return std::nullopt;
  const float det = U + V + W;
  // Zero means the triangle has no projected area, for instance when it is seen edge-on.
  if (det == 0) return std::nullopt;
  return (U * az + V * bz + W * cz) * sz / det;
}

}  // namespace bvh

std::vector<uint32_t> Bvh::query_sphere(std::span<const BvhNode> nodes,
                                        std::span<const uint32_t> leaf_entries,
                                        std::span<const Vec3> positions,
                                        std::span<const uint32_t> indices, Vec3 centre,
                                        float radius) {
  std::vector<uint32_t> found;
  const TriangleSource source{positions, indices};
  const float r2 = radius * radius;
  traverse(
      nodes, leaf_entries, [&](const BvhNode& node) { return box_distance_squared(node, centre) <= r2; },
      [&](uint32_t e) {
        // Widening before the addition keeps an entry near the 32-bit limit from wrapping round to
        // a valid low corner.
        const Vec3 q = bvh::closest_point_on_triangle(centre, source.vertex(e), source.vertex(size_t{e} + 1),
                                                      source.vertex(size_t{e} + 2));
        if ((q - centre).length_squared() <= r2) found.push_back(e / 3);
      });
  return found;
}

std::optional<BvhRayHit> Bvh::raycast_nearest(std::span<const BvhNode> nodes,
                                              std::span<const uint32_t> leaf_entries,
                                              std::span<const Vec3> positions,
                                              std::span<const uint32_t> indices, Vec3 origin,
                                              Vec3 direction) {
  const TriangleSource source{positions, indices};
  const bvh::WatertightRay ray(origin, direction);
  const Vec3 inv{1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z};

  float best = kInf;
  std::optional<BvhRayHit> hit;
  const auto crosses = [&](const BvhNode& node) {
    float entry = -kInf, exit = kInf;
    for (int axis = 0; axis < 3; ++axis) {
      const float o = component(origin, axis), id = component(inv, axis);
      // With origin 0, direction 2 and a slab from 4 to 6, the bounds are 2 and 3. A negative
      // direction reverses them, hence the fmin and fmax below.
      const float t0 = (component(node.min, axis) - o) * id;
      const float t1 = (component(node.max, axis) - o) * id;
      // NaN means 0 x inf: a ray parallel to this axis' planes starting on one of them, so the
      // slab holds the whole ray. Ignoring only the NaN bound would cull the box.
      if (std::isnan(t0) || std::isnan(t1)) continue;
      entry = std::fmax(entry, std::fmin(t0, t1));
      exit = std::fmin(exit, std::fmax(t0, t1));
    }
    // Skips boxes that start no nearer than the best hit and boxes wholly behind the origin.
    return entry < best && exit >= std::fmax(entry, 0.0f);
  };
  traverse(nodes, leaf_entries, crosses, [&](uint32_t e) {
    const std::optional<float> t =
        ray.intersect(source.vertex(e), source.vertex(size_t{e} + 1), source.vertex(size_t{e} + 2));
    if (t && *t > 0 && *t < best) {
      best = *t;
      hit = BvhRayHit{origin + direction * best, e / 3};
    }
  });
  return hit;
}

}  // namespace orvel
