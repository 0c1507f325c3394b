/*
 * Paints smudge and smooth dabs by reading colours from a screen-space copy of the canvases and
 * blending them into the layer's texels. Each texel of an accepted triangle is interpolated to a
 * surface point, projected to a screen pixel, and mixed with the colour found there by the brush's
 * strength. Smudging reads at an offset towards the previous dab and then refreshes the screen
 * copy from the layer; smoothing blurs the screen copy first and reads at the texel's own pixel.
 * The layer writes run in parallel bands of texel rows, during which the screen copy is only read.
 */
#include "core/state/tool/screen_brushes.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <variant>

#include "core/model/texel_lookup.h"
#include "core/state/tool/active_tool.h"
#include "core/state/tool/paint_raster.h"
#include "core/state/viewport/layer_sampling.h"
#include "tpaint-accel/islands.h"

namespace orvel {

namespace {

using model::Color;
using model::Vec2f;
using model::Vec3f;

// The result of a projection that has no usable w or no screen to land on.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Visits the storage variant so that write_texel is chosen for its texel data; callers test
// inside() first.
void write_canvas(model::CanvasStorage& canvas, std::uint32_t x, std::uint32_t y, const Color& c) {
  std::visit([&](auto& data) { write_texel(data, x, y, c); }, canvas.value);
}

// A negative signed coordinate converts to a huge unsigned one and fails the test, so callers need
// no separate check for it: -1 becomes 2^64 - 1.
bool inside(const model::CanvasStorage& canvas, std::uint64_t x, std::uint64_t y) {
  return x < canvas.width() && y < canvas.height();
}

// Truncates a pixel coordinate to unsigned; negative and NaN give 0.
std::uint64_t to_pixel(float v) {
  if (!(v > 0.0f)) return 0;
  // The bound lies just below 2^64; converting a float at or past that value to a 64-bit integer
  // is undefined.
  return v >= 1.8e19f ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(v);
}

// Hashes seed and c to a number from 0 to 1 with wrapping 32-bit arithmetic. Equal inputs give
// equal results, so a dab's jitter is the same for all its texels, while a different c per channel
// separates hue, saturation and value. The top end can be exactly 1, because the largest words
// round up to 2^32 as floats.
float pcg_unit(std::uint32_t seed, std::uint32_t c) {
  const std::uint32_t state = seed * 747796405u + c;
  const std::uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return static_cast<float>((word >> 22u) ^ word) / 4294967296.0f;
}

// Calls visit(texel x, texel y, surface point, interpolated normal) for each texel of the
// triangle on the layer.
template <class Visit, class Clip = AllTexelColumns>
void for_each_triangle_texel(const ScreenBrushContext& c, std::uint32_t triangle, Visit&& visit, const Clip& clip = {}) {
  const auto& mesh = c.surface->source_mesh;
  const std::size_t base = std::size_t{triangle} * 3;
  // UVs and normals are stored per corner and positions per vertex, so the corner index is checked
  // here and the vertex index in the loop. Triangle 2 uses corners 6, 7 and 8. A triangle with
  // missing data is skipped whole.
  if (base + 2 >= mesh.indices.size() || base + 2 >= mesh.uvs.size()) return;
  Vec3f p[3];
  Vec3f n[3];
  model::Vec2f uv[3];
  // Without a full set of corner normals the triangle uses +Z at each corner.
  const bool has_normals = mesh.normals.size() >= base + 3;
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t v = mesh.indices[base + k];
    if (v >= mesh.positions.size()) return;
    p[k] = mesh.positions[v];
    n[k] = has_normals ? mesh.normals[base + k] : Vec3f{0, 0, 1};
    uv[k] = mesh.uvs[base + k];
  }
  // The resolution is capped to the largest signed 32-bit value, since the scan takes signed
  // sizes.
  const auto w = static_cast<std::int32_t>(std::min<std::uint32_t>(c.layer_resolution[0], 0x7fffffff));
  const auto h = static_cast<std::int32_t>(std::min<std::uint32_t>(c.layer_resolution[1], 0x7fffffff));
  scan_triangle_texels(uv, w, h, [&](const TexelRecord& t) {
    // The weights sum to 1, so two are stored and the third follows. The interpolated normal is
    // not brought back to unit length.
    const float w2 = 1.0f - t.w0 - t.w1;
    Vec3f pos;
    Vec3f nor;
    for (int i = 0; i < 3; ++i) {
      pos[i] = t.w0 * p[0][i] + t.w1 * p[1][i] + w2 * p[2][i];
      nor[i] = t.w0 * n[0][i] + t.w1 * n[1][i] + w2 * n[2][i];
    }
    visit(t.x, t.y, pos, nor);
  }, clip);
}

// Multiplies the tip falloff by the surface influence; a part missing from the context counts as
// 1. The dab's flow is left out, and smudging applies it separately.
float texel_strength(const ScreenBrushContext& c, const DabKernel& dab, const Vec3f& pos, const Vec3f& normal) {
  const float tip = c.falloff ? brush_tip_falloff(*c.falloff, c.tip, dab, pos) : 1.0f;
  const float influence = c.influence && c.environment
                              ? brush_influence(*c.influence, *c.environment, dab.mirror, pos, normal)
                              : 1.0f;
  return tip * influence;
}

// Without a provider every triangle is accepted. Without an environment the provider gets an empty
// list of view directions.
bool accepted(const ScreenBrushContext& c, std::uint32_t triangle) {
  if (!c.influence) return true;
  const std::span<const Vec3f> directions =
      c.environment ? std::span<const Vec3f>(c.environment->view_directions) : std::span<const Vec3f>();
  return c.influence->accepts_triangle(directions, *c.surface, c.topology, triangle);
}

// The layer's texel rows are split into bands of this many rows, one task each.
constexpr std::int64_t kBandRows = 16;

// A triangle of a dab and the wrapped texel rows [first, end) it may cover.
struct BandedTriangle {
  std::uint32_t triangle = 0;
  std::int64_t first = 0;
  std::int64_t end = 0;
};

// Runs paint(triangle, clip) for the accepted triangles on the shared pool, one task per band
// of texel rows: a task visits the triangles in their given order and writes only the texels
// of its rows (clip lets no other row through). A texel shared by triangles that overlap in
// UV space is therefore written by one task, in the triangles' order: the result is the
// serial one whatever the thread count.
template <class Paint>
void paint_triangles_by_row_bands(const ScreenBrushContext& c, std::span<const std::uint32_t> triangles,
                                  Paint&& paint) {
  const auto h = static_cast<std::int64_t>(std::min<std::uint32_t>(c.layer_resolution[1], 0x7fffffff));
  if (h < 1 || triangles.empty()) return;
  const auto& mesh = c.surface->source_mesh;
  std::vector<BandedTriangle> kept;
  kept.reserve(triangles.size());
  // Start as an inverted, empty range; each kept triangle widens it, so the bands cover only rows
  // that may be touched.
  std::int64_t lo = h, hi = 0;
  for (std::uint32_t t : triangles) {
    if (!accepted(c, t)) continue;
    const std::size_t base = std::size_t{t} * 3;
    if (base + 2 >= mesh.uvs.size()) continue;
    // The scan's rows are ceil(y - 0.5) over the corners' span, in the scan's arithmetic; a
    // span leaving the layer wraps and may reach any row.
    float y0 = 0, y1 = 0;
    for (int k = 0; k < 3; ++k) {
      const float y = mesh.uvs[base + k][1] * static_cast<float>(h);
      y0 = k == 0 ? y : std::fmin(y0, y);
      y1 = k == 0 ? y : std::fmax(y1, y);
    }
    // The rows form a half-open range: corners between y = 10.2 and 20.7 give top 10 and bottom 21
    // + 1 = 22, so rows 10 to 21.
    const double top = std::ceil(y0 - 0.5f);
    const double bottom = std::ceil(y1 - 0.5f) + 1.0;
    // The whole layer is the fallback, narrowed only when the span is finite and inside the layer.
    // Too wide a range costs time, but too narrow a one would lose texels, as bands outside it
    // skip the triangle.
    BandedTriangle b{t, 0, h};
    if (std::isfinite(top) && std::isfinite(bottom) && top >= 0.0 && bottom <= static_cast<double>(h)) {
      b.first = static_cast<std::int64_t>(top);
      b.end = static_cast<std::int64_t>(bottom);
    }
    if (b.first >= b.end) continue;
    lo = std::min(lo, b.first);
    hi = std::max(hi, b.end);
    kept.push_back(b);
  }
  if (kept.empty()) return;
  // Rounds up so that a short last band is included: rows 10 to 50 make (40 + 15) / 16 = 3 bands,
  // starting at 10, 26 and 42, the last one ending at 50.
  const std::int64_t bands = (hi - lo + kBandRows - 1) / kBandRows;
  tbb::parallel_for(std::int64_t{0}, bands, [&](std::int64_t band) {
    const std::int64_t first = lo + band * kBandRows, end = std::min(hi, first + kBandRows);
    const auto clip = [&](std::int64_t y) {
      // The scan's row can lie outside the layer, so it is wrapped before the comparison;
      // otherwise a texel reached by wrapping would be given to no band or the wrong one.
      const std::int64_t row = raster_detail::wrap(y, h);
      return row >= first && row < end ? TexelColumns{} : TexelColumns{0, 0};
    };
    for (const BandedTriangle& b : kept)
      if (b.first < end && b.end > first) paint(b.triangle, clip);
  });
}

// All three results are fractions, with the hue's six sectors scaled to 0..1. For (0, 0.5, 1) blue
// is largest, so h = (-0.5 + 4) / 6 = 0.583, s = 1 and v = 1. A grey has no hue and gets h = 0 and
// s = 0.
void hsv_of(const Color& c, float& h, float& s, float& v) {
  const float mx = std::max({c.r, c.g, c.b});
  const float mn = std::min({c.r, c.g, c.b});
  const float delta = mx - mn;
  h = 0.0f;
  if (delta > 0.0f) {
    if (mx == c.r) {
      h = std::fmod((c.g - c.b) / delta, 6.0f);
      // With red largest the quotient runs from -1 to 1; the negative half belongs to the last
      // sector, so -0.5 becomes 5.5.
      if (h < 0.0f) h += 6.0f;
    } else if (mx == c.g) {
      h = (c.b - c.r) / delta + 2.0f;
    } else {
      h = (c.r - c.g) / delta + 4.0f;
    }
    h /= 6.0f;
  }
  s = mx > 0.0f ? delta / mx : 0.0f;
  v = mx;
}

// Inverse of hsv_of, with alpha 1. For h = 0.583, s = 1, v = 1 the scaled hue is 3.5, so sector 3
// with x = 0.5 gives back (0, 0.5, 1).
Color rgb_of(float h, float s, float v) {
  const float chroma = s * v;
  const float hh = h * 6.0f;
  const int sector = static_cast<int>(hh);
  const float x = chroma * (1.0f - std::fabs(std::fmod(hh, 2.0f) - 1.0f));
  const float m = v - chroma;
  float r = 0, g = 0, b = 0;
  switch (sector) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    // Takes sector 5 and also an h of exactly 1, where x is 0 and the result equals that of h = 0.
    default: r = chroma, b = x; break;
  }
  return {r + m, g + m, b + m, 1.0f};
}

}  // namespace

