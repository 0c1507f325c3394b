/*
 * Routes a pointer sample to the active tool and turns the result into an outcome: keep going, or
 * finished with or without a history record. The brush, pencil and fill arms below share a stroke
 * skeleton that opens a canvas record at the start, runs the step, and closes the record at the
 * end. A caller can replace single steps through ToolSteps; an empty entry falls back to the
 * built-in function. The helpers for opening and finishing records also deal with records that
 * could not be written, so a failed write still ends the stroke.
 */
#include "core/state/tool/active_tool.h"

#include "core/state/tool/fill_tool.h"
#include "core/state/tool/paint_brush.h"
#include "core/state/tool/preview_tools.h"
#include "core/state/tool/pixel_pencil_tool.h"
#include "core/state/tool/sampler_tool.h"
#include "core/state/tool/screen_brush_stroke.h"
#include "core/state/tool/screen_brushes.h"

#include <type_traits>
#include <utility>

#include "application/translation.h"
#include "core/state/editor_action.h"
#include "core/state/surface_record.h"
#include "core/state/tool/symmetry_origin.h"
#include "core/state/tool/tool_steps.h"
#include "core/state/tool/triangle_tools.h"

namespace orvel {

namespace {

// A stroke's phases: `begin` once at its start, `run` on every sample but a hover, and after
// the last run `end`, which gives the outcome.
template <class Run, class Begin, class End>
ToolUpdateOutcome stroke(const ToolSample& sample, const Run& run, const Begin& begin, const End& end) {
  // The first and last samples do work as well: a press, two moves and a release call `run` four
  // times, with `begin` ahead of the first and `end` behind the fourth.
  switch (tool_step(sample)) {
    case ToolStep::Begin:
      begin();
      run();
      return ToolUpdateOutcome::keep_going();
    case ToolStep::Move:
      run();
      return ToolUpdateOutcome::keep_going();
    case ToolStep::Hover:
      return ToolUpdateOutcome::keep_going();
    case ToolStep::End:
      // The last run has to come before `end`, since a recorded stroke takes its record out of the
      // slot there.
      run();
      return end();
  }
  // Reached only by a step value outside the cases above; the stroke then simply goes on.
  return ToolUpdateOutcome::keep_going();
}

// A stroke recorded as one canvas history entry: `begin` runs once the record opens, `end`
// after the last run, before the record closes.
template <class History, class Run, class Begin, class End>
ToolUpdateOutcome recorded_stroke(History& history, std::string_view key, const ToolSample& sample, const Run& run,
                                  const Begin& begin, const End& end) {
  return stroke(
      sample, run,
      [&] {
        // Opened before `begin` and the first run, so the record is in place when the first sample
        // starts changing pixels.
        history.open(open_canvas_history_record(key));
        begin();
      },
      [&] {
        end();
        // Called after the tool's own `end`, so per-stroke state is already cleared when the
        // record leaves the slot.
        return finish_with_record(history);
      });
}

// Smudge and smooth brushes: the record opens at begin (an older one still open is
// dropped), the stroke-start lists come from the pick, and the step runs on every sample.
template <class Tool, class StepFn>
ToolUpdateOutcome screen_brush_arm(Tool& tool, const ToolContext& context, const ToolSample& sample,
                                   std::string_view key, const StepFn& step, const ToolSteps& steps) {
  // A step given by the caller wins. Otherwise the tool's type picks the built-in one at compile
  // time, so this template serves exactly two tools: smudge, and smooth as the remaining case.
  const auto run = [&] {
    if (step) {
      step(tool, context, sample);
    } else if constexpr (std::is_same_v<Tool, SmudgeBrushTool>) {
      smudge_brush_stroke_step(tool, context, sample);
    } else {
      smooth_brush_stroke_step(tool, context, sample);
    }
  };
  // Runs once per stroke, at the position of the first sample, and before the first step that may
  // use the lists.
  const auto pick_start = [&] {
    if (steps.set_initial_from_pick) {
      steps.set_initial_from_pick(tool.influence, context, sample.x, sample.y);
    } else {
      set_initial_from_pick_step(tool.influence, context, sample.x, sample.y);
    }
  };
  return recorded_stroke(tool.history, key, sample, run, pick_start, [] {});
}

ToolUpdateOutcome pixel_pencil_arm(PixelPencilTool& tool, const ToolContext& context, const ToolSample& sample,
                                   const ToolSteps& steps) {
  const auto run = [&] {
    // The step runs once per mirror with the same pointer position; only the index `i` tells the
    // copies apart.
    const std::size_t m = mirror_count(context);
    for (std::size_t i = 0; i < m; ++i) {
      if (steps.pixel_pencil) {
        steps.pixel_pencil(tool, context, i, sample.x, sample.y);
      } else {
        update_pixel_pencil_tool(tool, context, i, sample.x, sample.y);
      }
    }
  };
  // Used at both ends of the stroke, so a new stroke does not start from the texel where the last
  // one stopped, even if that one never reached its end.
  const auto forget_texel = [&] { tool.last_texel.reset(); };
  return recorded_stroke(tool.history, "history.tool.pixel_pencil", sample, run, forget_texel, forget_texel);
}

ToolUpdateOutcome fill_arm(FillTool& tool, const ToolContext& context, const ToolSample& sample,
                           const ToolSteps& steps) {
  const auto run = [&] {
    if (steps.fill) {
      steps.fill(tool, context, sample.x, sample.y);
    } else {
      fill_step(tool, context, sample.x, sample.y);
    }
  };
  // Cleared at the start so that triangles or texels visited by an earlier stroke do not count in
  // this one, and again at the end.
  const auto forget_visited = [&] { tool.visited.clear(); };  // keeps its room
  return recorded_stroke(tool.history, "history.tool.fill", sample, run, forget_visited, forget_visited);
}

// Picks a colour without touching the canvas, so it uses the plain stroke and opens no history
// record.
ToolUpdateOutcome sampler_arm(SamplerTool& tool, const ToolContext& context, const ToolSample& sample,
                              const ToolSteps& steps) {
  const auto run = [&] {
    if (steps.sampler) {
      steps.sampler(tool, context, sample.x, sample.y);
    } else {
      update_sampler_tool(tool, context, sample.x, sample.y);
    }
  };
  // The old colour is read in `begin`, ahead of the first run, because the sampler step may
  // replace the very colour that is to be kept.
  return stroke(
      sample, run, [&] { tool.previous_color = sampler_previous_color(context); },
      [] { return ToolUpdateOutcome::finished(); });
}

// The paint brush and the eraser run the brush's own update unless the caller gives another.
ToolUpdateOutcome paint_brush_arm(const ToolSteps& steps, BrushSettings& tool, const ToolContext& context,
                                  const ToolSample& sample) {
  if (steps.paint_brush) return steps.paint_brush(tool, context, sample);
  return update_paint_brush_tool(tool, context, sample);
}

// The returned pointer looks into the borrowed cell, so it is valid only while `hold` keeps that
// borrow. Callers must copy the colour before `hold` goes away. Null means there is no domain at
// this index, and `hold` is then untouched.
const model::Color* domain_color(const model::DomainContainer& domains, std::uint64_t index,
                                 std::optional<model::GuardedCell<model::PaintColor>::Ref>& hold) {
  const model::Domain* domain = domains.domain(index);
  if (!domain) return nullptr;
  hold.emplace(domain->paint_color.borrow());
  return &(**hold).primary.value.rgba;
}

}  // namespace

std::string tool_history_label(std::string_view history_key) { return core_text_or_key(history_key); }

CanvasRecorder open_canvas_history_record(std::string_view history_key) {
  return CanvasRecorder(new_history_recorder(tool_history_label(history_key)));
}

// Writes the surface straight away, so the record holds it as it was before the stroke. On failure
// the slot comes back empty, and finish_with_record later ends the stroke without a record.
OpenSurfaceRecorder open_surface_history_record(HistoryRecorder recorder, const model::MeshSurface& surface,
                                                std::uint64_t surface_index, DocumentHistory* history) {
  OpenSurfaceRecorder slot;
  if (auto written = record_surface(recorder, surface, surface_index); !written) {
    // With a history at hand the failed record is dropped through it; without one it is only
    // reported.
    if (history) {
      drop_unwritten_record(*history, recorder, written.error());
    } else {
      report_unwritten_record(recorder, written.error());
    }
    return slot;
  }
  // Moved only after the write succeeded, as both failure branches still need the recorder.
  slot.open(std::move(recorder));
  return slot;
}

OpenSurfaceRecorder open_surface_history_record(std::string_view history_key, const model::MeshSurface& surface,
                                                std::uint64_t surface_index, DocumentHistory* history) {
  return open_surface_history_record(new_history_recorder(tool_history_label(history_key)), surface,
                                     surface_index, history);
}

// A write failure met during the stroke is kept in the recorder and acted on here. The stroke
// still finishes, but without a record, and record_dropped tells the caller that this edit has no
// history entry.
ToolUpdateOutcome finish_canvas_entry(CanvasRecorder recorder) {
  if (!recorder.failure) return ToolUpdateOutcome::finished(make_canvas_record(std::move(recorder)));
  report_unwritten_record(recorder.header, *recorder.failure);
  ToolUpdateOutcome out = ToolUpdateOutcome::finished();
  out.record_dropped = true;
  return out;
}

// Taking the recorder empties the slot, so a second call finishes without a record and cannot add
// the same entry twice.
ToolUpdateOutcome finish_with_record(OpenCanvasRecorder& slot) {
  std::optional<CanvasRecorder> recorder = slot.take();
  if (!recorder) return ToolUpdateOutcome::finished();
  return finish_canvas_entry(std::move(*recorder));
}

// No failure check is needed here: open_surface_history_record fills the slot only after the
// surface was written.
ToolUpdateOutcome finish_with_record(OpenSurfaceRecorder& slot) {
  std::optional<HistoryRecorder> recorder = slot.take();
  if (!recorder) return ToolUpdateOutcome::finished();
  return ToolUpdateOutcome::finished(std::make_unique<SurfaceHistoryRecord>(std::move(*recorder)));
}

// Looks in three places and takes the first colour found: the current paint targets, then editable
// domains with canvas storage on the active layer, then a domain used as Color or Albedo. Without
// domains, or with no match, there is no previous colour.
std::optional<model::Color> sampler_previous_color(const ToolContext& context) {
  if (!context.domains) return std::nullopt;
  const model::DomainContainer& domains = *context.domains;
  // Declared outside the loops so the borrow lasts until the colour has been copied into the
  // return value.
  std::optional<model::GuardedCell<model::PaintColor>::Ref> hold;
  for (const PaintTarget& target : context.paint_domains) {
    if (const model::Color* c = domain_color(domains, target.domain_index, hold)) return *c;
  }
  if (context.active_layer) {
    const auto& storages = context.active_layer->domain_storages;
    // Bounded by both counts, since the layer may hold fewer storages than there are domains.
    for (std::uint64_t d = 0; d < domains.domain_count() && d < storages.size(); ++d) {
      if (storages[d].canvas_storage() && domains.domain(d)->edit_enabled) {
        if (const model::Color* c = domain_color(domains, d, hold)) return *c;
      }
    }
  }
  for (std::uint64_t d = 0; d < domains.domain_count(); ++d) {
    const model::DomainUsage usage = domains.domain(d)->usage;
    if (usage == model::DomainUsage::Color || usage == model::DomainUsage::Albedo) {
      if (const model::Color* c = domain_color(domains, d, hold)) return *c;
    }
  }
  return std::nullopt;
}

// Must be called with the same tool state for a whole stroke, because the open record and the
// per-stroke lists live in that state.
ToolUpdateOutcome update_active_tool(ToolState& state, const ToolContext& context, const ToolSample& sample,
                                     const ToolSteps& steps) {
  switch (state.variant()) {
    case ToolVariant::PaintBrush:
      return paint_brush_arm(steps, state.get<ToolVariant::PaintBrush>(), context, sample);
    case ToolVariant::Eraser:
      return paint_brush_arm(steps, state.get<ToolVariant::Eraser>(), context, sample);
    case ToolVariant::SmoothBrush:
      return screen_brush_arm(state.get<ToolVariant::SmoothBrush>(), context, sample, "history.tool.smooth_brush",
                              steps.smooth, steps);
    // These five share one entry point, which gets the whole state rather than a single tool and
    // tells them apart itself.
    case ToolVariant::Gradient:
    case ToolVariant::ShapeClip:
    case ToolVariant::Filter:
    case ToolVariant::Stamp:
    case ToolVariant::Decal:
      if (steps.preview_tool) return steps.preview_tool(state, context, sample);
      return update_preview_tool(state, context, sample, steps.clock);
    case ToolVariant::PixelPencil:
      return pixel_pencil_arm(state.get<ToolVariant::PixelPencil>(), context, sample, steps);
    case ToolVariant::Sampler:
      return sampler_arm(state.get<ToolVariant::Sampler>(), context, sample, steps);
    case ToolVariant::TriangleSelection:
      // The same caller-given step serves both triangle tools, so it too receives the whole state.
      if (steps.triangle_tool) return steps.triangle_tool(state, context, sample);
      return update_triangle_selection_tool(state.get<ToolVariant::TriangleSelection>(), context, sample);
    case ToolVariant::PartialVisibility:
      if (steps.triangle_tool) return steps.triangle_tool(state, context, sample);
      return update_partial_visibility_tool(state.get<ToolVariant::PartialVisibility>(), context, sample);
    case ToolVariant::SymmetryOrigin:
      if (steps.symmetry_origin) return steps.symmetry_origin(state, context, sample);
      return update_symmetry_origin_tool(state.get<ToolVariant::SymmetryOrigin>(), context, sample);
    case ToolVariant::Fill:
      return fill_arm(state.get<ToolVariant::Fill>(), context, sample, steps);
    case ToolVariant::SmudgeBrush:
      return screen_brush_arm(state.get<ToolVariant::SmudgeBrush>(), context, sample, "history.tool.smudge_brush",
                              steps.smudge, steps);
  }
  return ToolUpdateOutcome::keep_going();
}

}  // namespace orvel
