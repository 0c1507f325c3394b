/*
 * Checks colour blending in three layers, each leaning on the one before. The first test runs
 * blend_channel on single channel values without alpha, the second checks how blend_colors
 * combines such results on premultiplied colours, and the last takes blend_colors as the reference
 * for blend_span and blend_span_in_place. Expected numbers therefore live in the first two tests,
 * while the last one only demands agreement.
 */
#include "mathlib/blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvel {
namespace {

constexpr float kNan = NAN;

// Two NaNs count as equal here, since == would reject them even where both sides agree. +0 and -0
// also pass as equal.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
bool same(const Rgba& a, const Rgba& b) {
  return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a);
}

void expect_near(const Rgba& got, const Rgba& want, float tol = 1e-6f) {
  EXPECT_NEAR(got.r, want.r, tol);
  EXPECT_NEAR(got.g, want.g, tol);
  EXPECT_NEAR(got.b, want.b, tol);
  EXPECT_NEAR(got.a, want.a, tol);
}

TEST(BlendChannel, TableOfModes) {
  // cb is the destination channel and cs the source channel; a NaN in want means the result must
  // be NaN. Overlay switches formula with cb: 0.25 gives 2 * 0.25 * 0.6 = 0.3, while 0.75 gives 1
  // - 2 * 0.25 * 0.4 = 0.8. SoftLight with cs 0.75 uses sqrt(0.36) = 0.6 for the larger cb and a
  // polynomial for cb 0.2. Darken and Lighten return the other operand when one is NaN.
  struct Case {
    std::uint8_t mode;
    float cb, cs, want;
  } cases[] = {
      {kBlendMix, 0.2f, 0.7f, 0.7f},
      {kBlendInterpolate, 0.2f, 0.7f, 0.7f},
      {13, 0.2f, 0.7f, 0.7f},
      {16, 0.2f, kNan, kNan},
      {kBlendMultiply, 0.5f, 0.4f, 0.2f},
      {kBlendScreen, 0.5f, 0.4f, 0.7f},
      {kBlendOverlay, 0.25f, 0.6f, 0.3f},
      {kBlendOverlay, 0.75f, 0.6f, 0.8f},
      {kBlendOverlay, kNan, 0.6f, kNan},  // NaN takes the upper branch
      {kBlendDarken, 0.3f, 0.6f, 0.3f},
      {kBlendDarken, kNan, 0.6f, 0.6f},
      {kBlendDarken, 0.3f, kNan, 0.3f},
      {kBlendLighten, 0.3f, 0.6f, 0.6f},
      {kBlendLighten, kNan, 0.6f, 0.6f},
      {kBlendLighten, 0.3f, kNan, 0.3f},
      {kBlendColorDodge, 0.0f, 1.0f, 0.0f},  // the cb test comes first
      {kBlendColorDodge, -0.5f, 0.5f, 0.0f},
      {kBlendColorDodge, 0.3f, 1.5f, 1.0f},
      {kBlendColorDodge, 0.3f, 0.5f, 0.6f},
      {kBlendColorDodge, 0.8f, 0.5f, 1.0f},
      {kBlendColorDodge, kNan, 0.5f, 1.0f},  // min(1, NaN) = 1
      {kBlendColorBurn, 1.0f, 0.0f, 1.0f},
      {kBlendColorBurn, 2.0f, 0.5f, 1.0f},
      {kBlendColorBurn, 0.5f, -0.1f, 0.0f},
      {kBlendColorBurn, 0.8f, 0.5f, 0.6f},
      {kBlendColorBurn, 0.2f, 0.5f, 0.0f},
      {kBlendColorBurn, 0.5f, kNan, 0.0f},  // 1 - min(1, NaN)
      {kBlendHardLight, 0.6f, 0.25f, 0.3f},
      {kBlendHardLight, 0.6f, 0.75f, 0.8f},
      {kBlendHardLight, 0.6f, kNan, kNan},
      {kBlendSoftLight, 0.36f, 0.25f, 0.36f - 0.5f * 0.36f * 0.64f},
      {kBlendSoftLight, 0.36f, 0.75f, 0.36f + 0.5f * (0.6f - 0.36f)},
      {kBlendSoftLight, 0.2f, 0.75f, 0.2f + 0.5f * (((16 * 0.2f - 12) * 0.2f + 4) * 0.2f - 0.2f)},
      {kBlendDifference, 0.2f, 0.7f, 0.5f},
      {kBlendDifference, 0.7f, 0.2f, 0.5f},
      {kBlendExclusion, 0.5f, 0.4f, 0.5f},
  };
  for (const Case& c : cases) {
    float got = blend_channel(c.mode, c.cb, c.cs);
    // EXPECT_NEAR fails on NaN, so these rows need their own check.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << int(c.mode) << " " << c.cb << " " << c.cs;
    } else {
      EXPECT_NEAR(got, c.want, 1e-6f) << int(c.mode) << " " << c.cb << " " << c.cs;
    }
  }
  // SoftLight with cs = 0.5 leaves cb alone.
  for (float cb : {0.0f, 0.1f, 0.25f, 0.5f, 0.9f, 1.0f})
    EXPECT_FLOAT_EQ(blend_channel(kBlendSoftLight, cb, 0.5f), cb);
}

