#pragma once

#include <cstddef>
#include <vector>

#include "base/huge_pages.h"

namespace orvel {

// Room for `count` items without regrowth, for a count known to be filled (counted, or checked
// against the data): the fresh part is backed with memory in one call, on huge pages where the
// system can, instead of one page fault per 4 KiB as it is first written.
template <class T>
void reserve_fresh(std::vector<T>& v, std::size_t count) {
  if (v.capacity() >= count) return;
  v.reserve(count);
  prepare_fresh_memory(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

// The same for a count the file merely claims: the room is only advised for huge pages, so a
// false claim costs address space, not memory.
template <class T>
void reserve_claimed(std::vector<T>& v, std::size_t count) {
  if (v.capacity() >= count) return;
  v.reserve(count);
  advise_huge_pages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace orvel
