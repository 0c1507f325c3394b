#include "base/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel {
namespace {

// Reference values from CPython 3.11 (PYTHONHASHSEED=0 selects SipHash-1-3 under the
// zero key for bytes objects), taken modulo 2^64.
TEST(SipHash13, MatchesReferenceValues) {
  std::string all64;
  for (int i = 0; i < 64; ++i) all64.push_back(static_cast<char>(i));
  const struct {
    std::string input;
    std::uint64_t expected;
  } cases[] = {
      {"\xff", 3476900567878811119ULL},
      {"a", 4644417185603328019ULL},
      {"abcdefg", 7904145750247929094ULL},  // one byte short of a block
      {"abcdefgh", 4574395652268504554ULL},  // exactly one block
      {"abcdefghi\xff", 14477883060808780077ULL},
      {all64, 8493894268803903686ULL},
      {"root\xff", 4116007205616511345ULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(siphash13(c.input), c.expected) << c.input.size() << " bytes";
  }
}

TEST(SipHash13, IncrementalWritesMatchOneShot) {
  std::string text = "the quick brown fox jumps over the lazy dog";
  for (std::size_t split = 0; split <= text.size(); ++split) {
    SipHasher13 hasher;
    hasher.write(std::string_view(text).substr(0, split));
    hasher.write(std::string_view(text).substr(split));
    EXPECT_EQ(hasher.finish(), siphash13(text)) << split;
  }
}

}  // namespace
}  // namespace orvel
