/*
 * Finds the editor state behind an application reference: the lookups give null when it is absent,
 * while document_controller() returns a reference and so stops through fatal() instead.
 */
#include "ui/state_access.h"

#include "base/fatal.h"
#include "core/state/editor_state.h"
#include "toolkit/app_delegate.h"

namespace orvel {

const EditorState* editor_state(AnyRef state) { return state.get<EditorState>(); }

const EditorState* editor_state(const AppDelegate* app) {
  return app ? editor_state(app->as_any()) : nullptr;
}

const DocumentController& document_controller(AnyRef state) {
  const EditorState* editor = editor_state(state);
  if (!editor) fatal("Corrupted application state");
  return *editor->document_controller;
}

}  // namespace orvel
