#include <gtest/gtest.h>

#include "color/color_models.h"

namespace orvel::color {
namespace {

void expect_rgb(const Rgb& got, const Rgb& want, float tolerance) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
}

TEST(ColorModels, HsvPrimariesAndGreys) {
  struct Case {
    float h, s, v;
    Rgb rgb;
  };
  const Case cases[] = {
      {0.0f, 1, 1, {1, 0, 0}},       {1.0f / 3, 1, 1, {0, 1, 0}}, {2.0f / 3, 1, 1, {0, 0, 1}},
      {1.0f / 6, 1, 1, {1, 1, 0}},   {0.5f, 0, 0.5f, {0.5f, 0.5f, 0.5f}},
      {1.25f, 1, 0.5f, {0.25f, 0.5f, 0}},  // hue wraps
  };
  for (const Case& c : cases) expect_rgb(hsv_to_rgb(c.h, c.s, c.v), c.rgb, 1e-6f);
}

TEST(ColorModels, OkhslEndsAndHues) {
  expect_rgb(okhsl_to_rgb(0.3f, 1, 0), {0, 0, 0}, 0);
  expect_rgb(okhsl_to_rgb(0.3f, 1, 1), {1, 1, 1}, 0);
  // No saturation: a grey whose OkLab lightness is the toe-inverted l.
  const Rgb grey = okhsl_to_rgb(0.7f, 0, 0.5f);
  EXPECT_NEAR(grey[0], grey[1], 1e-5f);
  EXPECT_NEAR(grey[1], grey[2], 1e-5f);
  EXPECT_GT(grey[0], 0.1f);
  EXPECT_LT(grey[0], 0.3f);
  // Full saturation reaches the gamut edge: some channel at 0 or 1. OkLab hue 0.08 is red.
  const Rgb red = okhsl_to_rgb(0.08f, 1, 0.57f);
  EXPECT_GT(red[0], 0.9f);
  EXPECT_LT(red[1], 0.1f);
  EXPECT_LT(red[2], 0.15f);
  for (float h = 0; h < 1; h += 0.05f) {
    const Rgb c = okhsl_to_rgb(h, 1, 0.6f);
    const float lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
    EXPECT_TRUE(lo < 0.02f || hi > 0.98f) << h;
  }
}

}  // namespace
}  // namespace orvel::color
