/*
 * Brings the values derived from the model and the settings back in step with them.
 * refresh_editor_state drives the work: it updates surface visibility, rebuilds the geometry,
 * configures the panel cameras, then redraws texture set displays, the canvas plane and the brush
 * previews. Records in the model and runtimes in the editor are parallel lists matched by index.
 * The navigation flag lives outside the editor, in one atomic for the whole process, so code
 * without an EditorState can read it.
 */
#include "core/state/editor_refresh.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "core/model/expand_geometry.h"
#include "core/state/surface_selection.h"
#include "core/state/tool/brush_preview.h"
#include "core/state/tool/paint_brush.h"

namespace orvel {

namespace {

// Holds 1 until refresh_performance_flags first runs with settings present.
std::atomic<std::uint8_t> g_fast_viewport_navigation{1};

// The second field tells the two kinds of binding apart: true for a key code, false for a button
// index.
InputBinding key(std::uint32_t code) { return InputBinding{code, true}; }
InputBinding button(std::uint32_t index) { return InputBinding{index, false}; }

// Acts only on a model with no custom domains, texture sets or surfaces. A setup already present
// is kept, so repeated refreshes do not reset it.
void setup_new_document(EditorState& editor) {
  const model::Model& m = editor.model;
  if (!m.domains.custom.empty() || !m.texture_sets.empty() || !m.surfaces.surfaces.empty()) return;
  if (editor.initial_document_setup) return;
  editor.initial_document_setup.emplace();
}

// The geometry rebuild works on a surface with its runtime; records and runtimes are kept
// apart in the editor, so each pair is joined for the call.
void refresh_geometry(EditorState& editor) {
  auto& surfaces = editor.model.surfaces.surfaces;
  // The lists can differ in length; surfaces beyond the shorter one are skipped.
  const std::size_t n = std::min(surfaces.size(), editor.surface_runtimes.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Both halves are moved out and moved back after the call. In between, slot i of each list is
    // moved-from, so leaving the loop body early would lose the surface.
    model::LiveMeshSurface live{std::move(surfaces[i]), std::move(editor.surface_runtimes[i])};
    model::compute_expand_geometry(live, editor.model.texture_sets, true);
    surfaces[i] = std::move(live.record);
    editor.surface_runtimes[i] = std::move(live.runtime);
  }
  model::compute_expand_geometry(editor.placeholder, editor.model.texture_sets, false);
}

// An active index past the end of the list counts as no active surface. The plane is then synced
// without a texture set and its symmetry is left as it was.
void refresh_canvas_plane(EditorState& editor) {
  const auto& container = editor.model.surfaces;
  const model::MeshSurface* active =
      container.active_surface_idx && *container.active_surface_idx < container.surfaces.size()
          ? &container.surfaces[*container.active_surface_idx]
          : nullptr;
  sync_canvas_plane(editor.placeholder, editor.canvas_plane_key,
                    active ? active->texture_set_idx : std::nullopt, editor.model.texture_sets);
  if (!active) return;
  const auto& u = active->symmetry.uv_local_space;
  model::SymmetryConfig& plane = editor.placeholder.record.symmetry;
  // Spreads eight values over a 4x4 matrix in groups of four. The third group is fixed at 0, 0, 1,
  // 0, and u[6], u[7] open the last one: with 5 and 7 there it becomes 5, 7, 0, 1.
  plane.local_space = {u[0], u[1], u[2], 0, u[3], u[4], u[5], 0, 0, 0, 1, 0, u[6], u[7], 0, 1};
  plane.axis[0] = active->symmetry.uv_axis[0];
  plane.axis[1] = active->symmetry.uv_axis[1];
}

// Without settings the published flags keep their earlier values.
void refresh_performance_flags(EditorState& editor) {
  if (!editor.settings) return;
  // A settings record held for writing while the editor refreshes is a broken invariant.
  const auto settings = editor.settings->borrow();
  const auto target = static_cast<std::uint8_t>(settings->performance.optimization_target.value);
  publish_optimization_target(settings->performance.optimization_target.value);
  g_fast_viewport_navigation.store(settings->performance.use_fast_viewport_navigation.value ? 1 : 0);
  // The flag is only raised here. Going back to target 0 leaves low_memory as it stands.
  if (target != 0) editor.low_memory = true;
}

}  // namespace

// With null settings the speeds and the preset bindings stay as they are; only the two zoom step
// bindings are cleared.
void configure_camera_controller(CameraController& controller, const settings::CameraControlSettings* s) {
  ControllerSettings& c = controller.settings;
  if (s) {
    c.rotation_speed = s->rotation_speed.value;
    c.pointer_inertia = s->pointer_inertia.value ? 1.0f : 0.0f;
    c.touch_inertia = s->touch_inertia.value ? 1.0f : 0.0f;
    c.turntable = s->movement.value == settings::CameraMovement::Turntable;
    switch (s->keymap_preset.value) {
      case settings::KeymapPreset::Default:
        c.activate_binding = key(44);
        c.roll_binding.reset();
        c.rotate_binding = key(44);
        c.zoom_binding = key(224);
        c.pan_binding = key(225);
        c.activation = 0;
        break;
      case settings::KeymapPreset::Maya:
        c.activate_binding = key(226);
        c.rotate_binding = button(0);
        c.zoom_binding = button(1);
        c.pan_binding = button(2);
        c.activation = 0;
        break;
      case settings::KeymapPreset::Blender:
        c.activate_binding = button(2);
        c.rotate_binding = button(2);
        c.pan_binding = key(225);
        // Ctrl, as the preset's summary says, not a button left by the preset before.
        c.zoom_binding = key(224);
        c.activation = 1;
        c.activation_button = 2;
        break;
    }
  }
  // Outside the null check, so this holds for each preset and for a call without settings.
  c.zoom_in_binding.reset();
  c.zoom_out_binding.reset();
}

void refresh_editor_state(EditorState& editor) {
  setup_new_document(editor);
  model::update_effective_visibility(editor.model.surfaces.surfaces, editor.surface_runtimes);
  refresh_geometry(editor);
  for (PanelViewState& view : editor.panel_view_states) {
    if (!editor.settings) {
      configure_camera_controller(view.camera_controller, nullptr);
      continue;
    }
    // When the settings cannot be borrowed at this moment, the camera gets null and keeps its
    // present controls until a later refresh.
    auto settings = editor.settings->try_borrow();
    configure_camera_controller(view.camera_controller, settings ? &settings.value()->camera_control : nullptr);
  }
  // Runtimes are not added here, so a set without one waits for sync_texture_set_runtimes.
  const std::size_t sets = std::min(editor.model.texture_sets.size(), editor.texture_set_runtimes.size());
  for (std::size_t i = 0; i < sets; ++i) model::rebuild_display(editor.model.texture_sets[i], editor.texture_set_runtimes[i]);
  refresh_canvas_plane(editor);
  refresh_brush_previews(editor.tool_presets);
  refresh_performance_flags(editor);
}

std::uint8_t published_fast_viewport_navigation() { return g_fast_viewport_navigation.load(); }

}  // namespace orvel
