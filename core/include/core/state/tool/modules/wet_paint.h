#pragma once

#include <cstdint>
#include <span>

#include "core/model/values.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/viewport/tool_blit_view.h"

namespace orvel {

// What wet paint reads beside the dab: the panel's tool-blit views (one per mirror copy),
// the panel's size in pixels, and per paint target its domain's index among a view's
// canvases and its domain's paint colour.
struct WetPaintInput {
  std::span<const ToolBlitView> views;
  std::int32_t panel_width = 0;
  std::int32_t panel_height = 0;
  std::span<const std::uint64_t> target_domains;
  std::span<const model::Color> paint_colours;
  float mix = 0.0f;
};

// The surface colours under the dab's footprint, one average per target: a 6 x 6 grid over
// the footprint clipped to the panel, counting only pixels that show the surface; (0, 0, 0, 0)
// for a target that saw none.
void wet_paint_averages(const DabShape& dab, const ToolBlitView& view, const WetPaintInput& input,
                        std::span<model::Color> averages);

// Mixes the picked-up colours into the dab: each dab colour becomes the average scaled by
// the mix, laid over its domain's paint colour. A dab whose mirror copy has no view keeps
// its colours. The caller skips this when wet paint is off or the mix is 0.
void apply_wet_paint(DabShape& dab, const WetPaintInput& input);

}  // namespace orvel
