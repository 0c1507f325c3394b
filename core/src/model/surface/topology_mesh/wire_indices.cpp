#include <algorithm>
#include <memory>

#include "base/huge_pages.h"
#include "core/model/surface_runtime.h"

namespace orvel::model {

std::vector<std::uint32_t> compute_wire_indices(std::span<const std::uint32_t> indices) {
  const std::size_t tri_count = indices.size() / 3;
  static constexpr int kPairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  std::uint64_t vertex_count = 0;
  for (std::size_t c = 0; c < tri_count * 3; ++c)
    vertex_count = std::max<std::uint64_t>(vertex_count, std::uint64_t{indices[c]} + 1);
  // Indices far past the corners (vertices nothing uses) would make the slices' table large: then
  // every edge goes to the hash table.
  const bool sliced = vertex_count <= tri_count * 3 + 1024;

  // The edges seen so far, each under its smaller vertex: a vertex's edges share one slice of
  // `seen` (room for every use of it as the smaller end), searched in the order they came. The
  // output order is the scan order. A vertex that is the smaller end of many edges keeps them in
  // a hash table instead, so no slice is searched for long.
  constexpr std::uint32_t kMaxSlice = 32;
  std::vector<std::uint32_t> start(sliced ? vertex_count + 1 : 1, 0);
  std::size_t hashed = 0;
  for (std::size_t t = 0; t < tri_count && sliced; ++t)
    for (const auto& [i, j] : kPairs) {
      const std::uint32_t a = indices[3 * t + i], b = indices[3 * t + j];
      if (a != b) ++start[std::min(a, b) + 1];
    }
  if (!sliced) hashed = tri_count * 3;
  for (std::size_t v = 0; v + 1 < start.size(); ++v) {
    if (start[v + 1] > kMaxSlice) {
      hashed += start[v + 1];
      start[v + 1] = 0;
    }
    start[v + 1] += start[v];
  }
  std::vector<std::uint32_t> filled(start.begin(), start.end() - 1);  // the end of each slice's edges
  // Only the filled part of a slice is read, so it is not cleared first.
  const std::unique_ptr<std::uint32_t[]> seen(new std::uint32_t[start.back()]);
  advise_huge_pages(seen.get(), start.back() * sizeof(std::uint32_t));

  // Flat open-addressing table for the edges of the busy vertices; a key has two different
  // vertices, so it is never all ones: that marks a free slot.
  constexpr std::uint64_t kFree = ~std::uint64_t{0};
  int bits = 6;
  while ((std::size_t{1} << bits) < hashed * 2) ++bits;
  std::vector<std::uint64_t> table(hashed > 0 ? std::size_t{1} << bits : 0, kFree);
  const auto insert_hashed = [&](std::uint64_t key) {
    const std::size_t mask = table.size() - 1;
    for (std::size_t slot = (key * 0x9E3779B97F4A7C15ull) >> (64 - bits);; slot = (slot + 1) & mask) {
      if (table[slot] == key) return false;
      if (table[slot] == kFree) {
        table[slot] = key;
        return true;
      }
    }
  };
  const auto insert = [&](std::uint32_t lo, std::uint32_t hi) {
    if (!sliced || start[lo] == start[lo + 1]) return insert_hashed((std::uint64_t{lo} << 32) | hi);
    const std::uint32_t first = start[lo];
    std::uint32_t& last = filled[lo];
    for (std::uint32_t k = first; k < last; ++k)
      if (seen[k] == hi) return false;
    seen[last++] = hi;
    return true;
  };

  std::vector<std::uint32_t> out;
  reserve_claimed(out, tri_count * 6);  // every edge new at most: grows without copies
  for (std::size_t t = 0; t < tri_count; ++t) {
    for (const auto& [i, j] : kPairs) {
      const std::uint32_t a = indices[3 * t + i], b = indices[3 * t + j];
      if (a == b) continue;
      if (insert(std::min(a, b), std::max(a, b))) {
        out.push_back(static_cast<std::uint32_t>(3 * t + i));
        out.push_back(static_cast<std::uint32_t>(3 * t + j));
      }
    }
  }
  return out;
}

std::vector<std::uint32_t> compute_uv_wire_indices(std::size_t triangle_count) {
  std::vector<std::uint32_t> out;
  reserve_fresh(out, triangle_count * 6);  // filled whole
  for (std::size_t t = 0; t < triangle_count; ++t) {
    const auto c = static_cast<std::uint32_t>(3 * t);
    for (const std::uint32_t i : {c, c + 1, c + 1, c + 2, c + 2, c}) out.push_back(i);
  }
  return out;
}

}  // namespace orvel::model
