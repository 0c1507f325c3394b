#pragma once

// The editor action dispatcher: every change the user asks for arrives as one AppMessage and
// is applied to the EditorState here, on the main thread.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "base/result.h"
#include "core/document/document_file_error.h"
#include "core/state/document_history.h"
#include "core/state/editor_frame_update.h"
#include "core/state/frame_context.h"

namespace orvel {

class AppMessage;
struct EditorState;

inline constexpr std::size_t kEditorActionCount = 148;

// The actions applied while the interaction modal record is busy: tool input, the camera
// inputs, the modal actions, the tool shortcut and the tool reactivation.
inline constexpr std::array<bool, kEditorActionCount> kActionPassesWhileBusy = [] {
  std::array<bool, kEditorActionCount> t{};
  for (std::size_t i = 0; i <= 9; ++i) t[i] = true;
  t[19] = t[20] = true;
  return t;
}();

// The actions followed by reset_tool_previews.
inline constexpr std::array<bool, kEditorActionCount> kActionResetsToolPreviews = [] {
  std::array<bool, kEditorActionCount> t{};
  t.fill(true);
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 17, 18, 19, 20, 38}) t[i] = false;
  return t;
}();

// Applies `message` unless the modal record is busy and the action does not pass then; an
// applied action in kActionResetsToolPreviews is followed by reset_tool_previews. Then, in
// every case, the display blit when `frame` is given and update_brush_preview. Actions that
// need the frame do nothing without one. Whatever of the payload is not handed on is
// released with the message.
void apply_editor_action(EditorState& editor, AppMessage message, const FrameContext* frame,
                         const EditorFrameServices& services);

// The gate: whether action number `index` (below kEditorActionCount) is applied now.
bool editor_action_passes_gate(const EditorState& editor, std::size_t index);
// The tail after action number `index`, applied or not: reset_tool_previews when it was
// applied and resets them, the display blit with a frame, update_brush_preview always.
void finish_editor_action(EditorState& editor, std::size_t index, bool applied, const FrameContext* frame,
                          const EditorFrameServices& services);

// Gate, `apply()` and tail of action number `index`: the frame every action runs in.
template <class Apply>
void run_editor_action(EditorState& editor, std::size_t index, Apply&& apply, const FrameContext* frame,
                       const EditorFrameServices& services) {
  const bool applied = editor_action_passes_gate(editor, index);
  if (applied) apply();
  finish_editor_action(editor, index, applied, frame, services);
}

// The end of a document-changing action whose record could not be written: its folder is
// removed and one line goes to standard error. The action is then applied without an entry.
void drop_unwritten_record(const HistoryRecorder& recorder, const DocumentFileError& error);

// The pattern of every document-changing action: a recorder labelled `label` (the
// translated history key), `write(recorder)` saving what the change overwrites, the
// `change()`, then the record `make_record(recorder)` pushed onto the undo list. When the
// write fails, the change is still made, with no entry (see drop_unwritten_record).
// True when an entry was pushed.
template <class Write, class MakeRecord, class Change>
bool apply_recorded_action(DocumentHistory& history, std::string label, Write&& write, MakeRecord&& make_record,
                           Change&& change) {
  HistoryRecorder recorder = new_history_recorder(std::move(label));
  Result<void, DocumentFileError> written = write(static_cast<const HistoryRecorder&>(recorder));
  if (!written) {
    drop_unwritten_record(recorder, written.error());
    change();
    history.note_unrecorded_change();
    return false;
  }
  change();
  push_history_record(history, make_record(std::move(recorder)));
  return true;
}

}  // namespace orvel
