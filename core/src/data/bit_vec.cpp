/*
 * Packs flags 32 to a word, bit i at position i % 32 of word i / 32; an index past the length is
 * fatal.
 */
#include "core/data/bit_vec.h"

#include <algorithm>

#include "base/fatal.h"

namespace orvel {

void BitVec::set(std::size_t i) {
  if (i >= length_) fatal("BitVec index out of range");
  words_[i >> 5] |= std::uint32_t{1} << (i & 31);
}

void BitVec::clear(std::size_t i) {
  if (i >= length_) fatal("BitVec index out of range");
  words_[i >> 5] &= ~(std::uint32_t{1} << (i & 31));
}

bool BitVec::get(std::size_t i) const {
  if (i >= length_) fatal("BitVec index out of range");
  return (words_[i >> 5] >> (i & 31)) & 1u;
}

void BitVec::fill(bool value) {
  if (length_ == 0) return;
  std::ranges::fill(words_, value ? ~std::uint32_t{0} : 0u);
  // Filling with ones leaves the bits past the length 0: length 40 gives r = 8 and a last word of
  // 0xff.
  if (const auto r = length_ % 32; value && r != 0) {
    words_.back() &= (std::uint32_t{1} << r) - 1;
  }
}

}  // namespace orvel
