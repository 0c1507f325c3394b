#pragma once

// The stroke steps of the smudge and smooth brushes: the paint brush's dab sampler and
// mirroring, then per dab the triangles under it, the history tiles, the display tiles and
// the screen-space dab. Main thread.

#include "core/state/tool/active_tool.h"

namespace orvel {

// One pointer sample of a smudge stroke; a begin sample starts a fresh dab segment.
void smudge_brush_stroke_step(SmudgeBrushTool& tool, const ToolContext& context, const ToolSample& sample);
// One pointer sample of a smooth stroke; a begin sample starts a fresh dab segment.
void smooth_brush_stroke_step(SmoothBrushTool& tool, const ToolContext& context, const ToolSample& sample);

}  // namespace orvel
