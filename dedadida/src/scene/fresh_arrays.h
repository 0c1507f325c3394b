#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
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

// The values make(0), make(1), ... as a random-access range, made as they are read: handed to
// vector::insert, they are written in one counted loop after one capacity check.
template <class T, class Make>
class MadeValues {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = T;

  MadeValues(const Make* make, std::size_t i) : make_(make), i_(i) {}
  T operator*() const { return (*make_)(i_); }
  T operator[](difference_type k) const { return (*make_)(i_ + static_cast<std::size_t>(k)); }
  MadeValues& operator++() { return ++i_, *this; }
  MadeValues operator++(int) { return {make_, i_++}; }
  MadeValues& operator--() { return --i_, *this; }
  MadeValues operator--(int) { return {make_, i_--}; }
  MadeValues& operator+=(difference_type k) { return i_ += static_cast<std::size_t>(k), *this; }
  MadeValues& operator-=(difference_type k) { return i_ -= static_cast<std::size_t>(k), *this; }
  friend MadeValues operator+(MadeValues a, difference_type k) { return a += k; }
  friend MadeValues operator+(difference_type k, MadeValues a) { return a += k; }
  friend MadeValues operator-(MadeValues a, difference_type k) { return a -= k; }
  friend difference_type operator-(const MadeValues& a, const MadeValues& b) {
    return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
  }
  friend bool operator==(const MadeValues& a, const MadeValues& b) { return a.i_ == b.i_; }
  friend auto operator<=>(const MadeValues& a, const MadeValues& b) { return a.i_ <=> b.i_; }

 private:
  const Make* make_;
  std::size_t i_;
};

// Appends make(0) ... make(count - 1) to `v` in room reserved once and never cleared first
// (make(i) must not read `v`). A large run on the default allocator is made by the task pool's
// threads, a part each, in the room past the end; one insert then takes it in, its copy being
// onto the same bytes, which the C library's memmove skips.
template <class T, class Allocator, class Make>
void append_made(std::vector<T, Allocator>& v, std::size_t count, const Make& make) {
  static_assert(std::is_trivially_copyable_v<T>);
  constexpr std::size_t kPart = std::size_t{4} << 20;
  reserve_fresh_on_pool(v, v.size() + count);
  if constexpr (std::is_same_v<Allocator, std::allocator<T>>) {
    if (count * sizeof(T) > kPart) {
      T* const room = v.data() + v.size();
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kPart / 4 / sizeof(T)), [&](const auto& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) ::new (static_cast<void*>(room + i)) T(make(i));
      });
      v.insert(v.end(), room, room + count);
      return;
    }
  }
  v.insert(v.end(), MadeValues<T, Make>(&make, 0), MadeValues<T, Make>(&make, count));
}

}  // namespace orvel
