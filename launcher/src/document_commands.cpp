/*
 * Decides what a document request, or the answer to a question about one, leads to.
 * handle_toolkit_message is the way in: it settles some messages early and passes the others to
 * next_document_command, which finds a result in kTransitions from the pending command's tag and
 * the message kind and turns it into a command. That command becomes the controller's pending one
 * and is then handled. A command that has to ask first carries the wanted command as its
 * follow-up, so pending_command holds all that must be remembered until the answer.
 */
#include "launcher/document_commands.h"

#include <array>
#include <string>

#include "application/translation.h"
#include "core/document/document_controller.h"
#include "core/document/new_document.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "core/state/interaction_modal.h"
#include "filesys/path_names.h"
#include "ui/ui_text.h"

namespace orvel {

namespace {

using Tag = DocumentCommandTag;
using G = TransitionGuard;
using R = TransitionResult;
using T = ToolkitMessage;

template <class V>
constexpr std::size_t kind_of = variant_index_of<V, T::Variant>;

// Each row gives the pending tag, the message kind, a guard, the result when the guard holds and
// the result otherwise. A pair without a row yields Idle, which replaces the pending command with
// an empty one; OpenDocument during an UnsavedChanges question, for example, drops that question.
// A message that should leave a question open therefore needs a Keep row.
constexpr std::array kTransitions{
    DocumentTransition{Tag::None, kind_of<T::OpenDocument>, G::HasUndo, R::AskOpen, R::Open},
    DocumentTransition{Tag::None, kind_of<T::NewDocument>, G::HasUndo, R::AskCreate, R::Create},
    DocumentTransition{Tag::None, kind_of<T::QuitRequested>, G::HasUndo, R::AskQuit, R::Quit},
    DocumentTransition{Tag::None, kind_of<T::SaveDocument>, G::HasFile, R::SaveToCurrent, R::Idle},
    DocumentTransition{Tag::None, kind_of<T::SaveDocumentVersion>, G::HasFile, R::SaveNextVersion, R::Idle},
    DocumentTransition{Tag::None, kind_of<T::SaveDocumentAs>, G::Always, R::GuardedSaveAs, R::Idle},
    DocumentTransition{Tag::UnsavedChanges, kind_of<T::ConfirmSave>, G::HasFile, R::SaveToCurrentThenFollowUp,
                       R::Idle},
    DocumentTransition{Tag::UnsavedChanges, kind_of<T::ConfirmProceed>, G::Always, R::FollowUp, R::Idle},
    DocumentTransition{Tag::UnsavedDocument, kind_of<T::ConfirmSaveAs>, G::HasNoFile, R::GuardedSaveAsThenFollowUp,
                       R::Idle},
    DocumentTransition{Tag::UnsavedDocument, kind_of<T::ConfirmProceed>, G::Always, R::FollowUp, R::Idle},
    DocumentTransition{Tag::FileNameConflict, kind_of<T::ConfirmProceed>, G::Always, R::FollowUp, R::Idle},
    DocumentTransition{Tag::FileNameConflict, kind_of<T::ConfirmSaveAs>, G::HasNoFile, R::HeldSaveMovedGuarded,
                       R::Idle},
    // Asking to quit again while a question is open leaves the question to be answered.
    DocumentTransition{Tag::UnsavedChanges, kind_of<T::QuitRequested>, G::Always, R::Keep, R::Keep},
    DocumentTransition{Tag::UnsavedDocument, kind_of<T::QuitRequested>, G::Always, R::Keep, R::Keep},
    DocumentTransition{Tag::FileNameConflict, kind_of<T::QuitRequested>, G::Always, R::Keep, R::Keep},
};

bool guard_holds(G guard, bool has_undo, bool has_file) {
  switch (guard) {
    case G::Always:
      return true;
    // next_document_command passes its unsaved flag as has_undo, so this guard asks about unsaved
    // changes and not about a filled undo stack.
    case G::HasUndo:
      return has_undo;
    case G::HasFile:
      return has_file;
    case G::HasNoFile:
      return !has_file;
  }
  return false;
}

// Changes A to Z only and does not depend on the locale; the bytes of multi-byte characters stay
// as they are.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A file that is not on disk counts as existing: saving to it is always confirmed first.
DocumentCommand guarded(DocumentCommand save, const PersistentFile& target) {
  // The save becomes the follow-up of the question, and ConfirmProceed later takes it out and runs
  // it unchanged.
  if (target.exists()) return DocumentCommand::file_name_conflict(target, std::move(save));
  return save;
}

// The choice of question also fixes which answer can save: the table takes ConfirmSave for
// UnsavedChanges, where a file is known, and ConfirmSaveAs for UnsavedDocument, where one must be
// chosen.
DocumentCommand ask(bool has_file, DocumentCommand follow_up) {
  return has_file ? DocumentCommand::unsaved_changes(std::move(follow_up))
                  : DocumentCommand::unsaved_document(std::move(follow_up));
}

// Hands out a copy, since the pending command still belongs to the controller; without a follow-up
// the result is an empty command.
DocumentCommand follow_up_of(const DocumentCommand& pending) {
  return pending.follow_up() ? *pending.follow_up() : DocumentCommand{};
}

DocumentCommand create_command() {
  // The new model is made before any question is answered and travels inside the command until
  // that command runs.
  return DocumentCommand::create(std::make_shared<model::Model>(model::new_document_model()));
}

void notify_mesh_file(const EditorState& editor) {
  if (!editor.notifications) return;
  // The button carries an ordinary NewDocument message, whose table row can still ask about
  // unsaved changes.
  FrameOutput create = FrameOutput::message(std::make_unique<ToolkitMessage>(T::NewDocument{}));
  editor.notifications->add(Notification(ui_text_or_key("document.open_mesh.text"))
                                .with_detail(ui_text_or_key("document.open_mesh.header"))
                                .with_action(ui_text_or_key("import.create_new"), std::move(create)));
}

bool offers_scene_file(const ToolkitMessage& message) {
  const auto* open = std::get_if<T::OpenDocument>(&message.value);
  if (!open) return false;
  const auto extension = path_extension(open->file.path().native());
  // A path without an extension is not taken for a scene and goes on as a document to open.
  return extension && is_scene_file_extension(*extension);
}

}  // namespace

// The two empty-looking results differ: nullopt leaves the pending command as it is, while an
// empty DocumentCommand replaces it and so ends an open question.
std::optional<DocumentCommand> next_document_command(const EditorState& editor, const ToolkitMessage& message) {
  const DocumentController& controller = *editor.document_controller;
  const DocumentCommand& pending = controller.pending_command;
  const bool has_file = controller.current_file.has_value();
  // Steps undone or done since the last save; a document saved since its last step quits,
  // opens and renews without asking.
  const bool unsaved = has_unsaved_changes(*editor.document_controller, editor.model, editor.history);
  const PersistentFile* file = message.file();
  // A save writes the chosen name with the document extension set: the question about an
  // existing file, and the file the document then belongs to, are about that name.
  std::optional<PersistentFile> target;
  const bool saves = std::holds_alternative<T::SaveDocumentAs>(message.value) ||
                     std::holds_alternative<T::ConfirmSaveAs>(message.value);
  if (file && saves) target = document_save_target(controller, *file);
  // From here file may point into target, which therefore has to live until the switch has
  // returned.
  if (target) file = &*target;

  // The results that read *file are reached only from rows for OpenDocument, SaveDocumentAs and
  // ConfirmSaveAs. A new row with such a result needs a message that carries a file, as the
  // pointer is not checked again.
  switch (document_transition(pending.tag(), message.kind(), unsaved, has_file)) {
    case R::Idle:
      return DocumentCommand{};
    case R::Open:
      return DocumentCommand::open(*file);
    case R::AskOpen:
      return ask(has_file, DocumentCommand::open(*file));
    case R::Create:
      return create_command();
    case R::AskCreate:
      return ask(has_file, create_command());
    case R::Quit:
      return DocumentCommand::quit();
    case R::AskQuit:
      return ask(has_file, DocumentCommand::quit());
    case R::SaveToCurrent:
      // current_file is read without a check because the rows leading here have the HasFile guard;
      // the same holds for SaveToCurrentThenFollowUp.
      return DocumentCommand::save(controller.current_file->file);
    case R::SaveNextVersion: {
      auto next = next_version_path(controller);
      if (!next) {
        print_document_controller_error(next.error());
        return std::nullopt;
      }
      return DocumentCommand::save(std::move(*next));
    }
    case R::GuardedSaveAs:
      return guarded(DocumentCommand::save(*file), *file);
    case R::SaveToCurrentThenFollowUp:
      return DocumentCommand::save(controller.current_file->file, follow_up_of(pending));
    case R::FollowUp:
      return follow_up_of(pending);
    case R::GuardedSaveAsThenFollowUp:
      return guarded(DocumentCommand::save(*file, follow_up_of(pending)), *file);
    case R::HeldSaveMovedGuarded: {
      // The user picked another name in answer to a conflict. If the held command is "save to a,
      // then quit" and the choice is b, it becomes "save to b, then quit"; should b exist as well,
      // guarded wraps that in a new conflict question about b. A held command that is not a save
      // is kept unchanged.
      DocumentCommand held = follow_up_of(pending);
      DocumentCommand moved = held.tag() == Tag::Save ? DocumentCommand::save(*file, held.take_follow_up())
                                                      : std::move(held);
      return guarded(std::move(moved), *file);
    }
    case R::Keep:
      return std::nullopt;
  }
  return DocumentCommand{};
}

std::span<const DocumentTransition> document_transitions() { return kTransitions; }

TransitionResult document_transition(DocumentCommandTag pending, std::size_t message_kind, bool has_undo,
                                     bool has_file) {
  for (const DocumentTransition& row : kTransitions) {
    // The first row with this tag and kind decides, even when its guard fails; later rows are not
    // tried.
    if (row.pending != pending || row.message_kind != message_kind) continue;
    return guard_holds(row.guard, has_undo, has_file) ? row.when : row.otherwise;
  }
  return R::Idle;
}

// Expects the extension without its dot, in either case: "GLB" matches, ".glb" does not.
bool is_scene_file_extension(std::string_view extension) {
  static constexpr std::array<std::string_view, 6> kScene{"gltf", "glb", "vrm", "fbx", "obj", "stl"};
  std::string lower(extension);
  for (char& c : lower) c = ascii_lower(c);
  for (std::string_view scene : kScene) {
    if (lower == scene) return true;
  }
  return false;
}

void handle_toolkit_message(EditorState& editor, const ToolkitMessage& message, const EditorFrameServices& services) {
  // Comes before the modal check, so the offer is made during an interaction too. It leaves the
  // pending command alone.
  if (offers_scene_file(message)) {
    notify_mesh_file(editor);
    return;
  }
  // During an interaction the request is dropped, not kept for later.
  if (editor.modal->busy()) return;

  if (std::optional<DocumentCommand> next = next_document_command(editor, message)) {
    // Stored before the call because handle_document_command is given only the editor and finds
    // the command there.
    editor.document_controller->pending_command = std::move(*next);
    if (auto ran = handle_document_command(editor); !ran) print_document_controller_error(ran.error());
  }
  refresh_after_history(editor, services);
}

}  // namespace orvel
