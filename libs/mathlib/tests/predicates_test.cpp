#include "mathlib/predicates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel {
namespace {

TEST(Orient2d, SignsIncludingNearDegenerateCases) {
  EXPECT_EQ(orient2d({0, 0}, {1, 0}, {0, 1}), 1);
  EXPECT_EQ(orient2d({0, 0}, {0, 1}, {1, 0}), -1);
  EXPECT_EQ(orient2d({0, 0}, {1, 1}, {2, 2}), 0);
  // Points on a line that floating point gets wrong: y = x through 0.1-steps.
  const double e = std::ldexp(1.0, -52);
  EXPECT_EQ(orient2d({0.5, 0.5}, {12, 12}, {24, 24}), 0);
  EXPECT_EQ(orient2d({0.5 + e, 0.5}, {12, 12}, {24, 24}), -1);
  EXPECT_EQ(orient2d({0.5, 0.5 + e}, {12, 12}, {24, 24}), 1);
  // Extremes of the supported range.
  const double big = std::ldexp(1.0, 200), tiny = std::ldexp(1.0, -141);
  EXPECT_EQ(orient2d({big, big}, {-big, big}, {0, -big}), 1);
  EXPECT_EQ(orient2d({tiny, 0}, {0, tiny}, {-tiny, 2 * tiny}), 0);
  EXPECT_EQ(orient2d({tiny, 0}, {0, tiny}, {-tiny, 2 * tiny + std::ldexp(tiny, -40)}), -1);
}

TEST(Orient2d, AgreesWithExactIntegerArithmeticOnRandomNearCollinearTriples) {
  uint64_t state = 7;
  auto next = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int64_t>(state >> 40) - (1 << 23);  // |value| < 2^23
  };
  for (int i = 0; i < 20000; ++i) {
    // Integers scaled by a power of two stay exact; a tiny nudge makes most triples near collinear.
    int64_t ax = next(), ay = next(), bx = next(), by = next();
    int64_t cx = ax + (bx - ax) * 2 + (i % 3 - 1), cy = ay + (by - ay) * 2;
    __int128 exact = (__int128)(ax - cx) * (by - cy) - (__int128)(ay - cy) * (bx - cx);
    int expected = (exact > 0) - (exact < 0);
    const double s = std::ldexp(1.0, -30);
    EXPECT_EQ(orient2d({ax * s, ay * s}, {bx * s, by * s}, {cx * s, cy * s}), expected);
  }
}

TEST(Incircle, InsideOnAndOutside) {
  EXPECT_EQ(incircle({0, 0}, {1, 0}, {0, 1}, {0.5, 0.5}), 1);
  EXPECT_EQ(incircle({0, 0}, {1, 0}, {0, 1}, {1, 1}), 0);
  EXPECT_EQ(incircle({0, 0}, {1, 0}, {0, 1}, {2, 2}), -1);
  const double e = std::ldexp(1.0, -50);
  EXPECT_EQ(incircle({0, 0}, {1, 0}, {0, 1}, {1 - e, 1}), 1);
  EXPECT_EQ(incircle({0, 0}, {1, 0}, {0, 1}, {1 + e, 1}), -1);
  // Rectangle corners are exactly cocircular whatever doubles they are.
  EXPECT_EQ(incircle({0.1, 0.1}, {0.3, 0.1}, {0.3, 0.7}, {0.1, 0.7}), 0);
}

}  // namespace
}  // namespace orvel
