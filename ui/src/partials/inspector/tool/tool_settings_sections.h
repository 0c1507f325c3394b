#pragma once
// The Settings sections of the tools without a brush page, and the rows of the single
// pages. Each row edits one setting of the tool record it is given; the selection actions
// send `AppMessage`s for one surface.
#include <cstddef>

#include "core/state/tool/tool_state.h"
#include "toolkit/node.h"

namespace orvel {

Node build_smooth_brush_section(const SmoothBrushTool& tool);
Node build_gradient_section(const GradientTool& tool);
Node build_gradient_pattern_section(const GradientTool& tool);
// The points row only for the star and the polygon, the inner radius only for the star.
Node build_shape_clip_section(const ViewportShape& shape);
Node build_pixel_pencil_section(const PixelPencilTool& tool);
Node build_sampler_section(const SamplerTool& tool);
Node build_filter_mode_section(const FilterTool& tool);
Node build_decal_section(const DecalTool& tool);

// The mesh element each of these tools acts on; the rows differ only in their keys.
Node build_selection_element_row(const TrackedValue<MeshTopologyElement>& element);
Node build_partial_visibility_element_row(const TrackedValue<MeshTopologyElement>& element);
Node build_fill_element_row(const TrackedValue<MeshTopologyElement>& element);

Node build_selection_operation_row(const TrackedValue<SelectionOperation>& operation);
// Select all, clear and invert for `surface`, two buttons per line.
Node build_selection_actions_section(std::size_t surface);

}  // namespace orvel
