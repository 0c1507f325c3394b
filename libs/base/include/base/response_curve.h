#pragma once
// A cubic response over [0, 1]: the value at 0 (`start`) and at 1 (`end`) and two control
// handles. Only the handles' heights shape the value; their horizontal places are where an
// editor shows them. The same type is a tool setting and the value a curve editor edits.
namespace orvel {

struct ResponseCurve {
  float x1 = 1.0f / 3.0f;
  float y1 = 1.0f / 3.0f;
  float x2 = 2.0f / 3.0f;
  float y2 = 2.0f / 3.0f;
  float start = 0.0f;
  float end = 1.0f;

  // (1 − t)³ start + 3t(1 − t)² y1 + 3t²(1 − t) y2 + t³ end.
  constexpr float operator()(float t) const {
    const float s = 1.0f - t;
    return s * s * s * start + 3.0f * t * s * s * y1 + 3.0f * t * t * s * y2 + t * t * t * end;
  }

  friend constexpr bool operator==(const ResponseCurve&, const ResponseCurve&) = default;
};

}  // namespace orvel
