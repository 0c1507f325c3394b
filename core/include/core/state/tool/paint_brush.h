#pragma once

// The paint brush (and the eraser, the same tool with other settings): a stroke turns pointer
// samples into dabs and paints them into the active layer's canvases, either at once on the
// main thread with the touched display tiles marked (GpuForward), or on the stroke's worker
// thread with a screen-space preview in the panel (CpuDeferred). Main thread.

#include <memory>
#include <vector>

#include "core/settings/user_settings.h"
#include "core/state/tool/active_tool.h"
#include "core/state/tool/brush_dab.h"
#include "core/state/tool/brush_pass.h"

namespace orvel {

// What a running stroke keeps beside its worker: the painting state shared with the jobs,
// the main thread's copy of the targets and the stroke sampler's previous dab.
struct PaintBrushStroke {
  std::shared_ptr<const BrushPass> pass;
  std::vector<PaintTarget> targets;
  BrushDab previous;
  std::size_t dabs_laid = 0;
  // The highest pressure the stroke's pressed samples carried (its release carries none).
  float peak_pressure = 0.0f;
};

// The process-wide optimisation target the next stroke's raster cache follows: Performance
// keeps scanned triangles for the stroke, MemoryUsage keeps nothing. Thread-safe.
void publish_optimization_target(settings::OptimizationTarget target);
settings::OptimizationTarget published_optimization_target();

// One pointer sample of a paint brush or eraser stroke: phase 0 begins (record opened, worker
// started; a stroke still running without its release gives up its record but keeps its worker
// going, never waited for), 1 moves, 2 hovers (nothing), 3 and above end it: the worker is
// joined and the canvas record handed over (Finished without a record when the stroke had no
// worker).
ToolUpdateOutcome update_paint_brush_tool(BrushSettings& tool, const ToolContext& context, const ToolSample& sample);

// How many of a panel's `views` views a stroke of `tool` on a texture set shown in `mode` reads
// the screen canvases of: all with wet paint (it picks its colours up there, per mirror), the
// first in CpuDeferred mode (its preview paints there), else none.
std::size_t paint_brush_screen_canvas_views(const BrushSettings& tool, model::TextureSetDisplayMode mode,
                                            std::size_t views);

// Turns one sample into dabs and paints or sends them; nothing without a running stroke.
void paint_brush_stroke_step(BrushSettings& tool, const ToolContext& context, const ToolSample& sample);

}  // namespace orvel
