/*
 * Turns pointer samples into changes of the per-triangle selected and visible flags in a surface's
 * source_triangle_states. A selection stroke decides at Begin whether it picks elements under the
 * pointer or draws an outline, and keeps that mode until End: picking applies at each sample, an
 * outline once at the end. Both paths gather a TriangleSet and pass it to
 * apply_triangle_selection, which reads the operation frozen at Begin. The visibility tool acts on
 * End alone and alternates between isolating the picked elements and showing everything.
 */
#include "core/state/tool/triangle_tools.h"

#include <algorithm>
#include <cmath>

#include "core/state/tool/tool_steps.h"
#include "core/state/tool/topology_pick.h"
#include "core/state/tool/viewport_shape.h"
#include "mathlib/mat4_ops.h"
#include "toolkit/platform.h"

namespace orvel {

namespace {

// The island and component ids of the document surface's triangles; empty before its geometry
// is built, and then every element is its picked triangle alone.
std::span<const TriangleIsland> topology_of(const ToolContext& context) {
  if (context.document_runtime) return context.document_runtime->triangle_islands.span();
  if (context.surface_runtime) return context.surface_runtime->triangle_islands.span();
  return {};
}

std::optional<std::uint32_t> pick(const ToolContext& context, float x, float y, std::size_t mirror) {
  if (!context.panel || !context.document_surface) return std::nullopt;
  return pick_surface_triangle(*context.panel, context.content, context.texture_set, *context.document_surface, x,
                               y, mirror);
}

// Adds to `into` the elements under (x, y) in every mirror copy; `visited`, when given, skips
// the triangles this stroke treated already and takes the new ones.
void collect_picked_elements(const ToolContext& context, MeshTopologyElement element, float x, float y,
                             TriangleSet* visited, TriangleSet& into) {
  // An empty topology is a valid input here, so picking works before the runtime has its island
  // ids.
  const std::span<const TriangleIsland> topology = topology_of(context);
  const std::size_t m = mirror_count(context);
  for (std::size_t i = 0; i < m; ++i) {
    const std::optional<std::uint32_t> t = pick(context, x, y, i);
    if (!t || (visited && visited->contains(*t))) continue;
    TriangleSet e = collect_topology_element(element, topology, *t);
    // The whole element is marked, not just the triangle that was hit. Under Invert, moving on to
    // a neighbouring triangle of the same element would otherwise flip the element back, and so
    // would a second mirror copy that lands on it.
    if (visited) e.for_each([&](std::uint32_t member) { visited->insert(member); });
    merge_triangle_sets(into, std::move(e));
  }
}

std::uint8_t effective_operation(const TriangleSelectionTool& tool) {
  const InputStateQuery& keys = input_state_query();
  std::uint8_t op = static_cast<std::uint8_t>(tool.operation.value);
  if (keys.shift_held()) op = static_cast<std::uint8_t>(SelectionOperation::AddToSelection);
  // Ctrl is tested last, so it wins when Shift is held as well.
  if (keys.ctrl_held()) op = static_cast<std::uint8_t>(SelectionOperation::Deselect);
  return op;
}

// Under Select, applying a set first clears the visible triangles, so applying an empty one
// deselects them. Moves pass apply_empty as false, so dragging across empty space or over visited
// triangles leaves the selection as it is.
void picking_step(TriangleSelectionTool& tool, const ToolContext& context, float x, float y, bool apply_empty) {
  TriangleSet picked;
  collect_picked_elements(context, tool.element.value, x, y, &tool.visited, picked);
  if (picked.empty() && !apply_empty) return;
  apply_triangle_selection(tool, *context.document_surface, context.document_runtime, picked);
}

// The panel position of a surface point through the first view, as the shape test reads it;
// NaN when it does not project.
model::Vec2f project_centroid(const Mat4& view_projection, std::int32_t w, std::int32_t h, Vec3 c) {
  const Vec4 clip = mat4_mul_vec4(view_projection, Vec4{c.x, c.y, c.z, 1.0f});
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // A w near zero would make the divisions below blow up. The NaN pair makes point_in_outline
  // answer false, so such a triangle is left out.
  if (std::fabs(clip.w) < 1e-6f || w < 1 || h < 1) return {kNaN, kNaN};
  const float width = static_cast<float>(w - 1);
  const float height = std::max(static_cast<float>(h - 1), 1.0f);
  // Maps -1..1 to 0..width, and flips y so that it grows downwards. With w = h = 101, a projected
  // (0.5, 0.5) becomes x = 1.5 * 0.5 * 100 = 75 and y = 0.5 * 0.5 * 100 = 25. Positions beyond the
  // view are clamped to its border, so an outline that reaches across the border can still contain
  // them.
  const float sx = w < 2 ? 0.0f : std::clamp((clip.x / clip.w + 1.0f) * 0.5f * width, 0.0f, width);
  const float sy = h < 2 ? 0.0f : std::clamp((1.0f - clip.y / clip.w) * 0.5f * height, 0.0f, height);
  return {sx, sy};
}

// The elements of every source triangle whose centroid, seen through the unmirrored view,
// lies inside the outline. Without a view nothing is changed at all.
void select_inside_shape(TriangleSelectionTool& tool, const ToolContext& context,
                         std::span<const model::Vec2f> outline) {
  // An outline of fewer than three points returns before the apply, so a lasso click off the
  // surface leaves the selection alone. A rectangle has four corners even without area, so the
  // same click gets through and, under Select, deselects the visible triangles.
  if (outline.size() < 3 || !context.panel || context.panel->tool_blit_targets.empty() || !context.surface) return;
  const ToolBlitView& view = context.panel->tool_blit_targets.front();
  const Mat4 vp = mat4_mul(view.projection, view.view);
  const model::TriangleMesh& mesh = context.surface->source_mesh;
  const std::span<const std::uint32_t> indices = mesh.indices.span();
  const std::span<const model::Vec3f> positions = mesh.positions.span();
  const std::span<const TriangleIsland> topology = topology_of(context);
  TriangleSet inside;
  // Indices left over after the last full triple are ignored: 8 indices give 2 triangles. The
  // position t of a triple is also the triangle's id in the topology and in the state array.
  const std::size_t count = indices.size() / 3;
  for (std::size_t t = 0; t < count; ++t) {
    Vec3 c;
    bool valid = true;
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t v = indices[3 * t + k];
      // A triangle that names a missing vertex is skipped whole, since a centroid from fewer
      // corners would be wrong.
      if (v >= positions.size()) {
        valid = false;
        break;
      }
      c += Vec3{positions[v][0], positions[v][1], positions[v][2]};
    }
    if (!valid) continue;
    const model::Vec2f s = project_centroid(vp, view.resolution[0], view.resolution[1], c * (1.0f / 3.0f));
    // One centroid inside is enough to take its whole element. Neither depth nor facing is tested,
    // so triangles on the far side of the mesh count too.
    if (!point_in_outline(outline, s[0], s[1])) continue;
    const auto id = static_cast<std::uint32_t>(t);
    // An earlier triangle's element already brought this one in, so the same element need not be
    // collected again for each member.
    if (inside.contains(id)) continue;
    merge_triangle_sets(inside, collect_topology_element(tool.element.value, topology, id));
  }
  // Runs for an empty set as well, so that Select around nothing deselects. The document surface
  // was checked by update_triangle_selection_tool.
  apply_triangle_selection(tool, *context.document_surface, context.document_runtime, inside);
}

}  // namespace

