#pragma once

// The gradient tool: a ramp of the paint colour between the stroke's press and release points,
// linear, radial or angular, measured in panel pixels or in world units, optionally repeated
// in bands. Previewed on the panel's screen canvases, painted into the layer at release.

#include <cstdint>
#include <span>

#include "core/model/surface.h"
#include "core/model/values.h"
#include "core/state/panel_view_state.h"
#include "core/state/tool/tool_settings.h"
#include "core/state/tool/tool_state.h"
#include "mathlib/vec.h"

namespace orvel {

// The panel a viewport-space ramp is measured in.
struct GradientViewport {
  Mat4 view_projection = Mat4::identity();
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The ramp's factor in [0, 1] at world point p between `start` and `end` (NaN when p does not
// project in viewport space). Too close end points give Linear 0, Radial 0, Angular 1.
float gradient_value(GradientShape shape, GradientSpace space, const model::Vec3f& p, const GradientViewport& viewport,
                     const GradientPoint& start, const GradientPoint& end);

// The factor repeated in `repeat_count` bands (0: unchanged), mirrored every other band by
// PingPong and sharpened towards a step by `hardness`.
float apply_factor_pattern(float factor, std::int32_t repeat_count, float hardness, RepeatPattern pattern);
float apply_factor_pattern(float factor, const GradientTool& tool);

// The point under panel position (x, y) of the first view, stored as the start while the
// start is unpicked, else as the end.
void pick_gradient_point(GradientTool& tool, const PanelViewState& panel, const model::MeshSurface& surface, float x,
                         float y);

// A point as mirror transform M sees it: positions on the surface and present normals move,
// the tag and the screen position stay; an unpicked point stays unpicked.
GradientPoint mirror_gradient_point(const GradientPoint& point, const Mat4& mirror);

}  // namespace orvel
