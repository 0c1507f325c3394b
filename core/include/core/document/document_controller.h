#pragma once

// The document as a file: which file it belongs to, the save options and the one pending
// command, carried out by handle_document_command.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// A save being written on a worker thread over a copy of the model taken when it began.
struct RunningSave;
struct RunningSaveDeleter {
  void operator()(RunningSave* save) const;  // waits for the worker first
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
  // The save in progress, picked up by handle_document_command once its worker is done.
  // Only one runs at a time; destroying the controller waits for it.
  std::unique_ptr<RunningSave, RunningSaveDeleter> running_save;
  // Called on the save worker before it writes; tests hold the worker here.
  std::function<void()> save_worker_started;
  // The saved fields (saved_field_bytes) of what the file holds: set by every save, open,
  // load and create. None: only content versions tell (a controller of a test's document).
  std::optional<std::vector<std::byte>> saved_fields;

  DocumentController(std::string extension, SharedNotificationCenter center)
      : document_extension(std::move(extension)), notifications(std::move(center)) {}
};

// The document's saved fields as the file encodes them, except the bulk data (texels, meshes,
// images and triangle states: their lengths only, since content versions follow them) and the
// panels' camera poses (looking around is not work). Empty when a field is being written.
std::vector<std::byte> saved_field_bytes(const model::Model& model);

// Whether the document differs from its file, derived rather than told: its bulk content by
// content version, every other saved field by its encoded bytes compared with those of the
// file, so a change made by any path counts, and a value set back to the saved one does not.
bool has_unsaved_changes(const DocumentController& controller, const model::Model& model,
                         const DocumentHistory& history);

// Runs the pending command when it is Save, Open, Load or Create, then the command that
// becomes pending after it, and so on, stopping at any other command (left pending).
// A save copies the model and writes the copy on a worker thread, so the window keeps
// running: the chain stops there, and a later call, once the worker is done, carries out
// the after-save steps (the file, the saved version as it was at the copy, the
// notification) and goes on with the follow-up. A runnable command set while a save runs
// waits for that save. Returns whether the model was replaced, or the first save error
// (its follow-up dropped, the document as before). Open and load failures leave
// OpenFailed pending. Every successful step raises its "document.notifications.*" text.
// Main thread.
Result<bool, DocumentFileError> handle_document_command(DocumentController& controller, model::Model& model,
                                                        DocumentHistory& history);

// Blocks until the running save's worker is done (nothing when none runs); the next
// handle_document_command picks its result up.
void wait_for_running_save(DocumentController& controller);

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
