#pragma once

// The editor's side of the application state: the open document, its undo history and
// the document file controller. Other parts of the editor add their fields here.

#include <string>
#include <vector>

#include "application/notification_center.h"
#include "core/document/document_controller.h"
#include "core/model/model.h"
#include "core/model/surface_runtime.h"
#include "core/state/document_history.h"
#include "core/state/file_dialog_result.h"
#include "core/state/panel_view_state.h"

namespace orvel {

struct EditorState {
  model::Model model;
  DocumentHistory history;
  DocumentController document_controller;
  SharedNotificationCenter notifications;

  // Answer slots of the native file dialogs, polled once per frame.
  std::vector<FileDialogResult> file_dialog_results;
  // One per panel of the model's layout, paired by position.
  std::vector<PanelViewState> panel_view_states;
  // Runtime parts of the model's surfaces, by position, and the placeholder surface that
  // shows the active layer when there is nothing else to paint on.
  std::vector<model::SurfaceRuntime> surface_runtimes;
  model::LiveMeshSurface placeholder = model::LiveMeshSurface::create_empty();
  // Set by the viewport once the environment lighting is processed.
  bool ibl_ready = false;
  // Notifications whose display time ran out, oldest first (see notification_log.h).
  std::vector<NotificationEntry> notification_log;

  // A new, empty document with an empty history; the controller has no file, nothing
  // pending, the given document extension, compressed saves and in-memory building off.
  EditorState(std::string document_extension, SharedNotificationCenter notifications);
};

// handle_document_command over the editor's document.
Result<bool, DocumentFileError> handle_document_command(EditorState& editor);

}  // namespace orvel
