#include <algorithm>
#include <unordered_set>

#include "core/model/surface_runtime.h"

namespace orvel::model {

std::vector<std::uint32_t> compute_wire_indices(std::span<const std::uint32_t> indices) {
  const std::size_t tri_count = indices.size() / 3;
  std::unordered_set<std::uint64_t> seen;  // lookups only; the output order is the scan order
  seen.reserve(tri_count * 3);
  std::vector<std::uint32_t> out;
  static constexpr int kPairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (std::size_t t = 0; t < tri_count; ++t) {
    for (const auto& [i, j] : kPairs) {
      const std::uint32_t a = indices[3 * t + i], b = indices[3 * t + j];
      if (a == b) continue;
      const std::uint64_t key = (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
      if (seen.insert(key).second) {
        out.push_back(static_cast<std::uint32_t>(3 * t + i));
        out.push_back(static_cast<std::uint32_t>(3 * t + j));
      }
    }
  }
  return out;
}

std::vector<std::uint32_t> compute_uv_wire_indices(std::size_t triangle_count) {
  std::vector<std::uint32_t> out;
  out.reserve(triangle_count * 6);
  for (std::size_t t = 0; t < triangle_count; ++t) {
    const auto c = static_cast<std::uint32_t>(3 * t);
    out.insert(out.end(), {c, c + 1, c + 1, c + 2, c + 2, c});
  }
  return out;
}

}  // namespace orvel::model
