/*
 * Paints the texel under the pointer, or a square or diamond grown around it, into the canvas of
 * each paint target. update_pixel_pencil_tool drives it: it finds the texel, drops a repeat of the
 * last one, saves the history pages, marks the display tile and then blends the colours. The pages
 * have to be saved before the blend, because they hold the state from before painting. The index
 * of the last texel is carried from call to call.
 */
#include "core/state/tool/pixel_pencil_tool.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "base/console.h"
#include "core/model/canvas_storage.h"
#include "core/model/dirty_region.h"
#include "core/model/texture_set_runtime.h"
#include "core/state/canvas_record.h"
#include "core/state/tool/brush_dab.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/tool/sampler_tool.h"

namespace orvel {
namespace {

using model::Color;

struct TexelBox {
  std::uint32_t x0, y0, x1, y1;  // inclusive
};

// Clamps the square of reach g around (x, y) to a w by h layer. The sums run in signed 64 bits, so
// x - g can go below zero and be clamped instead of wrapping: x = 2, g = 5, w = 100 gives x0 = 0
// and x1 = 7. Both sizes must be at least 1, as the upper limit is w - 1.
TexelBox grown_box(std::uint32_t x, std::uint32_t y, std::int64_t g, std::uint32_t w, std::uint32_t h) {
  return {static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{x} - g, 0)),
          static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{y} - g, 0)),
          static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{x} + g, std::int64_t{w} - 1)),
          static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{y} + g, std::int64_t{h} - 1))};
}

// Saves the history tiles that the box touches, for the targets that have a canvas. Tiles are
// numbered row by row: a layer 1000 wide with tiles of 256 has (1000 + 255) / 256 = 4 across, so
// column 1 of row 2 is tile 9. The tile size is a divisor, so the caller tests that it is not
// zero.
void record_pages(CanvasRecorder& recorder, const ToolContext& context, const TexelBox& box) {
  const auto [w, h] = context.layer_resolution;
  const std::uint64_t s = recorder.tile_size;
  const std::uint64_t across = std::max<std::uint64_t>((std::uint64_t{w} + s - 1) / s, 1);
  for (std::uint64_t ty = box.y0 / s; ty <= box.y1 / s; ++ty) {
    for (std::uint64_t tx = box.x0 / s; tx <= box.x1 / s; ++tx) {
      for (const PaintTarget& target : context.paint_domains) {
        if (!target.canvas) continue;
        save_tile_before_painting(recorder, context.texture_set_index, context.layer_index, target.domain_index,
                                  static_cast<std::int32_t>(std::min<std::uint32_t>(w, INT32_MAX)),
                                  static_cast<std::int32_t>(std::min<std::uint32_t>(h, INT32_MAX)), *target.canvas,
                                  ty * across + tx);
      }
    }
  }
}

// Marks the one display tile that layer texel (x, y) shows in.
void mark_display_tile(const ToolContext& context, std::uint32_t x, std::uint32_t y) {
  if (!context.texture_set || context.texture_set->display_mode != model::TextureSetDisplayMode::GpuForward) return;
  if (!context.texture_set_runtime || !context.texture_set_runtime->display_tile_dirty) return;
  const auto [dw, dh] = context.texture_set_runtime->display_resolution;
  if (dw == 0 && dh == 0) return;
  const auto [w, h] = context.layer_resolution;
  const std::uint64_t side = model::kDisplayTileSide;
  const std::uint64_t across = (std::uint64_t{dw} + side - 1) / side;
  const std::uint64_t total = across * ((std::uint64_t{dh} + side - 1) / side);
  // Takes the centre of layer texel t to the nearest display texel. For t = 10 of n = 100 the
  // centre is 0.105; if the wrap leaves that alone, d = 50 gives round(5.25 - 0.5) = 5.
  auto display_texel = [](std::uint32_t t, std::uint32_t n, std::uint32_t d) -> std::uint64_t {
    // One display axis can still be zero here, since the early return needs both to be. Returning
    // 0 keeps d - 1 from wrapping, and total is then 0, so no bit is set.
    if (d == 0) return 0;
    const float u = wrap_texel_uv((static_cast<float>(t) + 0.5f) / static_cast<float>(n));
    const double v = std::round(static_cast<double>(u) * d - 0.5);
    return static_cast<std::uint64_t>(std::clamp(v, 0.0, static_cast<double>(d - 1)));
  };
  const std::uint64_t bit = display_texel(x, w, dw) / side + (display_texel(y, h, dh) / side) * across;
  auto bits = context.texture_set_runtime->display_tile_dirty->write();
  if (!bits) {
    print_line("Failed to acquire write lock for display_tile_dirty when tagging pixel dirty");
    return;
  }
  // The bit vector may be older than the display size: a bit past it is not set either.
  if (bit < total && bit < (*bits)->size()) (*bits)->set(static_cast<std::size_t>(bit));
  print_line("Tagged pixel ({}, {}) dirty, tile_idx {}, total_tiles {}", x, y, bit, total);
}

