/*
 * Mixes colour already on the canvas into a dab. apply_wet_paint chooses the view by the dab's
 * mirror index, has wet_paint_averages sample the area under the dab, and blends each target's
 * average with its paint colour.
 */
#include "core/state/tool/modules/wet_paint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/state/viewport/layer_sampling.h"
#include "mathlib/screen.h"

namespace orvel {

namespace {

// Computes a * b with the result stored column by column, so b applies first; the caller relies on
// this for projection times view.
Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.at(row, k) * b.at(k, c);
      r.m[c * 4 + row] = s;
    }
  return r;
}

}  // namespace

void wet_paint_averages(const DabShape& dab, const ToolBlitView& view, const WetPaintInput& input,
                        std::span<model::Color> averages) {
  std::vector<std::uint32_t> counts(averages.size(), 0);
  for (auto& a : averages) a = {};
  const std::int32_t w = input.panel_width;
  const std::int32_t h = input.panel_height;
  if (w >= 1 && h >= 1) {
    const Mat4 vp = multiply(view.projection, view.view);
    const PixelRect r = project_circle_screen_bounds({dab.centre[0], dab.centre[1], dab.centre[2]},
                                                     static_cast<std::uint32_t>(view.resolution[0] > 0 ? view.resolution[0] : 0),
                                                     static_cast<std::uint32_t>(view.resolution[1] > 0 ? view.resolution[1] : 0),
                                                     vp, dab.radius);
    // Limits a coordinate to [0, n]. The sums use 64 bits so that adding the width or height
    // cannot overflow, and a rectangle wholly outside the panel collapses to an empty span.
    const auto clip = [](std::int64_t v, std::int64_t n) { return std::min(n, std::max(v, std::int64_t{0})); };
    const std::int64_t x0 = clip(r.x, w), x1 = clip(std::int64_t{r.x} + r.width, w);
    const std::int64_t y0 = clip(r.y, h), y1 = clip(std::int64_t{r.y} + r.height, h);
    if (x0 < x1 && y0 < y1) {
      // Takes the middle of each of six equal parts: a span from 0 to 12 gives 1, 3, 5, 7, 9 and
      // 11. Spans under six pixels repeat some pixels, and the clamp keeps the result inside the
      // span.
      const auto grid = [](std::int64_t a0, std::int64_t a1, int i) {
        const double t = std::floor(static_cast<double>(a0) + (i + 0.5) * static_cast<double>(a1 - a0) / 6.0);
        return std::clamp(static_cast<std::int64_t>(t), a0, a1 - 1);
      };
      for (int i = 0; i < 6; ++i) {
        const std::int64_t y = grid(y0, y1, i);
        for (int j = 0; j < 6; ++j) {
          const std::int64_t x = grid(x0, x1, j);
          const auto k = static_cast<std::size_t>(x + y * w);
          if (k >= view.pixels.size() || view.pixels[k].triangle == ToolBlitPixel::kNoSurface) continue;
          for (std::size_t t = 0; t < averages.size() && t < input.target_domains.size(); ++t) {
            const std::uint64_t d = input.target_domains[t];
            if (d >= view.canvases.size()) continue;
            const auto& canvas = view.canvases[d];
            if (static_cast<std::uint64_t>(x) >= canvas.width() || static_cast<std::uint64_t>(y) >= canvas.height())
              continue;
            const model::Color c = canvas_texel_color(canvas, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y));
            averages[t].r += c.r;
            averages[t].g += c.g;
            averages[t].b += c.b;
            averages[t].a += c.a;
            // Counted per target, because a missing or smaller canvas can skip samples for one
            // target and not another.
            counts[t] += 1;
          }
        }
      }
    }
  }
  for (std::size_t t = 0; t < averages.size(); ++t) {
    if (counts[t] == 0) {
      averages[t] = {};
      continue;
    }
    const auto n = static_cast<float>(counts[t]);
    averages[t] = {averages[t].r / n, averages[t].g / n, averages[t].b / n, averages[t].a / n};
  }
}

void apply_wet_paint(DabShape& dab, const WetPaintInput& input) {
  if (dab.mirror >= input.views.size()) return;
  // The shortest list sets the limit; colours beyond it keep their values.
  const std::size_t n = std::min({dab.colours.size(), input.target_domains.size(), input.paint_colours.size()});
  std::vector<model::Color> averages(n);
  wet_paint_averages(dab, input.views[dab.mirror], input, averages);
  const float m = input.mix;
  for (std::size_t k = 0; k < n; ++k) {
    const model::Color& p = input.paint_colours[k];
    const model::Color& a = averages[k];
    // g is the canvas share after its own alpha. The average is scaled by m alone, so its channels
    // are treated as already multiplied by alpha. With m = 0.5, an opaque average red of 0.8 and
    // paint red of 0.2, the result is 0.4 + 0.1 = 0.5.
    const float g = m * a.a;
    dab.colours[k] = {m * a.r + (1 - g) * p.r, m * a.g + (1 - g) * p.g, m * a.b + (1 - g) * p.b,
                      std::clamp(g + p.a * (1 - g), 0.0f, 1.0f)};
  }
}

}  // namespace orvel
