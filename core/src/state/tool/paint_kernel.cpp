/*
 * Turns one brush dab into per-texel paint decisions. A dab shape becomes a kernel holding a
 * frame, its inverse and the paint values. World points then pass through that kernel to get a tip
 * strength, and through the influence settings to get a second factor from stencil, facing and
 * triplanar mask. Other functions blend a source colour into an old one and store the result, with
 * or without dithering, in each canvas format. The functions keep no state between calls, so equal
 * inputs give equal results, dithering included.
 */
#include "core/state/tool/paint_kernel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/rounding.h"
#include "core/model/canvas_storage.h"
#include "core/state/tool/paint_raster.h"
#include "mathlib/blend.h"

namespace orvel {
namespace {

using model::Color;
using model::Vec3f;

float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector divides 0 by 0 and gives NaN components. Callers either rule that out first or,
// like influence_ramp, turn the NaN into 0.
Vec3f normalize(const Vec3f& v) {
  const float l = std::sqrt(dot(v, v));
  return {v[0] / l, v[1] / l, v[2] / l};
}

// Neither x nor y is checked here, so callers must pass a texel inside the canvas.
template <class Texel>
Texel& texel_at(model::CanvasData<Texel>& canvas, std::uint32_t x, std::uint32_t y) {
  const auto at = model::canvas_texel_location<Texel>(canvas.width, x, y);
  return canvas.pages[at.page].data()[at.offset];
}

}  // namespace

// Expects a unit normal. The tangent is the stroke direction with its part along the normal
// removed. For normal (0,0,1) without a direction, the tangent is (0,1,0) and the side (1,0,0), so
// side, tangent and normal form a right-handed set.
DabFrame build_dab_frame(const Vec3f& normal, const std::optional<Vec3f>& direction) {
  DabFrame f;
  f.normal = normal;
  bool have_tangent = false;
  if (direction) {
    const float nd = dot(normal, *direction);
    const Vec3f t = {(*direction)[0] - normal[0] * nd, (*direction)[1] - normal[1] * nd,
                     (*direction)[2] - normal[2] * nd};
    // A direction almost parallel to the normal leaves nearly nothing in the surface plane, and
    // normalizing that would give noise or NaN, so the fallback axis takes over.
    if (dot(t, t) > 1e-6f) {
      f.tangent = normalize(t);
      have_tangent = true;
    }
  }
  if (!have_tangent) {
    // The helper axis must not lie along the normal, or the cross product vanishes. When x is 0.9
    // or more in size, y is at most about 0.44, so the y axis is far enough away.
    const Vec3f a = std::fabs(normal[0]) < 0.9f ? Vec3f{1, 0, 0} : Vec3f{0, 1, 0};
    f.tangent = normalize(cross(normal, a));
  }
  f.side = normalize(cross(f.tangent, normal));
  return f;
}

std::optional<DabKernel> prepare_dab_kernel(const DabShape& dab) {
  // Written as a negated comparison so that a NaN radius is refused too. The matrix below divides
  // by the radius.
  if (!(dab.radius >= 1e-6f)) return std::nullopt;
  const DabFrame f = build_dab_frame(dab.normal, dab.direction);
  const float r = dab.radius;
  const Vec3f& c = dab.centre;
  DabKernel k;
  k.local_to_world = {f.side[0] * r,    f.side[1] * r,    f.side[2] * r,    0, f.tangent[0] * r, f.tangent[1] * r,
                      f.tangent[2] * r, 0,                f.normal[0] * r,  f.normal[1] * r,  f.normal[2] * r,  0,
                      c[0],             c[1],             c[2],             1};
  // Rows side / r, tangent / r, normal / r; stored column-major.
  const Vec3f rows[3] = {f.side, f.tangent, f.normal};
  // The axes are orthonormal, so the inverse is the transpose divided by r, with the centre
  // projected on each axis as the offset. With radius 2, centre (10,0,0) and side (1,0,0), the
  // point (12,0,0) gets local x = 6 - 5 = 1, the rim of the dab.
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) k.world_to_local[col * 4 + row] = rows[row][col] / r;
    k.world_to_local[12 + row] = -dot(rows[row], c) / r;
  }
  k.world_to_local[15] = 1;
  k.colours = dab.colours;
  k.centre = c;
  k.flow = dab.flow;
  k.radius = r;
  k.seed = dab.seed;
  k.mirror = dab.mirror;
  return k;
}

