#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/model/canvas.h"
#include "core/model/texel_color.h"
#include "core/model/values.h"
#include "core/state/tool/tool_settings.h"
#include "mathlib/blend.h"

namespace orvel {

// An image a brush samples: tip, stencil, triplanar mask or colour image.
class BrushImage {
 public:
  virtual ~BrushImage() = default;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  // Width over height.
  virtual float aspect() const = 0;
  virtual std::uint8_t sample_u8(std::uint32_t x, std::uint32_t y) const = 0;
  virtual model::Color sample_rgba(std::uint32_t x, std::uint32_t y) const = 0;
};

// Stands in for a missing colour image: a 4096-texel checkerboard of 256-texel squares.
class PlaceholderBrushImage final : public BrushImage {
 public:
  std::uint32_t width() const override { return 4096; }
  std::uint32_t height() const override { return 4096; }
  float aspect() const override { return 1.0f; }
  std::uint8_t sample_u8(std::uint32_t x, std::uint32_t y) const override { return even(x, y) ? 200 : 100; }
  model::Color sample_rgba(std::uint32_t x, std::uint32_t y) const override {
    return even(x, y) ? model::Color{1, 0, 1, 1} : model::Color{0, 0, 1, 1};
  }

 private:
  static bool even(std::uint32_t x, std::uint32_t y) { return (((x >> 8) + (y >> 8)) & 1u) == 0; }
};

// What a dab needs to build its kernel.
struct DabShape {
  model::Vec3f centre{};
  model::Vec3f normal{0, 0, 1};
  std::optional<model::Vec3f> direction;
  float radius = 0;
  float flow = 1;
  std::uint32_t seed = 0;
  std::uint32_t mirror = 0;
  std::vector<model::Color> colours;
};

// The dab's side, tangent and normal; the tangent follows the dab's direction when it has one.
struct DabFrame {
  model::Vec3f side{};
  model::Vec3f tangent{};
  model::Vec3f normal{};
};

// Per-dab context of every brush-like kernel: the dab is the unit disc in the local x-y plane.
struct DabKernel {
  model::Mat4f local_to_world{};
  model::Mat4f world_to_local{};
  std::vector<model::Color> colours;
  model::Vec3f centre{};
  float flow = 0;
  float radius = 0;
  std::uint32_t seed = 0;
  std::uint32_t mirror = 0;
};

DabFrame build_dab_frame(const model::Vec3f& normal, const std::optional<model::Vec3f>& direction);

// None for a dab too small to cover anything (radius below 1e-6, or not a number).
std::optional<DabKernel> prepare_dab_kernel(const DabShape& dab);

// world_to_local applied to the point p.
model::Vec3f dab_local_point(const DabKernel& kernel, const model::Vec3f& p);

using model::stored_texel;
using model::unit_to_byte;

// Stores stored_texel(c) into one texel.
void write_texel(model::CanvasData<model::Rgba8Texel>& canvas, std::uint32_t x, std::uint32_t y, const model::Color& c);
void write_texel(model::CanvasData<model::Rgba32FTexel>& canvas, std::uint32_t x, std::uint32_t y,
                 const model::Color& c);
void write_texel(model::CanvasData<std::uint8_t>& canvas, std::uint32_t x, std::uint32_t y, const model::Color& c);
void write_texel(model::CanvasData<float>& canvas, std::uint32_t x, std::uint32_t y, const model::Color& c);

// The byte a [0, 1] value rounds to by stochastic rounding against threshold e in (0, 1);
// values that are exactly n / 255 always give n.
std::uint8_t dither_byte(float value, float threshold);
// The per-texel stochastic rounding threshold for seed at (x, y).
float dither_threshold(std::uint32_t seed, std::uint32_t x, std::uint32_t y);

// As write_texel, but byte formats round stochastically so that many layers of faint paint
// add up; float formats store as given.
void write_texel_dithered(model::CanvasData<model::Rgba8Texel>& canvas, std::uint32_t x, std::uint32_t y,
                          const model::Color& c, std::uint32_t seed);
void write_texel_dithered(model::CanvasData<std::uint8_t>& canvas, std::uint32_t x, std::uint32_t y,
                          const model::Color& c, std::uint32_t seed);
void write_texel_dithered(model::CanvasData<model::Rgba32FTexel>& canvas, std::uint32_t x, std::uint32_t y,
                          const model::Color& c, std::uint32_t seed);
void write_texel_dithered(model::CanvasData<float>& canvas, std::uint32_t x, std::uint32_t y, const model::Color& c,
                          std::uint32_t seed);

// The new colour of a texel of old colour `old` painted with `source` at strength s and flow f,
// or none when nothing should change: a strength that is not above 0 or not finite never
// reaches the texel.
struct TexelPaint {
  SurfaceOperation operation = SurfaceOperation::Paint;
  std::uint8_t blend_mode = 0;
  bool alpha_lock = false;
};
std::optional<model::Color> paint_texel_color(const model::Color& old, const model::Color& source, float strength,
                                              float flow, const TexelPaint& paint);

// paint_texel_color with the texel rule fixed at compile time: M is a blend mode, or
// kEraseTexels for the Erase operation. Loops over many texels pick M once.
inline constexpr int kEraseTexels = -1;
template <int M>
[[gnu::always_inline]] inline std::optional<model::Color> paint_texel_color_as(const model::Color& old, const model::Color& source, float strength,
                                                 float flow, bool alpha_lock) {
  if (!std::isfinite(strength) || !(strength > 0.0f)) return std::nullopt;
  model::Color n;
  if constexpr (M == kEraseTexels) {
    const float k = strength * flow;
    n = {old.r - old.r * k, old.g - old.g * k, old.b - old.b * k, old.a - old.a * k};
  } else {
    const float k = flow * strength;
    const Rgba s{source.r * k, source.g * k, source.b * k, source.a * k};
    const Rgba b = blend_detail::colors<static_cast<std::uint8_t>(M)>(Rgba{old.r, old.g, old.b, old.a}, s);
    n = {b.r, b.g, b.b, b.a};
  }
  if (alpha_lock) {
    if (n.a > 0.0f) {
      const float k = old.a / n.a;
      n = {n.r * k, n.g * k, n.b * k, old.a};
    } else {
      n = {0, 0, 0, old.a};
    }
  }
  if (n == old) return std::nullopt;
  return n;
}

// 1 when a >= 1 for th >= 1; otherwise (a - th) / (1 - th) clamped to [0, 1].
float influence_ramp(float a, float threshold);

// Front-facing fade of a point with unit normal n seen along view direction d.
inline float front_facing_factor(const model::Vec3f& n, const model::Vec3f& d, float threshold) {
  return influence_ramp(-(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]), threshold);
}

