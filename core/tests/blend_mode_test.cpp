#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
}  // namespace orvel::model
