#pragma once

#include "overlay/tool_overlays.h"

namespace orvel {

// Render pixels per logical pixel of the context's view; 1 without a usable size.
float overlay_pixel_scale(const PanelViewState& view);

// The symmetry origin's plane highlight and transform gizmo.
void draw_symmetry_origin_overlay(const SymmetryOriginTool& tool, const ToolOverlayContext& context);

}  // namespace orvel
