/*
 * Small helpers for the camera tests: a distance, a tolerant vector comparison that prints both
 * vectors on failure, and a check for usable camera values.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "mathlib/vec.h"

namespace orvel::testing {

inline float distance(Vec3 a, Vec3 b) { return std::sqrt((a - b).length_squared()); }

// Within 1e-4 relative to the larger magnitude (at least 1).
inline ::testing::AssertionResult near_vec(Vec3 a, Vec3 b, float tolerance = 1e-4f) {
  const float scale = std::fmax(1.0f, std::fmax(std::sqrt(a.length_squared()), std::sqrt(b.length_squared())));
  // A NaN in either vector makes this comparison false, so it is reported as a failure.
  if (distance(a, b) <= tolerance * scale) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                       << b.x << ", " << b.y << ", " << b.z << ")";
}

// Besides finite vectors this requires a projection parameter above zero, since a zero size or
// field of view shows nothing.
inline bool all_finite(const model::Camera& c) {
  for (float v : c.position) if (!std::isfinite(v)) return false;
  for (float v : c.forward) if (!std::isfinite(v)) return false;
  for (float v : c.up) if (!std::isfinite(v)) return false;
  return std::isfinite(c.projection.parameter()) && c.projection.parameter() > 0;
}

}  // namespace orvel::testing