// Maps a surface point to pixel coordinates from 0 to width - 1 and 0 to height - 1, with y
// flipped so that row 0 is the top. At width 101, a normalised x of 0 gives 50 and 1 gives 100.
// Points beyond the view are clamped to its border.
Vec2f project_to_screen_pixels(const Mat4& m, const Vec3f& p, std::int32_t width, std::int32_t height) {
  const float cx = m.at(0, 0) * p[0] + m.at(0, 1) * p[1] + m.at(0, 2) * p[2] + m.at(0, 3);
  const float cy = m.at(1, 0) * p[0] + m.at(1, 1) * p[1] + m.at(1, 2) * p[2] + m.at(1, 3);
  const float cw = m.at(3, 0) * p[0] + m.at(3, 1) * p[1] + m.at(3, 2) * p[2] + m.at(3, 3);
  // Written as a negated comparison so that a NaN w is caught along with one near zero.
  if (!(std::fabs(cw) >= 1e-6f) || width < 1 || height < 1) return {kNaN, kNaN};
  const auto w1 = static_cast<float>(width - 1);
  const auto h1 = static_cast<float>(height - 1);
  const float sx = width < 2 ? 0.0f : std::clamp((cx / cw + 1.0f) * 0.5f * w1, 0.0f, w1);
  const float sy = height < 2 ? 0.0f : std::clamp((1.0f - cy / cw) * 0.5f * h1, 0.0f, h1);
  return {sx, sy};
}

