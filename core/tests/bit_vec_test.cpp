/*
 * Checks a bit vector stored in 32-bit words: filling, addressing and the bounds check. The tests
 * compare whole words, because reading bit by bit cannot show stray bits past the length.
 */
#include "core/data/bit_vec.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel {
namespace {

std::vector<std::uint32_t> words_of(const BitVec& v) { return {v.words().begin(), v.words().end()}; }

TEST(BitVec, FillKeepsTheBitsPastTheLengthZero) {
  struct Case {
    std::size_t length;
    std::vector<std::uint32_t> after_fill_true;
  };
  const Case cases[] = {
      {0, {}},
      {1, {0x1}},
      {31, {0x7FFF'FFFF}},
      {32, {0xFFFF'FFFF}},
      {33, {0xFFFF'FFFF, 0x1}},
      {64, {0xFFFF'FFFF, 0xFFFF'FFFF}},
  };
  for (const auto& c : cases) {
    BitVec v(c.length);
    v.fill(true);
    EXPECT_EQ(words_of(v), c.after_fill_true) << "length " << c.length;
    // Filling with false must clear the words without changing their number.
    v.fill(false);
    EXPECT_EQ(words_of(v), std::vector<std::uint32_t>(c.after_fill_true.size(), 0u))
        << "length " << c.length;
  }
}

TEST(BitVec, SetAndGetAddressWordAndBitFromTheLeastSignificant) {
  BitVec v(40);
  v.set(37);
  // Bit 37 is bit 37 - 32 = 5 of the second word.
  EXPECT_EQ(words_of(v), (std::vector<std::uint32_t>{0, 1u << 5}));
  for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(v.get(i), i == 37) << i;
  v.set(0);
  v.set(31);
  EXPECT_EQ(v.words()[0], 0x8000'0001u);
}

TEST(BitVecDeathTest, IndexAtTheLengthStops) {
  BitVec v(40);
  // 40 bits occupy two words, so bit 40 lies within the storage; the check must compare with the
  // length, not the word count.
  EXPECT_DEATH(v.set(40), "BitVec index out of range");
  EXPECT_DEATH((void)v.get(40), "BitVec index out of range");
}

}  // namespace
}  // namespace orvel
