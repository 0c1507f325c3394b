#pragma once
// The look of the symmetry origin's transform gizmo in the viewport overlay. Distances, radii
// and sizes are logical pixels; `drag` marks the handle being dragged.

#include <array>
#include <cstdint>

#include "core/state/tool/tool_state.h"
#include "overlay/tool_overlays.h"

namespace orvel {

struct GizmoRingStyle {
  bool drag = false;
  std::uint32_t color = 0;
  float ring_radius = 0;
};

struct GizmoSquareStyle {
  bool drag = false;
  std::uint32_t color = 0;
  float distance = 0;  // from the centre along the axis
  std::uint32_t size = 0;
  std::uint32_t hover_size = 0;
  float hit_radius = 0;
};

struct GizmoDiscStyle {
  bool drag = false;
  float disc_radius = 0;
  std::uint32_t color = 0;
  std::uint32_t active_color = 0;
};

struct GizmoDotStyle {
  bool drag = false;
  float hit_radius = 0;
};

struct GizmoLineStyle {
  std::uint32_t color = 0;
  float from_distance = 0;
  float to_distance = 0;
};

struct SymmetryOverlayStyle {
  std::array<GizmoRingStyle, 3> axis_rings;
  GizmoRingStyle view_ring;
  std::array<bool, 4> ring_shown{true, true, true, true};
  std::array<GizmoSquareStyle, 3> axis_squares;
  GizmoSquareStyle diagonal_square;
  std::array<bool, 4> square_shown{true, true, true, true};
  GizmoDiscStyle center_disc;
  GizmoDotStyle center_dot;
  std::array<GizmoLineStyle, 3> axis_lines;
  std::array<bool, 3> line_shown{true, true, true};
  bool center_disc_shown = true;
  bool center_dot_shown = true;
  bool lines_group_shown = true;
  bool rings_group_shown = true;
  bool squares_group_shown = true;
  bool plane_drag = false;  // a mirror plane is being dragged
};

// The default look, with the drag marks of the tool's running drag.
SymmetryOverlayStyle symmetry_overlay_style(const SymmetryOriginTool& tool);

// The mirror plane under the pointer (written to the target's runtime) and, drawn in `style`,
// the gizmo at the symmetry origin: only its three axes while a stroke drags it.
void draw_symmetry_origin_overlay(const SymmetryOverlayStyle& style, const ToolOverlayContext& context);

}  // namespace orvel
