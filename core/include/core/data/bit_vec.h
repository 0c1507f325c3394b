#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvel {

// A fixed-length vector of bits in 32-bit words: bit i is bit (i & 31) of word i >> 5,
// counted from the least significant bit. Bits of the last word past the length are
// always zero. No lock of its own.
class BitVec {
 public:
  BitVec() = default;
  explicit BitVec(std::size_t length) : words_((length + 31) / 32, 0u), length_(length) {}

  std::size_t size() const { return length_; }
  std::span<const std::uint32_t> words() const { return words_; }

  // Requires i < size(); a larger index stops the program.
  void set(std::size_t i);
  void clear(std::size_t i);
  bool get(std::size_t i) const;
  // Sets every bit to the value.
  void fill(bool value);

  friend bool operator==(const BitVec&, const BitVec&) = default;

 private:
  std::vector<std::uint32_t> words_;
  std::size_t length_ = 0;
};

}  // namespace orvel
