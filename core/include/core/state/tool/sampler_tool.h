#pragma once

// The sampler takes the colour under the pointer from the active layer (each target's own
// canvas) or from the composed layer stack, optionally averaged over a small diamond of
// texels, and makes it the paint colour of the domains. It records no history. Main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/model/canvas.h"
#include "core/model/values.h"
#include "core/state/panel_view_state.h"
#include "core/state/tool/active_tool.h"

namespace orvel {

// The widest averaging diamond and pencil growth, in texels (the inspector's range); larger
// stored values are clamped where they are used.
inline constexpr std::int32_t kMaxTexelReach = 16;

// The layer texel (of a width x height layer, both at least 1) under panel position (x, y)
// in tool-blit view `view`, or none outside the view, over no surface, or over a triangle the
// surface (of `triangle_count` triangles) does not have. A UV of exactly 1 is the last texel.
std::optional<std::array<std::uint32_t, 2>> sampler_texel_under_pointer(const PanelViewState& panel,
                                                                        model::UVec2 resolution, std::size_t view,
                                                                        float x, float y,
                                                                        std::uint64_t triangle_count);

// A UV coordinate wrapped into (0, 1]: its fraction, where a whole non-zero value gives 1.
float wrap_texel_uv(float u);

// The colour of texel (x, y) of `canvas`, or the mean of the texels within `radius` steps
// (|dx| + |dy| <= radius) that lie inside the width x height layer, without wrapping. Texels
// outside the canvas itself are never read; with none to read the colour is transparent.
model::Color sample_canvas_average(const model::CanvasStorage& canvas, std::uint32_t x, std::uint32_t y,
                                   std::int32_t radius, std::uint32_t width, std::uint32_t height);

// One sampler sample at panel position (x, y): off the surface, or without a texture set,
// nothing changes.
void update_sampler_tool(SamplerTool& tool, const ToolContext& context, float x, float y);

}  // namespace orvel
