#pragma once
// Segment geometry and the decomposition of affine matrices.

#include <optional>
#include <utility>

#include "mathlib/vec.h"

namespace orvel {

struct Segment2 {
  Vec2 a, b;
  bool operator==(const Segment2&) const = default;
};

// Liang-Barsky clipping of the segment (x0, y0)-(x1, y1) to the rectangle at (x, y) of the given
// size. Nothing when no part of it lies inside.
std::optional<Segment2> clip_segment_to_rect(float x0, float y0, float x1, float y1, float x,
                                             float y, float width, float height);

// The closest point on segment p1-q1 and the closest point on segment p2-q2.
std::pair<Vec3, Vec3> closest_points_between_segments(Vec3 p1, Vec3 q1, Vec3 p2, Vec3 q2);

struct AffineParts {
  Vec3 scale;
  Vec4 rotation;  // unit quaternion x, y, z, w
  Vec3 translation;
};

// Scale (x negative when the determinant is), rotation and translation of an affine matrix
// without shear.
AffineParts decompose_affine_matrix(const Mat4& m);

}  // namespace orvel
