/*
 * Expresses each query corner in the weights of the source triangle that triangle_map names, by
 * solving a two-by-two system of edge dot products. The output stays aligned with the query
 * indices, because a failed lookup still pushes its entries.
 */
#include "tpaint-accel/barycentric.h"

#include <cmath>

#include "base/huge_pages.h"

namespace orvel {

std::vector<Vec2> compute_barycentrics(std::span<const Vec3> query_positions,
                                       std::span<const std::uint32_t> query_indices,
                                       std::span<const std::uint32_t> triangle_map,
                                       std::span<const Vec3> source_positions,
                                       std::span<const std::uint32_t> source_indices) {
  // Leftover indices are ignored: 7 indices give 2 triangles and 6 results.
  const std::size_t tri_count = query_indices.size() / 3;
  // Every corner is written once, in order, (0, 0) where nothing is found: the array is backed
  // with memory in one call instead of cleared first.
  std::vector<Vec2> out;
  reserve_fresh(out, tri_count * 3);
  const auto skip = [&] {
    for (int k = 0; k < 3; ++k) out.push_back({0, 0});
  };
  for (std::size_t t = 0; t < tri_count; ++t) {
    if (t >= triangle_map.size()) {
      skip();
      continue;
    }
    // Widened to 64 bits so that 3 * s + 2 can't wrap: in 32 bits, 0x55555555 would give 1 and
    // pass the range check.
    const std::uint64_t s = triangle_map[t];
    if (3 * s + 2 >= source_indices.size()) {
      skip();
      continue;
    }
    const std::uint32_t ia = source_indices[3 * s], ib = source_indices[3 * s + 1],
                        ic = source_indices[3 * s + 2];
    if (ia >= source_positions.size() || ib >= source_positions.size() ||
        ic >= source_positions.size()) {
      skip();
      continue;
    }
    const Vec3 a = source_positions[ia];
    const Vec3 e1 = source_positions[ib] - a;
    const Vec3 e2 = source_positions[ic] - a;
    const float d00 = e1.dot(e1), d01 = e1.dot(e2), d11 = e2.dot(e2);
    const float den = d00 * d11 - d01 * d01;
    // Written as a negated comparison so that a NaN determinant is skipped too.
    if (!(std::fabs(den) >= 1.1920929e-7f)) {  // degenerate source triangle
      skip();
      continue;
    }
    const float inv = 1.0f / den;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t qi = query_indices[3 * t + k];
      // Only this corner gets (0, 0); the triangle's others keep their weights.
      if (qi >= query_positions.size()) {
        out.push_back({0, 0});
        continue;
      }
      const Vec3 v = query_positions[qi] - a;
      const float d20 = v.dot(e1), d21 = v.dot(e2);
      // Cramer's rule, with w1 and w2 the weights of the second and third corners. For edges
      // (1,0,0) and (0,1,0) and v = (0.5,0.25,0), w1 is 0.5 and w2 is 0.25, so (0.25, 0.5) is
      // stored.
      const float w1 = (d11 * d20 - d01 * d21) * inv;
      const float w2 = (d00 * d21 - d01 * d20) * inv;
      out.push_back({1.0f - w1 - w2, w1});
    }
  }
  return out;
}

}  // namespace orvel
