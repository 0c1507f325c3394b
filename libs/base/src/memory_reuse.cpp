#include "base/memory_reuse.h"

#include "base/huge_pages.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvel {

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
  // No block is mapped on its own (their threshold is capped at 32 MiB), and the top of the heap
  // is not trimmed, so a freed block's pages serve the next allocation as they are.
  (void)::mallopt(M_MMAP_MAX, 0);
  (void)::mallopt(M_TRIM_THRESHOLD, 0x7fffffff);
#endif
}

void back_heap_ahead(std::size_t bytes) {
  // Kept by the allocator once freed (see above): the next allocations are carved from it.
  void* block = std::malloc(bytes);
  if (block == nullptr) return;
  prepare_fresh_memory(block, bytes);
  std::free(block);
}

}  // namespace orvel
