/*
 * Creates and deletes the heap editor where EditorState is a complete type, so that delete runs
 * its destructor.
 */
#include "editor_handle.h"

#include <utility>

#include "core/state/editor_state.h"

namespace orvel::testing {

void EditorDeleter::operator()(EditorState* editor) const { delete editor; }

EditorHandle make_editor_handle(std::string document_extension, std::shared_ptr<NotificationCenter> notifications) {
  return EditorHandle(new EditorState(std::move(document_extension), std::move(notifications)));
}

}  // namespace orvel::testing
