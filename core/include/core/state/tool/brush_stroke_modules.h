#pragma once

// The stroke modules the paint brush step calls at their places that do not act yet: the
// pointer stabilizer, the tracing pattern, wet paint and the influence provider's triangle
// test. Each passes its input through (or accepts everything) here, in this one place, so
// that wiring a real module is a change of a few lines in this file.

#include <cstdint>
#include <vector>

#include "core/state/interaction_modal.h"
#include "core/state/tool/brush_dab.h"
#include "core/state/tool/tool_settings.h"

namespace orvel::stroke_modules {

struct StabilizedSample {
  float x = 0;
  float y = 0;
  float pressure = 0;
};

// The sample's position and pressure as they are.
inline StabilizedSample stabilize(PointerStabilizer&, const ToolSample& sample) {
  return {sample.x, sample.y, sample.pressure};
}

// Binds the position to the pattern's path when the pattern is on; with no path the position
// stays and the pattern's stroke state is reset.
inline void bind_to_tracing_pattern(TracingPattern&, float& /*x*/, float& /*y*/) {}
inline void reset_tracing_pattern_stroke(TracingPattern&) {}
inline bool tracing_pattern_has_path(const TracingPattern&) { return false; }
// Re-places the dabs along the pattern's path, dropping those that leave the surface.
inline void place_dabs_on_tracing_pattern(TracingPattern&, std::vector<BrushDab>&) {}

// Mixes the colours under the dab into its paint colours.
inline void mix_wet_paint(const WetPaint&, BrushDab&) {}

// Whether the provider lets the brush paint source triangle `triangle`.
inline bool accepts_triangle(const SurfaceInfluenceProvider&, std::uint32_t /*triangle*/) { return true; }

// Records the stroke-start triangles and normals under (x, y).
inline void set_initial_from_pick(SurfaceInfluenceProvider&, const ToolContext&, float /*x*/, float /*y*/) {}

}  // namespace orvel::stroke_modules
