#pragma once

// How a document message (open, new, save, save version, save as, quit and the answers of
// the document dialogs) changes the document controller's pending command.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/document/document_command.h"
#include "core/state/app_message.h"
#include "core/state/editor_frame_update.h"

namespace orvel {

struct EditorState;

// A row's condition on the document: whether it has undo steps (U) or a file (F).
enum class TransitionGuard : std::uint8_t { Always, HasUndo, HasFile, HasNoFile };

// What a row makes the pending command. "Ask" is the unsaved-changes question when the
// document has a file, else the unsaved-document one; "guarded" is a file-name conflict
// holding the save when its target exists, else the save itself. A save's f is the file it
// will really write (the document extension set).
enum class TransitionResult : std::uint8_t {
  Idle,
  Open,                        // Open(f)
  AskOpen,                     // Ask(Open(f))
  Create,                      // Create(new model)
  AskCreate,                   // Ask(Create(new model))
  Quit,                        // Quit
  AskQuit,                     // Ask(Quit)
  SaveToCurrent,               // Save(then None, current file)
  SaveNextVersion,             // Save(then None, next version file)
  GuardedSaveAs,               // guarded Save(then None, f)
  SaveToCurrentThenFollowUp,   // Save(then x, current file)
  FollowUp,                    // x, the pending question's follow-up (copied)
  GuardedSaveAsThenFollowUp,   // guarded Save(then x, f)
  HeldSaveMovedGuarded,        // the conflict's save moved to f, guarded again
  Keep,                        // the pending command stays
};

struct DocumentTransition {
  DocumentCommandTag pending;
  std::size_t message_kind;  // ToolkitMessage kind
  TransitionGuard guard;
  TransitionResult when;       // guard holds
  TransitionResult otherwise;  // guard fails
};

// Every transition that does not lead to None; a (pending, message) pair without a row
// leaves nothing pending.
std::span<const DocumentTransition> document_transitions();

// The row's result for this pending command and message kind, given U and F.
TransitionResult document_transition(DocumentCommandTag pending, std::size_t message_kind, bool has_undo,
                                     bool has_file);

// The pending command the message leads to, by the table (the scene-file and interaction
// checks of handle_toolkit_message come first). None when the next version's name could
// not be made: the error is printed and the pending command is to stay.
std::optional<DocumentCommand> next_document_command(const EditorState& editor, const ToolkitMessage& message);

// The whole step for one document message: a scene file offered as a document raises the
// open-mesh notification and stops; during an interaction the message is dropped; else the
// pending command follows the table, the controller runs it (a failure or a save version
// without a name prints "Document controller error: {}" on standard error) and the views
// are refreshed. Called with no save running: the answer (ask about unsaved changes, which
// file, quit) depends on what a save wrote, so the application holds document messages
// until it is picked up.
void handle_toolkit_message(EditorState& editor, const ToolkitMessage& message, const EditorFrameServices& services);

// True for the extensions of the scene formats that are imported, not opened (any case).
bool is_scene_file_extension(std::string_view extension);

}  // namespace orvel
