#pragma once

#include <compare>
#include <cstdint>

namespace orvel {

// A span of time as whole seconds and nanoseconds (below one second).
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  static constexpr std::uint32_t kNanosPerSec = 1'000'000'000;

  static constexpr Duration from_nanos(std::uint64_t ns) {
    return {ns / kNanosPerSec, static_cast<std::uint32_t>(ns % kNanosPerSec)};
  }
  static constexpr Duration from_millis(std::uint64_t ms) {
    return {ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000u};
  }
  // Exact conversion of the float's value, rounded to the nearest nanosecond (ties to
  // even): 0.6f gives 600000024 ns. Negative, NaN or too large values stop the program.
  static Duration from_secs_f32(float seconds);
  static Duration from_secs_f64(double seconds);

  double as_secs_f64() const { return static_cast<double>(secs) + nanos * 1e-9; }
  float as_secs_f32() const { return static_cast<float>(secs) + static_cast<float>(nanos) * 1e-9f; }
  // Saturates at 2^64 - 1 ns.
  std::uint64_t as_nanos_saturating() const;

  // Saturating arithmetic: no overflow below zero or past the largest duration.
  Duration saturating_add(Duration other) const;
  Duration saturating_sub(Duration other) const;

  friend constexpr auto operator<=>(const Duration&, const Duration&) = default;
};

}  // namespace orvel