// Uses the operation stored at Begin, not the tool's setting. Hidden triangles keep their selected
// flag under every operation: both the clearing pass and the pass over the set leave them out.
void apply_triangle_selection(const TriangleSelectionTool& tool, model::MeshSurface& surface,
                              model::SurfaceRuntime* runtime, const TriangleSet& set) {
  const std::uint8_t op = tool.effective_operation;
  auto& states = surface.source_triangle_states;
  if (op == static_cast<std::uint8_t>(SelectionOperation::Select)) {
    for (model::TriangleState& s : states) {
      if (s.visible != 0) s.selected = 0;
    }
  }
  set.for_each([&](std::uint32_t t) {
    if (t >= states.size() || states[t].visible == 0) return;
    model::TriangleState& s = states[t];
    // Covers Select too, whose clearing pass is done by now. This relies on the enumerator order:
    // a Select numbered above AddToSelection would fall through to the last branch and deselect.
    if (op <= static_cast<std::uint8_t>(SelectionOperation::AddToSelection)) {
      s.selected = 1;
    } else if (op == static_cast<std::uint8_t>(SelectionOperation::Invert)) {
      s.selected = s.selected == 0 ? 1 : 0;
    } else {
      s.selected = 0;
    }
  });
  if (runtime) runtime->gpu_dirty = true;
}

