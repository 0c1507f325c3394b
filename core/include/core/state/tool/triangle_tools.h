#pragma once

// The tools that edit the active surface's triangle states: triangle selection (picking
// elements under the pointer, or a shape whose inside is selected at release) and partial
// visibility (isolate the picked elements, show everything again on the next release). Each
// stroke is one undo step through a surface record written before any state changes. Main
// thread.

#include "core/state/tool/active_tool.h"
#include "core/state/tool/tool_state.h"
#include "core/state/tool/triangle_set.h"

namespace orvel {

ToolUpdateOutcome update_triangle_selection_tool(TriangleSelectionTool& tool, const ToolContext& context,
                                                 const ToolSample& sample);

// Applies the stroke's effective operation to the members of `set`: Select first unselects
// every visible triangle, then each visible member below the triangle count is selected,
// flipped (Invert) or unselected (Deselect). Hidden triangles keep their flags. Marks the
// surface's selection for upload when `runtime` is given.
void apply_triangle_selection(const TriangleSelectionTool& tool, model::MeshSurface& surface,
                              model::SurfaceRuntime* runtime, const TriangleSet& set);

ToolUpdateOutcome update_partial_visibility_tool(PartialVisibilityTool& tool, const ToolContext& context,
                                                 const ToolSample& sample);

}  // namespace orvel
