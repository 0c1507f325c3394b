/*
 * Makes an owned malloc copy of the given bytes with optional spare capacity, stopping the program
 * when memory runs out.
 */
#include <cstdlib>
#include <cstring>

#include "array-codec/pod_array.h"
#include "base/fatal.h"

namespace orvel {

ByteBuffer ByteBuffer::copy_of(std::span<const std::byte> bytes, std::size_t capacity) {
  // A capacity that is too small is raised: 8 bytes with capacity 4 get 8.
  if (capacity < bytes.size()) capacity = bytes.size();
  ByteBuffer b;
  if (capacity == 0) return b;
  void* p = std::malloc(capacity);
  if (p == nullptr) fatal("out of memory while reading bytes");
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  b.data_.reset(static_cast<std::byte*>(p));
  b.length_ = bytes.size();
  b.capacity_ = capacity;
  return b;
}

}  // namespace orvel
