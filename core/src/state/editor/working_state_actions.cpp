/*
 * Changes the working state around the document: interaction modals, brush radius, panel layout
 * and projection, and asset directories. Panel edits write the layout, note a change that has no
 * history step, and mark the view states for redraw; when panels are added, removed or swapped,
 * the view states are synced first. Brush radii are kept in world units, so pixel steps are
 * converted through the panel's camera. The directory actions keep to the asset manager and draw
 * nothing.
 */
#include "core/state/working_state_actions.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

#include "core/document/new_document.h"
#include "core/model/dirty_region.h"
#include "core/model/panel_content.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/modal_drag.h"
#include "core/state/panel_view_state.h"
#include "core/state/viewport/camera_framing.h"
#include "core/state/viewport/editor_camera_scene.h"
#include "mathlib/vec.h"

namespace orvel::editor {

namespace {

using model::ViewportSceneContent;

// Visible size divided by distance for a 32 degree view: at distance 10 it shows about 5.73 units.
// Both constants describe the same angle and must change together.
constexpr float kTwoTan16Degrees = 0.57349074f;
constexpr float kFieldOfView32Degrees = 0.55850536f;

Vec3 vec(const model::Vec3f& v) { return {v[0], v[1], v[2]}; }
model::Vec3f arr(Vec3 v) { return {v.x, v.y, v.z}; }

// Without settings the answer is false, which means the pointer-down behaviour.
bool shortcut_press_behaviour(const EditorState& editor) {
  return editor.settings &&
         editor.settings->borrow()->tool.modal_control_behavior.value == settings::ModalControlBehavior::OnShortcutPress;
}

// With tool_blit_only the views get a new tool blit but skip the resampling of their content and
// the display blit. Views without a dirty record are passed over.
void mark_views_dirty(EditorState& editor, bool tool_blit_only) {
  for (PanelViewState& view : editor.panel_view_states) {
    if (!view.dirty) continue;
    view.dirty->tool_blit_pending = true;
    if (tool_blit_only) continue;
    model::add_dirty_rect(view.dirty->resample_rects, view.whole_rect());
    view.dirty->display_blit_pending = true;
  }
}

// The sync comes first so that views of newly added panels are marked as well.
void resync_and_redraw(EditorState& editor) {
  sync_panel_view_states(editor.model.layout, editor.panel_view_states);
  mark_views_dirty(editor, false);
}

// The camera a panel's pixels measure: the 3D camera, or an orthographic one over the 2D view.
struct RadiusCamera {
  model::Camera camera;
  Vec3 pivot;
};

RadiusCamera radius_camera(const model::Panel& panel) {
  const model::Camera c = panel_blit_camera(panel);
  // In a 3D panel sizes are measured at the depth of the camera's origin point. A 2D panel has no
  // depth to choose, so the point under its camera does.
  if (panel.content == ViewportSceneContent::Scene3d) return {c, vec(panel.camera_3d.origin)};
  return {c, Vec3{c.position[0], c.position[1], 0.0f}};
}

// World units per render pixel at the pivot's depth times w, for a perspective camera; none
// when the forward is degenerate or the pivot is not in front.
std::optional<float> perspective_span(const RadiusCamera& rc, float aspect) {
  const Vec3 f = vec(rc.camera.forward);
  if (f.length_squared() < 1e-6f) return std::nullopt;
  const float t = normalize_or_zero(f).dot(rc.pivot - vec(rc.camera.position));
  // Written as a negated test so that a NaN depth is refused as well.
  if (!(t > 0.0f)) return std::nullopt;
  // This is the width of the view at the pivot. With a 90 degree angle, depth 5 and aspect 2 it is
  // 2 * 5 * 1 * 2 = 20 units; over 1000 pixels that is 0.02 per pixel.
  return 2.0f * t * std::tan(rc.camera.projection.parameter() / 2.0f) * aspect;
}

}  // namespace

void start_interaction_modal(EditorState& editor, std::uint8_t kind, const ToolInputServices& services) {
  // The exchange stores the new kind and yields the old one, so a repeated call with the same kind
  // does not restart a running modal.
  const std::uint8_t old = std::exchange(editor.pending_modal_kind, kind);
  // With the pointer-down behaviour the next press starts the modal from the pending kind.
  if (kind == old || !shortcut_press_behaviour(editor) || !editor.hovered_panel) return;
  const HoveredPanel at = *editor.hovered_panel;
  start_modal_runtime(at.panel, editor, kind, InteractionModal::kAtPointer, at.x, at.y, services);
}

void stop_interaction_modal(EditorState& editor) {
  // States above kCentered are not cleared here; the pending kind is reset either way.
  if (shortcut_press_behaviour(editor) && editor.modal->state <= InteractionModal::kCentered) editor.modal->clear();
  editor.pending_modal_kind = EditorState::kNoModalKind;
}

void start_interaction_modal_centered(EditorState& editor, std::uint8_t kind, const ToolInputServices& services) {
  // Set even if no panel is hovered. Unlike start_interaction_modal, this does not ask for the
  // shortcut behaviour.
  editor.pending_modal_kind = kind;
  if (!editor.hovered_panel || editor.hovered_panel->panel >= editor.panel_view_states.size()) return;
  const std::size_t panel = editor.hovered_panel->panel;
  const auto size = editor.panel_view_states[panel].render_size;
  start_modal_runtime(panel, editor, kind, InteractionModal::kCentered, static_cast<float>(size[0]) * 0.5f,
                      static_cast<float>(size[1]) * 0.5f, services);
}

void adjust_interaction_modal(EditorState& editor, float delta, const ToolInputServices& services) {
  if (editor.modal->state != InteractionModal::kCentered) return;
  ModalRuntime* runtime = editor.modal->runtime();
  if (!runtime) return;
  runtime->updated = true;
  // Right and up both grow the value, so the step reads the same under either tweak direction.
  runtime->current = {runtime->start[0] + delta, runtime->start[1] - delta};
  // The drag may change the editor, and with it the runtime, so it works from a copy.
  const ModalRuntime copy = *runtime;
  if (services.modal_drag) {
    services.modal_drag(copy.kind, editor, copy);
  } else {
    apply_modal_drag(copy.kind, editor, copy);
  }
}

namespace {

// A tenth of the box's diagonal: a brush that covers a part of the model, never more than it.
std::optional<float> brush_radius_for(const std::optional<Bounds3>& box) {
  if (!box) return std::nullopt;
  const float diagonal = std::sqrt((box->max - box->min).length_squared());
  // Bounds that are infinite or NaN give no radius. A box of 3 by 4 by 12 has a diagonal of 13 and
  // gives 1.3.
  if (!std::isfinite(diagonal)) return std::nullopt;
  return 0.1f * diagonal;
}

}  // namespace

void reset_brush_radius(EditorState& editor) {
  auto& radius = editor.global_tool_state.radius;
  std::optional<float> first;
  if (editor.active_panel) first = brush_radius_for(panel_content_bounds(editor, *editor.active_panel));
  // The first radius follows the content of the active panel; without usable bounds it falls back
  // to the same 0.1 as the others.
  radius[0].value = first.value_or(0.1f);
  radius[1].value = 0.1f;
  radius[2].value = 0.1f;
}

void size_brush_to_surfaces(EditorState& editor, std::size_t first) {
  // Surfaces and runtimes can differ in number, and the span must stay inside both.
  const std::size_t n = std::min(editor.model.surfaces.surfaces.size(), editor.surface_runtimes.size());
  if (first >= n) return;
  const std::optional<float> radius = brush_radius_for(
      surface_bounds(std::span<const model::SurfaceRuntime>(editor.surface_runtimes).subspan(first, n - first), false));
  // A box without extent would give a radius of zero, so the current one is kept.
  if (radius && *radius > 0.0f) editor.global_tool_state.radius[0].value = *radius;
}

// Converts the radius to render pixels, adds the step and converts back, so a step looks the same
// size on screen at any zoom.
void adjust_brush_radius(EditorState& editor, float delta_pixels) {
  if (!editor.active_panel) return;
  const std::size_t panel = *editor.active_panel;
  if (panel >= editor.model.layout.panels.size() || panel >= editor.panel_view_states.size()) return;
  if (editor.radius_mode >= editor.global_tool_state.radius.size()) return;
  float& r = editor.global_tool_state.radius[editor.radius_mode].value;

  const RadiusCamera rc = radius_camera(editor.model.layout.panels[panel]);
  const auto size = editor.panel_view_states[panel].render_size;
  const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
  // The width divides below, and a panel without width can show no radius.
  if (w <= 0.0f) {
    r = 0.0f;
    return;
  }
  const float aspect = h == 0.0f ? 1.0f : w / h;
  if (!rc.camera.projection.is_perspective()) {
    const float view_size = rc.camera.projection.parameter();
    // With a view size of 10 over 1000 pixels, a radius of 0.5 is 50 pixels; a step of 10 makes it
    // 60, which is 0.6.
    const float px = r * w / view_size;
    r = (px + delta_pixels) * view_size / w;
    return;
  }
  // Without a span there is no scale at the pivot, and the radius becomes 0.
  const std::optional<float> span = perspective_span(rc, aspect);
  const float px = span ? r * w / *span : 0.0f;
  r = span ? (px + delta_pixels) * *span / w : 0.0f;
}

void set_panel_split(EditorState& editor, bool split) {
  model::PanelLayout& layout = editor.model.layout;
  layout.distribution = split ? model::PanelDistribution::Split : model::PanelDistribution::Single;
  const std::size_t wanted = split ? 2 : 1;
  // Going to a single panel keeps the first one. Going to two adds a default panel at the end and
  // leaves the first as it was.
  if (layout.panels.size() > wanted) layout.panels.resize(wanted);
  while (layout.panels.size() < wanted) layout.panels.push_back(model::new_default_panel());
  editor.history.note_unrecorded_change();
  resync_and_redraw(editor);
}

void swap_panels(EditorState& editor) {
  model::PanelLayout& layout = editor.model.layout;
  if (layout.distribution == model::PanelDistribution::Split && layout.panels.size() >= 2) {
    std::swap(layout.panels[0], layout.panels[1]);
    // Needed after the swap because view states are matched to panels by index.
    sync_panel_view_states(layout, editor.panel_view_states);
    editor.history.note_unrecorded_change();
  }
  mark_views_dirty(editor, false);
}

void close_panel(EditorState& editor, std::size_t panel) {
  model::PanelLayout& layout = editor.model.layout;
  // Closing needs a split with a second panel to fall back on, so the last panel cannot be closed.
  if (layout.distribution != model::PanelDistribution::Split || layout.panels.size() <= 1 ||
      panel >= layout.panels.size()) {
    return;
  }
  if (panel == 0) std::swap(layout.panels[0], layout.panels[1]);  // the second one survives
  layout.distribution = model::PanelDistribution::Single;
  layout.panels.resize(1);
  editor.history.note_unrecorded_change();
  resync_and_redraw(editor);
}

void set_panel_split_direction(EditorState& editor, model::PanelSplitDirection direction) {
  editor.model.layout.split_direction = direction;
  editor.history.note_unrecorded_change();
  // The panels' content stays the same, so just the tool blit is asked for.
  mark_views_dirty(editor, true);
}

void set_panel_content(EditorState& editor, std::size_t panel, ViewportSceneContent content) {
  if (panel < editor.model.layout.panels.size()) {
    editor.model.layout.panels[panel].content = model::checked_panel_content(content);
    editor.history.note_unrecorded_change();
    if (panel < editor.panel_view_states.size()) {
      // The blit pipelines were built for the old content; they are made again on first use.
      PanelViewState& view = editor.panel_view_states[panel];
      *view.display_blit_pipeline.borrow_mut() = std::nullopt;
      *view.tool_blit_pipelines.borrow_mut() = std::nullopt;
      sync_panel_view_states(editor.model.layout, editor.panel_view_states);
    }
  }
  mark_views_dirty(editor, false);
}

void set_panel_projection(EditorState& editor, std::size_t panel, std::uint8_t kind) {
  if (panel >= editor.model.layout.panels.size()) return;
  model::Panel& p = editor.model.layout.panels[panel];
  if (p.content != ViewportSceneContent::Scene3d) return;
  if (panel < editor.panel_view_states.size()) editor.panel_view_states[panel].projection_override.reset();
  model::Camera& camera = p.camera_3d.camera;
  const bool perspective = camera.projection.is_perspective();
  // kind names the projection the camera has now: 0 turns a perspective camera orthographic and 1
  // an orthographic one perspective. Any other pairing leaves the camera alone, though the view's
  // projection override is already reset.
  if (kind != (perspective ? 0 : 1)) return;

  const Vec3 f = normalize_or_zero(vec(camera.forward));
  const Vec3 position = vec(camera.position);
  // Depth of the origin point along the view direction, the plane whose apparent size the switch
  // keeps.
  const float t = (vec(p.camera_3d.origin) - position).dot(f);
  if (perspective) {
    // A 90 degree view at depth 5 shows 2 * 1 * 5 = 10 units, which becomes the orthographic size.
    camera.projection = model::ProjectionType::orthographic(2.0f * std::tan(camera.projection.parameter() / 2.0f) * t);
  } else {
    // The origin plane ends where a 32 degree view shows the same size.
    const float size = camera.projection.parameter();
    // Moves the camera along its forward direction until the origin's depth is size /
    // kTwoTan16Degrees; a size of 5.7349 puts it 10 units away.
    camera.position = arr(position + f * (t - size / kTwoTan16Degrees));
    camera.projection = model::ProjectionType::perspective(kFieldOfView32Degrees);
  }
  editor.history.note_unrecorded_change();
  resync_and_redraw(editor);
}

void rename_asset_directory(EditorState& editor, std::size_t directory, std::string name) {
  auto& directories = editor.asset_manager->directories;
  if (directory < directories.size()) directories[directory].name = model::SharedString(std::move(name));
}

void reload_asset_directory(EditorState& editor, std::size_t directory) {
  AssetManager& assets = *editor.asset_manager;
  if (directory >= assets.directories.size()) return;
  // The path is copied out before the erase destroys the entry that holds it.
  SharedPath path = assets.directories[directory].path;
  assets.directories.erase(assets.directories.begin() + static_cast<std::ptrdiff_t>(directory));  // ends its scan
  assets.add_directory(std::move(path));
}

void remove_asset_directory(EditorState& editor, std::size_t directory) {
  AssetManager& assets = *editor.asset_manager;
  if (directory >= assets.directories.size()) return;
  assets.directories.erase(assets.directories.begin() + static_cast<std::ptrdiff_t>(directory));
  auto& selected = assets.selected_directory;
  if (!selected) return;
  // The selection is an index, so it follows the erase: with 3 selected, removing 1 makes it 2,
  // removing 3 clears it, and removing 4 leaves it.
  if (*selected == directory) {
    selected.reset();
  } else if (*selected > directory) {
    --*selected;
  }
}

}  // namespace orvel::editor
