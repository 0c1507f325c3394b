/*
 * Picks a colour from the layers under the pointer and stores it as the paint colour of the
 * matching domains. The pointer position goes through the panel's tool blit buffer to a UV, then
 * to a texel of the layer, and the colour there is read directly or averaged over a diamond of
 * texels. Depending on the tool's source, it comes from the canvases being painted or from the
 * combined layer stack. A pointer that meets no surface, or a context lacking the needed parts,
 * leaves the tool and the domains unchanged.
 */
#include "core/state/tool/sampler_tool.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/rounding.h"
#include "core/model/picked_color.h"
#include "core/state/viewport/layer_sampling.h"

namespace orvel {
namespace {

using model::Color;

// The texel a wrapped UV coordinate falls in on a side of n texels (n >= 1).
std::uint32_t texel_of(float u, std::uint32_t n) {
  // Rounds half away from zero, so a UV on a texel border goes to the upper texel: with n = 4, u =
  // 0.5 gives 1.5 and then texel 2. The ends overshoot, u = 0 giving -1 and u = 1 giving 4, hence
  // the clamp to 0 and 3.
  const double t = std::round(static_cast<double>(wrap_texel_uv(u)) * n - 0.5);
  return static_cast<std::uint32_t>(std::clamp(t, 0.0, static_cast<double>(n - 1)));
}

// Calls visit(x', y') for the diamond's texels inside the width x height layer: rows outer.
template <class Visit>
void for_each_diamond_texel(std::uint32_t x, std::uint32_t y, std::int32_t r, std::uint32_t width,
                            std::uint32_t height, Visit&& visit) {
  // Visits offsets with |dx| + |dy| <= r, so r = 1 gives at most 5 texels and r = 2 at most 13.
  // The sums are 64-bit signed so that a position left of or above the layer shows as negative
  // instead of wrapping.
  for (std::int64_t dy = -r; dy <= r; ++dy) {
    const std::int64_t ty = std::int64_t{y} + dy;
    if (ty < 0 || ty >= std::int64_t{height}) continue;
    const std::int64_t reach = r - (dy < 0 ? -dy : dy);
    for (std::int64_t dx = -reach; dx <= reach; ++dx) {
      const std::int64_t tx = std::int64_t{x} + dx;
      if (tx < 0 || tx >= std::int64_t{width}) continue;
      visit(static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty));
    }
  }
}

// A negative radius becomes 0, a single texel; the upper bound matters because the diamond's texel
// count grows with the square of r.
std::int32_t clamped_radius(std::int32_t r) { return std::clamp(r, 0, kMaxTexelReach); }

// Makes c the picked colour of domain d (0 the mask domain, k custom domain k - 1); false
// when the container has no such domain.
bool set_domain_color(SamplerTool& tool, model::DomainContainer& domains, std::uint64_t d, const Color& c) {
  // Testing d == 0 first keeps d - 1 from wrapping around.
  model::Domain* domain = d == 0 ? &domains.mask : d - 1 < domains.custom.size() ? &domains.custom[d - 1] : nullptr;
  if (!domain) return false;
  {
    auto cell = domain->paint_color.borrow_mut();
    model::picked_color_from_rgba(cell->primary.value, c);
  }
  tool.sampled = 1;
  tool.last_color = c;
  return true;
}

Color combined_color(const LayerSampleStack& stack, std::size_t d, std::uint32_t x, std::uint32_t y,
                     std::int32_t r, model::UVec2 resolution) {
  const auto [w, h] = resolution;
  auto at = [&](std::uint32_t tx, std::uint32_t ty) {
    // UV of the texel's centre: texel 0 of a side of 4 gives 0.125.
    const std::array<float, 2> uv = {(static_cast<float>(tx) + 0.5f) / static_cast<float>(w),
                                     (static_cast<float>(ty) + 0.5f) / static_cast<float>(h)};
    return sample_layers_nearest(stack, d, {static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)}, uv);
  };
  if (r == 0) return at(x, y);
  Color sum;
  std::uint32_t count = 0;
  for_each_diamond_texel(x, y, r, w, h, [&](std::uint32_t tx, std::uint32_t ty) {
    const Color c = at(tx, ty);
    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b, sum.a + c.a};
    ++count;
  });
  // Reached only when the diamond lies wholly outside the layer; it also avoids a division by
  // zero.
  if (count == 0) return at(x, y);
  const float n = static_cast<float>(count);
  return {sum.r / n, sum.g / n, sum.b / n, sum.a / n};
}

}  // namespace

