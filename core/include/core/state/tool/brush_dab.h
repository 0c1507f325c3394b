#pragma once

// From pointer samples to dabs, shared by every brush-like tool: the stroke point under the
// pointer, dabs spaced between the previous dab and it, one copy per mirror transform, the
// jitter, and the history tiles a dab's triangles touch. Main thread, inside a stroke step.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/model/domain.h"
#include "core/model/surface.h"
#include "core/state/canvas_record.h"
#include "core/state/panel_view_state.h"
#include "core/state/tool/active_tool.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/tool/paint_raster.h"
#include "core/state/tool/stroke_dab.h"
#include "mathlib/vec.h"

namespace orvel {

// A fresh per-dab seed from the process-wide counter (0 first); thread-safe.
std::uint32_t next_dab_seed();

// The paint colour of each target's domain, in target order: (0, 0, 0, 0) for a domain index
// the container lacks, and for every target without a container.
std::vector<model::Color> dab_colours_for_targets(std::span<const PaintTarget> targets,
                                                  const model::DomainContainer* domains);

// The surface point under panel pixel (x, y) of the first tool-blit view as a dab with radius
// and flow 0, or none off the surface, outside the view or without a view.
std::optional<BrushDab> stroke_point_from_pointer(const model::MeshSurface& surface, const PanelViewState& panel,
                                                  std::span<const PaintTarget> targets,
                                                  const model::DomainContainer* domains, float x, float y);

// The stroke point under (x, y) sized by the tip's radius and flow (custom or the editor's)
// times the pressure curves at `pressure` clamped to [0, 1] (NaN counts as no pressure).
std::optional<BrushDab> sized_stroke_point(const BrushTip& tip, const BrushInputDynamics& dynamics,
                                           const ToolContext& context, float x, float y, float pressure);

// The influence terms' view of the panel: one matrix and one view direction per mirror view.
InfluenceEnvironment influence_environment(const ToolContext& context);

// Spaces dabs from `previous` towards `point` (none: off the surface, the segment ends) by the
// sampler's spacing; `previous` becomes the last emitted dab. The point itself is never
// emitted, so the remaining distance carries into the next call.
std::vector<BrushDab> sample_stroke_dabs(const BrushStrokeSampler& sampler, BrushDab& previous,
                                         std::optional<BrushDab> point);

// One copy of every dab per transform (identity first), all dabs of a transform together;
// the copy's mirror index is its transform's index.
std::vector<BrushDab> mirror_brush_dabs(std::span<const BrushDab> dabs, std::span<const Mat4> transforms);

// Random size, rotation and colour changes drawn from the dab's seed; nothing unless enabled.
void apply_brush_jitter(const BrushJitter& jitter, BrushDab& dab);

// The random number k of a seed, in [0, 1).
inline float jitter_random(std::uint32_t seed, std::uint32_t k) {
  return static_cast<float>(pcg_hash(seed + k)) * (1.0f / 4294967296.0f);
}

// Saves, before any texel changes, every history tile of every target that the triangles'
// UV boxes touch (query_uvs: three corners per expanded triangle; triangles past its end are
// skipped). A tile already in the record costs only the lookup.
void record_triangle_pages(const ToolContext& context, CanvasRecorder& recorder, std::span<const Vec2> query_uvs,
                           std::span<const std::uint32_t> triangles);

}  // namespace orvel
