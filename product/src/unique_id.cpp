#include "product/unique_id.h"

#include <atomic>

namespace orvel {

UniqueId UniqueId::next() {
  // Zero-initialised before any code runs, so concurrent first callers need no guard.
  static constinit std::atomic<std::uint64_t> counter{0};
  return UniqueId{counter.fetch_add(1, std::memory_order_relaxed)};
}

}  // namespace orvel