// Source over at full strength with a premultiplied colour; byte formats clamp and round in
// write_texel, the float colour keeps its rgb unclamped.
template <class T>
void paint_texel(model::CanvasData<T>& data, std::uint32_t x, std::uint32_t y, const Color& c) {
  const auto at = model::canvas_texel_location<T>(data.width, x, y);
  const T& stored = data.pages[at.page].data()[at.offset];
  // The colour is premultiplied, so it is added as it is and the old value is scaled by k: red 0.5
  // with alpha 0.5 over a stored 1.0 gives 0.5 + 0.5 * 1.0 = 1.0. One-channel canvases take red
  // alone.
  const float k = 1.0f - c.a;
  if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, float>) {
    const float old = std::is_same_v<T, float> ? static_cast<float>(stored) : static_cast<float>(stored) / 255.0f;
    write_texel(data, x, y, Color{c.r + k * old, 0, 0, 0});
  } else {
    Color o;
    if constexpr (std::is_same_v<T, model::Rgba8Texel>) {
      o = {stored.r / 255.0f, stored.g / 255.0f, stored.b / 255.0f, stored.a / 255.0f};
    } else {
      o = {stored.r, stored.g, stored.b, stored.a};
    }
    const float a = std::clamp(c.a + k * o.a, 0.0f, 1.0f);
    write_texel(data, x, y, Color{o.r * k + c.r, o.g * k + c.g, o.b * k + c.b, a});
  }
}

// Blends over a square of 2g + 1 texels a side or the diamond inside it: g = 2 covers 25 or 13
// texels before clipping. Colours are matched to targets by position, and a target past the end of
// the list is painted opaque white.
void paint_grown_texels(const ToolContext& context, const PixelPencilTool& tool, std::uint32_t x, std::uint32_t y,
                        std::int64_t g, const std::vector<Color>& colours) {
  const auto [w, h] = context.layer_resolution;
  const bool diamond = tool.grow_shape.value == PixelGrowShape::Diamond;
  for (std::size_t k = 0; k < context.paint_domains.size(); ++k) {
    model::CanvasStorage* canvas = context.paint_domains[k].canvas;
    if (!canvas) continue;
    const Color c = k < colours.size() ? colours[k] : Color{1, 1, 1, 1};
    // Never past the canvas itself, whatever the layer resolution says.
    const std::int64_t cw = std::min<std::int64_t>(w, static_cast<std::int64_t>(canvas->width()));
    const std::int64_t ch = std::min<std::int64_t>(h, static_cast<std::int64_t>(canvas->height()));
    std::visit(
        [&](auto& data) {
          for (std::int64_t dy = -g; dy <= g; ++dy) {
            const std::int64_t ty = std::int64_t{y} + dy;
            if (ty < 0 || ty >= ch) continue;
            for (std::int64_t dx = -g; dx <= g; ++dx) {
              const std::int64_t tx = std::int64_t{x} + dx;
              if (tx < 0 || tx >= cw) continue;
              if (diamond && std::abs(dx) + std::abs(dy) > g) continue;
              paint_texel(data, static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), c);
            }
          }
        },
        canvas->value);
  }
}

}  // namespace

void update_pixel_pencil_tool(PixelPencilTool& tool, const ToolContext& context, std::size_t mirror, float x,
                              float y) {
  if (!context.panel || !context.surface) return;
  const auto texel = sampler_texel_under_pointer(*context.panel, context.layer_resolution, mirror, x, y,
                                                 context.surface->source_mesh.triangle_count());
  if (!texel) return;
  const auto [tx, ty] = *texel;
  const std::uint64_t index = std::uint64_t{tx} + std::uint64_t{ty} * context.layer_resolution[0];
  // Samples that stay on one texel stop here. Otherwise a half transparent colour would be blended
  // again by each sample and build up. Leaving the texel and coming back paints it again.
  if (tool.last_texel == index) return;
  tool.last_texel = index;

  // A stored growth beyond the inspector's range would loop for a very long time.
  const std::int64_t g = std::clamp<std::int32_t>(tool.grow_pixels.value, 0, kMaxTexelReach);
  const auto [w, h] = context.layer_resolution;
  if (CanvasRecorder* recorder = tool.history.get(); recorder && recorder->tile_size > 0)
    record_pages(*recorder, context, grown_box(tx, ty, g, w, h));
  mark_display_tile(context, tx, ty);
  paint_grown_texels(context, tool, tx, ty, g, dab_colours_for_targets(context.paint_domains, context.domains));
  if (context.panel->dirty) model::add_dirty_rect(context.panel->dirty->resample_rects, context.panel->whole_rect());
}

}  // namespace orvel
