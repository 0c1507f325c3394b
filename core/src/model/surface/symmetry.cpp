#include <cmath>

#include "core/model/surface.h"
#include "mathlib/mat4_ops.h"

namespace orvel::model {

std::vector<Mat4> SymmetryConfig::mirror_transforms() const {
  std::vector<Mat4> out{Mat4::identity()};
  int enabled[3];
  int k = 0;
  for (int a = 0; a < 3; ++a)
    if (axis[a]) enabled[k++] = a;
  if (k == 0) return out;

  const Mat4 frame{local_space};
  const float det = mat4_determinant(frame);
  // A flat or broken frame would fill every mirror with NaN, which the tools and the GPU
  // cannot use.
  if (det == 0.0f || !std::isfinite(det)) return out;
  const Mat4 inverse = mat4_inverse(frame);
  if (!inverse.is_finite()) return out;

  out.reserve(std::size_t{1} << k);
  for (unsigned i = 1; i < (1u << k); ++i) {
    Mat4 scale = Mat4::identity();
    for (int j = 0; j < k; ++j)
      if (i & (1u << j)) scale.m[enabled[j] * 5] = -1.0f;
    out.push_back(mat4_mul(frame, mat4_mul(scale, inverse)));
  }
  return out;
}

}  // namespace orvel::model
