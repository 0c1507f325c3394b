/*
 * Checks how durations are built from float seconds, milliseconds and nanoseconds, how their
 * arithmetic carries and stops at zero, and that negative or NaN seconds end the program.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Nanoseconds are rounded from the float's binary value, not from the decimal literal: 0.15f is
// about 0.15000000596, hence 150000006.
TEST(Duration, FromSecsF32KeepsTheFloatsExactValue) {
  const struct {
    float seconds;
    std::uint64_t secs;
    std::uint32_t nanos;
  } cases[] = {
      {0.6f, 0, 600000024},  // 0.60000002384185791015625 s
      {0.0f, 0, 0},
      {0.15f, 0, 150000006},
      {2.0f, 2, 0},
      {1.5f, 1, 500000000},
      {1e-10f, 0, 0},  // below half a nanosecond
      {16777216.0f, 16777216, 0},
  };
  for (const auto& c : cases) {
    const Duration d = Duration::from_secs_f32(c.seconds);
    EXPECT_EQ(d.secs, c.secs) << c.seconds;
    EXPECT_EQ(d.nanos, c.nanos) << c.seconds;
  }
}

TEST(Duration, SaturatingArithmetic) {
  const Duration a{1, 900'000'000};
  const Duration b{0, 200'000'000};
  // 1,100,000,000 ns carries into a whole second and leaves 100,000,000.
  EXPECT_EQ(a.saturating_add(b), (Duration{2, 100'000'000}));
  EXPECT_EQ(a.saturating_sub(b), (Duration{1, 700'000'000}));
  // 0.2 s minus 1.9 s would be negative, so the result stops at zero.
  EXPECT_EQ(b.saturating_sub(a), Duration{});
  EXPECT_EQ(Duration::from_millis(2500), (Duration{2, 500'000'000}));
  EXPECT_EQ(Duration::from_nanos(1'000'000'001).as_nanos_saturating(), 1'000'000'001u);
}

TEST(DurationDeathTest, RejectsNegativeAndNaN) {
  EXPECT_DEATH(Duration::from_secs_f32(-1.0f), "value is negative");
  EXPECT_DEATH(Duration::from_secs_f32(__builtin_nanf("")), "too big or NaN");
}

}  // namespace
}  // namespace orvel
