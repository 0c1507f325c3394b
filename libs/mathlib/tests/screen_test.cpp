#include "mathlib/screen.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mathlib/mat4_ops.h"

namespace orvel {
namespace {

TEST(PixelToNdc, Mapping) {
  struct Case {
    std::uint32_t w, h;
    float px, py, x, y;
  } cases[] = {
      {1, 1, 0, 0, 0, 0},   {1, 1, 5, -3, 0, 0},   {2, 2, 0, 0, -1, 1},  {2, 2, 1, 1, 1, -1},
      {2, 2, 9, 9, 1, -1},  {2, 2, -4, -4, -1, 1}, {5, 3, 2, 1, 0, 0},   {0, 5, 3, 3, 0, 0},
      {5, 0, 3, 3, 0, 0},   {1, 3, 0, 2, 0, -1},   {101, 11, 25, 0, -0.5f, 1},
  };
  for (const Case& c : cases) {
    Vec2 ndc = pixel_to_ndc(c.w, c.h, c.px, c.py);
    EXPECT_FLOAT_EQ(ndc.x, c.x) << c.w << "x" << c.h << " " << c.px << "," << c.py;
    EXPECT_FLOAT_EQ(ndc.y, c.y) << c.w << "x" << c.h << " " << c.px << "," << c.py;
    if (c.px >= 0 && c.px < c.w && c.py >= 0 && c.py < c.h && c.w >= 2 && c.h >= 2) {
      Vec2 back = ndc_to_pixel(c.w, c.h, ndc.x, ndc.y);
      EXPECT_FLOAT_EQ(back.x, c.px);
      EXPECT_FLOAT_EQ(back.y, c.py);
    }
  }
}

TEST(CircleScreenBounds, ZeroRectanglesAndContainment) {
  // An orthographic-like view-projection: x and y straight to NDC over [-10, 10].
  Mat4 vp = mat4_from_columns({0.1f, 0, 0, 0}, {0, 0.1f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
  EXPECT_EQ(project_circle_screen_bounds({0, 0, 0}, 0, 100, vp, 1), PixelRect{});
  EXPECT_EQ(project_circle_screen_bounds({0, 0, 0}, 100, 0, vp, 1), PixelRect{});
  // w is 0 everywhere: no sample and no centre projects.
  Mat4 flat = mat4_from_columns({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0});
  EXPECT_EQ(project_circle_screen_bounds({0, 0, 0}, 100, 100, flat, 1), PixelRect{});

  // A ball wholly inside a 101 x 101 viewport: pixel = 5 x world + 50, y down.
  PixelRect r = project_circle_screen_bounds({1, 2, 0}, 101, 101, vp, 2.1f);
  // x spans 55 +- 10.5, y spans 40 +- 10.5: borders rounded outwards.
  EXPECT_EQ(r, (PixelRect{44, 29, 22, 22}));

  // A ball larger than the viewport is cut to it.
  r = project_circle_screen_bounds({0, 0, 0}, 101, 101, vp, 50);
  EXPECT_EQ(r, (PixelRect{0, 0, 100, 100}));

  // Samples behind the camera (negative w) still count; only |w| < 1e-6 is dropped.
  Mat4 negative = vp;
  negative.m[15] = -1;
  r = project_circle_screen_bounds({1, 2, 0}, 101, 101, negative, 2.1f);
  EXPECT_EQ(r, (PixelRect{34, 49, 22, 22}));  // mirrored through the centre
}

TEST(SampleScreenBounds, FallsBackToTheCentre) {
  // Samples that project to NaN pixels are skipped; the centre then gives a 2-pixel square.
  Mat4 vp = mat4_from_columns({0.1f, 0, 0, 0}, {0, 0.1f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
  Vec3 bad[] = {{NAN, 0, 0}, {0, NAN, 0}};
  EXPECT_EQ(screen_bounds_of_samples(bad, {0, 0, 0}, 101, 101, vp), (PixelRect{49, 49, 2, 2}));
  EXPECT_EQ(screen_bounds_of_samples(bad, {NAN, 0, 0}, 101, 101, vp), PixelRect{});
  // A centre at the viewport's corner: the square is clamped to the viewport.
  EXPECT_EQ(screen_bounds_of_samples(bad, {-10, 10, 0}, 101, 101, vp), (PixelRect{0, 0, 1, 1}));
}

}  // namespace
}  // namespace orvel
