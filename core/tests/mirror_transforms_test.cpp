/*
 * Checks the list of matrices that a SymmetryConfig produces from its enabled axes and its local
 * frame. The identity comes first and the other entries are the combinations of the enabled flips,
 * so n axes give 2^n matrices. The remaining tests move the frame's origin and feed it unusable
 * scales.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/model/surface.h"
#include "mathlib/mat4_ops.h"

namespace orvel::model {
namespace {

Mat4 diag(float x, float y, float z) {
  Mat4 m = Mat4::identity();
  m.m[0] = x;
  m.m[5] = y;
  m.m[10] = z;
  return m;
}

void expect_matrix(const Mat4& got, const Mat4& want) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], 1e-6f) << i;
}

TEST(MirrorTransforms, OrderAndDeterminantSigns) {
  struct Case {
    std::array<bool, 3> axis;
    std::vector<Mat4> want;
  };
  // Enabled axes take the bits of the list index in x, y, z order, skipping disabled ones. With x
  // and z on, index 2 flips z; with all three on it flips y, and index 3 (binary 011) flips x and
  // y.
  const Case cases[] = {
      {{false, false, false}, {Mat4::identity()}},
      {{true, false, false}, {Mat4::identity(), diag(-1, 1, 1)}},
      {{false, false, true}, {Mat4::identity(), diag(1, 1, -1)}},  // bit 0 is z
      {{true, false, true},
       {Mat4::identity(), diag(-1, 1, 1), diag(1, 1, -1), diag(-1, 1, -1)}},
      {{true, true, true},
       {Mat4::identity(), diag(-1, 1, 1), diag(1, -1, 1), diag(-1, -1, 1), diag(1, 1, -1),
        diag(-1, 1, -1), diag(1, -1, -1), diag(-1, -1, -1)}},
  };
  for (const Case& c : cases) {
    SymmetryConfig config;
    config.axis = c.axis;
    const std::vector<Mat4> got = config.mirror_transforms();
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      expect_matrix(got[i], c.want[i]);
      // one flip per set bit: odd counts mirror (determinant -1)
      const float sign = (__builtin_popcount(unsigned(i)) % 2) ? -1.0f : 1.0f;
      EXPECT_NEAR(mat4_determinant(got[i]), sign, 1e-6f) << i;
    }
  }
}

TEST(MirrorTransforms, TranslatedFrameMirrorsAboutItsOrigin) {
  SymmetryConfig config;
  config.local_space[12] = 2.0f;  // translation (2, 0, 0)
  const std::vector<Mat4> got = config.mirror_transforms();
  // The axes are left at their defaults, which mirror x alone.
  ASSERT_EQ(got.size(), 2u);
  // Mirroring about x = 2 takes 3 to 2 - (3 - 2) = 1; about the world origin it would give -3.
  const Vec3 p = got[1].transform_point({3, 0, 0});
  EXPECT_NEAR(p.x, 1.0f, 1e-6f);
  EXPECT_NEAR(p.y, 0.0f, 1e-6f);
  EXPECT_NEAR(p.z, 0.0f, 1e-6f);
}

TEST(MirrorTransforms, SingularOrBrokenFrameGivesTheIdentityOnly) {
  const float nan = std::nanf("");
  for (float scale : {0.0f, nan, INFINITY}) {
    SymmetryConfig config;
    // Two axes would normally give four matrices, so a single one shows the fallback.
    config.axis = {true, true, false};
    config.local_space[5] = scale;
    const std::vector<Mat4> got = config.mirror_transforms();
    ASSERT_EQ(got.size(), 1u) << scale;
    EXPECT_TRUE(got[0].is_identity());
  }
}

}  // namespace
}  // namespace orvel::model
