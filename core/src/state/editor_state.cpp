#include "core/state/editor_state.h"

#include "core/document/new_document.h"

namespace orvel {

EditorState::EditorState(std::string document_extension, SharedNotificationCenter center)
    : model(model::new_document_model()),
      document_controller(std::move(document_extension), center),
      notifications(std::move(center)) {}

Result<bool, DocumentFileError> handle_document_command(EditorState& editor) {
  return handle_document_command(editor.document_controller, editor.model, editor.history);
}

}  // namespace orvel