// Wraps u into [0, 1], but keeps nonzero whole numbers at 1 instead of 0, so the far edge stays on
// the last texel: 1.25 gives 0.25, -0.25 gives 0.75, and 1.0 and 2.0 give 1.0.
float wrap_texel_uv(float u) {
  float w = u - std::trunc(u);
  if (w < 0.0f) w += 1.0f;
  if (w == 0.0f && u != 0.0f) w = 1.0f;
  return w;
}

std::optional<std::array<std::uint32_t, 2>> sampler_texel_under_pointer(const PanelViewState& panel,
                                                                        model::UVec2 resolution, std::size_t view,
                                                                        float x, float y,
                                                                        std::uint64_t triangle_count) {
  if (view >= panel.tool_blit_targets.size()) return std::nullopt;
  const auto [w, h] = resolution;
  if (w < 1 || h < 1) return std::nullopt;
  // Positions beyond any view never reach the integer conversion.
  constexpr float kLimit = static_cast<float>(std::numeric_limits<std::int32_t>::max() / 2);
  // The negated form also rejects NaN, for which each comparison is false.
  if (!(x > -1.0f && x < kLimit && y > -1.0f && y < kLimit)) return std::nullopt;
  const ToolBlitPixel* pixel =
      tool_blit_pixel_at(panel.tool_blit_targets[view], static_cast<std::int32_t>(std::floor(x)),
                         static_cast<std::int32_t>(std::floor(y)), triangle_count);
  if (!pixel) return std::nullopt;
  return std::array<std::uint32_t, 2>{texel_of(pixel->uv[0], w), texel_of(pixel->uv[1], h)};
}

Color sample_canvas_average(const model::CanvasStorage& canvas, std::uint32_t x, std::uint32_t y,
                            std::int32_t radius, std::uint32_t width, std::uint32_t height) {
  // Only texels inside both the given size and the canvas enter the average, so a canvas smaller
  // than the layer is not read past its end. A centre off the canvas still averages the neighbours
  // that lie on it.
  const std::uint64_t cw = std::min<std::uint64_t>(width, canvas.width());
  const std::uint64_t ch = std::min<std::uint64_t>(height, canvas.height());
  auto single = [&]() { return x < canvas.width() && y < canvas.height() ? canvas_texel_color(canvas, x, y) : Color{}; };
  const std::int32_t r = clamped_radius(radius);
  if (r == 0) return single();
  Color sum;
  std::uint32_t count = 0;
  for_each_diamond_texel(x, y, r, static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch),
                         [&](std::uint32_t tx, std::uint32_t ty) {
                           const Color c = canvas_texel_color(canvas, tx, ty);
                           sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b, sum.a + c.a};
                           ++count;
                         });
  if (count == 0) return single();
  const float n = static_cast<float>(count);
  return {sum.r / n, sum.g / n, sum.b / n, sum.a / n};
}

void update_sampler_tool(SamplerTool& tool, const ToolContext& context, float x, float y) {
  if (!context.panel || !context.surface || !context.texture_set || !context.domains) return;
  // View 0 is the one used for picking, whatever mirrored views the panel holds.
  const auto texel = sampler_texel_under_pointer(*context.panel, context.layer_resolution, 0, x, y,
                                                 context.surface->source_mesh.triangle_count());
  if (!texel) return;
  const auto [tx, ty] = *texel;
  const std::int32_t r = clamped_radius(tool.average_radius.value);
  model::DomainContainer& domains = *context.domains;

  if (tool.source.value == SamplerSource::ActiveLayer) {
    // Each painted domain is read from its own canvas; last_color ends up as the colour of the
    // last one set.
    for (const PaintTarget& target : context.paint_domains) {
      if (!target.canvas) continue;
      const Color c = sample_canvas_average(*target.canvas, tx, ty, r, context.layer_resolution[0],
                                            context.layer_resolution[1]);
      set_domain_color(tool, domains, target.domain_index, c);
    }
    return;
  }
  if (!context.active_layer) return;
  const LayerSampleStack stack = layer_sample_stack(*context.texture_set);
  const auto& storages = context.active_layer->domain_storages;
  // The active layer only decides which domains are picked, namely those open for editing that
  // have a canvas in it; the colours come from the whole stack.
  for (std::uint64_t d = 0; d < domains.domain_count() && d < storages.size(); ++d) {
    if (!domains.domain(d)->edit_enabled || !storages[d].canvas_storage()) continue;
    set_domain_color(tool, domains, d, combined_color(stack, d, tx, ty, r, context.layer_resolution));
  }
}

}  // namespace orvel
