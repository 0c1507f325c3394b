#pragma once

// A set of source triangle indices of one surface, kept as one bit per triangle: membership
// is a bit test, iteration runs in index order, and clearing keeps the room for the next
// stroke. Inserting past the current length grows it. No lock of its own.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/data/bit_vec.h"

namespace orvel {

class TriangleSet {
 public:
  TriangleSet() = default;
  // Room for indices below `length` without growing.
  explicit TriangleSet(std::size_t length) : bits_(length) {}

  // True when t was not a member yet.
  bool insert(std::uint32_t t);
  bool contains(std::uint32_t t) const { return t < bits_.size() && bits_.get(t); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The indices below which members need no growth.
  std::size_t length() const { return bits_.size(); }
  // Grows the room to at least `length` indices; never shrinks.
  void reserve(std::size_t length);
  // Removes every member and keeps the room.
  void clear();

  // Calls visit(t) for each member in increasing order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    const auto words = bits_.words();
    for (std::size_t w = 0; w < words.size(); ++w) {
      for (std::uint32_t bits = words[w]; bits != 0; bits &= bits - 1) {
        visit(static_cast<std::uint32_t>(w * 32 + static_cast<std::size_t>(std::countr_zero(bits))));
      }
    }
  }
  std::vector<std::uint32_t> members() const;

  friend bool operator==(const TriangleSet& a, const TriangleSet& b) { return a.members() == b.members(); }

 private:
  BitVec bits_;
  std::size_t count_ = 0;
};

}  // namespace orvel