Vec3f dab_local_point(const DabKernel& kernel, const Vec3f& p) {
  const auto& m = kernel.world_to_local;
  Vec3f l;
  for (int row = 0; row < 3; ++row) l[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
  return l;
}

void write_texel(model::CanvasData<model::Rgba8Texel>& canvas, std::uint32_t x, std::uint32_t y, const Color& c) {
  texel_at(canvas, x, y) = stored_texel<model::Rgba8Texel>(c);
}
void write_texel(model::CanvasData<model::Rgba32FTexel>& canvas, std::uint32_t x, std::uint32_t y, const Color& c) {
  texel_at(canvas, x, y) = stored_texel<model::Rgba32FTexel>(c);
}
void write_texel(model::CanvasData<std::uint8_t>& canvas, std::uint32_t x, std::uint32_t y, const Color& c) {
  texel_at(canvas, x, y) = stored_texel<std::uint8_t>(c);
}
void write_texel(model::CanvasData<float>& canvas, std::uint32_t x, std::uint32_t y, const Color& c) {
  texel_at(canvas, x, y) = stored_texel<float>(c);
}

// The hash depends only on seed and texel, and its unsigned sums wrap by design. Keeping 23 bits
// and adding a half stays exact in float, so the threshold lies strictly between 0 and 1.
float dither_threshold(std::uint32_t seed, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t h = seed + x * 2654435769u + y * 2246822507u;
  return (static_cast<float>(pcg_hash(h) >> 9) + 0.5f) * 0x1p-23f;
}

// Rounds up when the fraction exceeds the threshold. For 0.5, v is 127.5, so the result is 128 for
// a threshold below 0.5 and 127 otherwise. NaN fails both clamps and is stored as 0.
std::uint8_t dither_byte(float value, float threshold) {
  const float c = value > 1.0f ? 1.0f : (value < 0.0f ? 0.0f : value);
  if (!(c == c)) return 0;
  // c is in [0, 1]: v is in [0, 255], its truncation is exact and a half rounds up, as
  // rounding half away from zero does there.
  const float v = c * 255.0f;
  const auto base = static_cast<std::uint32_t>(v);
  const float fl = static_cast<float>(base);
  const std::uint32_t n = base + (v - fl >= 0.5f ? 1u : 0u);
  // A value that is already exactly a byte's float form keeps that byte. Without this, float error
  // in v could let dithering shift a texel that did not change.
  if (c == static_cast<float>(n) * 0.003921569f) return static_cast<std::uint8_t>(n);
  return static_cast<std::uint8_t>(v - fl > threshold ? std::min(base + 1, 255u) : base);
}

void write_texel_dithered(model::CanvasData<model::Rgba8Texel>& canvas, std::uint32_t x, std::uint32_t y,
                          const Color& c, std::uint32_t seed) {
  // One threshold serves all four channels, so equal channels round the same way and a grey stays
  // grey.
  const float e = dither_threshold(seed, x, y);
  texel_at(canvas, x, y) = {dither_byte(c.r, e), dither_byte(c.g, e), dither_byte(c.b, e), dither_byte(c.a, e)};
}
void write_texel_dithered(model::CanvasData<std::uint8_t>& canvas, std::uint32_t x, std::uint32_t y, const Color& c,
                          std::uint32_t seed) {
  texel_at(canvas, x, y) = dither_byte(c.r, dither_threshold(seed, x, y));
}
// Float canvases have no byte steps to hide, so the seed is ignored. The overload lets callers use
// the same call for each format.
void write_texel_dithered(model::CanvasData<model::Rgba32FTexel>& canvas, std::uint32_t x, std::uint32_t y,
                          const Color& c, std::uint32_t) {
  write_texel(canvas, x, y, c);
}
void write_texel_dithered(model::CanvasData<float>& canvas, std::uint32_t x, std::uint32_t y, const Color& c,
                          std::uint32_t) {
  write_texel(canvas, x, y, c);
}

// Erasing ignores the blend mode. Otherwise dispatch turns the run-time mode into a template
// argument, and the result comes back through the captured variable, which stays empty unless the
// lambda sets it.
std::optional<Color> paint_texel_color(const Color& old, const Color& source, float strength, float flow,
                                       const TexelPaint& paint) {
  if (paint.operation == SurfaceOperation::Erase)
    return paint_texel_color_as<kEraseTexels>(old, source, strength, flow, paint.alpha_lock);
  std::optional<Color> out;
  blend_detail::dispatch(paint.blend_mode, [&]<std::uint8_t M>() {
    out = paint_texel_color_as<int{M}>(old, source, strength, flow, paint.alpha_lock);
  });
  return out;
}

// Rises linearly from 0 at the threshold to 1 at a = 1: threshold 0.5 and a = 0.75 give 0.5. A
// threshold of 1 or more becomes a hard step, which also avoids dividing by zero.
float influence_ramp(float a, float threshold) {
  if (threshold >= 1.0f) return a >= 1.0f ? 1.0f : 0.0f;
  // Written so that a NaN input (a normal without direction) gives 0.
  const float v = (a - threshold) / (1.0f - threshold);
  return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

std::optional<std::array<std::uint32_t, 2>> stencil_texel(const BrushImage& stencil, const InfluenceEnvironment& env,
                                                          std::uint32_t mirror, const Vec3f& p) {
  const auto& m = env.view_projections.at(mirror);
  float c[4];
  for (int row = 0; row < 4; ++row) c[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
  const float nx = c[0] / c[3];
  const float ny = c[1] / c[3];
  // A w of zero shows up here as an infinite or NaN coordinate. The size test must come before the
  // clamps below, where width - 1 would wrap around for an empty image.
  if (!std::isfinite(nx) || !std::isfinite(ny) || stencil.width() == 0 || stencil.height() == 0) return std::nullopt;
  // Pixels are measured from the viewport centre with y pointing down: nx = 0.5 in an 800 pixel
  // wide view gives px = 200. The stencil transform is applied in these units.
  const float px = nx * static_cast<float>(env.viewport[0]) * 0.5f;
  const float py = -ny * static_cast<float>(env.viewport[1]) * 0.5f;
  const auto& t = env.stencil_transform;
  const float s = t[0] * px + t[3] * py + t[6];
  const float tv = t[1] * px + t[4] * py + t[7];
  // Before wrapping, the image spans -aspect to aspect in s and -1 to 1 in tv, which keeps its
  // proportions.
  const float u = s / stencil.aspect() * 0.5f + 0.5f;
  const float v = tv * 0.5f + 0.5f;
  const std::uint32_t x =
      std::min(saturate_cast<std::uint32_t>(frac01(u) * static_cast<float>(stencil.width())), stencil.width() - 1);
  const std::uint32_t y =
      std::min(saturate_cast<std::uint32_t>(frac01(v) * static_cast<float>(stencil.height())), stencil.height() - 1);
  return std::array{x, y};
}

// Starts at 1 and multiplies in each enabled limit, so with none enabled the brush is
// unrestricted, and one factor of 0 blocks the point.
float brush_influence(const SurfaceInfluenceProvider& provider, const InfluenceEnvironment& env, std::uint32_t mirror,
                      const Vec3f& p, const Vec3f& normal) {
  float f = 1.0f;
  if (provider.use_stencil.value && env.stencil) {
    const auto texel = stencil_texel(*env.stencil, env, mirror, p);
    // A point that does not project onto the screen sees no stencil.
    f = texel ? static_cast<float>(env.stencil->sample_u8((*texel)[0], (*texel)[1])) / 255.0f : 0.0f;
  }
  // The stencil does not depend on the normal, so returning here keeps a zero-length normal from
  // affecting a stencil-only brush.
  if (!provider.use_front_facing.value && !provider.use_initial_normal.value && !provider.use_triplanar.value)
    return f;
  const Vec3f n = normalize(normal);
  if (provider.use_front_facing.value)
    f *= front_facing_factor(n, env.view_directions.at(mirror), provider.front_facing_threshold.value);
  if (provider.use_initial_normal.value) {
    // Copies without a recorded normal are left alone.
    if (mirror < provider.initial_normals.size() && (provider.initial_normals[mirror].present & 1u))
      f *= influence_ramp(dot(n, provider.initial_normals[mirror].normal), provider.initial_normal_threshold.value);
  }
  if (provider.use_triplanar.value && env.triplanar_mask)
    f *= triplanar_mask_factor(*env.triplanar_mask, p, n, provider.triplanar_scale.value,
                               provider.triplanar_fade.value);
  return f;
}

// Weights sum to 1, and a larger fade favours the dominant axis. For n = (0.6, 0, 0.8), fade 2
// gives 0.36, 0, 0.64, while fade 4 gives about 0.24, 0, 0.76.
std::optional<Vec3f> triplanar_weights(const Vec3f& n, float fade) {
  Vec3f w = {std::pow(std::fabs(n[0]), fade), std::pow(std::fabs(n[1]), fade), std::pow(std::fabs(n[2]), fade)};
  const float sum = w[0] + w[1] + w[2];
  // A zero normal with fade 0 gives 0^0 = 1 per axis; it still has no direction.
  if (!(sum >= 0x1p-23f) || dot(n, n) == 0.0f) return std::nullopt;
  return Vec3f{w[0] / sum, w[1] / sum, w[2] / sum};
}

namespace {

// Returns the three plane lookups unsummed, in the order of the weights: yz for x, xz for y, xy
// for z. Callers must rule out an empty image first, because of the width - 1 and height - 1
// clamps.
template <class Lookup>
auto triplanar_sum(const BrushImage& image, const Vec3f& p, float scale, Lookup&& lookup) {
  const float fx = frac01(scale * p[0]);
  const float fy = frac01(scale * p[1]);
  const float fz = frac01(scale * p[2]);
  auto at = [&](float a, float b) {
    const std::uint32_t x = std::min(saturate_cast<std::uint32_t>(a * static_cast<float>(image.width())),
                                     image.width() - 1);
    const std::uint32_t y = std::min(saturate_cast<std::uint32_t>(b * static_cast<float>(image.height())),
                                     image.height() - 1);
    return lookup(x, y);
  };
  return std::array{at(fy, fz), at(fx, fz), at(fx, fy)};
}

}  // namespace

Color sample_triplanar(const BrushImage& image, const Vec3f& p, const Vec3f& n, float scale, float fade) {
  const auto w = triplanar_weights(n, fade);
  if (!w || image.width() == 0 || image.height() == 0) return {0, 0, 0, 1};
  const auto c = triplanar_sum(image, p, scale,
                               [&](std::uint32_t x, std::uint32_t y) { return image.sample_rgba(x, y); });
  Color out;
  for (int i = 0; i < 3; ++i) {
    out.r += (*w)[i] * c[i].r;
    out.g += (*w)[i] * c[i].g;
    out.b += (*w)[i] * c[i].b;
    out.a += (*w)[i] * c[i].a;
  }
  return out;
}

float triplanar_mask_factor(const BrushImage& mask, const Vec3f& p, const Vec3f& n, float scale, float fade) {
  const auto w = triplanar_weights(n, fade);
  // A point without a usable normal is blocked even if the mask is empty; only after that does an
  // empty mask count as no restriction.
  if (!w) return 0.0f;
  if (mask.width() == 0 || mask.height() == 0) return 1.0f;
  const auto v = triplanar_sum(mask, p, scale, [&](std::uint32_t x, std::uint32_t y) {
    return static_cast<float>(mask.sample_u8(x, y));
  });
  const float sum = (*w)[0] * v[0] + (*w)[1] * v[1] + (*w)[2] * v[2];
  // The weighted sum is cut to a whole byte level, so 127.6 counts as 127.
  return std::min(std::trunc(sum), 255.0f) / 255.0f;
}

// Fits the whole image inside the local -1 to 1 square, its longer side filling it. With aspect 2,
// lx = 0.5 gives u = 0.75, but ly = 0.5 gives v = 1 and falls outside. Points outside get no texel
// instead of a repeat.
std::optional<std::array<std::uint32_t, 2>> dab_image_texel(const BrushImage& image, float lx, float ly) {
  const float a = image.aspect();
  const float u = ((a >= 1.0f ? 1.0f : 1.0f / a) * lx + 1.0f) * 0.5f;
  const float v = (std::max(a, 1.0f) * ly + 1.0f) * 0.5f;
  if (!(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f)) return std::nullopt;
  const auto x = saturate_cast<std::uint32_t>(u * static_cast<float>(image.width()));
  const auto y = saturate_cast<std::uint32_t>(v * static_cast<float>(image.height()));
  // The float product can round up to the full width or height even though u and v are below 1.
  // This also catches an empty image.
  if (x >= image.width() || y >= image.height()) return std::nullopt;
  return std::array{x, y};
}

float brush_tip_falloff(const BrushFalloff& falloff, const BrushImage* tip, const DabKernel& kernel, const Vec3f& p) {
  const float d = dab_distance(kernel, p);
  if (!(d < kernel.radius)) return 0.0f;

  // A tip image replaces the procedural shape entirely: roundness, hardness and the dithered
  // effect below are not reached.
  if (tip) {
    const Vec3f l = dab_local_point(kernel, p);
    const auto texel = dab_image_texel(*tip, l[0], l[1]);
    if (!texel) return 0.0f;
    // Negative and NaN red give 0 through the saturating cast.
    return static_cast<float>(std::min(saturate_cast<std::uint32_t>(tip->sample_rgba((*texel)[0], (*texel)[1]).r *
                                                                    255.0f),
                                       255u)) /
           255.0f;
  }

  float t = 0.0f;
  const float roundness = falloff.roundness.value;
  if (roundness >= 0.99f) {
    t = std::clamp(d / kernel.radius, 0.0f, 1.0f);
  } else {
    // The shape is a rounded square inscribed in the dab's circle; the factor is the square root
    // of 2. Inside half-width w the strength is full, and t grows from there to the edge. With
    // roundness 0.5, local (0.6, 0) gives ax = 0.849 and t = 0.349 / 0.5, about 0.70.
    const Vec3f l = dab_local_point(kernel, p);
    const float ax = std::fabs(1.4142135f * l[0]);
    const float ay = std::fabs(1.4142135f * l[1]);
    const float w = 1.0f - roundness;
    if (ax < w && ay < w) return 1.0f;
    // Past w on both axes the distance is taken from the inner corner, which rounds the outline;
    // elsewhere only the larger axis counts.
    if (ax > w && ay > w) {
      t = std::clamp(std::sqrt((ax - w) * (ax - w) + (ay - w) * (ay - w)) / (1.0f - w), 0.0f, 1.0f);
    } else {
      t = std::clamp((std::max(ax, ay) - w) / (1.0f - w), 0.0f, 1.0f);
    }
  }

  const float g = falloff_curve(falloff.shape.value, falloff.hardness.value, t);

  // Turns the soft strength into all or nothing: g = 0.3 keeps about three points in ten. The hash
  // uses the world position scaled by 1000 rather than a texel index, so the grain belongs to the
  // surface and not to the canvas resolution.
  if (falloff.effect.value == FalloffEffect::Dithered) {
    const auto X = saturate_cast<std::uint32_t>(std::fabs(p[0]) * 1000.0f);
    const auto Y = saturate_cast<std::uint32_t>(std::fabs(p[1]) * 1000.0f);
    const auto Z = saturate_cast<std::uint32_t>(std::fabs(p[2]) * 1000.0f);
    const std::uint32_t hs = kernel.seed + X * 2654435769u + Y * 2246822507u + Z * 3266489909u;
    const float r = static_cast<float>(pcg_hash(hs)) * 0x1p-32f;
    return g < r ? 0.0f : 1.0f;
  }
  return g;
}

}  // namespace orvel
