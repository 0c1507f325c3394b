#include "core/model/picked_color.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::model {
namespace {

TEST(PickedColor, BuiltFromRgbaKeepsTheColourAndItsCoordinates) {
  Color half_red{0.5f, 0, 0, 0.5f};
  PickedColor p = build_picked_color_from_rgba(half_red);
  EXPECT_EQ(p.rgba, half_red);
  EXPECT_EQ(p.hsv, (Vec3f{0, 1, 1}));  // of the straight colour
  EXPECT_EQ(p.hsl, linear_rgba_to_okhsl(to_rgba(half_red)));
}

TEST(PickedColor, TransparentUpdateKeepsHueSaturationAndValue) {
  PickedColor p = build_picked_color_from_rgba({0.2f, 0.4f, 0.1f, 1});
  const Vec3f hsv = p.hsv, hsl = p.hsl;
  for (float alpha : {0.0f, -1.0f, NAN}) {
    Color c{0, 0, 0, alpha};
    picked_color_from_rgba(p, c);
    EXPECT_EQ(p.hsv, hsv);
    EXPECT_EQ(p.hsl, hsl);
    EXPECT_TRUE(p.rgba.a == alpha || (std::isnan(alpha) && std::isnan(p.rgba.a)));
  }
  picked_color_from_rgba(p, {0, 0, 1, 1});
  EXPECT_EQ(p.hsv, (Vec3f{2.0f / 3, 1, 1}));
  EXPECT_EQ(p.rgba, (Color{0, 0, 1, 1}));
}

TEST(PickedColor, FromHsvKeepsTheCoordinatesAsGiven) {
  PickedColor p = picked_color_from_hsv(1.25f, 1, 1, 0.5f);
  EXPECT_EQ(p.hsv, (Vec3f{1.25f, 1, 1}));
  // The colour of hue 0.25 (yellow-green: r 0.5, g 1), premultiplied by 0.5.
  EXPECT_NEAR(p.rgba.r, 0.25f, 1e-6f);
  EXPECT_NEAR(p.rgba.g, 0.5f, 1e-6f);
  EXPECT_EQ(p.rgba.b, 0.0f);
  EXPECT_EQ(p.rgba.a, 0.5f);
  // hsl: the given h and s with the Okhsl lightness of the colour.
  EXPECT_EQ(p.hsl[0], 1.25f);
  EXPECT_EQ(p.hsl[1], 1.0f);
  EXPECT_FLOAT_EQ(p.hsl[2], linear_rgba_to_okhsl({0.5f, 1, 0, 1})[2]);

  // Alpha above 1 gives an opaque colour; s and v out of range are clamped only for the colour.
  PickedColor q = picked_color_from_hsv(0, 2, 3, 2);
  EXPECT_EQ(q.rgba, (Color{1, 0, 0, 1}));
  EXPECT_EQ(q.hsv, (Vec3f{0, 2, 3}));

  for (float alpha : {0.0f, -0.5f}) {
    PickedColor t = picked_color_from_hsv(0.4f, 0.5f, 0.5f, alpha);
    EXPECT_EQ(t.rgba, (Color{0, 0, 0, 0}));
    EXPECT_EQ(t.hsv, (Vec3f{0.4f, 0.5f, 0.5f}));
    EXPECT_EQ(t.hsl, (Vec3f{0.4f, 0.5f, 0}));
  }
}

}  // namespace
}  // namespace orvel::model