TEST(BlendColors, CompositingRules) {
  const Rgba colour{0.2f, 0.4f, 0.6f, 1.0f};
  const Rgba white{1, 1, 1, 1}, black{0, 0, 0, 1}, clear{0, 0, 0, 0};
  // Mix: an opaque source replaces, a transparent one keeps the destination.
  EXPECT_EQ(blend_colors(colour, white, kBlendMix), white);
  EXPECT_EQ(blend_colors(colour, clear, kBlendMix), colour);
  EXPECT_EQ(blend_colors(colour, clear, kBlendInterpolate), colour);
  // Alpha above 1: Mix clamps, the other modes keep the sum.
  const Rgba heavy_d{0.5f, 0.5f, 0.5f, 2.0f}, light_s{0.25f, 0.25f, 0.25f, 0.5f};
  // The unclamped alpha is 0.5 + 2 * (1 - 0.5) = 1.5; Mix brings it down to 1 and Multiply returns
  // it as it is.
  EXPECT_EQ(blend_colors(heavy_d, light_s, kBlendMix).a, 1.0f);
  EXPECT_EQ(blend_colors(heavy_d, light_s, kBlendMultiply).a, 1.5f);
  // The clamp must let NaN through instead of turning it into 0 or 1.
  EXPECT_TRUE(std::isnan(blend_colors({0, 0, 0, kNan}, light_s, kBlendMix).a));
  // Every other mode with both alphas 0 is empty.
  for (std::uint8_t m = 2; m <= kBlendModeLast; ++m)
    EXPECT_EQ(blend_colors({0.3f, 0.1f, 0.2f, 0}, {0.5f, 0.5f, 0.5f, 0}, m), clear) << int(m);
  // Multiply and Screen with their neutral and absorbing colours.
  expect_near(blend_colors(colour, white, kBlendMultiply), colour);
  expect_near(blend_colors(colour, black, kBlendMultiply), black);
  expect_near(blend_colors(colour, black, kBlendScreen), colour);
  // A source over a transparent destination is the source, whatever the mode.
  const Rgba half{0.1f, 0.2f, 0.3f, 0.5f};
  // With da = 0 only the term sa(1-da)Cs is left, which is the premultiplied source, so Cb, which
  // would be 0 / 0, must not reach the result.
  expect_near(blend_colors(clear, half, kBlendOverlay), half);
  expect_near(blend_colors(clear, half, kBlendDifference), half);
  // A worked Multiply with partial alphas: da(1-sa)Cb + sa(1-da)Cs + sa da Cb Cs.
  const Rgba d{0.4f, 0.4f, 0.4f, 0.8f}, s{0.3f, 0.3f, 0.3f, 0.6f};  // Cb 0.5, Cs 0.5
  // 0.16 + 0.06 + 0.12 = 0.34 for each colour channel, with a resulting alpha of 0.92.
  const float want = 0.8f * 0.4f * 0.5f + 0.6f * 0.2f * 0.5f + 0.48f * 0.25f;
  expect_near(blend_colors(d, s, kBlendMultiply), {want, want, want, 0.6f + 0.8f * 0.4f});
  // 13 .. 16 blend like Mix for alphas within [0, 1].
  for (std::uint8_t m = 13; m <= 16; ++m) {
    expect_near(blend_colors(d, s, m), blend_colors(d, s, kBlendMix));
    expect_near(blend_colors(colour, half, m), blend_colors(colour, half, kBlendMix));
  }
}

TEST(BlendSpan, MatchesTheScalarFunctionBitForBit) {
  std::vector<Rgba> dst, src;
  uint64_t state = 3;
  auto next = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 24 of the 64 state bits divided by 2^24 give a float in [0, 1) without any rounding.
    return static_cast<float>(state >> 40) / static_cast<float>(1 << 24);
  };
  const float specials[] = {0.0f, 1.0f, 0.5f, 0.25f, -0.5f, 1.5f, kNan, 2.0f};
  for (int i = 0; i < 1000; ++i) {
    float da = next(), sa = next();
    // Scaling by alpha makes these valid premultiplied colours, which the special values further
    // down need not be.
    dst.push_back({next() * da, next() * da, next() * da, da});
    src.push_back({next() * sa, next() * sa, next() * sa, sa});
  }
  // The 64 pairs put y in the destination alpha and x in the source alpha, so every combination of
  // the listed values occurs as alphas, including negative, above 1 and NaN.
  for (float x : specials)
    for (float y : specials) {
      dst.push_back({x, y, 0.5f, y});
      src.push_back({y, x, 0.25f, x});
    }
  for (std::uint8_t m = 0; m <= kBlendModeLast; ++m) {
    std::vector<Rgba> out(dst.size());
    blend_span<Rgba>(dst, src, out, m);
    // Works on a copy, because dst must stay unchanged as input for the reference call below.
    std::vector<Rgba> in_place = dst;
    blend_span_in_place<Rgba>(in_place, src, m);
    for (size_t i = 0; i < dst.size(); ++i) {
      Rgba want = blend_colors(dst[i], src[i], m);
      ASSERT_TRUE(same(out[i], want)) << int(m) << " at " << i;
      ASSERT_TRUE(same(in_place[i], want)) << int(m) << " at " << i;
    }
  }
}

}  // namespace
}  // namespace orvel