// Mixes d towards s by k; colours are premultiplied by alpha. With alpha_lock the mix is rescaled
// to the old alpha: d = (0.5, 0, 0, 0.5) and s = (0, 1, 0, 1) at k = 0.5 mix to (0.25, 0.5, 0,
// 0.75), which is divided by 0.75 and multiplied by 0.5 to give (0.167, 0.333, 0, 0.5).
Color blend_screen_colour(const Color& d, const Color& s, float k, bool alpha_lock) {
  const float q = 1.0f - k;
  Color out{d.r * q + s.r * k, d.g * q + s.g * k, d.b * q + s.b * k, std::clamp(d.a * q + s.a * k, 0.0f, 1.0f)};
  if (!alpha_lock) return out;
  if (out.a > 0.0f) return {out.r / out.a * d.a, out.g / out.a * d.a, out.b / out.a * d.a, d.a};
  // A mix with no alpha has no colour to recover, and dividing by it would fail.
  return {0.0f, 0.0f, 0.0f, d.a};
}

Color jitter_smudge_colour(const Color& s, std::uint32_t seed, const BrushJitter& jitter) {
  // Jitter works on the colour without its alpha factor; a nearly transparent one counts as black,
  // since dividing by so small an alpha would magnify rounding errors.
  const Color straight = s.a > 1e-4f ? Color{s.r / s.a, s.g / s.a, s.b / s.a, 1.0f} : Color{0, 0, 0, 1};
  float h = 0, sat = 0, v = 0;
  hsv_of(straight, h, sat, v);
  if (jitter.hue.value > 0.0f) {
    // Hue moves by at most half its setting either way, so 0.2 gives -0.1 to 0.1, and wraps
    // around. Saturation and value move by up to their full setting and are clamped.
    h += (pcg_unit(seed, 91961967u) - 0.5f) * jitter.hue.value;
    h -= std::floor(h);
    // Subtracting the floor of a tiny negative hue can round to exactly 1, which is the same hue
    // as 0.
    if (h >= 1.0f) h = 0.0f;
  }
  if (jitter.saturation.value > 0.0f)
    sat = std::clamp(sat + jitter.saturation.value * (2.0f * pcg_unit(seed, 1587554777u) - 1.0f), 0.0f, 1.0f);
  if (jitter.value.value > 0.0f)
    v = std::clamp(v + jitter.value.value * (2.0f * pcg_unit(seed, 839758372u) - 1.0f), 0.0f, 1.0f);
  if (!(s.a > 0.0f)) return {};
  const Color rgb = rgb_of(h, sat, v);
  const float m = std::min(s.a, 1.0f);
  return {rgb.r * m, rgb.g * m, rgb.b * m, m};
}

