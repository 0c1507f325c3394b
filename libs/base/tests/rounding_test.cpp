/*
 * Checks rounding with halves away from zero, and number casts that truncate toward zero, clamp to
 * the target's range and turn NaN into 0.
 */
#include "base/rounding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace orvel {
namespace {

TEST(Rounding, HalvesGoAwayFromZero) {
  EXPECT_EQ(round_half_away(2.5), 3.0);
  EXPECT_EQ(round_half_away(-2.5), -3.0);
  // This is the largest float below one half; adding 0.5 in float arithmetic would round up to 1
  // and give the wrong answer.
  EXPECT_EQ(round_half_away(0.49999997f), 0.0f);
  EXPECT_EQ(round_to<std::int32_t>(10.5), 11);
  EXPECT_EQ(round_to<std::int32_t>(-10.5), -11);
}

TEST(Rounding, SaturatingCastClampsAndTruncates) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(saturate_cast<std::int16_t>(40000.0), 32767);
  EXPECT_EQ(saturate_cast<std::int16_t>(-40000.0), -32768);
  EXPECT_EQ(saturate_cast<std::int16_t>(-1.9), -1);
  EXPECT_EQ(saturate_cast<std::int32_t>(std::nan("")), 0);
  EXPECT_EQ(saturate_cast<std::int32_t>(inf), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturate_cast<std::int32_t>(2147483647.9), 2147483647);
  EXPECT_EQ(saturate_cast<std::uint8_t>(-3.0f), 0);
  EXPECT_EQ(saturate_cast<std::uint8_t>(255.9f), 255);
  EXPECT_EQ(saturate_cast<std::uint64_t>(1e30f), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturate_cast<std::int64_t>(-inf), std::numeric_limits<std::int64_t>::min());
  // Rounding gives 32768, one past the range, so the clamp has to act on the rounded value.
  EXPECT_EQ(round_to<std::int16_t>(32767.5), 32767);
  // From a wider integer.
  EXPECT_EQ(saturate_cast<std::int32_t>(std::int64_t{1} << 40), std::numeric_limits<std::int32_t>::max());
  // Plain narrowing would keep the low 32 bits, which are all zero here, instead of clamping.
  EXPECT_EQ(saturate_cast<std::int32_t>(-(std::int64_t{1} << 40)), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturate_cast<std::int32_t>(std::int64_t{-7}), -7);
  EXPECT_EQ(saturate_cast<std::uint8_t>(std::int64_t{-1}), 0);
  EXPECT_EQ(saturate_cast<std::uint8_t>(std::int32_t{300}), 255);
}

}  // namespace
}  // namespace orvel