ToolUpdateOutcome update_triangle_selection_tool(TriangleSelectionTool& tool, const ToolContext& context,
                                                 const ToolSample& sample) {
  const ToolStep step = tool_step(sample);
  if (step == ToolStep::Hover) return ToolUpdateOutcome::keep_going();
  // There is nothing to change without a surface, but End still has to report that the stroke is
  // over.
  if (!context.document_surface) {
    return step == ToolStep::End ? ToolUpdateOutcome::finished() : ToolUpdateOutcome::keep_going();
  }
  const float x = sample.x, y = sample.y;
  switch (step) {
    case ToolStep::Begin: {
      // Opened before the first flag changes and handed to finish_with_record at End, so one
      // record spans all the steps of the stroke.
      tool.history = open_surface_history_record("history.tool.triangle_selection", *context.document_surface,
                                                 context.surface_index, context.history);
      tool.visited.clear();
      // Read once per stroke: pressing or releasing Shift or Ctrl during the drag has no effect.
      tool.effective_operation = effective_operation(tool);
      bool on_surface = false;
      // A hit in any one mirror copy is enough for picking mode; the search stops at the first.
      for (std::size_t i = 0, m = mirror_count(context); i < m && !on_surface; ++i) on_surface = pick(context, x, y, i).has_value();
      tool.picking = on_surface;
      if (on_surface) {
        picking_step(tool, context, x, y, true);
      } else {
        start_viewport_shape(tool.shape, {x, y});
      }
      return ToolUpdateOutcome::keep_going();
    }
    case ToolStep::Move:
      if (tool.picking) {
        picking_step(tool, context, x, y, false);
      } else {
        extend_viewport_shape(tool.shape, {x, y});
      }
      return ToolUpdateOutcome::keep_going();
    case ToolStep::Hover:
      return ToolUpdateOutcome::keep_going();
    case ToolStep::End:
      if (!tool.picking) {
        // The release position is added before the outline is read, as it may differ from that of
        // the last move.
        extend_viewport_shape(tool.shape, {x, y});
        const std::vector<model::Vec2f> outline = tool.shape.outline();
        select_inside_shape(tool, context, outline);
      }
      tool.picking = false;
      tool.visited.clear();
      return finish_with_record(tool.history);
  }
  return ToolUpdateOutcome::keep_going();
}

ToolUpdateOutcome update_partial_visibility_tool(PartialVisibilityTool& tool, const ToolContext& context,
                                                 const ToolSample& sample) {
  if (tool_step(sample) != ToolStep::End) return ToolUpdateOutcome::keep_going();
  if (!context.document_surface) return ToolUpdateOutcome::finished();
  model::MeshSurface& surface = *context.document_surface;
  OpenSurfaceRecorder record =
      open_surface_history_record("history.tool.partial_visibility", surface, context.surface_index, context.history);

  auto& states = surface.source_triangle_states;
  const bool any_hidden =
      std::any_of(states.begin(), states.end(), [](const model::TriangleState& s) { return s.visible == 0; });
  bool changed = false;
  // With anything hidden, a click shows everything and its position does not matter. With four
  // visible triangles, a click that picks {1, 2} sets visible to 0, 1, 1, 0, and the next click
  // sets all four back to 1.
  if (any_hidden) {
    for (model::TriangleState& s : states) s.visible = 1;
    changed = true;
  } else {
    TriangleSet keep;
    collect_picked_elements(context, tool.element.value, sample.x, sample.y, nullptr, keep);
    // A click that misses the surface picks nothing; without this test it would hide every
    // triangle.
    if (!keep.empty()) {
      for (std::size_t t = 0; t < states.size(); ++t) {
        states[t].visible = keep.contains(static_cast<std::uint32_t>(t)) ? 1 : 0;
      }
      changed = true;
    }
  }
  if (changed && context.document_runtime) {
    // Hidden triangles leave the paint geometry and the vertex buffer: both are rebuilt.
    context.document_runtime->expanded_dirty = true;
    context.document_runtime->gpu_dirty = true;
  }
  if (context.panel && context.panel->dirty) {
    DirtyRects& dirty = *context.panel->dirty;
    const model::DirtyRect whole = context.panel->whole_rect();
    model::add_dirty_rect(dirty.resample_rects, whole);
    model::add_dirty_rect(dirty.upload_rects, whole);
    dirty.tool_blit_pending = true;
    dirty.display_blit_pending = true;
  }
  return finish_with_record(record);
}

}  // namespace orvel