// Copies the layer texel seen at one screen pixel back into the view's canvases. The pixel's
// triangle and barycentric weights give the UV, and the nearest texel to it is read for each
// target; pixels with no surface are left alone.
void refresh_smudge_buffer_pixel(const ScreenBrushContext& c, std::int32_t column, std::int32_t row) {
  ToolBlitView& view = *c.view;
  const ToolBlitPixel* pixel = tool_blit_pixel_at(view, column, row, c.surface->source_mesh.triangle_count());
  if (!pixel) return;
  const auto& uvs = c.surface->source_mesh.uvs;
  const std::size_t base = std::size_t{pixel->triangle} * 3;
  if (base + 2 >= uvs.size()) return;
  const float a = pixel->barycentric[0];
  const float b = pixel->barycentric[1];
  const float g = 1.0f - a - b;
  const float u = a * uvs[base][0] + b * uvs[base + 1][0] + g * uvs[base + 2][0];
  const float v = a * uvs[base][1] + b * uvs[base + 1][1] + g * uvs[base + 2][1];
  const auto lw = static_cast<std::int32_t>(std::min<std::uint32_t>(c.layer_resolution[0], 0x7fffffff));
  const auto lh = static_cast<std::int32_t>(std::min<std::uint32_t>(c.layer_resolution[1], 0x7fffffff));
  if (lw < 1 || lh < 1) return;
  const model::TexelCoord t = model::nearest_texel(u, v, lw, lh);
  for (const ScreenBrushTarget& target : c.targets) {
    if (!target.layer || target.domain_index >= view.canvases.size()) continue;
    if (!inside(*target.layer, t.x, t.y)) continue;
    model::CanvasStorage& screen = view.canvases[target.domain_index];
    if (!inside(screen, column, row)) continue;
    write_canvas(screen, column, row, canvas_texel_color(*target.layer, t.x, t.y));
  }
}

