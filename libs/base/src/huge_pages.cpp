/*
 * Gives the kernel paging advice about large buffers through madvise, where the build offers it.
 * Preparing fresh memory builds on the huge page advice and then asks for the pages themselves;
 * results are ignored, so a refusal costs only speed.
 */
#include "base/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace orvel {

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  constexpr std::uintptr_t kPage = 4096;
  if (bytes < kHuge) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // madvise needs a page-aligned start, so the range shrinks inward to whole pages: a start of
  // 0x1010 becomes 0x2000.
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kPage - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void prepare_fresh_memory(void* data, std::size_t bytes) {
  // This goes first because the advice must be in place when the pages are populated.
  advise_huge_pages(data, bytes);
#if defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kPage = 4096;
  if (bytes < (std::size_t{256} << 10)) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kPage - 1);
  // Older kernels refuse the advice (EINVAL): the pages then come one fault at a time as before.
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

}  // namespace orvel
