/*
 * Checks the colour conversions in three ways: tables of known values, inputs at the edges of the
 * domain, and round trips over seeded pseudo-random colours. Each round trip feeds one
 * conversion's output to its inverse and compares with the start, skipping components that the
 * colour itself leaves undefined. Tolerances are loose where a division magnifies rounding, while
 * results that must be exact use plain equality.
 */
#include "mathlib/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace orvel {
namespace {

// Hue is a circle of length 1, so the shorter way round counts: 0.99 and 0.01 give d = 0.98 and a
// distance of 0.02. Both inputs must lie in [0, 1], or 1 - d could turn negative and pass every
// upper bound.
float hue_distance(float a, float b) {
  float d = std::fabs(a - b);
  return std::fmin(d, 1.0f - d);
}

// Unsigned overflow wraps modulo 2^64, so a given seed repeats the same sequence on every run and
// a failure can be reproduced.
struct Lcg {
  uint64_t state;
  float next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 24 bits fit a float exactly, so the quotient lies in [0, 1) and cannot round up to
    // 1.
    return static_cast<float>(state >> 40) / static_cast<float>(1 << 24);
  }
};

TEST(Hsv, ReferenceValuesAndHueRange) {
  struct Case {
    float r, g, b, h, s, v;
  } cases[] = {
      {1, 0, 0, 0, 1, 1},
      {0, 1, 0, 1.0f / 3, 1, 1},
      {0, 0, 1, 2.0f / 3, 1, 1},
      {1, 0, 0.5f, 11.0f / 12, 1, 1},  // red is largest and b > g: the hue stays positive
      {0.5f, 0.25f, 0.25f, 0, 0.5f, 0.5f},
      {0.3f, 0.3f, 0.3f, 0, 0, 0.3f},
      {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // For (1, 0, 0.5) the sector offset is (0 - 0.5) / 1 = -0.5, a sixth of that is -1/12, and one
    // added turn gives 11/12.
    ColorTriple hsv = rgb_to_hsv(c.r, c.g, c.b);
    EXPECT_NEAR(hsv[0], c.h, 1e-6f) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(hsv[1], c.s, 1e-6f) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(hsv[2], c.v, 1e-6f) << c.r << " " << c.g << " " << c.b;
  }
  // Max and min ignore a NaN channel.
  ColorTriple nan_red = rgb_to_hsv(NAN, 0.5f, 0.25f);
  // From the two remaining channels, max is 0.5 and min 0.25, so saturation is 0.25 / 0.5 = 0.5.
  EXPECT_EQ(nan_red[1], 0.5f);
  EXPECT_EQ(nan_red[2], 0.5f);
  // A hue a hair below zero must not come back as 1.
  ColorTriple hsv = rgb_to_hsv(1.0f, 0.0f, 1e-9f);
  // The raw hue is about -1.7e-10, and adding 1 to that in float rounds to exactly 1, outside the
  // half-open range.
  EXPECT_GE(hsv[0], 0.0f);
  EXPECT_LT(hsv[0], 1.0f);
}

TEST(Hsv, RoundTripsThroughRgb) {
  Lcg rng{11};
  for (int i = 0; i < 2000; ++i) {
    float h = rng.next(), s = rng.next(), v = rng.next();
    ColorTriple rgb = hsv_to_rgb(h, s, v);
    ColorTriple back = rgb_to_hsv(rgb[0], rgb[1], rgb[2]);
    EXPECT_NEAR(back[2], v, 1e-5f);
    // Saturation is a quotient by the largest channel, so near black rounding errors swamp it.
    if (v > 1e-3f) {
      EXPECT_NEAR(back[1], s, 1e-4f);
    }
    // Hue divides by max - min, which equals v * s, so both factors must be clear of zero.
    if (v > 1e-2f && s > 1e-2f) {
      EXPECT_LT(hue_distance(back[0], h), 1e-4f) << h << " " << s << " " << v;
    }
  }
}

TEST(Hue, WrapsIntoUnitRange) {
  EXPECT_FLOAT_EQ(wrap_hue(1.25f), 0.25f);
  EXPECT_FLOAT_EQ(wrap_hue(-0.25f), 0.75f);
  EXPECT_FLOAT_EQ(wrap_hue(3.0f), 0.0f);
  EXPECT_TRUE(std::isnan(wrap_hue(NAN)));
}

TEST(Okhsl, ReferenceValues) {
  struct Case {
    Rgba c;
    float h, l;
  } cases[] = {
      {{1, 0, 0, 1}, 0.081205f, 0.568085f},
      {{0, 1, 0, 1}, 0.395820f, 0.844529f},
      {{0, 0, 1, 1}, 0.733478f, 0.366565f},
      {{0.5f, 0, 0, 0.5f}, 0.081205f, 0.568085f},  // premultiplied red
  };
  for (const Case& c : cases) {
    // The last row has to be divided by its alpha first: 0.5 / 0.5 = 1 gives the same hue and
    // lightness as opaque red.
    ColorTriple hsl = linear_rgba_to_okhsl(c.c);
    EXPECT_NEAR(hsl[0], c.h, 2e-5f);
    EXPECT_GT(hsl[1], 0.99f);
    EXPECT_NEAR(hsl[2], c.l, 2e-5f);
  }
  // Greys: no saturation (their hue is rounding noise).
  for (float grey : {0.5f, 1.0f, 0.01f}) {
    ColorTriple hsl = linear_rgba_to_okhsl({grey, grey, grey, 1});
    EXPECT_LT(hsl[1], 1e-4f) << grey;
  }
  EXPECT_NEAR(linear_rgba_to_okhsl({0.5f, 0.5f, 0.5f, 1})[2], 0.760007f, 2e-5f);
  // White sits where the chroma limits collapse to zero: saturation 0, not NaN.
  EXPECT_EQ(linear_rgba_to_okhsl({1, 1, 1, 1})[1], 0.0f);
  EXPECT_NEAR(linear_rgba_to_okhsl({1, 1, 1, 1})[2], 1.0f, 1e-5f);
  EXPECT_EQ(linear_rgba_to_okhsl({0, 0, 0, 1}), (ColorTriple{0, 0, 0}));
  // With alpha 0 there is no colour to recover by division, so the leftover channels must be
  // ignored.
  EXPECT_EQ(linear_rgba_to_okhsl({0.3f, 0.2f, 0.1f, 0}), (ColorTriple{0, 0, 0}));
}

TEST(Okhsl, ExtremeLightnessAndAlpha) {
  for (float h : {0.0f, 0.3f, -2.7f})
    for (float s : {0.0f, 0.5f, 1.0f}) {
      // At full lightness hue and saturation drop out, and premultiplied white has every channel
      // equal to alpha.
      EXPECT_EQ(okhsl_to_linear_rgba(h, s, 1.0f, 0.25f), (Rgba{0.25f, 0.25f, 0.25f, 0.25f}));
      EXPECT_EQ(okhsl_to_linear_rgba(h, s, 7.0f, 0.5f), (Rgba{0.5f, 0.5f, 0.5f, 0.5f}));
      EXPECT_EQ(okhsl_to_linear_rgba(h, s, 0.0f, 0.25f), (Rgba{0, 0, 0, 0.25f}));
      EXPECT_EQ(okhsl_to_linear_rgba(h, s, -1.0f, 3.0f), (Rgba{0, 0, 0, 1}));
    }
  // Premultiplied by the clamped alpha, channels within [0, alpha].
  Rgba c = okhsl_to_linear_rgba(0.1f, 1.0f, 0.6f, 0.5f);
  EXPECT_EQ(c.a, 0.5f);
  for (float ch : {c.r, c.g, c.b}) {
    EXPECT_GE(ch, 0.0f);
    EXPECT_LE(ch, 0.5f);
  }
  // Hues whole turns apart give the same colour.
  Rgba a = okhsl_to_linear_rgba(0.25f, 0.7f, 0.5f, 1), b = okhsl_to_linear_rgba(-1.75f, 0.7f, 0.5f, 1);
  // 0.25 and -1.75 differ by two turns and are both exact in binary, so exact equality is a fair
  // demand.
  EXPECT_EQ(a, b);
}

TEST(Okhsl, RoundTripsBothWays) {
  Lcg rng{5};
  for (int i = 0; i < 4000; ++i) {
    // Lightness stays within about 0.02 to 0.98, because towards black and white the chroma range
    // shrinks to nothing and saturation can't be recovered.
    float h = rng.next(), s = rng.next(), l = 0.02f + 0.96f * rng.next();
    Rgba c = okhsl_to_linear_rgba(h, s, l, 1.0f);
    ColorTriple back = linear_rgba_to_okhsl(c);
    ASSERT_NEAR(back[2], l, 1e-3f) << h << " " << s << " " << l;
    ASSERT_NEAR(back[1], s, 2e-3f) << h << " " << s << " " << l;
    if (s > 0.02f) {
      ASSERT_LT(hue_distance(back[0], h), 1e-3f) << h << " " << s << " " << l;
    }
  }
  // The reverse direction compares RGB instead of HSL, so near-greys need no exception: an
  // arbitrary hue does no harm at tiny saturation.
  for (int i = 0; i < 4000; ++i) {
    Rgba c{rng.next(), rng.next(), rng.next(), 1.0f};
    ColorTriple hsl = linear_rgba_to_okhsl(c);
    Rgba back = okhsl_to_linear_rgba(hsl[0], hsl[1], hsl[2], 1.0f);
    ASSERT_NEAR(back.r, c.r, 1e-3f) << c.r << " " << c.g << " " << c.b;
    ASSERT_NEAR(back.g, c.g, 1e-3f) << c.r << " " << c.g << " " << c.b;
    ASSERT_NEAR(back.b, c.b, 1e-3f) << c.r << " " << c.g << " " << c.b;
  }
}

TEST(Okhsl, ChromaLimitsStayFiniteAtTheLightnessEnds) {
  for (float L : {0.0f, 1e-9f, 0.5f, 1.0f - 1e-7f, 1.0f})
    for (float h : {0.0f, 0.25f, 0.6f}) {
      // The hue in turns is scaled by 2 pi to radians and passed as a unit direction.
      OkhslChromaLimits cs = okhsl_chroma_limits(L, std::cos(6.2831853f * h), std::sin(6.2831853f * h));
      EXPECT_TRUE(std::isfinite(cs.c0) && std::isfinite(cs.c_mid) && std::isfinite(cs.c_max)) << L;
    }
}

TEST(ContrastMarkerColor, ReferenceValues) {
  const float grey = 0.6561f;  // 0.9^4
  struct Case {
    Rgba in, out;
  } cases[] = {
      {{1, 1, 1, 1}, {0, 0, 0, 1}},
      {{0, 0, 0, 1}, {grey, grey, grey, 1}},
      {{0.4f, 0.2f, 0.1f, 0}, {grey, grey, grey, 1}},
      {{0, 0, 0, -1}, {grey, grey, grey, 1}},
      {{0, 0, 0, NAN}, {grey, grey, grey, 1}},
      {{0, 0, 0, 1e-5f}, {0, 0, 0, 1}},
      // Opaque red inverts to cyan (V 1, d 1): saturation 0.65 at value 0.6561.
      {{1, 0, 0, 1}, {grey * 0.35f, grey, grey, 1}},
  };
  // Zero, negative and NaN alpha must all give the same grey as opaque black, while a tiny
  // positive alpha gives black. For red, the low channel is 0.6561 * (1 - 0.65), about 0.2296.
  for (const Case& c : cases) {
    Rgba out = contrast_marker_color(c.in);
    EXPECT_NEAR(out.r, c.out.r, 1e-6f);
    EXPECT_NEAR(out.g, c.out.g, 1e-6f);
    EXPECT_NEAR(out.b, c.out.b, 1e-6f);
    EXPECT_EQ(out.a, 1.0f);
  }
}

}  // namespace
}  // namespace orvel