void refresh_smudge_rect(const ScreenBrushContext& c, const PixelRect& rect) {
  const std::int64_t x0 = rect.x;
  // The sum is taken in 64 bits, so a rectangle near the integer limit cannot overflow before it
  // is cut to the panel.
  const std::int64_t x1 = std::min<std::int64_t>(c.panel_size[0], std::int64_t{rect.x} + rect.width);
  const std::int64_t y0 = rect.y;
  const std::int64_t y1 = std::min<std::int64_t>(c.panel_size[1], std::int64_t{rect.y} + rect.height);
  if (x0 >= x1 || y0 >= y1) return;
  const auto column = [&](std::int64_t x) {
    for (std::int64_t y = y0; y < y1; ++y)
      refresh_smudge_buffer_pixel(c, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
  };
  if (refresh_runs_parallel(rect.width, rect.height)) {
    // Each task writes only screen pixels in its own columns and the layer is just read, so the
    // order of the columns does not matter.
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(x0, x1), [&](const tbb::blocked_range<std::int64_t>& r) {
      for (std::int64_t x = r.begin(); x < r.end(); ++x) column(x);
    });
  } else {
    for (std::int64_t x = x0; x < x1; ++x) column(x);
  }
}

namespace {

template <class Clip>
void smudge_triangle_rows(const ScreenBrushContext& c, const DabKernel& dab, Vec2f offset, const BrushJitter& jitter,
                          std::uint32_t triangle, const Clip& clip) {
  // Skips the trip through HSV when no channel would change.
  const bool jittered =
      jitter.enabled.value && (jitter.hue.value != 0.0f || jitter.saturation.value != 0.0f || jitter.value.value != 0.0f);
  const ToolBlitView& view = *c.view;
  for_each_triangle_texel(c, triangle, [&](std::uint16_t x, std::uint16_t y, const Vec3f& pos, const Vec3f& normal) {
    const float strength = dab.flow * texel_strength(c, dab, pos, normal);
    if (!(strength > 0.0f)) return;
    const Vec2f at = project_to_screen_pixels(c.view_projection, pos, c.panel_size[0], c.panel_size[1]);
    const std::uint64_t sx = to_pixel(at[0] + offset[0]);
    // The offset points from the dab's centre back to its anchor. With the anchor at x = 100 and
    // the centre at 110 it is -10, so a texel seen at 115 takes the colour shown at 105.
    const std::uint64_t sy = to_pixel(at[1] + offset[1]);
    for (const ScreenBrushTarget& target : c.targets) {
      if (!target.layer || target.domain_index >= view.canvases.size()) continue;
      const model::CanvasStorage& screen = view.canvases[target.domain_index];
      // A source pixel off the screen canvas leaves the texel as it was.
      if (!inside(screen, sx, sy) || !inside(*target.layer, x, y)) continue;
      // Reading the screen copy instead of the layer keeps texels already written by this dab from
      // feeding into later ones, and lets bands run without seeing each other's writes.
      Color s = canvas_texel_color(screen, sx, sy);
      if (jittered) s = jitter_smudge_colour(s, dab.seed, jitter);
      const Color d = canvas_texel_color(*target.layer, x, y);
      write_canvas(*target.layer, x, y, blend_screen_colour(d, s, strength, c.alpha_lock));
    }
  }, clip);
}

}  // namespace

// Serial form for one triangle over all its rows; it tests acceptance itself, which smudge_dab
// leaves to the band runner.
void smudge_triangle(const ScreenBrushContext& c, const DabKernel& dab, Vec2f offset, const BrushJitter& jitter,
                     std::uint32_t triangle) {
  if (accepted(c, triangle)) smudge_triangle_rows(c, dab, offset, jitter, triangle, AllTexelColumns{});
}

// Gaussian weights for offsets -r to r, with the width growing with r. For r = 2 the deviation is
// 1.5 and the weights are about 0.41, 0.80, 1, 0.80 and 0.41. They do not sum to 1; the blur
// divides by the weights it really used.
std::vector<float> smooth_blur_weights(std::uint32_t r) {
  const float s = static_cast<float>(r) / 2.0f + 0.5f;
  std::vector<float> w(2 * std::size_t{r} + 1);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float d = static_cast<float>(i) - static_cast<float>(r);
    w[i] = std::exp(-(d * d) / (2.0f * s * s));
  }
  return w;
}

