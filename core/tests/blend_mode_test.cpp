#include <gtest/gtest.h>

#include <cstdint>

#include "core/model/canvas.h"
#include "core/model/enums.h"
#include "mathlib/blend.h"

namespace orvel::model {
namespace {

// The blend functions take the document's blend mode as its index byte.
TEST(BlendModeBytes, MatchTheDocumentEnum) {
  struct Case {
    BlendMode mode;
    std::uint8_t byte;
  } cases[] = {
      {BlendMode::Mix, kBlendMix},
      {BlendMode::Interpolate, kBlendInterpolate},
      {BlendMode::Multiply, kBlendMultiply},
      {BlendMode::Screen, kBlendScreen},
      {BlendMode::Overlay, kBlendOverlay},
      {BlendMode::Darken, kBlendDarken},
      {BlendMode::Lighten, kBlendLighten},
      {BlendMode::ColorDodge, kBlendColorDodge},
      {BlendMode::ColorBurn, kBlendColorBurn},
      {BlendMode::HardLight, kBlendHardLight},
      {BlendMode::SoftLight, kBlendSoftLight},
      {BlendMode::Difference, kBlendDifference},
      {BlendMode::Exclusion, kBlendExclusion},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<std::uint8_t>(c.mode), c.byte);
}

// The span kernels take canvas texels directly.
TEST(BlendModeBytes, CanvasTexelSpans) {
  Rgba32FTexel below[2] = {{0.2f, 0.4f, 0.6f, 1}, {0, 0, 0, 0}};
  const Rgba32FTexel above[2] = {{0.25f, 0.25f, 0.25f, 0.5f}, {0.1f, 0.2f, 0.3f, 0.5f}};
  blend_span_in_place<Rgba32FTexel>(below, above, static_cast<std::uint8_t>(BlendMode::Screen));
  Rgba want = blend_colors({0.2f, 0.4f, 0.6f, 1}, {0.25f, 0.25f, 0.25f, 0.5f}, kBlendScreen);
  EXPECT_EQ(below[0], (Rgba32FTexel{want.r, want.g, want.b, want.a}));
  EXPECT_EQ(below[1], above[1]);  // over a transparent texel the source stays itself
}

}  // namespace
}  // namespace orvel::model