// Triplanar blend weights |n_i|^fade normalised to sum 1, or none when they are (near) zero.
std::optional<model::Vec3f> triplanar_weights(const model::Vec3f& n, float fade);

// The colour of `image` projected along the three axes at position p, blended by the normal.
model::Color sample_triplanar(const BrushImage& image, const model::Vec3f& p, const model::Vec3f& n, float scale,
                              float fade);

// The triplanar mask's factor in [0, 1] at position p with normal n; 0 for a normal without
// direction.
float triplanar_mask_factor(const BrushImage& mask, const model::Vec3f& p, const model::Vec3f& n, float scale,
                            float fade);

// The image texel that dab-local point (lx, ly) of the unit disc falls on, keeping the image's
// aspect inside the disc; none outside the image.
std::optional<std::array<std::uint32_t, 2>> dab_image_texel(const BrushImage& image, float lx, float ly);

// What the influence term reads from the stroke's environment; one matrix and view direction
// per mirror copy.
struct InfluenceEnvironment {
  const BrushImage* stencil = nullptr;
  const BrushImage* triplanar_mask = nullptr;
  std::vector<model::Mat4f> view_projections;
  std::array<std::int32_t, 2> viewport{};
  std::vector<model::Vec3f> view_directions;
  model::Mat3f stencil_transform = model::kIdentity3;
};