// Scales the setting by the dab's radius and rounds up: 0.25 times 10 gives 3. Zero, negative and
// NaN products give 0, which turns the blur off, and 64 is the ceiling that bounds the cost per
// pixel.
std::uint32_t smooth_blur_radius(float dab_radius, std::int32_t blur_radius) {
  const float r = std::ceil(dab_radius * static_cast<float>(blur_radius));
  if (!(r > 0.0f)) return 0;
  return r >= 64.0f ? 64u : static_cast<std::uint32_t>(r);
}

// Blurs the view's canvases in place inside rect, as a horizontal pass into temp and a vertical
// pass back. Pixels without a surface are neither read nor written, and each sum is divided by the
// weights that took part, so the background does not darken the edges of the model.
void blur_screen_canvases(const ScreenBrushContext& c, const PixelRect& rect, std::uint32_t r) {
  ToolBlitView& view = *c.view;
  if (rect.width == 0 || rect.height == 0 || r == 0) return;
  const std::vector<float> weight = smooth_blur_weights(r);
  const std::int64_t ri = r;
  const std::int64_t w = rect.width;
  const std::int64_t h = rect.height;
  const std::int32_t vw = view.resolution[0], vh = view.resolution[1];
  const auto covered = [&](std::int64_t x, std::int64_t y) {
    // The bounds are tested before the index is formed, as an x past the row's end would otherwise
    // name a pixel in the next row.
    if (x < 0 || y < 0 || x >= vw || y >= vh) return false;
    const auto k = static_cast<std::size_t>(y * vw + x);
    return k < view.pixels.size() && view.pixels[k].triangle != ToolBlitPixel::kNoSurface;
  };
  std::vector<Color> temp;
  for (const ScreenBrushTarget& target : c.targets) {
    if (target.domain_index >= view.canvases.size()) continue;
    model::CanvasStorage& canvas = view.canvases[target.domain_index];
    const auto read = [&](std::int64_t x, std::int64_t y) {
      return inside(canvas, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y))
                 ? canvas_texel_color(canvas, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y))
                 : Color{};
    };
    // The vertical pass reaches ri rows beyond the rectangle on both sides, so these are blurred
    // horizontally too: h = 10 and ri = 3 need 16 rows, with row 0 standing for screen row rect.y
    // - 3.
    temp.assign(static_cast<std::size_t>(w * (h + 2 * ri)), Color{});
    // Each pass writes whole rows of its own: rows run on the pool, each as the serial loop.
    tbb::parallel_for(std::int64_t{0}, h + 2 * ri, [&](std::int64_t j) {
      const std::int64_t y = std::int64_t{rect.y} - ri + j;
      for (std::int64_t k = 0; k < w; ++k) {
        const std::int64_t x = std::int64_t{rect.x} + k;
        if (!covered(x, y)) continue;
        Color sum{};
        float wsum = 0.0f;
        for (std::int64_t d = -ri; d <= ri; ++d) {
          if (!covered(x + d, y)) continue;
          const float wt = weight[static_cast<std::size_t>(ri + d)];
          const Color s = read(x + d, y);
          sum = {sum.r + wt * s.r, sum.g + wt * s.g, sum.b + wt * s.b, sum.a + wt * s.a};
          wsum += wt;
        }
        if (wsum > 0.0f) temp[static_cast<std::size_t>(j * w + k)] = {sum.r / wsum, sum.g / wsum, sum.b / wsum, sum.a / wsum};
      }
    });
    // Starts only after the first pass has finished, so that no canvas pixel is overwritten while
    // a horizontal sum may still read it.
    tbb::parallel_for(std::int64_t{0}, h, [&](std::int64_t k) {
      const std::int64_t y = std::int64_t{rect.y} + k;
      for (std::int64_t l = 0; l < w; ++l) {
        const std::int64_t x = std::int64_t{rect.x} + l;
        if (!covered(x, y)) continue;
        Color sum{};
        float wsum = 0.0f;
        for (std::int64_t d = -ri; d <= ri; ++d) {
          if (!covered(x, y + d)) continue;
          const float wt = weight[static_cast<std::size_t>(ri + d)];
          // Adding ri shifts the row into temp's range: k = 0 with d = -ri reads row 0.
          const Color& s = temp[static_cast<std::size_t>((k + d + ri) * w + l)];
          sum = {sum.r + wt * s.r, sum.g + wt * s.g, sum.b + wt * s.b, sum.a + wt * s.a};
          wsum += wt;
        }
        if (wsum > 0.0f && inside(canvas, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y)))
          write_canvas(canvas, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                       {sum.r / wsum, sum.g / wsum, sum.b / wsum, sum.a / wsum});
      }
    });
  }
}

