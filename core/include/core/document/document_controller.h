#pragma once

// The document as a file: which file it belongs to, the save options and the one pending
// command, carried out by handle_document_command.

#include <chrono>
#include <optional>
#include <string>

#include "application/notification_center.h"
#include "base/result.h"
#include "core/document/document_command.h"
#include "core/document/document_file_error.h"
#include "core/model/model.h"
#include "core/state/document_history.h"
#include "filesys/persistent_file.h"

namespace orvel {

// The file the current document belongs to and when it was last saved or opened.
struct CurrentDocumentFile {
  PersistentFile file;
  std::chrono::steady_clock::time_point saved_at;
};

struct DocumentController {
  std::optional<CurrentDocumentFile> current_file;
  DocumentCommand pending_command;
  std::string document_extension;          // the product's, "orv"
  SharedNotificationCenter notifications;  // none: nothing is shown
  bool compress = true;
  bool stream_to_file = false;  // refreshed every frame from the performance setting
  // The scene a Create just made the new document for, until the editor takes it.
  std::shared_ptr<IrScene> created_from_scene;

  DocumentController(std::string extension, SharedNotificationCenter center)
      : document_extension(std::move(extension)), notifications(std::move(center)) {}
};

// Runs the pending command when it is Save, Open, Load or Create, then the command that
// becomes pending after it, and so on, stopping at any other command (left pending).
// Returns whether the model was replaced, or the first save error (nothing is pending
// then and the document is as before). Open and load failures leave OpenFailed pending.
// Every successful step raises its "document.notifications.*" text. Main thread.
Result<bool, DocumentFileError> handle_document_command(DocumentController& controller, model::Model& model,
                                                        DocumentHistory& history);

// The file a save to `chosen` writes: `chosen` when it ends in the document extension, else
// `chosen` with that extension set; none when no such name can be made.
std::optional<PersistentFile> document_save_target(const DocumentController& controller, const PersistentFile& chosen);

// The next free "<base>_NNN.<extension>" beside the current file (NNN from 001 to 999,
// counting on from a stem that already ends in "_" and three digits). The caller ensures
// that a current file exists.
Result<PersistentFile, DocumentFileError> next_version_path(const DocumentController& controller);

// Prints "Document controller error: {}" with the error's debug text on standard error.
void print_document_controller_error(const DocumentFileError& error);

}  // namespace orvel
