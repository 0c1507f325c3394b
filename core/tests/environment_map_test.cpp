// The environment on the CPU: cube faces from an equirectangular image, the irradiance
// coefficients, the GPU cube sizes and the half floats the cube is stored in.

#include "core/state/viewport/environment_map.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel {
namespace {

// Pixel (x, y) reads (x, y, 0, 1).
class CoordinateImage final : public EnvironmentImage {
 public:
  CoordinateImage(std::uint32_t w, std::uint32_t h) : w_(w), h_(h) {}
  std::uint32_t width() const override { return w_; }
  std::uint32_t height() const override { return h_; }
  std::array<float, 4> pixel(std::uint32_t x, std::uint32_t y) const override {
    return {float(x), float(y), 0.0f, 1.0f};
  }

 private:
  std::uint32_t w_, h_;
};

std::array<float, 4> texel(const EnvironmentMap& env, std::uint32_t face, std::uint32_t i, std::uint32_t j) {
  const std::size_t n = env.face_size;
  const float* t = env.texels.data() + ((face * n + j) * n + i) * 4;
  return {t[0], t[1], t[2], t[3]};
}

TEST(EnvironmentMap, FacesLookUpTheImageByDirection) {
  const EnvironmentMap env = build_environment_cubemap(CoordinateImage(16, 8), IblSettings{});
  ASSERT_EQ(env.face_size, 2u);
  ASSERT_EQ(env.texels.size(), 6u * 2 * 2 * 4);
  // +Z corner (s, t) = (-1, -1): direction (-1, 1, 1), azimuth -pi/4, polar acos(1/sqrt 3).
  EXPECT_EQ(texel(env, 4, 0, 0), (std::array<float, 4>{5, 2, 0, 1}));
  // Every +Y texel leans up: the image's upper half.
  for (std::uint32_t j = 0; j < 2; ++j)
    for (std::uint32_t i = 0; i < 2; ++i) EXPECT_LT(texel(env, 2, i, j)[1], 4.0f);
  // -Y: the lower half.
  for (std::uint32_t j = 0; j < 2; ++j)
    for (std::uint32_t i = 0; i < 2; ++i) EXPECT_GE(texel(env, 3, i, j)[1], 4.0f);
}

TEST(EnvironmentMap, TinyImagesGiveOneTexelFacesOrNone) {
  // n = 1: every texel takes pixel (0, 0).
  const EnvironmentMap one = build_environment_cubemap(CoordinateImage(6, 5), IblSettings{});
  ASSERT_EQ(one.face_size, 1u);
  for (std::uint32_t f = 0; f < 6; ++f) EXPECT_EQ(texel(one, f, 0, 0), (std::array<float, 4>{0, 0, 0, 1}));
  // n = 0: no texels, no coefficients.
  const EnvironmentMap none = build_environment_cubemap(CoordinateImage(3, 100), IblSettings{});
  EXPECT_EQ(none.face_size, 0u);
  EXPECT_TRUE(none.texels.empty());
  for (float c : none.irradiance) EXPECT_EQ(c, 0.0f);
}

TEST(EnvironmentMap, StartupGreyHasOnlyTheConstantCoefficient) {
  const EnvironmentMap env = startup_environment();
  EXPECT_EQ(env.face_size, 16u);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(env.irradiance[c], 0.8871f, 2e-4f);
  for (std::size_t i = 3; i < kIrradianceFloats; ++i) EXPECT_NEAR(env.irradiance[i], 0.0f, 1e-5f) << i;
  EXPECT_FALSE(env.gpu);
  EXPECT_FALSE(env.ibl_processed);
}

TEST(EnvironmentMap, CoefficientsFollowTheLightsDirection) {
  // Light only on +Y: L1-1 (the y band) is positive, L10 and L11 stay 0 by symmetry.
  const std::uint32_t n = 8;
  std::vector<float> texels(6 * n * n * 4, 0.0f);
  for (std::size_t i = 0; i < n * n; ++i) texels[(2 * n * n + i) * 4] = 1.0f;
  const auto sh = project_irradiance_sh(texels, n);
  EXPECT_GT(sh[3], 0.1f);
  EXPECT_NEAR(sh[6], 0.0f, 1e-5f);
  EXPECT_NEAR(sh[9], 0.0f, 1e-5f);
  EXPECT_EQ(sh[4], 0.0f);  // green never lit
}

TEST(EnvironmentMap, CubeSizes) {
  struct Case {
    std::uint32_t face, downsampled, downsampled_levels;
  } cases[] = {{256, 128, 7}, {64, 64, 6}, {129, 64, 6}, {130, 65, 6}, {16, 64, 6}};
  for (const Case& c : cases) {
    const EnvironmentSizes s = environment_sizes(c.face, IblSettings{});
    EXPECT_EQ(s.downsampled, c.downsampled) << c.face;
    EXPECT_EQ(s.downsampled_levels, c.downsampled_levels) << c.face;
    EXPECT_EQ(s.prefiltered, 256u);
    EXPECT_EQ(s.prefiltered_levels, 8u);
  }
  EXPECT_EQ(build_environment_cubemap(CoordinateImage(2048, 1024), IblSettings{}).face_size, 256u);
  IblSettings fixed;
  fixed.mip_mode = 1;
  fixed.mip_count = 3;
  EXPECT_EQ(environment_sizes(64, fixed).prefiltered_levels, 3u);
  for (std::uint32_t k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(prefilter_roughness(k, 8), float(k) / 7.0f);
  EXPECT_EQ(prefilter_roughness(0, 1), 0.0f);
}

TEST(EnvironmentMap, HalfFloatsClampToTheLargestFiniteHalf) {
  struct Case {
    float in;
    std::uint16_t out;
  } cases[] = {{1.0f, 0x3c00},   {0.25f, 0x3400},     {-2.0f, 0xc000},    {65504.0f, 0x7bff},
               {100000.0f, 0x7bff}, {-1e9f, 0xfbff}, {INFINITY, 0x7bff}, {0.0f, 0},
               {5.9604645e-8f, 1}, {1.0009765625f, 0x3c01}, {1.00048828125f, 0x3c00}};
  for (const Case& c : cases) EXPECT_EQ(clamped_half(c.in), c.out) << c.in;
  EXPECT_EQ(clamped_half(NAN) & 0x7c00, 0x7c00);
}

}  // namespace
}  // namespace orvel
