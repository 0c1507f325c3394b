#pragma once

#include <cstddef>
#include <vector>

namespace orvel {

// Asks the system to back a large buffer that has not been touched yet with huge pages, so that
// writing it first takes a few page faults instead of one per 4 KiB. Does nothing below 2 MiB or
// where the system has no such advice.
void advise_huge_pages(void* data, std::size_t bytes);

// Asks the system to back a large buffer that is about to be written whole with memory now, in
// one call, rather than one page fault per page as it is first written (each fault is a trap,
// and a costly one under virtualisation). Call it only for bytes that will all be written.
// Also advises huge pages. Does nothing below 256 KiB or where the system cannot do it.
void prepare_fresh_memory(void* data, std::size_t bytes);

// Room for `count` items without regrowth, for a count known to be filled (counted, or checked
// against the data): the fresh part is backed with memory in one call, on huge pages where the
// system can, instead of one page fault per 4 KiB as it is first written.
template <class T>
void reserve_fresh(std::vector<T>& v, std::size_t count) {
  if (v.capacity() >= count) return;
  v.reserve(count);
  prepare_fresh_memory(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

// The same for a count that is only an upper bound (or merely claimed by a file): the room is
// only advised for huge pages, so an unused part costs address space, not memory.
template <class T>
void reserve_claimed(std::vector<T>& v, std::size_t count) {
  if (v.capacity() >= count) return;
  v.reserve(count);
  advise_huge_pages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace orvel
