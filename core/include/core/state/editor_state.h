#pragma once

// The editor's side of the application state: the open document, its undo history and
// the document file controller. Other parts of the editor add their fields here.

#include <string>

#include "application/notification_center.h"
#include "core/document/document_controller.h"
#include "core/model/model.h"
#include "core/state/document_history.h"

namespace orvel {

struct EditorState {
  model::Model model;
  DocumentHistory history;
  DocumentController document_controller;
  SharedNotificationCenter notifications;

  // A new, empty document with an empty history; the controller has no file, nothing
  // pending, the given document extension, compressed saves and in-memory building off.
  EditorState(std::string document_extension, SharedNotificationCenter notifications);
};

// handle_document_command over the editor's document.
Result<bool, DocumentFileError> handle_document_command(EditorState& editor);

}  // namespace orvel
