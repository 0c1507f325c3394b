#pragma once

#include "core/state/interaction_modal.h"
#include "core/state/tool/tool_settings.h"

namespace orvel {

// Smooths one pointer sample of a brush stroke: a moving average over the last
// `average_samples` samples (position and pressure, tapering the pressure in at every
// stroke begin), then a rope that follows the pointer only once it is `rope_length` pixels
// away. Returns the sample with the new position and pressure; every other field is kept.
// Disabled, it empties its ring and passes the sample through.
ToolSample stabilize_stroke_sample(PointerStabilizer& stabilizer, const ToolSample& sample);

}  // namespace orvel
