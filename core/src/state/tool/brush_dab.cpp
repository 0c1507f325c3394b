/*
 * Turns pointer samples into brush dabs. A sample is looked up in the panel's blit target to find
 * a point on the mesh, then given radius and flow from the tip, the environment and the pen
 * pressure. Successive points are filled in with evenly spaced dabs, which can be mirrored and
 * jittered before they are painted. The last dab is carried between calls by the caller, so
 * spacing continues across events. The tiles that triangles touch are saved through
 * record_triangle_pages, which has to run before they are painted.
 */
#include "core/state/tool/brush_dab.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "core/state/tool/paint_raster.h"
#include "mathlib/color.h"
#include "mathlib/mat4_ops.h"

namespace orvel {
namespace {

using model::Color;
using model::Vec3f;

Vec3 v3(const Vec3f& v) { return {v[0], v[1], v[2]}; }
Vec3f f3(const Vec3& v) { return {v.x, v.y, v.z}; }

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Shared by all strokes and threads, so dabs get differing seeds until the 32-bit counter wraps.
std::atomic<std::uint32_t> g_dab_seed{0};

}  // namespace

DabShape BrushDab::shape() const {
  DabShape s;
  s.centre = centre;
  s.normal = normal;
  // Without the flag the dab has no usable direction, and the shape keeps its default one.
  if (direction_flag == 1) s.direction = direction;
  s.radius = radius;
  s.flow = flow;
  s.seed = seed;
  s.mirror = mirror;
  s.colours = colours;
  return s;
}

// Relaxed order is enough, as only the number itself matters and no other data is published with
// it.
std::uint32_t next_dab_seed() { return g_dab_seed.fetch_add(1, std::memory_order_relaxed); }

// Gives one colour per target in the same order; a target without a domain gets a default colour
// so later indices do not shift.
std::vector<Color> dab_colours_for_targets(std::span<const PaintTarget> targets,
                                           const model::DomainContainer* domains) {
  std::vector<Color> colours;
  colours.reserve(targets.size());
  for (const PaintTarget& t : targets) {
    const model::Domain* d = domains ? domains->domain(t.domain_index) : nullptr;
    colours.push_back(d ? d->paint_color.borrow()->primary.value.rgba : Color{});
  }
  return colours;
}

// Returns nothing when the pointer is off the mesh, the coordinates are not finite, or the
// triangle names a missing vertex. Radius and flow are left for sized_stroke_point to fill in.
std::optional<BrushDab> stroke_point_from_pointer(const model::MeshSurface& surface, const PanelViewState& panel,
                                                  std::span<const PaintTarget> targets,
                                                  const model::DomainContainer* domains, float x, float y) {
  if (panel.tool_blit_targets.empty() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const auto& mesh = surface.source_mesh;
  // Floor, not truncation, keeps -0.5 in pixel -1 instead of moving it into pixel 0. The finite
  // check above must come first, since converting NaN to an integer is undefined.
  const ToolBlitPixel* pixel =
      tool_blit_pixel_at(panel.tool_blit_targets.front(), static_cast<std::int32_t>(std::floor(x)),
                         static_cast<std::int32_t>(std::floor(y)), mesh.triangle_count());
  if (!pixel) return std::nullopt;
  const std::size_t t = pixel->triangle;
  const std::uint32_t i[3] = {mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]};
  for (std::uint32_t k : i)
    if (k >= mesh.positions.size()) return std::nullopt;
  const float e = pixel->barycentric[0];
  const float f = pixel->barycentric[1];
  // The pixel stores two weights and the third follows from their sum being 1: 0.2 and 0.3 leave
  // 0.5.
  const float g = 1.0f - e - f;
  auto mix = [&](const Vec3f& a, const Vec3f& b, const Vec3f& c) {
    return Vec3{e * a[0] + f * b[0] + g * c[0], e * a[1] + f * b[1] + g * c[1], e * a[2] + f * b[2] + g * c[2]};
  };
  BrushDab dab;
  dab.anchor_kind = BrushDab::kNoAnchor;
  dab.screen = {x, y};
  dab.colours = dab_colours_for_targets(targets, domains);
  dab.centre = f3(mix(mesh.positions[i[0]], mesh.positions[i[1]], mesh.positions[i[2]]));
  // Normals are stored per triangle corner, not per vertex.
  if (3 * t + 2 < mesh.normals.size()) {
    dab.normal = f3(normalize_or_zero(mix(mesh.normals[3 * t], mesh.normals[3 * t + 1], mesh.normals[3 * t + 2])));
  } else {
    // A mesh without corner normals paints along its face normal.
    const Vec3 a = v3(mesh.positions[i[0]]);
    // The face normal is the cross product of two edges from the first corner, so it follows the
    // winding; a triangle without area gives zero.
    dab.normal = f3(normalize_or_zero((v3(mesh.positions[i[1]]) - a).cross(v3(mesh.positions[i[2]]) - a)));
  }
  dab.seed = next_dab_seed();
  return dab;
}

std::optional<BrushDab> sized_stroke_point(const BrushTip& tip, const BrushInputDynamics& dynamics,
                                           const ToolContext& context, float x, float y, float pressure) {
  if (!context.surface || !context.panel) return std::nullopt;
  std::optional<BrushDab> point =
      stroke_point_from_pointer(*context.surface, *context.panel, context.paint_domains, context.domains, x, y);
  if (!point) return point;
  // Clamps to 0 to 1, so a pressure of 1.4 counts as 1 and a negative one as 0.
  const float t = pressure > 0.0f ? std::min(pressure, 1.0f) : 0.0f;  // NaN counts as no pressure
  static const ToolEnvironment kNone{};
  const ToolEnvironment& env = context.environment ? *context.environment : kNone;
  // A mode beyond the radius table gives a radius of 0 instead of reading past its end.
  const float global = env.radius_mode < env.radius.size() ? env.radius[env.radius_mode] : 0.0f;
  const float radius = tip.radius_mode.value == TipValueMode::Custom ? tip.custom_radius.value : global;
  const float flow = tip.flow_mode.value == TipValueMode::Custom ? tip.custom_flow.value : env.flow;
  point->radius = radius * dynamics.radius.value(t);
  point->flow = flow * dynamics.flow.value(t);
  return point;
}

// The view lists get one entry per blit target in the same order, so index n in both means the
// same view. Without a panel they stay empty.
InfluenceEnvironment influence_environment(const ToolContext& context) {
  InfluenceEnvironment env;
  if (context.environment) {
    // The environment outlives every pass that reads these through it.
    env.viewport = context.environment->viewport_size;
    env.stencil = context.environment->stencil.get();
    env.triplanar_mask = context.environment->triplanar_mask.get();
    env.stencil_transform = context.environment->stencil_transform;
  }
  if (!context.panel) return env;
  for (const ToolBlitView& view : context.panel->tool_blit_targets) {
    env.view_projections.push_back(mat4_mul(view.projection, view.view).m);
    // The camera looks down its -z: that axis's world direction is minus the view's third row.
    env.view_directions.push_back({-view.view.at(2, 0), -view.view.at(2, 1), -view.view.at(2, 2)});
  }
  return env;
}

// Returns the dabs between `previous` and the new point, and moves `previous` along. The first
// point of a stroke only sets the start and yields none.
std::vector<BrushDab> sample_stroke_dabs(const BrushStrokeSampler& sampler, BrushDab& previous,
                                         std::optional<BrushDab> point) {
  constexpr float kTiny = 1.0f / 8388608.0f;
  // Losing the surface breaks the chain, so the next point starts afresh and no dabs are drawn
  // across the gap.
  if (!point) {
    previous.anchor_kind = BrushDab::kNoDab;
    return {};
  }
  BrushDab& q = *point;
  if (!previous.is_dab()) {
    previous = std::move(q);
    return {};
  }
  const Vec3 pq = v3(q.centre) - v3(previous.centre);
  const float distance = std::sqrt(pq.length_squared());
  // Written as a negated test so that a NaN distance also ends up here.
  if (!(distance > kTiny)) {
    previous = std::move(q);
    return {};
  }
  // The factor applies to the mean radius: a factor of 0.25 with radii 6 and 10 gives a spacing of
  // 2.
  const float spacing = sampler.spacing_factor.value * (previous.radius + q.radius) * 0.5f;
  if (!(spacing > 1e-6f)) {
    previous = std::move(q);
    return {};
  }
  const float steps = std::floor(distance / spacing);
  // `previous` is left where it is on purpose: short moves add up until the distance from it
  // reaches one spacing.
  if (!(steps >= 1.0f)) return {};
  // The cap is applied while still in float, so a huge step count never reaches the integer
  // conversion.
  const auto count = static_cast<std::uint32_t>(std::min(steps, static_cast<float>(sampler.max_samples_per_event.value)));
  // Interpolate from the segment's start, not from the moving previous dab.
  const BrushDab start = previous;
  std::vector<BrushDab> dabs;
  dabs.reserve(count);
  for (std::uint32_t k = 1; k <= count; ++k) {
    // Dividing by count + 1 stops short of the new point. A distance of 10 at spacing 4 gives two
    // dabs, at 1/3 and 2/3, and the last third is left for the next event.
    const float t = static_cast<float>(k) / static_cast<float>(count + 1);
    BrushDab d;
    d.screen = {lerp(start.screen[0], q.screen[0], t), lerp(start.screen[1], q.screen[1], t)};
    for (int c = 0; c < 3; ++c) {
      d.centre[c] = lerp(start.centre[c], q.centre[c], t);
      d.normal[c] = lerp(start.normal[c], q.normal[c], t);
    }
    d.radius = lerp(start.radius, q.radius, t);
    d.flow = lerp(start.flow, q.flow, t);
    d.anchor_kind = BrushDab::kAnchored;
    // Anchored to the dab just before it, which is the segment's start for the first one and the
    // preceding new dab after that.
    d.anchor = previous.centre;
    const Vec3 v = v3(d.centre) - v3(previous.centre);
    const float len2 = v.length_squared();
    // Points too close together give no reliable direction, so the flag is set only beyond this
    // length.
    if (len2 > 1e-6f) {
      d.direction = f3(v * (1.0f / std::sqrt(len2)));
      d.direction_flag = 1;
    }
    d.colours = q.colours;
    d.mirror = q.mirror;
    d.seed = next_dab_seed();
    // The copy into the list must come first, because the next line moves the dab's contents away.
    dabs.push_back(d);
    previous = std::move(d);
  }
  return dabs;
}

// Output is grouped by transform: two dabs and two transforms give dabs 0 and 1 for mirror 0, then
// both again for mirror 1. Copies keep their seed, so apply_brush_jitter draws with the same seed
// for a dab and its mirrors.
std::vector<BrushDab> mirror_brush_dabs(std::span<const BrushDab> dabs, std::span<const Mat4> transforms) {
  std::vector<BrushDab> out;
  out.reserve(dabs.size() * transforms.size());
  for (std::size_t m = 0; m < transforms.size(); ++m) {
    const Mat4& t = transforms[m];
    for (const BrushDab& d : dabs) {
      BrushDab c = d;
      if (c.anchor_kind == BrushDab::kAnchored) c.anchor = f3(t.transform_point(v3(d.anchor)));
      if (c.direction_flag == 1) c.direction = f3(normalize_or_zero(t.transform_vector(v3(d.direction))));
      c.centre = f3(t.transform_point(v3(d.centre)));
      c.normal = f3(normalize_or_zero(t.transform_vector(v3(d.normal))));
      c.mirror = static_cast<std::uint32_t>(m);
      out.push_back(std::move(c));
    }
  }
  return out;
}

// Draws come from the dab's seed, with a separate channel number for each property, so turning one
// jitter on does not change the numbers another one gets.
void apply_brush_jitter(const BrushJitter& jitter, BrushDab& dab) {
  if (!jitter.enabled.value) return;
  const float size = jitter.size.value;
  // A size of 0.5 and a draw of 0.25 scale the radius by 0.75. The lower bound of 0 matters for
  // sizes above 1, which could otherwise turn the radius negative.
  if (size > 0.0f) dab.radius *= std::max(1.0f + (2.0f * jitter_random(dab.seed, 0) - 1.0f) * size, 0.0f);

  const float rotation = jitter.rotation.value;
  if (rotation > 0.0f && dab.direction_flag == 1) {
    // This is half the turning angle, as the formula below rotates by 2a about the normal. A
    // rotation of 1 and a draw of 0.75 give a = 45 degrees, so the direction turns by 90.
    const float a = rotation * (2.0f * jitter_random(dab.seed, 1) - 1.0f) * std::numbers::pi_v<float> * 0.5f;
    const Vec3 d = v3(dab.direction);
    const Vec3 u = v3(dab.normal) * std::sin(a);
    const float c = std::cos(a);
    const Vec3 r = d * (c * c - std::sin(a) * std::sin(a)) + u * (2.0f * u.dot(d)) + u.cross(d) * (2.0f * c);
    dab.direction = f3(r);
  }

  const float hue = jitter.hue.value;
  const float sat = jitter.saturation.value;
  const float val = jitter.value.value;
  if (!(hue > 0.0f || sat > 0.0f || val > 0.0f)) return;
  for (Color& c : dab.colours) {
    // A colour without positive alpha has nothing to jitter and is set to the default.
    if (!(c.a > 0.0f)) {
      c = {};
      continue;
    }
    // Colours are stored multiplied by alpha, so they are divided out before the HSV step: red
    // 0.25 at alpha 0.5 becomes 0.5. Very small alphas use 0 instead, which avoids huge quotients.
    const float inv = c.a > 1e-4f ? 1.0f / c.a : 0.0f;
    auto hsv = rgb_to_hsv(c.r * inv, c.g * inv, c.b * inv);
    // Hue wraps around instead of clamping, and shifts by at most half of `hue` either way.
    if (hue > 0.0f) hsv[0] = frac01(hsv[0] + (jitter_random(dab.seed, 2) - 0.5f) * hue);
    if (sat > 0.0f) hsv[1] = std::clamp(hsv[1] + sat * (2.0f * jitter_random(dab.seed, 4) - 1.0f), 0.0f, 1.0f);
    if (val > 0.0f) hsv[2] = std::clamp(hsv[2] + val * (2.0f * jitter_random(dab.seed, 3) - 1.0f), 0.0f, 1.0f);
    const auto rgb = hsv_to_rgb(hsv[0], hsv[1], hsv[2]);
    const float a = std::min(c.a, 1.0f);
    // Multiplies by alpha again, with alpha capped at 1, to return to the stored form.
    c = {rgb[0] * a, rgb[1] * a, rgb[2] * a, a};
  }
}

void record_triangle_pages(const ToolContext& context, CanvasRecorder& recorder, std::span<const Vec2> query_uvs,
                           std::span<const std::uint32_t> triangles) {
  if (context.paint_domains.empty()) return;
  const auto [w, h] = context.layer_resolution;
  for (std::uint32_t t : triangles) {
    // Skips triangles that reach past the UV list. The index is widened before the multiplication
    // so a large one cannot wrap and pass this test.
    if (3 * std::size_t{t} + 2 >= query_uvs.size()) continue;
    const model::Vec2f uv[3] = {{query_uvs[3 * t].x, query_uvs[3 * t].y},
                                {query_uvs[3 * t + 1].x, query_uvs[3 * t + 1].y},
                                {query_uvs[3 * t + 2].x, query_uvs[3 * t + 2].y}};
    for (std::int64_t tile : display_tiles_of_triangle(uv, w, h, recorder.tile_size)) {
      for (const PaintTarget& target : context.paint_domains) {
        // A target without a canvas has no tile to save.
        if (!target.canvas) continue;
        save_tile_before_painting(recorder, context.texture_set_index, context.layer_index, target.domain_index,
                                  static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), *target.canvas,
                                  static_cast<std::uint64_t>(tile));
      }
    }
  }
}

}  // namespace orvel
