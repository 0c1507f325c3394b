#pragma once
// The lighting environment on the CPU: an equirectangular image turned into six cube faces of
// RGBA float texels and the nine spherical-harmonic coefficients of its irradiance, plus the
// settings of the one-shot GPU processing and the holder of its GPU objects.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orvel {

struct IblSettings {
  std::uint32_t mip_mode = 0;  // 1: mip_count gives the prefiltered levels; else from the size
  std::uint32_t mip_count = 0;
  std::uint32_t prefiltered_size = 256;
  std::uint32_t sample_count = 512;
  float blur_sigma = 5.0f;  // texels; 0 or less: no blurred background
};

// The GPU objects of one environment, made by the viewport; destroying the object releases them.
class EnvironmentGpu {
 public:
  virtual ~EnvironmentGpu() = default;
};

inline constexpr std::size_t kIrradianceFloats = 28;  // nine RGB triples and one 0

struct EnvironmentMap {
  // Face after face (+X, -X, +Y, -Y, +Z, -Z), rows top first, four channels per texel.
  std::vector<float> texels;
  std::uint32_t face_size = 0;
  std::array<float, kIrradianceFloats> irradiance{};
  IblSettings settings;
  std::unique_ptr<EnvironmentGpu> gpu;
  bool ibl_processed = false;
};

// An equirectangular image, row 0 at the top.
class EnvironmentImage {
 public:
  virtual ~EnvironmentImage() = default;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  virtual std::array<float, 4> pixel(std::uint32_t x, std::uint32_t y) const = 0;
};

// Direction (not normalised) of face coordinate (s, t), both in [-1, 1], t growing downwards.
std::array<float, 3> cube_face_direction(std::uint32_t face, float s, float t);

// Faces of min(W, H) / 4 texels; edge texels lie on the cube's edges.
EnvironmentMap build_environment_cubemap(const EnvironmentImage& image, const IblSettings& settings);

// The irradiance coefficients of `texels` (6 n n RGBA): L00, L1-1, L10, L11, L2-2 .. L22, each
// RGB, windowed, without the cosine-lobe factors.
std::array<float, kIrradianceFloats> project_irradiance_sh(std::span<const float> texels, std::uint32_t n);

// The uniform grey environment of start-up: 16 x 16 faces of (0.25, 0.25, 0.25, 0.25).
EnvironmentMap startup_environment();

// The sizes of an environment's GPU cubes.
struct EnvironmentSizes {
  std::uint32_t face = 0;
  std::uint32_t downsampled = 0;  // max(face / 2, 64)
  std::uint32_t downsampled_levels = 0;
  std::uint32_t prefiltered = 0;
  std::uint32_t prefiltered_levels = 0;
};
EnvironmentSizes environment_sizes(std::uint32_t face_size, const IblSettings& settings);

// The roughness the prefiltered level `level` of `levels` stands for: 0 to 1 evenly.
float prefilter_roughness(std::uint32_t level, std::uint32_t levels);

// A float as IEEE half bits, clamped to [-65504, 65504] first (NaN stays NaN).
std::uint16_t clamped_half(float value);

}  // namespace orvel
