#pragma once

namespace orvel {

struct DVec2 {
  double x = 0, y = 0;
  bool operator==(const DVec2&) const = default;
};

// Sign (-1, 0, +1) of the exact value of (a.x - c.x)(b.y - c.y) - (a.y - c.y)(b.x - c.x):
// +1 when a, b, c turn counter-clockwise. Exact for finite coordinates whose magnitudes stay
// between 2^-142 and 2^201 (or are zero); a floating-point filter answers the easy cases.
int orient2d(DVec2 a, DVec2 b, DVec2 c);

// Sign of the exact in-circle determinant: +1 when d lies inside the circle through the
// counter-clockwise triangle a, b, c, 0 on it, -1 outside. Same coordinate range as orient2d.
int incircle(DVec2 a, DVec2 b, DVec2 c, DVec2 d);

}  // namespace orvel
