#pragma once

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// reserve_fresh and reserve_claimed live beside the memory advice they use.
#include "base/huge_pages.h"

namespace orvel {

// prepare_fresh_memory with a large buffer backed by the task pool's threads at once, a part
// each: backing fresh memory is mostly the system clearing it, which one thread does slowly. A
// buffer of one part is backed on this thread (starting the pool's threads would cost more).
inline void prepare_fresh_memory_on_pool(void* data, std::size_t bytes) {
  constexpr std::size_t kPart = std::size_t{4} << 20;  // whole huge pages
  if (bytes <= kPart) {
    prepare_fresh_memory(data, bytes);
    return;
  }
  auto* const begin = static_cast<std::uint8_t*>(data);
  advise_huge_pages(begin, bytes);
  tbb::parallel_for(std::size_t{0}, (bytes + kPart - 1) / kPart, [&](std::size_t i) {
    prepare_fresh_memory(begin + i * kPart, std::min(kPart, bytes - i * kPart));
  });
}

// The length to map for `bytes` of their own: whole huge pages, which the system places on a
// huge-page boundary, so that all of it can be backed by huge pages. An unaligned mapping takes
// small pages at either end, and each of those is a costly fault when first written.
inline std::size_t whole_huge_pages(std::size_t bytes) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  return bytes > SIZE_MAX - kHuge ? bytes : (bytes + kHuge - 1) / kHuge * kHuge;
}

// reserve_fresh with the fresh part backed as prepare_fresh_memory_on_pool does.
template <class T, class Allocator>
void reserve_fresh_on_pool(std::vector<T, Allocator>& v, std::size_t count) {
  if (v.capacity() >= count) return;
  v.reserve(count);
  prepare_fresh_memory_on_pool(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace orvel
