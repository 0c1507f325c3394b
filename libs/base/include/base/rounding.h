#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace orvel {

// Rounds to the nearest integer value, halves away from zero (2.5 -> 3, -2.5 -> -3).
inline double round_half_away(double x) { return std::round(x); }
inline float round_half_away(float x) { return std::round(x); }

// Converts a float to an integer type the way a saturating cast does: the fraction is
// dropped (toward zero), values beyond the range clamp to its ends, NaN gives 0.
template <std::integral I, std::floating_point F>
constexpr I saturate_cast(F x) {
  if (x != x) return 0;
  if (x <= static_cast<F>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  // The largest value of a wide type is not representable; compare against 2^bits instead.
  constexpr F upper = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * static_cast<F>(2);
  if (x >= upper) return std::numeric_limits<I>::max();
  return static_cast<I>(x);
}

// Narrows a signed integer into I, values beyond I's range clamped to its ends.
template <std::integral I, std::signed_integral W>
constexpr I saturate_cast(W x) {
  if (x <= static_cast<W>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (x >= static_cast<W>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(x);
}

// Rounds half away from zero, then saturates into I.
template <std::integral I, std::floating_point F>
I round_to(F x) {
  return saturate_cast<I>(std::round(x));
}

}  // namespace orvel
