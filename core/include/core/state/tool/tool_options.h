#pragma once

// Inspector edits reaching a tool: a property change names a setting by its id and carries
// the new value; the setting takes it only when the value's type is exactly its own and the
// value differs. Main thread, under the preset's write lock.

#include "core/state/tool/tool_state.h"
#include "toolkit/property.h"

namespace orvel {

using PropertyChange = PropertyMessage;

// True when some setting of the tool took a new value. A non-finite f32 is refused: it
// would reach the brush's radius, flow and texels. A changed paint brush or eraser drops
// its preview so that the next refresh draws it again.
bool apply_property_change(ToolState& state, const PropertyChange& change);

// The module operations: the same contract for one settings module.
bool apply_property_change(SurfacePaintKernel& module, const PropertyChange& change);
bool apply_property_change(ViewportShape& module, const PropertyChange& change);
bool apply_property_change(SurfaceInfluenceProvider& module, const PropertyChange& change);
bool apply_property_change(BrushFalloff& module, const PropertyChange& change);
bool apply_property_change(BrushInputDynamics& module, const PropertyChange& change);
bool apply_property_change(PointerStabilizer& module, const PropertyChange& change);
bool apply_property_change(BrushTip& module, const PropertyChange& change);
bool apply_property_change(BrushJitter& module, const PropertyChange& change);
bool apply_property_change(BrushSettings& brush, const PropertyChange& change);

}  // namespace orvel
