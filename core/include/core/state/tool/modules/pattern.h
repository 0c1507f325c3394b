#pragma once

#include <cstddef>
#include <optional>

#include "core/model/surface.h"
#include "core/model/values.h"
#include "core/state/tool/tool_settings.h"
#include "core/state/viewport/tool_blit_view.h"

namespace orvel {

// The pattern's grid cell in pixels, each side at least 1.
model::Vec2f pattern_cell_size(const TracingPattern& pattern);

// The grid intersections along a Line path of a Quads or Triangles pattern: base + k step.
void pattern_line_intersections(const TracingPattern& pattern, const PatternPath& path, model::Vec2f& base,
                                model::Vec2f& step);

// The along-axis coordinate of the wave point nearest to (a, b): a wave starting at (a0, b0)
// with period length `period` and amplitude `amplitude` across.
float closest_wave_parameter(float a, float b, float a0, float b0, float period, float amplitude);

// Binds one stabilized stroke sample to the pattern and returns its new position: at stroke
// begin (or without a path) the nearest guide is chosen; every sample is projected onto it.
// Disabled, the binding is cleared and the position returned unchanged.
model::Vec2f bind_pattern_sample(TracingPattern& pattern, bool stroke_begin, model::Vec2f position);

// Where dab i of n (1-based) of one stroke step lies on the bound path, spaced evenly between
// the last emitted and the current parameter, and the surface under it in `view`.
struct PatternDab {
  model::Vec2f screen{};
  model::Vec3f centre{};
  model::Vec3f normal{};
  std::optional<model::Vec3f> anchor;  // none for the first dab after stroke begin
  std::optional<model::Vec3f> direction;
};

// None when the pattern has no binding, there is no view, or no surface lies under the point
// (the dab is dropped). A placed dab becomes the anchor of the next. The caller keeps the
// dab's other fields and afterwards calls finish_pattern_dabs.
std::optional<PatternDab> place_pattern_dab(std::size_t i, std::size_t n, TracingPattern& pattern,
                                            const ToolBlitView* view, const model::MeshSurface& surface);
// Moves the last emitted parameter on by n / (n + 1) of the step, short of the current one.
void finish_pattern_dabs(TracingPattern& pattern, std::size_t n);

}  // namespace orvel