// The stencil texel world point p falls on for mirror copy m; the stencil repeats over the
// screen. None for a point that does not project (w of 0 or not finite).
std::optional<std::array<std::uint32_t, 2>> stencil_texel(const BrushImage& stencil, const InfluenceEnvironment& env,
                                                          std::uint32_t mirror, const model::Vec3f& p);

// The influence settings' factor at a point with position p and interpolated corner normal
// `normal` (normalised here) for mirror copy m, normally in [0, 1].
float brush_influence(const SurfaceInfluenceProvider& provider, const InfluenceEnvironment& env,
                      std::uint32_t mirror, const model::Vec3f& p, const model::Vec3f& normal);

// The tip's strength at world point p under the dab, in [0, 1]: 0 at and beyond the radius;
// with a tip image its red channel, otherwise the procedural round or square tip shaped by
// hardness and curve, or a hard 0/1 pattern stable per seed when the effect is Dithered.
float brush_tip_falloff(const BrushFalloff& falloff, const BrushImage* tip, const DabKernel& kernel,
                        const model::Vec3f& p);

// The falloff curve's shape S at x = 1 - s, s in [0, 1] the part of the way from the hardness
// to the rim.
template <FalloffShape S, class V>
[[gnu::always_inline]] inline V falloff_shape_as(const V& x) {
  using blend_detail::splat;
  if constexpr (S == FalloffShape::Constant) return splat<V>(1.0f);
  else if constexpr (S == FalloffShape::Smooth) return 3.0f * x * x - 2.0f * x * x * x;
  else if constexpr (S == FalloffShape::SquareRoot) return blend_detail::vsqrt(x);
  else if constexpr (S == FalloffShape::Sphere) return blend_detail::vsqrt(2.0f * x - x * x);
  else if constexpr (S == FalloffShape::Power) return x * x;
  else return x * x * x * x;
}

// The falloff curve at normalised distance t in [0, 1] from the dab centre: 1 inside the
// hardness, then falling to 0 at the rim by the curve's shape S. V is float, or
// blend_detail::F4 for four distances at once with the same operations lane by lane.
template <FalloffShape S, class V>
[[gnu::always_inline]] inline V falloff_curve_as(float hardness, const V& t) {
  using blend_detail::splat;
  const V s = t < hardness ? splat<V>(0.0f) : (t - hardness) / (1.0f - hardness);
  return falloff_shape_as<S>(V(1.0f - s));
}

// falloff_curve_as with the shape picked at run time. Inline so that the texel loop can fix
// the shape once per dab.
inline float falloff_curve(FalloffShape shape, float hardness, float t) {
  switch (shape) {
    case FalloffShape::Constant: return falloff_curve_as<FalloffShape::Constant>(hardness, t);
    case FalloffShape::Smooth: return falloff_curve_as<FalloffShape::Smooth>(hardness, t);
    case FalloffShape::SquareRoot: return falloff_curve_as<FalloffShape::SquareRoot>(hardness, t);
    case FalloffShape::Sphere: return falloff_curve_as<FalloffShape::Sphere>(hardness, t);
    case FalloffShape::Power: return falloff_curve_as<FalloffShape::Power>(hardness, t);
    default: return falloff_curve_as<FalloffShape::SharpPower>(hardness, t);
  }
}

// The world distance from the dab centre to p.
inline float dab_distance(const DabKernel& kernel, const model::Vec3f& p) {
  const float dx = p[0] - kernel.centre[0];
  const float dy = p[1] - kernel.centre[1];
  const float dz = p[2] - kernel.centre[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Whether brush_tip_falloff is the plain round tip for these settings: no tip image, fully
// round, a gradient. It then equals round_tip_falloff.
inline bool is_round_tip(const BrushFalloff& falloff, const BrushImage* tip) {
  return !tip && falloff.roundness.value >= 0.99f && falloff.effect.value == FalloffEffect::Gradient;
}
inline float round_tip_falloff(FalloffShape shape, float hardness, const DabKernel& kernel, const model::Vec3f& p) {
  const float d = dab_distance(kernel, p);
  if (!(d < kernel.radius)) return 0.0f;
  return falloff_curve(shape, hardness, std::clamp(d / kernel.radius, 0.0f, 1.0f));
}

}  // namespace orvel
