#pragma once

// The fill tool paints whole topology elements of the active surface: every element under the
// pointer (in every mirror copy) once per stroke, at a strength given by the influence of the
// surface point alone. Also the whole-surface dab kernel the element and preview tools paint
// with. Main thread; the texels of one sample are painted on the shared pool.

#include <cstdint>
#include <span>

#include "core/model/domain.h"
#include "core/model/surface_runtime.h"
#include "core/state/tool/active_tool.h"
#include "core/state/tool/brush_pass.h"
#include "core/state/tool/paint_kernel.h"

namespace orvel {

// A kernel that covers the whole surface: identity frame, the targets' paint colours (zero for
// a domain the container lacks), the editor's flow and radius, a fresh seed. Never fails.
DabKernel build_surface_dab_kernel(const ToolEnvironment* environment, std::span<const PaintTarget> targets,
                                   const model::DomainContainer* domains, std::uint32_t mirror);

// What every triangle of one fill sample reads. `paint` carries the targets, their dithering,
// the tool's kernel and influence settings, the environment and the texel-row locks; its
// geometry and raster cache stay empty. `normals` holds the source arrays only.
struct FillPass {
  BrushPass paint;
  const model::ExpandedGeometry* expanded = nullptr;
  StrokeGeometry normals;
  DabKernel kernel;
  model::UVec2 resolution{};
};

// Paints every texel of expanded triangle e (which must exist) at the influence of its surface
// point, with the painter made for the pass; safe to run for several triangles at once.
void fill_triangle(const FillPass& pass, const InfluencePainter& painter, std::uint32_t e);

// One sample of a fill stroke at panel position (x, y): the elements picked in every mirror
// view that this stroke has not filled yet are saved to the open record, marked for display
// and painted; the whole panel is then marked for refresh, even when nothing was picked.
void fill_step(FillTool& tool, const ToolContext& context, float x, float y);

}  // namespace orvel
