#pragma once

// The stroke of the tools that preview on the panel's screen canvases while dragging and
// paint the layer at release (gradient, shape clip, filter, stamp, decal): throttled moves, each preview drawn from the
// press-time snapshot, and at release one canvas record for every commit pass. Main thread;
// the previews and commits fan out on the shared pool and wait for it.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/state/tool/active_tool.h"
#include "core/state/tool/gradient_tool.h"
#include "core/state/tool/preview_tool.h"
#include "core/state/tool/stroke_dab.h"

namespace orvel {

// Runs one sample of a gradient, shape clip, filter, stamp or decal stroke; other variants finish
// without a record.
// An empty clock reads the steady clock.
ToolUpdateOutcome update_preview_tool(ToolState& state, const ToolContext& context, const ToolSample& sample,
                                      const ThrottleClock& clock = {});

// The gradient of one mirror transform drawn over the first view's screen canvases; nothing
// until both ends are picked.
void draw_gradient_preview(const GradientTool& tool, const ToolContext& context, std::size_t mirror,
                           const Mat4& transform);

// The shape's paint as mirror copy `mirror` (seen through the panel's view of that index) would
// apply it, drawn over the first view's screen canvases; nothing in GpuForward display mode or
// before the shape has an outline.
void draw_shape_clip_preview(const ShapeClipTool& tool, const ToolContext& context, std::size_t mirror);

// The triangles of `candidates` (query triangles, order kept; `positions` holds three corners per
// triangle) whose projected bounding box under
// `view_projection` overlaps the outline's strictly. A triangle with a vertex that does not
// project (|w| < 1e-6), or any triangle when the resolution is empty, stays: its texels are
// tested one by one.
std::vector<std::uint32_t> cull_triangles_to_outline(std::span<const std::uint32_t> candidates,
                                                     std::span<const Vec3> positions, const Mat4& view_projection,
                                                     std::array<std::int32_t, 2> resolution,
                                                     std::span<const model::Vec2f> outline);

// The filter at the current drag drawn over the first view's screen canvases; nothing in
// GpuForward display mode.
void draw_filter_preview(const FilterTool& tool, const ToolContext& context);

// The stamp's dab at panel position (x, y): the stroke's first pick fixes the anchor, later
// picks size the dab by their distance from it and turn it towards them. None off the surface.
std::optional<BrushDab> place_stamp_dab(StampAnchor& anchor, const ToolContext& context, float x, float y);

// The decal's dab at the surface point under (x, y) with the editor's radius, turned along
// (0, 1, 0) or, raking, along the pointer's motion once it has moved more than 3 pixels.
std::optional<BrushDab> place_decal_dab(DecalTool& tool, const ToolContext& context, float x, float y);

}  // namespace orvel
