#include "core/state/editor_state.h"

#include "core/document/new_document.h"

namespace orvel {

EditorState::EditorState(std::string document_extension, SharedNotificationCenter center)
    : model(model::new_document_model()),
      document_controller(std::move(document_extension), center),
      notifications(std::move(center)) {
  reset_document_runtime(*this);
}

Result<bool, DocumentFileError> handle_document_command(EditorState& editor) {
  auto replaced = handle_document_command(editor.document_controller, editor.model, editor.history);
  if (replaced && *replaced) reset_document_runtime(editor);
  return replaced;
}

void reset_document_runtime(EditorState& editor) {
  editor.surface_runtimes.clear();
  editor.surface_runtimes.resize(editor.model.surfaces.surfaces.size());
  editor.panel_view_states.clear();
  editor.panel_view_states.resize(editor.model.layout.panels.size());
  editor.placeholder = model::LiveMeshSurface::create_empty();
  editor.canvas_plane_key = {};
  editor.texture_set_runtimes.clear();
  editor.texture_set_runtimes.resize(editor.model.texture_sets.size());
  editor.selected_export_texture.reset();
  editor.active_panel.reset();
  editor.hovered_panel.reset();
}

}  // namespace orvel