namespace {

template <class Clip>
void smooth_triangle_rows(const ScreenBrushContext& c, const DabKernel& dab, std::uint32_t triangle, const Clip& clip) {
  const ToolBlitView& view = *c.view;
  for_each_triangle_texel(c, triangle, [&](std::uint16_t x, std::uint16_t y, const Vec3f& pos, const Vec3f& normal) {
    // Unlike smudging, the strength does not include the dab's flow.
    const float strength = texel_strength(c, dab, pos, normal);
    if (!(strength > 0.0f)) return;
    const Vec2f at = project_to_screen_pixels(c.view_projection, pos, c.panel_size[0], c.panel_size[1]);
    const std::uint64_t sx = to_pixel(at[0]);
    const std::uint64_t sy = to_pixel(at[1]);
    for (const ScreenBrushTarget& target : c.targets) {
      if (!target.layer || target.domain_index >= view.canvases.size()) continue;
      const model::CanvasStorage& screen = view.canvases[target.domain_index];
      if (!inside(screen, sx, sy) || !inside(*target.layer, x, y)) continue;
      const Color d = canvas_texel_color(*target.layer, x, y);
      // Blends towards the screen pixel at the texel's own position, with no offset.
      write_canvas(*target.layer, x, y, blend_screen_colour(d, canvas_texel_color(screen, sx, sy), strength, c.alpha_lock));
    }
  }, clip);
}

}  // namespace

// Does no blurring itself; blur_screen_canvases must have run on the view first, or the texel is
// blended with unblurred colours.
void smooth_triangle(const ScreenBrushContext& c, const DabKernel& dab, std::uint32_t triangle) {
  if (accepted(c, triangle)) smooth_triangle_rows(c, dab, triangle, AllTexelColumns{});
}

// The dab's triangles run on the pool by bands of texel rows: two triangles may share texels
// where UV islands overlap, and the bands keep such writes in the triangles' order.
void smudge_dab(const ScreenBrushContext& c, const DabKernel& dab, const std::optional<Vec3f>& anchor,
                const BrushJitter& jitter, std::span<const std::uint32_t> triangles, const PixelRect& rect) {
  if (!anchor) {
    std::fputs("SmudgeBrushTool: Sample has no previous position, skipping.\n", stdout);
    return;
  }
  // Both ends go through the same projection, so the offset is in panel pixels and one value
  // serves the whole dab.
  const Vec2f from = project_to_screen_pixels(c.view_projection, *anchor, c.panel_size[0], c.panel_size[1]);
  const Vec2f to = project_to_screen_pixels(c.view_projection, dab.centre, c.panel_size[0], c.panel_size[1]);
  const Vec2f offset{from[0] - to[0], from[1] - to[1]};
  paint_triangles_by_row_bands(c, triangles, [&](std::uint32_t t, const auto& clip) {
    smudge_triangle_rows(c, dab, offset, jitter, t, clip);
  });
  // Has to follow the layer writes: it brings the screen copy up to date, so that the next dab
  // drags the colours this one has left.
  refresh_smudge_rect(c, rect);
}

void smooth_dab(const ScreenBrushContext& c, const DabKernel& dab, std::int32_t blur_radius,
                std::span<const std::uint32_t> triangles, const PixelRect& rect) {
  // The blur must finish before the triangles read the screen copy. A blur radius of 0 leaves the
  // copy as it is, and the triangles are still blended with it.
  if (!c.targets.empty()) blur_screen_canvases(c, rect, smooth_blur_radius(dab.radius, blur_radius));
  paint_triangles_by_row_bands(c, triangles, [&](std::uint32_t t, const auto& clip) { smooth_triangle_rows(c, dab, t, clip); });
}

}  // namespace orvel

namespace orvel {

// Hands the provider all the panel's blit views with the pointer position, and does nothing
// without a panel or a surface.
void set_initial_from_pick_step(SurfaceInfluenceProvider& provider, const ToolContext& context, float x, float y) {
  if (!context.panel || !context.surface) return;
  provider.set_initial_from_pick(context.panel->tool_blit_targets, *context.surface, x, y);
}

}  // namespace orvel
