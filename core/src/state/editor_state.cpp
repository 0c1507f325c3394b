/*
 * Builds the editor state and resets what is derived from the document when the document is
 * replaced. handle_document_command lets the controller act on the model and history, and a
 * replaced document leads to reset_document_runtime, which resets the scene part first and the
 * panels after it. Runtime lists are matched to the model's lists by index, so they have to be
 * resized with them.
 */
#include "core/state/editor_state.h"

#include "core/document/document_controller.h"
#include "core/document/new_document.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/interaction_modal.h"
#include "core/state/surface_actions.h"
#include "core/state/tool_preset.h"
#include "core/state/viewport/camera_framing.h"
#include "scene-ir/ir_scene.h"

namespace orvel {

// The center is copied for the controller and then moved into notifications. Members are
// initialized in declaration order, so document_controller has to be declared before
// notifications.
EditorState::EditorState(std::string document_extension, SharedNotificationCenter center)
    : model(model::new_document_model()),
      document_controller(std::make_unique<DocumentController>(std::move(document_extension), center)),
      notifications(std::move(center)),
      asset_manager(std::make_unique<AssetManager>()),
      modal(std::make_unique<InteractionModal>()) {
  reset_document_runtime(*this);
}

EditorState::EditorState(EditorState&&) noexcept = default;
EditorState& EditorState::operator=(EditorState&&) noexcept = default;
EditorState::~EditorState() = default;

Result<bool, DocumentFileError> handle_document_command(EditorState& editor) {
  auto replaced = handle_document_command(*editor.document_controller, editor.model, editor.history);
  // An error, or a command that replaced nothing, leaves the runtimes alone.
  if (replaced && *replaced) reset_document_runtime(editor);
  // Moving the pointer out empties the controller's slot, so one scene is used for one setup.
  if (std::shared_ptr<IrScene> scene = std::move(editor.document_controller->created_from_scene)) {
    editor.pending_scene_import.reset();  // the new document took it
    // A copy of the command may still hold the scene (a dialog's).
    editor.initial_document_setup = setup_from_scene(scene.use_count() == 1 ? std::move(*scene) : IrScene(*scene));
  }
  return replaced;
}

void reset_scene_runtime(EditorState& editor) {
  // Cleared before resizing, since resize alone would keep the old entries at the front.
  editor.surface_runtimes.clear();
  editor.surface_runtimes.resize(editor.model.surfaces.surfaces.size());
  // The UV panel's plane is made again at the next refresh: a kept key would leave it empty.
  editor.placeholder = model::LiveMeshSurface::create_empty();
  editor.canvas_plane_key = {};
  // The sets may have moved: their runtimes start over.
  editor.texture_set_runtimes.clear();
  sync_texture_set_runtimes(editor);
  editor.selected_export_texture.reset();
}

void reset_document_runtime(EditorState& editor) {
  reset_scene_runtime(editor);
  editor.panel_view_states.clear();
  editor.panel_view_states.resize(editor.model.layout.panels.size());
  keep_saved_panel_views(editor);
  editor.active_panel.reset();
  editor.hovered_panel.reset();
}

// Surviving indexes keep their runtimes, which is right only while the sets keep their positions;
// reset_scene_runtime clears the list first for that reason.
void sync_texture_set_runtimes(EditorState& editor) {
  const auto& sets = editor.model.texture_sets;
  editor.texture_set_runtimes.resize(sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i) model::rebuild_display(sets[i], editor.texture_set_runtimes[i]);
}

void mark_texture_set_display_dirty(EditorState& editor, std::size_t texture_set) {
  // A set added since the last sync gets its runtime here, before the index is checked.
  sync_texture_set_runtimes(editor);
  if (texture_set >= editor.texture_set_runtimes.size()) return;
  model::mark_all_display_tiles_dirty(editor.texture_set_runtimes[texture_set]);
}

}  // namespace orvel
