#include <algorithm>

#include "base/huge_pages.h"
#include "core/model/surface_runtime.h"

namespace orvel::model {

std::vector<std::uint32_t> compute_wire_indices(std::span<const std::uint32_t> indices) {
  const std::size_t tri_count = indices.size() / 3;
  // The edges seen so far in a flat open-addressing table (lookups only; the output order is the
  // scan order). A key has its smaller vertex on top and two different vertices, so it is never
  // all ones: that marks a free slot. The table starts at twice the edges of a closed mesh (one
  // and a half per triangle) and doubles when half full.
  constexpr std::uint64_t kFree = ~std::uint64_t{0};
  int bits = 6;
  while ((std::size_t{1} << bits) < tri_count * 3) ++bits;
  std::vector<std::uint64_t> seen;
  std::size_t used = 0;
  const auto place = [&](std::uint64_t key) -> std::uint64_t& {
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    std::size_t slot = (key * 0x9E3779B97F4A7C15ull) >> (64 - bits);
    while (seen[slot] != key && seen[slot] != kFree) slot = (slot + 1) & mask;
    return seen[slot];
  };
  const auto grow = [&] {
    std::vector<std::uint64_t> old = std::move(seen);
    ++bits;
    seen = {};
    reserve_fresh(seen, std::size_t{1} << bits);
    seen.assign(std::size_t{1} << bits, kFree);
    for (const std::uint64_t key : old)
      if (key != kFree) place(key) = key;
  };
  reserve_fresh(seen, std::size_t{1} << bits);
  seen.assign(std::size_t{1} << bits, kFree);
  const auto insert = [&](std::uint64_t key) {
    std::uint64_t& slot = place(key);
    if (slot == key) return false;
    slot = key;
    if (++used * 2 > seen.size()) grow();
    return true;
  };
  std::vector<std::uint32_t> out;
  reserve_claimed(out, tri_count * 6);  // every edge new at most: grows without copies
  static constexpr int kPairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (std::size_t t = 0; t < tri_count; ++t) {
    for (const auto& [i, j] : kPairs) {
      const std::uint32_t a = indices[3 * t + i], b = indices[3 * t + j];
      if (a == b) continue;
      const std::uint64_t key = (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
      if (insert(key)) {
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
