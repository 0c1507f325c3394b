/*
 * Works out and writes a dab one texel at a time. dab_strength multiplies tip falloff by
 * influence, and paint_canvas_texel applies a strength to one canvas with the format and texel
 * rule picked per call. paint_preview_pixel joins them: it turns a blit pixel into a surface
 * point, then paints the view's canvases with one shared strength. for_each_clipped_pixel walks a
 * rectangle of such pixels, possibly on several threads.
 */
#include "core/state/tool/brush_pass.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <tbb/parallel_for.h>

#include "state/tool/texel_write.h"

namespace orvel {

float dab_strength(const BrushPass& pass, const DabKernel& kernel, const SurfacePoint& point, const Vec3f& normal) {
  // The tip is the cheaper test and zero outside the dab, so it goes first.
  const float tip = brush_tip_falloff(pass.falloff, pass.tip, kernel, point.position);
  // Written as a negated comparison so that a NaN falloff also ends here.
  if (!(tip > 0.0f)) return 0.0f;
  return brush_influence(pass.influence, pass.influence_env, kernel.mirror, point.position, normal) * tip;
}

void paint_canvas_texel(const BrushPass& pass, const DabKernel& kernel, std::size_t target,
                        model::CanvasStorage& canvas, const SurfacePoint& point, const Vec3f& normal,
                        float strength) {
  // Neither a non-finite strength nor a non-finite flow may reach a texel.
  if (!std::isfinite(strength) || !(strength > 0.0f) || !std::isfinite(kernel.flow)) return;
  const bool erase = pass.kernel.surface_operation.value == SurfaceOperation::Erase;
  // Erasing uses no brush colour, so the source is not sampled and a default Color is passed on.
  const Color source = erase ? Color{} : source_colour(pass, kernel, target, point, normal);
  const bool dither = target < pass.dithering.size() && pass.dithering[target] != 0;
  // The same formula as in dab_setup, so both paths dither alike. Mirror 0 keeps the kernel's
  // seed, and the unsigned product may wrap.
  const std::uint32_t seed = kernel.seed + kernel.mirror * 3266489909u;
  const TexelPaint paint = texel_paint(pass);
  std::visit(
      [&](auto& data) {
        with_texel_rule(paint, [&]<int M>() {
          layer_step<M>(data, source, strength, kernel.flow, paint.alpha_lock, dither, seed, point.x, point.y);
        });
      },
      canvas.value);
}

void paint_preview_pixel(const BrushPass& pass, const DabKernel& kernel, ToolBlitView& view, std::int32_t column,
                         std::int32_t row, const SourceTriangleFilter& accepts) {
  const StrokeGeometry& g = *pass.geometry;
  const ToolBlitPixel* pixel = tool_blit_pixel_at(view, column, row, g.source_triangle_count());
  if (!pixel) return;
  if (accepts && !accepts(pixel->triangle)) return;
  SurfacePoint p;
  p.b0 = pixel->barycentric[0];
  p.b1 = pixel->barycentric[1];
  p.position = tool_blit_texel_position(*pixel, g.source_positions.span(), g.source_indices.span(), g.source_uvs.span());
  p.triangle = pixel->triangle;
  p.x = static_cast<std::uint32_t>(column);
  p.y = static_cast<std::uint32_t>(row);
  const Vec3f normal = g.source_normal(p.triangle, p.b0, p.b1);
  const float s = dab_strength(pass, kernel, p, normal);
  if (!(s > 0.0f)) return;
  for (std::size_t k = 0; k < pass.targets.size(); ++k) {
    // domain_index picks the canvas in the view, while k picks the target's colour and dithering;
    // the two need not be equal. A target whose index lies past the view's canvases is skipped.
    const std::uint64_t d = pass.targets[k].domain_index;
    if (d < view.canvases.size()) paint_canvas_texel(pass, kernel, k, view.canvases[d], p, normal, s);
  }
}

void for_each_clipped_pixel(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::int64_t width,
                            std::int64_t height, const std::function<void(std::int32_t, std::int32_t)>& visit) {
  // Both ranges are half open: x = -3 and w = 10 on a width of 100 leave columns 0 to 6.
  const std::int64_t c0 = std::max<std::int64_t>(x, 0);
  const std::int64_t c1 = std::min<std::int64_t>(width, x + w);
  const std::int64_t r0 = std::max<std::int64_t>(y, 0);
  const std::int64_t r1 = std::min<std::int64_t>(height, y + h);
  if (c0 >= c1 || r0 >= r1) return;
  auto column = [&](std::int64_t c) {
    for (std::int64_t r = r0; r < r1; ++r) visit(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r));
  };
  // The size is that of the rectangle before clipping: 64 x 32 = 2048 stays on this thread, 65 x
  // 32 = 2080 goes to the pool. Then visit is called for different columns at once and must allow
  // that; within a column, rows still ascend.
  if (w * h > 2048) {
    tbb::parallel_for(c0, c1, column);
  } else {
    for (std::int64_t c = c0; c < c1; ++c) column(c);
  }
}

}  // namespace orvel
