/*
 * Converts float seconds to seconds and nanoseconds with integer arithmetic, and adds, subtracts
 * and flattens such spans with results clamped at the limits. Both float conversions first stop on
 * values that cannot fit, then split the bits into mantissa and exponent and share one 128-bit
 * path that rounds once. The arithmetic relies on nanos staying below one second in both operands.
 */
#include "base/duration.h"

#include <bit>
#include <cmath>
#include <limits>

#include "base/fatal.h"

namespace orvel {
namespace {

// Rounds value / 2^shift to nearest, ties to even, for 128-bit value.
unsigned __int128 shift_round(unsigned __int128 value, int shift) {
  if (shift <= 0) return value << -shift;
  // The scaled value is below 2^83 (a 53-bit mantissa times 10^9), so such a shift leaves less
  // than one half, which rounds to 0.
  if (shift >= 127) return 0;
  unsigned __int128 quotient = value >> shift;
  unsigned __int128 remainder = value - (quotient << shift);
  unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  // On an exact half only an odd quotient goes up: 5 / 2 gives 2, 7 / 2 gives 4.
  if (remainder > half || (remainder == half && (quotient & 1))) ++quotient;
  return quotient;
}

// Converts mantissa * 2^exponent seconds (below 2^64 s) to nanoseconds exactly, then rounds.
Duration from_binary(std::uint64_t mantissa, int exponent) {
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * Duration::kNanosPerSec;
  // 0.5f arrives as 2^23 with exponent -24, so 2^23 * 10^9 shifted right by 24 gives 500000000 ns.
  const unsigned __int128 ns = shift_round(scaled, -exponent);
  return {static_cast<std::uint64_t>(ns / Duration::kNanosPerSec),
          static_cast<std::uint32_t>(ns % Duration::kNanosPerSec)};
}

void check_finite_non_negative(double seconds) {
  if (std::isnan(seconds) || std::isinf(seconds)) {
    fatal("cannot convert float seconds to Duration: value is either too big or NaN");
  }
  if (seconds < 0) fatal("cannot convert float seconds to Duration: value is negative");
  if (seconds >= 18446744073709551616.0) {
    fatal("cannot convert float seconds to Duration: value is either too big or NaN");
  }
}

}  // namespace

Duration Duration::from_secs_f32(float seconds) {
  check_finite_non_negative(seconds);
  if (seconds == 0) return {};
  const auto bits = std::bit_cast<std::uint32_t>(seconds);
  const int biased = static_cast<int>((bits >> 23) & 0xff);
  std::uint64_t mantissa = bits & 0x7fffff;
  int exponent;
  if (biased == 0) {
    exponent = -149;
  } else {
    mantissa |= 0x800000;
    // The bias 127 plus 23 fraction bits, since the mantissa is taken as an integer.
    exponent = biased - 150;
  }
  return from_binary(mantissa, exponent);
}

Duration Duration::from_secs_f64(double seconds) {
  check_finite_non_negative(seconds);
  if (seconds == 0) return {};
  const auto bits = std::bit_cast<std::uint64_t>(seconds);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & 0xfffffffffffffULL;
  int exponent;
  if (biased == 0) {
    exponent = -1074;
  } else {
    mantissa |= 1ULL << 52;
    exponent = biased - 1075;
  }
  return from_binary(mantissa, exponent);
}

std::uint64_t Duration::as_nanos_saturating() const {
  unsigned __int128 ns = static_cast<unsigned __int128>(secs) * kNanosPerSec + nanos;
  if (ns > std::numeric_limits<std::uint64_t>::max()) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ns);
}

Duration Duration::saturating_add(Duration other) const {
  std::uint64_t s;
  if (__builtin_add_overflow(secs, other.secs, &s)) return {std::numeric_limits<std::uint64_t>::max(), kNanosPerSec - 1};
  // Two values below 10^9 sum to less than 2^32, so this cannot wrap.
  std::uint32_t n = nanos + other.nanos;
  if (n >= kNanosPerSec) {
    n -= kNanosPerSec;
    if (__builtin_add_overflow(s, 1u, &s)) return {std::numeric_limits<std::uint64_t>::max(), kNanosPerSec - 1};
  }
  return {s, n};
}

Duration Duration::saturating_sub(Duration other) const {
  if (*this <= other) return {};
  std::uint64_t s = secs - other.secs;
  std::uint32_t n;
  if (nanos >= other.nanos) {
    n = nanos - other.nanos;
  } else {
    // Borrow one second: 3.2 s - 1.5 s gives 1 s and 700000000 ns. As *this is larger but has
    // fewer nanos, s is at least 1 here.
    --s;
    n = nanos + kNanosPerSec - other.nanos;
  }
  return {s, n};
}

}  // namespace orvel
