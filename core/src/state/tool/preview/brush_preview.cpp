/*
 * Draws a small one-byte-per-pixel picture of a brush stroke and keeps it with the brush.
 * refresh_brush_previews goes through the presets, picks paint brushes and erasers whose preview
 * is not present, and stores what render_brush_preview returns. The preview has its own lock,
 * apart from the preset's, and clear_brush_preview empties it under that lock.
 */
#include "core/state/tool/brush_preview.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "core/state/tool/brush_dab.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/tool/paint_raster.h"
#include "core/state/tool_preset.h"

namespace orvel {

namespace {

using model::Vec2f;
using model::Vec3f;

// A cubic Bernstein sum with start, y1, y2 and end as its control values. It gives start at p = 0,
// end at p = 1 and (start + 3 * y1 + 3 * y2 + end) / 8 halfway.
float curve_at(const ResponseCurve& c, float p) {
  const float q = 1.0f - p;
  return c.start * q * q * q + 3.0f * c.y1 * p * q * q + 3.0f * c.y2 * p * p * q + c.end * p * p * p;
}

}  // namespace

std::vector<std::uint8_t> render_brush_preview(const BrushSettings& brush) {
  constexpr std::uint32_t w = kBrushPreviewWidth;
  constexpr std::uint32_t h = kBrushPreviewHeight;
  constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
  std::vector<std::uint8_t> pixels(std::size_t{w} * h, 0);
  BrushDab previous;  // the private sampler's: no dab yet
  for (std::uint32_t i = 0; i < 64; ++i) {
    // t runs from 0 to 1 over the 64 points, which follow one sine period: x goes from 18 to 238
    // while y swings between 24 and 40.
    const float t = static_cast<float>(i) / 63.0f;
    const float x = 220.0f * t + 18.0f;
    const float y = 8.0f * std::sin(two_pi * t) + 32.0f;
    float tx = 220.0f / 63.0f;
    float ty = 8.0f * two_pi * std::cos(two_pi * t) / 63.0f;
    const float tl = std::sqrt(tx * tx + ty * ty);
    tx /= tl;
    ty /= tl;
    // p rises from 0 to 1 at mid-stroke and falls back. The clamp catches rounding near pi, where
    // the sine could come out just below zero.
    const float p = std::clamp(std::sin(std::numbers::pi_v<float> * t), 0.0f, 1.0f);
    BrushDab point;
    point.anchor_kind = BrushDab::kNoAnchor;
    point.direction_flag = 1;
    point.direction = {tx, ty, 0.0f};
    point.screen = {x, y};
    point.centre = {x, y, 0.0f};
    point.normal = {0.0f, 0.0f, 1.0f};
    point.radius = 16.0f * curve_at(brush.dynamics.radius.value, p);
    point.flow = curve_at(brush.dynamics.flow.value, p);
    point.seed = i;
    const std::vector<BrushDab> dabs = sample_stroke_dabs(brush.stroke_sampler, previous, std::move(point));
    for (std::uint32_t k = 1; k <= dabs.size(); ++k) {
      const BrushDab& dab = dabs[k - 1];
      if (!(dab.radius >= 1e-6f)) continue;
      DabShape shape = dab.shape();
      shape.normal = {0.0f, 0.0f, 1.0f};
      // Hash inputs stay distinct while a point yields up to 256 dabs: the third dab of point 2
      // gets 2 * 256 + 3 = 515.
      shape.seed = pcg_hash(i * 256u + k);  // stable, so a dithered falloff's image is too
      const std::optional<DabKernel> kernel = prepare_dab_kernel(shape);
      if (!kernel) continue;
      const float cx = dab.centre[0];
      const float cy = dab.centre[1];
      const float r = dab.radius;
      const auto lo = [](float v) { return std::max(0, static_cast<int>(std::trunc(v))); };
      const int x0 = lo(cx - r);
      const int x1 = std::min(static_cast<int>(w) - 1, static_cast<int>(std::trunc(cx + r)));
      const int y0 = lo(cy - r);
      const int y1 = std::min(static_cast<int>(h) - 1, static_cast<int>(std::trunc(cy + r)));
      for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px) {
          const float a = brush_tip_falloff(brush.falloff, nullptr, *kernel,
                                            {static_cast<float>(px), static_cast<float>(py), 0.0f});
          if (!(a > 0.0f)) continue;
          std::uint8_t& byte = pixels[static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px)];
          float v = static_cast<float>(byte) / 255.0f;
          // Moves the byte towards full by the share a * flow, so overlapping dabs build up
          // without passing 255. From 0, a = 0.5 at flow 1 gives 127.5, cut to 127.
          v = std::clamp(v + a * dab.flow * (1.0f - v), 0.0f, 1.0f);
          byte = static_cast<std::uint8_t>(std::min(std::trunc(v * 255.0f), 255.0f));
        }
    }
  }
  return pixels;
}

void clear_brush_preview(RwLock<BrushPreview>& preview) {
  auto guard = preview.write();
  if (!guard) return;
  BrushPreview& stored = **guard;
  stored.pixels.clear();
  stored.width = 0;
  stored.height = 0;
}

void refresh_brush_previews(std::vector<SharedToolPreset>& presets) {
  for (SharedToolPreset& shared : presets) {
    if (!shared) continue;
    auto preset = shared->read();  // held while rendering: no option change in between
    if (!preset) continue;
    const ToolState& tool = preset.value()->tool;
    const BrushSettings* brush = nullptr;
    if (tool.variant() == ToolVariant::PaintBrush) brush = &tool.get<ToolVariant::PaintBrush>();
    if (tool.variant() == ToolVariant::Eraser) brush = &tool.get<ToolVariant::Eraser>();
    if (!brush || !brush->preview) continue;
    {
      // This read guard has to be gone before the write lock below is taken, or the thread could
      // wait on itself. The inner block ends it, so the image is rendered with the preview
      // unlocked.
      auto current = brush->preview->read();
      if (!current || current.value()->present()) continue;
    }
    std::vector<std::uint8_t> image = render_brush_preview(*brush);
    auto slot = brush->preview->write();
    if (!slot) continue;  // poisoned: the image is dropped
    BrushPreview& stored = **slot;
    stored.pixels = std::move(image);
    stored.width = kBrushPreviewWidth;
    stored.height = kBrushPreviewHeight;
    stored.changed = true;
  }
}

}  // namespace orvel
