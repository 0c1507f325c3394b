#pragma once

#include <cstddef>
#include <vector>

#include "base/huge_pages.h"

namespace orvel {

// Room for `count` items without regrowth; the fresh part of a large buffer is backed by huge
// pages, so filling it first takes a few page faults instead of one per 4 KiB.
template <class T>
void reserve_fresh(std::vector<T>& v, std::size_t count) {
  if (v.capacity() >= count) return;
  v.reserve(count);
  advise_huge_pages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace orvel
